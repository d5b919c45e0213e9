/*
 * Holds a registration answer parsed by fromJson; requireVerification starts false, and the tokens
 * and user stay empty until filled.
 */
#pragma once

#include <ZorvAccount/User.h>
#include <ZorvAccount/account_export.h>

#include <QJsonObject>
#include <QString>

namespace ZorvAccount {

// The answer to a registration.
struct ZORVACCOUNT_EXPORT RegisterResult
{
    bool requireVerification = false;
    QString accessToken;
    QString refreshToken;
    User user;

    static RegisterResult fromJson(const QJsonObject& json);
};

} // namespace ZorvAccount
