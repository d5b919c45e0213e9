#pragma once

#include <ZorvAccount/account_export.h>

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace ZorvAccount {

// One signed-in session of the user.
struct ZORVACCOUNT_EXPORT Session
{
    QString id;
    QString userAgent;
    QString ipAddress;
    QDateTime createdAt;
    QDateTime lastActiveAt;
    bool isCurrent = false;

    static Session fromJson(const QJsonObject& json);
};

} // namespace ZorvAccount
