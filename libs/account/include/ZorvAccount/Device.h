/*
 * Holds one registered device as fromJson reads it from a JSON object; lastSyncAt and createdAt
 * are date-times, every other field a string.
 */
#pragma once

#include <ZorvAccount/account_export.h>

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace ZorvAccount {

// A device registered to the account.
struct ZORVACCOUNT_EXPORT Device
{
    QString id;
    QString deviceName;
    QString platform;
    QString appId;
    QString appVersion;
    QDateTime lastSyncAt;
    QString deviceFingerprint;
    QDateTime createdAt;

    static Device fromJson(const QJsonObject& json);
};

} // namespace ZorvAccount
