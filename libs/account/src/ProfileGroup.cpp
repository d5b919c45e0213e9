/*
 * Builds the group summary embedded in a profile; missing strings read as empty, and a missing or
 * non-numeric member_count reads as 0.
 */
#include <ZorvAccount/ProfileGroup.h>

namespace ZorvAccount {

ProfileGroup ProfileGroup::fromJson(const QJsonObject& json)
{
    ProfileGroup group;
    group.id = json.value(QLatin1String("id")).toString();
    group.name = json.value(QLatin1String("name")).toString();
    group.role = json.value(QLatin1String("role")).toString();
    group.memberCount = json.value(QLatin1String("member_count")).toInt(0);
    return group;
}

} // namespace ZorvAccount
