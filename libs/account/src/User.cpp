/*
 * Turns a user JSON object into a User. A missing or non-string field becomes an empty string, and
 * the creation time is read through JsonFields::dateTime.
 */
#include <ZorvAccount/User.h>

#include "JsonFields.h"

namespace ZorvAccount {

User User::fromJson(const QJsonObject& json)
{
    User user;
    user.id = json.value(QLatin1String("id")).toString();
    user.email = json.value(QLatin1String("email")).toString();
    user.displayName = json.value(QLatin1String("display_name")).toString();
    user.username = json.value(QLatin1String("username")).toString();
    user.avatarUrl = json.value(QLatin1String("avatar_url")).toString();
    user.createdAt = JsonFields::dateTime(json, QStringLiteral("created_at"));
    return user;
}

} // namespace ZorvAccount
