#pragma once

#include <ZorvAccount/account_export.h>

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace ZorvAccount {

// One member of the family group.
struct ZORVACCOUNT_EXPORT GroupMember
{
    QString accountId;
    QString authUserId;
    QString displayName;
    QString email;
    QString role;
    QDateTime joinedAt;

    static GroupMember fromJson(const QJsonObject& json);
};

} // namespace ZorvAccount
