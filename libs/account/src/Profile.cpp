/*
 * Builds a Profile from the server's JSON object; strings default to empty and created_at to an
 * invalid QDateTime.
 */
#include <ZorvAccount/Profile.h>

#include "JsonFields.h"

namespace ZorvAccount {

Profile Profile::fromJson(const QJsonObject& json)
{
    Profile profile;
    profile.id = json.value(QLatin1String("id")).toString();
    profile.email = json.value(QLatin1String("email")).toString();
    profile.displayName = json.value(QLatin1String("display_name")).toString();
    profile.avatarUrl = json.value(QLatin1String("avatar_url")).toString();
    profile.language = json.value(QLatin1String("language")).toString();
    profile.timezone = json.value(QLatin1String("timezone")).toString();
    profile.status = json.value(QLatin1String("status")).toString();
    profile.createdAt = JsonFields::dateTime(json, QStringLiteral("created_at"));
    // The group is read only when the key exists and otherwise keeps its declared default; a null
    // or non-object value still yields a ProfileGroup with empty fields.
    if (json.contains(QLatin1String("group")))
        profile.group = ProfileGroup::fromJson(json.value(QLatin1String("group")).toObject());
    return profile;
}

} // namespace ZorvAccount
