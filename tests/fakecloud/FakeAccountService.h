#pragma once

#include "FakeCloud.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

// A stateful sign-in realm and account service on a FakeCloud, for one user.
// Realm API under /api/v1/realms/<slug>, browser pages under /<slug>/..., and
// the account API under /account/v1. Authenticated routes answer 401 unless the
// bearer token is one this service issued and has not revoked.
class FakeAccountService
{
public:
    explicit FakeAccountService(FakeCloud& cloud, const QString& realmSlug = QStringLiteral("zorvelidane"));

    QString realmSlug() const { return slug; }
    // cloud.baseUrl() without a trailing slash: the auth base URL of a client.
    QString authBaseUrl() const;
    QString accountApiUrl() const;
    QString realmPath(const QString& path) const;
    static QString accountPath(const QString& path);

    // A fresh token pair for the user with the current group claims.
    QPair<QString, QString> issueTokens();
    void revokeAll();
    bool isValidAccessToken(const QString& token) const;
    bool isValidRefreshToken(const QString& token) const;

    // Where a sign-in page sends the browser: the redirect_uri of the page with
    // fresh tokens and the page's state appended. Empty for a page without a
    // loopback redirect URI.
    QUrl browserRedirect(const QUrl& signInPage);

    // The user makes a group of their own, owned by them, with one other member.
    void createOwnGroup();
    // The user is a member of Carl's group "Family", as after joining with joinCode.
    void joinFamily();

    // The account, open for tests to change.
    QString userId = QStringLiteral("user-ann");
    QString email = QStringLiteral("ann@zorvelidane.example");
    QString displayName = QStringLiteral("Ann");
    QString password = QStringLiteral("correct horse");
    bool mfaRequired = false;
    QString mfaCode = QStringLiteral("123456");
    bool requireVerification = false;
    qint64 tokenLifetimeSecs = 3600;
    // An invite code that joins the user to "Family" as a member.
    QString joinCode = QStringLiteral("FAMILY-2025");

    QJsonArray sessions;
    QJsonArray devices;
    std::optional<QJsonObject> group; // "id", "name", "max_seats", "members", "pending_invitations"
    QString language = QStringLiteral("en");
    QString timezone = QStringLiteral("UTC");
    bool deleted = false;

private:
    using Handler = FakeCloud::Handler;

    void installRealm();
    void installPages();
    void installAccount();
    void onRealm(const QByteArray& method, const QString& path, Handler handler);
    void onAccount(const QByteArray& method, const QString& path, Handler handler);
    // Wraps a handler so that it answers 401 without a valid bearer token.
    Handler authenticated(Handler handler) const;

    QJsonObject userJson() const;
    QJsonObject tokenReply();
    QJsonObject profileJson() const;
    QString role() const;
    static QString lastSegment(const FakeRequest& request);

    FakeCloud& cloud;
    QString slug;
    QSet<QString> accessTokens;
    QSet<QString> refreshTokens;
    int serial = 0;
};
