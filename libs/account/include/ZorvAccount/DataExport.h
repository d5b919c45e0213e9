#pragma once

#include <ZorvAccount/account_export.h>

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace ZorvAccount {

// A request for an export of the user's data and its progress.
struct ZORVACCOUNT_EXPORT DataExport
{
    QString id;
    QString status;
    QDateTime requestedAt;
    QDateTime completedAt;
    QDateTime expiresAt;
    QString downloadUrl;

    static DataExport fromJson(const QJsonObject& json);
};

} // namespace ZorvAccount
