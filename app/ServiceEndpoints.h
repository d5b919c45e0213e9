#pragma once

#include <QString>

// Where the web services are, from the environment or the built-in defaults.
// Addresses must be https; plain http is accepted only for loopback hosts.
struct ServiceEndpoints
{
    QString authBaseUrl;
    QString realmSlug;
    QString accountApiUrl;
    QString clientId;
    QString portalUrl;
    QString syncApiUrl;

    static ServiceEndpoints fromEnvironment();
    // The addresses in use, for the log: never their user info, query or fragment.
    QString describe() const;
    static QString loggable(const QString& address);
    // The variable's value when it is a usable service address, else the fallback.
    static QString address(const char* variable, const QString& fallback);
};
