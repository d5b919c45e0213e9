#pragma once

#include <ZorvAccount/User.h>

#include <QJsonObject>
#include <QLatin1String>

namespace ZorvAccount {

// The tokens and user that every sign-in answer (password, registration) carries.
class SignInReply
{
public:
    template <typename Result> static void read(const QJsonObject& json, Result& result)
    {
        result.accessToken = json.value(QLatin1String("access_token")).toString();
        result.refreshToken = json.value(QLatin1String("refresh_token")).toString();
        if (json.contains(QLatin1String("user")))
            result.user = User::fromJson(json.value(QLatin1String("user")).toObject());
    }
};

} // namespace ZorvAccount
