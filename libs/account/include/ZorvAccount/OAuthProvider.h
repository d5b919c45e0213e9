#pragma once

#include <ZorvAccount/account_export.h>

#include <QJsonObject>
#include <QString>

namespace ZorvAccount {

// An external sign-in provider offered by the sign-in service.
struct ZORVACCOUNT_EXPORT OAuthProvider
{
    QString slug;
    QString displayName;
    QString iconUrl;

    static OAuthProvider fromJson(const QJsonObject& json);
};

} // namespace ZorvAccount
