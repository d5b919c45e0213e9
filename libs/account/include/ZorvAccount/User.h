#pragma once

#include <ZorvAccount/account_export.h>

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace ZorvAccount {

// The signed-in user as the sign-in service describes it.
struct ZORVACCOUNT_EXPORT User
{
    QString id;
    QString email;
    QString displayName;
    QString username;
    QString avatarUrl;
    QDateTime createdAt;

    static User fromJson(const QJsonObject& json);
};

} // namespace ZorvAccount
