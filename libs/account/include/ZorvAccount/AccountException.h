#pragma once

#include <ZorvAccount/account_export.h>

#include <QString>

namespace ZorvAccount {

// An error of the account API as the service reports it. Never thrown: it
// only turns a service error into a message for the user.
struct ZORVACCOUNT_EXPORT AccountException
{
    QString code;
    QString message;
    int statusCode = 0;

    QString userMessage() const;
};

} // namespace ZorvAccount
