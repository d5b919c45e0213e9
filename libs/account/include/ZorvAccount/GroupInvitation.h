#pragma once

#include <ZorvAccount/account_export.h>

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace ZorvAccount {

// An invitation into the family group, by e-mail or as a code.
struct ZORVACCOUNT_EXPORT GroupInvitation
{
    QString id;
    QString invitedEmail;
    QString inviteCode;
    QString status;
    QDateTime expiresAt;

    static GroupInvitation fromJson(const QJsonObject& json);
};

} // namespace ZorvAccount
