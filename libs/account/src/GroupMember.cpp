/*
 * Builds a GroupMember from one element of a group's members array. Absent strings read as empty,
 * and joined_at gives an invalid QDateTime unless it is ISO 8601 without a space.
 */
#include <ZorvAccount/GroupMember.h>

#include "JsonFields.h"

namespace ZorvAccount {

GroupMember GroupMember::fromJson(const QJsonObject& json)
{
    GroupMember member;
    member.accountId = json.value(QLatin1String("account_id")).toString();
    member.authUserId = json.value(QLatin1String("auth_user_id")).toString();
    member.displayName = json.value(QLatin1String("display_name")).toString();
    member.email = json.value(QLatin1String("email")).toString();
    member.role = json.value(QLatin1String("role")).toString();
    member.joinedAt = JsonFields::dateTime(json, QStringLiteral("joined_at"));
    return member;
}

} // namespace ZorvAccount
