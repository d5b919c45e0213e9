/*
 * Builds a Group from the server's JSON. Members and pending invitations go through the lenient
 * JsonFields readers, so missing fields give empty strings, zero seats or empty lists.
 */
#include <ZorvAccount/Group.h>

#include "JsonFields.h"

namespace ZorvAccount {

Group Group::fromJson(const QJsonObject& json)
{
    Group group;
    group.id = json.value(QLatin1String("id")).toString();
    group.name = json.value(QLatin1String("name")).toString();
    group.maxSeats = json.value(QLatin1String("max_seats")).toInt(0);
    group.members = JsonFields::records<GroupMember>(json, QStringLiteral("members"));
    group.pendingInvitations = JsonFields::records<GroupInvitation>(json, QStringLiteral("pending_invitations"));
    return group;
}

} // namespace ZorvAccount
