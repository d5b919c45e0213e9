#pragma once

#include <ZorvAccount/account_export.h>

#include <QJsonObject>
#include <QString>

namespace ZorvAccount {

// Summary of the user's family group inside a profile.
struct ZORVACCOUNT_EXPORT ProfileGroup
{
    QString id;
    QString name;
    QString role;
    int memberCount = 0;

    static ProfileGroup fromJson(const QJsonObject& json);
};

} // namespace ZorvAccount
