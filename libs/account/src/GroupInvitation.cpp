/*
 * Builds a GroupInvitation from JSON. A missing or non-string field reads as an empty string, and
 * expires_at becomes an invalid QDateTime when it is absent, uses a blank separator or is not ISO
 * 8601.
 */
#include <ZorvAccount/GroupInvitation.h>

#include "JsonFields.h"

namespace ZorvAccount {

GroupInvitation GroupInvitation::fromJson(const QJsonObject& json)
{
    GroupInvitation invitation;
    invitation.id = json.value(QLatin1String("id")).toString();
    invitation.invitedEmail = json.value(QLatin1String("invited_email")).toString();
    invitation.inviteCode = json.value(QLatin1String("invite_code")).toString();
    invitation.status = json.value(QLatin1String("status")).toString();
    invitation.expiresAt = JsonFields::dateTime(json, QStringLiteral("expires_at"));
    return invitation;
}

} // namespace ZorvAccount
