/*
 * Emulates the account backend on top of a FakeCloud. The constructor seeds two sessions and
 * registers handlers for the realm's auth and user routes, for the browser sign-in pages and for
 * the account API. All handlers share the service's mutable fields, such as the credentials,
 * profile settings, optional group, devices, sessions and sets of live tokens, so one request
 * changes what later requests see. Tokens come from issueTokens, which records them, and every
 * account route and the user routes go through authenticated, which answers 401 unless the bearer
 * token is a recorded access token. One serial counter numbers tokens, invitations and devices
 * alike.
 */
#include "FakeAccountService.h"

#include <QDateTime>
#include <QUrlQuery>

namespace {

const QString accountBase = QStringLiteral("/account/v1");

// Builds a JSON error body with a code and a message; the message key is present even when no
// message is given.
FakeReply error(int status, const QString& code, const QString& message = QString())
{
    return FakeReply::json(QJsonObject {{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}, status);
}

FakeReply noContent()
{
    return FakeReply::bytes(QByteArray(), 204);
}

QString nowIso()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// Accepts only a plain-http URL on localhost or the loopback address with exactly the path
// /callback; the port and the query are not checked.
bool isLoopbackCallback(const QUrl& url)
{
    return url.scheme() == QLatin1String("http")
        && (url.host() == QLatin1String("localhost") || url.host() == QLatin1String("127.0.0.1"))
        && url.path() == QLatin1String("/callback");
}

} // namespace

FakeAccountService::FakeAccountService(FakeCloud& cloud, const QString& realmSlug)
    : cloud(cloud)
    , slug(realmSlug)
{
    // Two seeded sessions, one marked current and one not, so listing and revoking sessions have
    // something to work on.
    sessions = QJsonArray {
        QJsonObject {{"id", "sess-this"}, {"user_agent", "Zorvelidane Notes/1.0.4"}, {"ip_address", "127.0.0.1"},
            {"created_at", "2025-01-01T10:00:00Z"}, {"last_active_at", "2025-01-02T10:00:00Z"}, {"is_current", true}},
        QJsonObject {{"id", "sess-other"}, {"user_agent", "Browser"}, {"ip_address", "192.0.2.7"},
            {"created_at", "2024-12-01T10:00:00Z"}, {"last_active_at", "2024-12-02T10:00:00.500Z"},
            {"is_current", false}}};
    installRealm();
    installPages();
    installAccount();
}

QString FakeAccountService::authBaseUrl() const
{
    QString base = cloud.baseUrl().toString();
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QString FakeAccountService::accountApiUrl() const
{
    return authBaseUrl() + accountBase;
}

// For example, the slug "demo" and the path "/auth/login" give "/api/v1/realms/demo/auth/login".
QString FakeAccountService::realmPath(const QString& path) const
{
    return QStringLiteral("/api/v1/realms/") + slug + path;
}

QString FakeAccountService::accountPath(const QString& path)
{
    return accountBase + path;
}

// Each call bumps serial, then mints a JWT through FakeCloud::mintJwt for userId, expiring
// tokenLifetimeSecs from now, with the group id and role (both empty without a group) and a unique
// jti claim. It pairs the JWT with a refresh token numbered by the same serial. Both go into the
// live sets, so earlier tokens stay valid until revoked, or, for refresh tokens, until spent.
QPair<QString, QString> FakeAccountService::issueTokens()
{
    ++serial;
    const QJsonObject extra {{QStringLiteral("jti"), QStringLiteral("t%1").arg(serial)}};
    const QString groupId = group ? group->value(QLatin1String("id")).toString() : QString();
    const QString access = QString::fromLatin1(
        FakeCloud::mintJwt(userId, QDateTime::currentSecsSinceEpoch() + tokenLifetimeSecs, groupId, role(), extra));
    const QString refresh = QStringLiteral("refresh-%1").arg(serial);
    accessTokens.insert(access);
    refreshTokens.insert(refresh);
    return {access, refresh};
}

// Invalidates every token issued so far; logout calls this.
void FakeAccountService::revokeAll()
{
    accessTokens.clear();
    refreshTokens.clear();
}

bool FakeAccountService::isValidAccessToken(const QString& token) const
{
    return accessTokens.contains(token);
}

bool FakeAccountService::isValidRefreshToken(const QString& token) const
{
    return refreshTokens.contains(token);
}

// Plays out a finished browser sign-in. It reads redirect_uri from the sign-in page's query and,
// for a loopback callback, returns it with fresh tokens as query items, echoing the page's state
// when present. Any other redirect_uri yields an empty URL and issues no tokens. setQuery replaces
// whatever query the redirect_uri already had.
QUrl FakeAccountService::browserRedirect(const QUrl& signInPage)
{
    const QUrlQuery page(signInPage);
    QUrl redirect(page.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    if (!isLoopbackCallback(redirect))
        return {};
    const auto [access, refresh] = issueTokens();
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("access_token"), access);
    query.addQueryItem(QStringLiteral("refresh_token"), refresh);
    if (page.hasQueryItem(QStringLiteral("state")))
        query.addQueryItem(QStringLiteral("state"), page.queryItemValue(QStringLiteral("state")));
    redirect.setQuery(query);
    return redirect;
}

void FakeAccountService::createOwnGroup()
{
    // Makes the user the owner of a two-member group whose owner entry uses the current userId,
    // displayName and email, so role() returns "owner". Any existing group is replaced.
    group = QJsonObject {{"id", "group-own"}, {"name", "Ann's family"}, {"max_seats", 6},
        {"members",
            QJsonArray {QJsonObject {{"account_id", "acc-ann"}, {"auth_user_id", userId}, {"display_name", displayName},
                            {"email", email}, {"role", "owner"}, {"joined_at", "2025-01-01T00:00:00Z"}},
                QJsonObject {{"account_id", "acc-bob"}, {"auth_user_id", "user-bob"}, {"display_name", "Bob"},
                    {"email", "bob@zorvelidane.example"}, {"role", "member"}, {"joined_at", "2025-01-05T00:00:00Z"}}}},
        {"pending_invitations", QJsonArray()}};
}

void FakeAccountService::joinFamily()
{
    // Puts the user into a group as a plain member who joined now, with the other entry as owner.
    // Owner-only routes then answer 403, and leaving is allowed.
    group = QJsonObject {{"id", "group-family"}, {"name", "Family"}, {"max_seats", 6},
        {"members",
            QJsonArray {QJsonObject {{"account_id", "acc-carl"}, {"auth_user_id", "user-carl"},
                            {"display_name", "Carl"}, {"role", "owner"}},
                QJsonObject {{"account_id", "acc-ann"}, {"auth_user_id", userId}, {"display_name", displayName},
                    {"email", email}, {"role", "member"}, {"joined_at", nowIso()}}}},
        {"pending_invitations", QJsonArray()}};
}

QString FakeAccountService::role() const
{
    // Finds the user's entry by auth_user_id. The result is empty when there is no group or the
    // user is not listed, and every owner check then fails.
    if (!group)
        return {};
    for (const QJsonValue& member : group->value(QLatin1String("members")).toArray()) {
        if (member[QLatin1String("auth_user_id")].toString() == userId)
            return member[QLatin1String("role")].toString();
    }
    return {};
}

QString FakeAccountService::lastSegment(const FakeRequest& request)
{
    // The text after the last '/': "/devices/dev-3" gives "dev-3", and a path ending in '/' gives
    // an empty string.
    return request.path.section(QLatin1Char('/'), -1);
}

QJsonObject FakeAccountService::userJson() const
{
    // username is the part of the email before '@', or the whole email when it has none.
    return {{"id", userId}, {"email", email}, {"display_name", displayName},
        {"username", email.section(QLatin1Char('@'), 0, 0)}, {"avatar_url", ""},
        {"created_at", "2024-06-01T12:00:00Z"}};
}

QJsonObject FakeAccountService::tokenReply()
{
    // Every call issues a new token pair.
    const auto [access, refresh] = issueTokens();
    return {{"access_token", access}, {"refresh_token", refresh}, {"user", userJson()}};
}

QJsonObject FakeAccountService::profileJson() const
{
    // status turns to "pending_deletion" after a DELETE on /profile, and the group summary appears
    // only while a group exists, with member_count taken from its members array.
    QJsonObject profile {{"id", "acc-ann"}, {"email", email}, {"display_name", displayName}, {"avatar_url", ""},
        {"language", language}, {"timezone", timezone}, {"status", deleted ? "pending_deletion" : "active"},
        {"created_at", "2024-06-01T12:00:00Z"}};
    if (group) {
        profile.insert("group",
            QJsonObject {{"id", group->value("id")}, {"name", group->value("name")}, {"role", role()},
                {"member_count", group->value("members").toArray().size()}});
    }
    return profile;
}

FakeAccountService::Handler FakeAccountService::authenticated(Handler handler) const
{
    // The returned handler captures this, so the service must outlive any use of it by the cloud;
    // a request without a live access token gets a 401 with an empty message.
    return [this, handler](const FakeRequest& request) {
        if (!accessTokens.contains(QString::fromLatin1(request.bearerToken())))
            return error(401, QStringLiteral("unauthorized"));
        return handler(request);
    };
}

void FakeAccountService::onRealm(const QByteArray& method, const QString& path, Handler handler)
{
    cloud.setHandler(method, realmPath(path), std::move(handler));
}

void FakeAccountService::onAccount(const QByteArray& method, const QString& path, Handler handler)
{
    // Unlike onRealm, every account route gets the bearer-token check.
    cloud.setHandler(method, accountPath(path), authenticated(std::move(handler)));
}

void FakeAccountService::installRealm()
{
    onRealm("POST", QStringLiteral("/auth/login"), [this](const FakeRequest& request) {
        const QJsonObject body = request.json();
        // The identifier must equal the stored email exactly.
        if (body.value("identifier").toString() != email || body.value("password").toString() != password) {
            return error(401, QStringLiteral("invalid_credentials"), QStringLiteral("Wrong password"));
        }
        // With MFA on, a fixed pending token is returned instead of tokens, and nothing is issued
        // until /auth/mfa/verify.
        if (mfaRequired)
            return FakeReply::json(QJsonObject {{"requires_mfa", true}, {"mfa_token", "mfa-pending"}});
        return FakeReply::json(tokenReply());
    });
    onRealm("POST", QStringLiteral("/auth/register"), [this](const FakeRequest& request) {
        const QJsonObject body = request.json();
        // Registration replaces the single stored account's credentials and name, and a missing
        // display_name becomes empty.
        if (body.value("email").toString().isEmpty() || body.value("password").toString().isEmpty())
            return error(400, QStringLiteral("invalid_input"));
        email = body.value("email").toString();
        password = body.value("password").toString();
        displayName = body.value("display_name").toString();
        // With verification required, the reply carries the user but no tokens.
        if (requireVerification)
            return FakeReply::json(QJsonObject {{"require_verification", true}, {"user", userJson()}}, 201);
        return FakeReply::json(tokenReply(), 201);
    });
    onRealm("POST", QStringLiteral("/auth/mfa/verify"), [this](const FakeRequest& request) {
        const QJsonObject body = request.json();
        // Requires the fixed pending token that login hands out and the configured mfaCode.
        if (body.value("mfa_token").toString() != QLatin1String("mfa-pending")
            || body.value("code").toString() != mfaCode) {
            return error(401, QStringLiteral("invalid_code"));
        }
        return FakeReply::json(tokenReply());
    });
    // Sending a code and requesting a password reset always succeed with 204, without looking at
    // the body.
    onRealm("POST", QStringLiteral("/auth/mfa/send-code"), [](const FakeRequest&) { return noContent(); });
    onRealm("POST", QStringLiteral("/auth/password-reset/request"), [](const FakeRequest&) { return noContent(); });
    onRealm("POST", QStringLiteral("/auth/token/refresh"), [this](const FakeRequest& request) {
        const QString refresh = request.json().value("refresh_token").toString();
        // remove() both checks and spends the refresh token, so each one works only once, while
        // the old access token stays live. The reply carries no user object, unlike the one from
        // login.
        if (!refreshTokens.remove(refresh))
            return error(401, QStringLiteral("invalid_grant"));
        const auto [access, next] = issueTokens();
        return FakeReply::json(QJsonObject {{"access_token", access}, {"refresh_token", next}});
    });
    onRealm("POST", QStringLiteral("/auth/logout"), [this](const FakeRequest& request) {
        // Only a live bearer token revokes anything; either way the answer is 204, so a repeated
        // logout or one with no token still succeeds.
        if (accessTokens.contains(QString::fromLatin1(request.bearerToken())))
            revokeAll();
        return noContent();
    });
    onRealm("GET", QStringLiteral("/auth/oauth/providers"), [](const FakeRequest&) {
        // A fixed provider list; the second entry has no icon_url.
        return FakeReply::json(QJsonObject {{"providers",
            QJsonArray {QJsonObject {{"slug", "forge"}, {"display_name", "Forge"},
                            {"icon_url", "https://forge.zorvelidane.example/icon.svg"}},
                QJsonObject {{"slug", "mail"}, {"display_name", "Mail"}}}}});
    });
    onRealm("GET", QStringLiteral("/users/me"),
        authenticated([this](const FakeRequest&) { return FakeReply::json(userJson()); }));
    onRealm("PATCH", QStringLiteral("/users/me"), authenticated([this](const FakeRequest& request) {
        const QJsonValue name = request.json().value("display_name");
        // display_name must be a string of at most 100 UTF-16 code units, and the empty string is
        // accepted.
        if (!name.isString() || name.toString().size() > 100)
            return error(400, QStringLiteral("invalid_input"));
        displayName = name.toString();
        return FakeReply::json(userJson());
    }));
    onRealm("POST", QStringLiteral("/users/me/password"), authenticated([this](const FakeRequest& request) {
        const QJsonObject body = request.json();
        if (body.value("current_password").toString() != password)
            return error(400, QStringLiteral("invalid_input"));
        // The new password is not validated; a missing one becomes empty.
        password = body.value("new_password").toString();
        return noContent();
    }));
    onRealm("GET", QStringLiteral("/users/me/sessions"), authenticated([this](const FakeRequest&) {
        return FakeReply::json(QJsonObject {{"sessions", sessions}});
    }));
    onRealm("DELETE", QStringLiteral("/users/me/sessions/*"), authenticated([this](const FakeRequest& request) {
        // Sessions are matched by the id in the last path segment, and an unknown id gives 404.
        for (qsizetype i = 0; i < sessions.size(); ++i) {
            if (sessions.at(i)[QLatin1String("id")].toString() == lastSegment(request)) {
                sessions.removeAt(i);
                return noContent();
            }
        }
        return error(404, QStringLiteral("not_found"));
    }));
}

void FakeAccountService::installPages()
{
    // The browser pages send the browser straight back with tokens, as if the
    // user had signed in.
    const Handler signInPage = [this](const FakeRequest& request) {
        // Rebuilds the full page URL from the request so browserRedirect can read its query.
        QUrl page = cloud.url(request.path);
        page.setQuery(request.query);
        const QUrl redirect = browserRedirect(page);
        if (redirect.isEmpty())
            return FakeReply::text("bad redirect_uri", 400);
        // A 302 with an empty body whose Location is the encoded callback URL.
        return FakeReply::text("", 302).withHeader("Location", redirect.toEncoded());
    };
    // Login, register and any OAuth provider page under the realm slug share one handler, so each
    // sends the browser back already signed in.
    cloud.setHandler("GET", QLatin1Char('/') + slug + QStringLiteral("/account/login"), signInPage);
    cloud.setHandler("GET", QLatin1Char('/') + slug + QStringLiteral("/account/register"), signInPage);
    cloud.setHandler("GET", QLatin1Char('/') + slug + QStringLiteral("/auth/oauth/*"), signInPage);
}

void FakeAccountService::installAccount()
{
    onAccount("GET", QStringLiteral("/profile"), [this](const FakeRequest&) { return FakeReply::json(profileJson()); });
    // Only keys present in the body change; a present key whose value is not a string sets an
    // empty string.
    onAccount("PUT", QStringLiteral("/profile"), [this](const FakeRequest& request) {
        const QJsonObject body = request.json();
        if (body.contains("display_name"))
            displayName = body.value("display_name").toString();
        if (body.contains("language"))
            language = body.value("language").toString();
        if (body.contains("timezone"))
            timezone = body.value("timezone").toString();
        return FakeReply::json(profileJson());
    });
    onAccount("DELETE", QStringLiteral("/profile"), [this](const FakeRequest&) {
        // Marks the account as pending deletion only; tokens stay valid and the profile can still
        // be read.
        deleted = true;
        return noContent();
    });
    onAccount("POST", QStringLiteral("/profile/recover"), [this](const FakeRequest&) {
        // Recovering an account that is not marked for deletion is a 409.
        if (!deleted)
            return error(409, QStringLiteral("conflict"));
        deleted = false;
        return noContent();
    });
    onAccount("GET", QStringLiteral("/group"), [this](const FakeRequest&) {
        return group ? FakeReply::json(*group) : error(404, QStringLiteral("not_found"));
    });
    onAccount("PUT", QStringLiteral("/group"), [this](const FakeRequest& request) {
        // Owner only; a missing name sets an empty one.
        if (!group || role() != QLatin1String("owner"))
            return error(403, QStringLiteral("forbidden"));
        group->insert("name", request.json().value("name").toString());
        return FakeReply::json(*group);
    });
    onAccount("POST", QStringLiteral("/group/invite"), [this](const FakeRequest& request) {
        if (!group || role() != QLatin1String("owner"))
            return error(403, QStringLiteral("forbidden"));
        // An invitation with an email gets an empty invite_code, and one without gets "CODE-" plus
        // the serial. Each expires seven days after creation, and duplicates are not checked.
        ++serial;
        const QString invitedEmail = request.json().value("email").toString();
        const QJsonObject invitation {{"id", QStringLiteral("inv-%1").arg(serial)}, {"invited_email", invitedEmail},
            {"invite_code", invitedEmail.isEmpty() ? QStringLiteral("CODE-%1").arg(serial) : QString()},
            {"status", "pending"}, {"expires_at", QDateTime::currentDateTimeUtc().addDays(7).toString(Qt::ISODate)}};
        QJsonArray invitations = group->value("pending_invitations").toArray();
        invitations.append(invitation);
        group->insert("pending_invitations", invitations);
        return FakeReply::json(invitation, 201);
    });
    onAccount("DELETE", QStringLiteral("/group/invitations/*"), [this](const FakeRequest& request) {
        // Any group member can cancel an invitation, since no role is checked; an unknown id gives
        // 404.
        if (!group)
            return error(404, QStringLiteral("not_found"));
        QJsonArray invitations = group->value("pending_invitations").toArray();
        for (qsizetype i = 0; i < invitations.size(); ++i) {
            if (invitations.at(i)[QLatin1String("id")].toString() == lastSegment(request)) {
                invitations.removeAt(i);
                group->insert("pending_invitations", invitations);
                return noContent();
            }
        }
        return error(404, QStringLiteral("not_found"));
    });
    const Handler join = [this](const FakeRequest& request) {
        // Anyone already in a group gets 409. The email route skips the code check, while any
        // other path must end in joinCode. On success the user becomes a member of the group that
        // joinFamily builds.
        if (group)
            return error(409, QStringLiteral("already_member"));
        if (!request.path.endsWith(QLatin1String("/email")) && lastSegment(request) != joinCode)
            return error(404, QStringLiteral("not_found"));
        joinFamily();
        return noContent();
    };
    // Both patterns point at the same handler, which checks the path itself, so it answers the
    // same whichever pattern the cloud matches for the email route.
    onAccount("POST", QStringLiteral("/group/join/*"), join);
    onAccount("POST", QStringLiteral("/group/join/email"), join);
    onAccount("DELETE", QStringLiteral("/group/members/*"), [this](const FakeRequest& request) {
        if (!group || role() != QLatin1String("owner"))
            return error(403, QStringLiteral("forbidden"));
        // Members are matched by account_id, and the copy is written back only when one is
        // removed.
        QJsonArray members = group->value("members").toArray();
        for (qsizetype i = 0; i < members.size(); ++i) {
            if (members.at(i)[QLatin1String("account_id")].toString() == lastSegment(request)) {
                members.removeAt(i);
                group->insert("members", members);
                return noContent();
            }
        }
        return error(404, QStringLiteral("not_found"));
    });
    onAccount("POST", QStringLiteral("/group/leave"), [this](const FakeRequest&) {
        // An owner cannot leave; a member leaving drops the whole group object.
        if (!group || role() == QLatin1String("owner"))
            return error(403, QStringLiteral("forbidden"));
        group.reset();
        return noContent();
    });
    onAccount("POST", QStringLiteral("/group/transfer/*"), [this](const FakeRequest& request) {
        if (!group || role() != QLatin1String("owner"))
            return error(403, QStringLiteral("forbidden"));
        // Works on a copy: the target is promoted and the current user demoted, and with no match
        // the group is left untouched and 404 returned. Transferring to oneself keeps the user
        // owner, because the first branch is checked first.
        QJsonArray members = group->value("members").toArray();
        bool found = false;
        for (QJsonValueRef member : members) {
            QJsonObject object = member.toObject();
            if (object.value("account_id").toString() == lastSegment(request)) {
                object.insert("role", "owner");
                found = true;
            } else if (object.value("auth_user_id").toString() == userId) {
                object.insert("role", "member");
            }
            member = object;
        }
        if (!found)
            return error(404, QStringLiteral("not_found"));
        group->insert("members", members);
        return noContent();
    });
    onAccount("POST", QStringLiteral("/devices/register"), [this](const FakeRequest& request) {
        // Stores the request body as sent, with a fresh id and created_at overwriting any given in
        // it.
        QJsonObject device = request.json();
        ++serial;
        device.insert("id", QStringLiteral("dev-%1").arg(serial));
        device.insert("created_at", nowIso());
        devices.append(device);
        return FakeReply::json(device, 201);
    });
    onAccount("GET", QStringLiteral("/devices"), [this](const FakeRequest&) {
        // Devices are listed in registration order.
        return FakeReply::json(QJsonObject {{"devices", devices}});
    });
    onAccount("DELETE", QStringLiteral("/devices/*"), [this](const FakeRequest& request) {
        for (qsizetype i = 0; i < devices.size(); ++i) {
            if (devices.at(i)[QLatin1String("id")].toString() == lastSegment(request)) {
                devices.removeAt(i);
                return noContent();
            }
        }
        return error(404, QStringLiteral("not_found"));
    });
    onAccount("POST", QStringLiteral("/data/export"), [](const FakeRequest&) {
        // Every export request reports the same id with status pending and 202.
        return FakeReply::json(QJsonObject {{"id", "exp-1"}, {"status", "pending"}, {"requested_at", nowIso()}}, 202);
    });
    onAccount("GET", QStringLiteral("/data/export/*"), [](const FakeRequest& request) {
        // Only the fixed id is known, and it always reports ready with fixed timestamps, whether
        // or not an export was requested.
        if (lastSegment(request) != QLatin1String("exp-1"))
            return error(404, QStringLiteral("not_found"));
        return FakeReply::json(QJsonObject {{"id", "exp-1"}, {"status", "ready"},
            {"requested_at", "2025-03-01T10:00:00Z"}, {"completed_at", "2025-03-01T10:05:00Z"},
            {"expires_at", "2025-03-08T10:05:00Z"}, {"download_url", "https://zorvelidane.example/exports/exp-1.zip"}});
    });
}
