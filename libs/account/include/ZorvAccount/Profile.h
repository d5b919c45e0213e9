/*
 * Holds the account profile as fromJson reads it from a JSON object.
 */
#pragma once

#include <ZorvAccount/ProfileGroup.h>
#include <ZorvAccount/account_export.h>

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace ZorvAccount {

// The account as the account service describes it.
struct ZORVACCOUNT_EXPORT Profile
{
    QString id;
    QString email;
    QString displayName;
    QString avatarUrl;
    QString language;
    QString timezone;
    QString status;
    QDateTime createdAt;
    // An empty optional means the profile carries no group summary, which is distinct from a
    // ProfileGroup whose fields are empty.
    std::optional<ProfileGroup> group;

    static Profile fromJson(const QJsonObject& json);
};

} // namespace ZorvAccount
