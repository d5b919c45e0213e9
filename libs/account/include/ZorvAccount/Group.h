/*
 * Holds the family group with its members and pending invitations as read by fromJson; maxSeats
 * stays 0 until a value is set.
 */
#pragma once

#include <ZorvAccount/GroupInvitation.h>
#include <ZorvAccount/GroupMember.h>
#include <ZorvAccount/account_export.h>

#include <QJsonObject>
#include <QList>
#include <QString>

namespace ZorvAccount {

// The user's family group.
struct ZORVACCOUNT_EXPORT Group
{
    QString id;
    QString name;
    int maxSeats = 0;
    QList<GroupMember> members;
    QList<GroupInvitation> pendingInvitations;

    static Group fromJson(const QJsonObject& json);
};

} // namespace ZorvAccount
