#pragma once

#include <ZorvAccount/account_export.h>

#include <QString>

namespace ZorvAccount {

// Configuration of the account library, filled by the program at start-up.
struct ZORVACCOUNT_EXPORT ClientConfig
{
    QString authBaseUrl;
    QString realmSlug;
    QString accountApiUrl;
    QString clientId;
    QString appId;
    QString appName;
    QString appVersion;
    QString platform;
    QString portalUrl;
};

} // namespace ZorvAccount
