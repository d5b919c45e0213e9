/*
 * Collects the service addresses and settings from environment variables, each with a built-in
 * fallback. Address variables must parse as a URL with a host and use https, or http to a loopback
 * host; plain settings are taken as they are whenever set. loggable drops user info, query and
 * fragment before an address reaches the log.
 */
#include "app/ServiceEndpoints.h"

#include <QDebug>
#include <QHostAddress>
#include <QUrl>

namespace {

QString setting(const char* variable, const QString& fallback)
{
    const QString value = qEnvironmentVariable(variable);
    return value.isEmpty() ? fallback : value;
}

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool isAcceptableAddress(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(url.host()));
}

} // namespace

QString ServiceEndpoints::address(const char* variable, const QString& fallback)
{
    const QString value = qEnvironmentVariable(variable);
    if (value.isEmpty())
        return fallback;
    // Strict mode refuses malformed text instead of repairing it, so such a value falls back.
    const QUrl url(value, QUrl::StrictMode);
    // The text as set is returned, not the parsed URL's form.
    if (isAcceptableAddress(url))
        return value;
    // The refused value is logged through loggable, keeping any user info, query or fragment out
    // of the log.
    qWarning().noquote() << "ignoring" << variable << "(not an https address):" << loggable(value);
    return fallback;
}

ServiceEndpoints ServiceEndpoints::fromEnvironment()
{
    ServiceEndpoints endpoints;
    endpoints.authBaseUrl = address("AUTH_BASE_URL", QStringLiteral("https://auth.zorvelidane.example"));
    endpoints.realmSlug = setting("AUTH_REALM_SLUG", QStringLiteral("zorvelidane"));
    endpoints.accountApiUrl = address("ACCOUNT_API_URL", QStringLiteral("https://api.zorvelidane.example/account/v1"));
    endpoints.clientId = setting("AUTH_CLIENT_ID", QStringLiteral("a0c9e1f47b2d6038c5e9a1b7d4f06e2c"));
    endpoints.portalUrl = address("ACCOUNT_PORTAL_URL", QStringLiteral("https://account.zorvelidane.example"));
    endpoints.syncApiUrl = address("SYNC_API_URL", QStringLiteral("https://api.zorvelidane.example/notes/v1"));
    return endpoints;
}

QString ServiceEndpoints::loggable(const QString& address)
{
    return QUrl(address).toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

QString ServiceEndpoints::describe() const
{
    return QStringLiteral("Auth: %1 Account: %2 Sync: %3")
        .arg(loggable(authBaseUrl), loggable(accountApiUrl), loggable(syncApiUrl));
}
