#pragma once

#include <ZorvAccount/account_export.h>

#include <QMetaType>
#include <QString>

namespace ZorvAccount {

// The custom claims the sign-in service puts into the access token.
struct ZORVACCOUNT_EXPORT ZvkClaims
{
    QString groupId;
    QString role;

    static ZvkClaims fromAccessToken(const QString& accessToken);

    bool isGroupMember() const { return !groupId.isEmpty(); }
    bool isOwner() const;
};

} // namespace ZorvAccount

Q_DECLARE_METATYPE(ZorvAccount::ZvkClaims)
