#pragma once

#include <ZorvAccount/User.h>
#include <ZorvAccount/account_export.h>

#include <QJsonObject>
#include <QString>

namespace ZorvAccount {

// The answer to a password sign-in.
struct ZORVACCOUNT_EXPORT LoginResult
{
    bool requiresMfa = false;
    QString mfaToken;
    QString accessToken;
    QString refreshToken;
    User user;

    static LoginResult fromJson(const QJsonObject& json);
};

} // namespace ZorvAccount
