#pragma once

#include <ZorvAccount/account_export.h>

#include <QString>

namespace ZorvAccount {

// One share of a note or notebook: who has access, and with what permission.
struct ZORVACCOUNT_EXPORT ShareMember
{
    QString id;
    QString accountId;
    QString email;
    QString displayName;
    QString permission;
    QString createdAt;

    bool isOwner() const;
};

} // namespace ZorvAccount
