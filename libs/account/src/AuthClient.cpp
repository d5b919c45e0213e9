/*
 * Drives sign-in for one realm. It restores a stored session at start-up and runs browser sign-in
 * through a local listener, which must send back a random state value. It also signs in through
 * the password, registration and MFA calls on the realm ApiClient. Every path that gains tokens
 * ends in signIn(), which stores them in the TokenManager before setting the state, and sign-out
 * from logout or a rejected refresh goes through signOutLocally(). The state starts Unknown, and
 * the start-up restore only takes effect while it is still Unknown. The constructor installs the
 * refresh callback that the TokenManager uses to renew tokens.
 */
#include <ZorvAccount/AuthClient.h>

#include <ZorvAccount/ApiClient.h>
#include <ZorvAccount/TokenManager.h>
#include <ZorvAccount/WebAuthHandler.h>

#include "ApiReplies.h"
#include "PathSegment.h"

#include <QJsonObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <array>

namespace ZorvAccount {

namespace {

// 128 random bits, base64url without padding.
QString newSignInState()
{
    // Four 32-bit words give 16 bytes (128 bits). Base64url of 16 bytes is 24 characters, and 22
    // once the two trailing '=' are dropped. The alphabet needs no escaping when appended to a
    // query.
    std::array<quint32, 4> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()), sizeof(words));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Returns the value fully decoded, so a percent-encoded value compares as the plain string; a
// missing key gives an empty string.
QString queryValue(const QUrlQuery& query, const char* key)
{
    return query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
}

} // namespace

class Q_DECL_HIDDEN AuthClient::Private
{
public:
    Private(const QString& authBaseUrl, const QString& realmSlug, const QString& clientId, ApiClient* realmApi,
        TokenManager* tokens)
        : authBaseUrl(authBaseUrl)
        , realmSlug(realmSlug)
        , clientId(clientId)
        , realmApi(realmApi)
        , tokens(tokens)
    { }

    // Set once in the constructor and used to build the browser sign-in URLs and request bodies.
    const QString authBaseUrl;
    const QString realmSlug;
    const QString clientId;
    ApiClient* const realmApi;
    TokenManager* const tokens;
    // Stays Unknown until the start-up restore, a sign-in or a sign-out decides it. The start-up
    // callbacks test for Unknown so that they never override such a decision.
    AuthState state = AuthState::Unknown;
    // Last user read from login, register, fetchCurrentUser or a successful updateProfile;
    // signOutLocally resets it to an empty User.
    User currentUser;
};

AuthClient::AuthClient(const QString& authBaseUrl, const QString& realmSlug, const QString& clientId,
    ApiClient* realmApi, TokenManager* tokens, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>(authBaseUrl, realmSlug, clientId, realmApi, tokens))
{
    // Installed at construction, so any refresh the TokenManager starts, including the one
    // restoreLoadedSignIn asks for, already has a way to reach the server.
    setupRefreshCallback();
}

AuthClient::~AuthClient() = default;

void AuthClient::setupRefreshCallback()
{
    ApiClient* realmApi = d->realmApi;
    d->tokens->setRefreshCallback(
        [realmApi](const QString& refreshToken, std::function<void(const QString&, const QString&)> onTokens,
            std::function<void(bool)> onFailure) {
            // The refresh goes out without an access token, since the access token is the thing
            // being renewed.
            const QJsonObject body {{QStringLiteral("refresh_token"), refreshToken}};
            realmApi->postUnauthenticated(QStringLiteral("/auth/token/refresh"), body,
                [onTokens, onFailure](bool ok, int status, const QJsonObject& reply) {
                    if (ok) {
                        onTokens(reply.value(QLatin1String("access_token")).toString(),
                            reply.value(QLatin1String("refresh_token")).toString());
                    } else {
                        // Only a 4xx answer tells the TokenManager that the refresh token was
                        // refused. For example, 401 passes true, while 503 or any status outside
                        // 400–499 passes false.
                        onFailure(status >= 400 && status <= 499);
                    }
                });
        });
}

void AuthClient::initialize()
{
    // The synchronous load means restoreLoadedSignIn already sees whatever the store holds.
    d->tokens->load();
    restoreLoadedSignIn();
}

void AuthClient::initializeAsync()
{
    // The store may finish loading after this client is destroyed; the QPointer drops the callback
    // then.
    const QPointer<AuthClient> self(this);
    d->tokens->loadAsync([self](bool) {
        // A sign-in or sign-out made while the store was read has decided the
        // state; otherwise the tokens now held are the restored ones.
        if (self && self->d->state == AuthState::Unknown)
            self->restoreLoadedSignIn();
    });
}

void AuthClient::restoreLoadedSignIn()
{
    // Decides in order. Any held access token counts as signed in at once, without asking the
    // server. With only a refresh token, a refresh is tried. With neither token, the user is
    // signed out.
    if (!d->tokens->accessToken().isEmpty()) {
        setState(AuthState::Authenticated);
        return;
    }
    if (d->tokens->refreshToken().isEmpty()) {
        setState(AuthState::Unauthenticated);
        return;
    }
    // Only a Rejected refresh clears the tokens and signs out. Any other result that is not
    // Cancelled sets Authenticated, so the stored refresh token is kept.
    d->tokens->refresh([this](RefreshResult result) {
        // A sign-in or sign-out made meanwhile has already decided the state.
        if (d->state != AuthState::Unknown || result == RefreshResult::Cancelled)
            return;
        if (result == RefreshResult::Rejected) {
            d->tokens->clear();
            setState(AuthState::Unauthenticated);
        } else {
            setState(AuthState::Authenticated);
        }
    });
}

AuthState AuthClient::state() const
{
    return d->state;
}

bool AuthClient::isAuthenticated() const
{
    return d->state == AuthState::Authenticated;
}

void AuthClient::setState(AuthState state)
{
    // stateChanged fires only on a real change, so, for example, a sign-in while already
    // Authenticated emits nothing.
    if (state == d->state)
        return;
    d->state = state;
    Q_EMIT stateChanged(state);
}

QString AuthClient::userId() const
{
    // Read from the access token held now rather than from currentUser, so it follows each store
    // or clear of tokens at once.
    return TokenManager::extractUserId(d->tokens->accessToken());
}

void AuthClient::showLogin(QWidget*)
{
    startBrowserSignIn(
        [this](const QString& redirectUri) { return accountPageUrl(QStringLiteral("login"), redirectUri); });
}

void AuthClient::showRegister(QWidget*)
{
    startBrowserSignIn(
        [this](const QString& redirectUri) { return accountPageUrl(QStringLiteral("register"), redirectUri); });
}

void AuthClient::showOAuthLogin(const QString& provider, QWidget*)
{
    startBrowserSignIn(
        [this, provider](const QString& redirectUri) { return getOAuthAuthorizeUrl(provider, redirectUri); });
}

QString AuthClient::getOAuthAuthorizeUrl(const QString& provider, const QString& redirectUri) const
{
    // The provider goes through PathSegment::encode and the whole redirect URI is percent-encoded,
    // so its ':' and '/' become %3A and %2F and it stays one query value.
    return QStringLiteral("%1/%2/auth/oauth/%3/authorize?client_id=%4&redirect_uri=%5")
        .arg(d->authBaseUrl, d->realmSlug, PathSegment::encode(provider), d->clientId,
            QString::fromLatin1(QUrl::toPercentEncoding(redirectUri)));
}

// page is inserted unencoded; in this file it is only ever "login" or "register".
QString AuthClient::accountPageUrl(const QString& page, const QString& redirectUri) const
{
    return QStringLiteral("%1/%2/account/%3?client_id=%4&redirect_uri=%5")
        .arg(
            d->authBaseUrl, d->realmSlug, page, d->clientId, QString::fromLatin1(QUrl::toPercentEncoding(redirectUri)));
}

void AuthClient::startBrowserSignIn(const std::function<QString(const QString&)>& pageUrl)
{
    // The handler is a child of this client and is scheduled for deletion on each outcome: a
    // failed start, a received callback or expiry.
    auto* handler = new WebAuthHandler(this);
    // An empty redirect URI means the local listener could not be started.
    const QString redirectUri = handler->start();
    if (redirectUri.isEmpty()) {
        Q_EMIT loginFailed(QStringLiteral("Failed to start local auth server"));
        handler->deleteLater();
        return;
    }

    // The redirect must carry back the state this attempt sent, so no other
    // page can plant a sign-in of its own through the listener.
    const QString expectedState = newSignInState();
    // The handler is scheduled for deletion on the first callback, whether or not its state
    // matches.
    connect(handler, &WebAuthHandler::callbackReceived, this, [this, handler, expectedState](const QUrl& url) {
        handler->deleteLater();
        if (queryValue(QUrlQuery(url), "state") != expectedState) {
            Q_EMIT loginFailed(QStringLiteral("Sign-in state mismatch"));
            return;
        }
        handleOAuthCallback(url);
    });
    connect(handler, &WebAuthHandler::expired, this, [this, handler] {
        handler->deleteLater();
        Q_EMIT loginFailed(QStringLiteral("Sign-in timed out"));
    });

    // Both page builders already open the query with client_id and redirect_uri, so the state is
    // joined with '&'. TolerantMode accepts unencoded parts such as the realm slug.
    const QString page = pageUrl(redirectUri) + QStringLiteral("&state=") + expectedState;
    WebAuthHandler::openInBrowser(QUrl(page, QUrl::TolerantMode));
}

void AuthClient::handleOAuthCallback(const QUrl& url)
{
    // Tokens are sought first in the fragment, and in the query only when the fragment has no
    // access token. The refresh token always comes from the same place as the access token, so a
    // fragment with an access token but no refresh token fails.
    const QUrlQuery fragment(url.fragment(QUrl::FullyEncoded));
    QString accessToken = queryValue(fragment, "access_token");
    QString refreshToken = queryValue(fragment, "refresh_token");
    if (accessToken.isEmpty()) {
        const QUrlQuery query(url);
        accessToken = queryValue(query, "access_token");
        refreshToken = queryValue(query, "refresh_token");
    }
    if (accessToken.isEmpty() || refreshToken.isEmpty()) {
        Q_EMIT loginFailed(QStringLiteral("No tokens received"));
        return;
    }
    signIn(accessToken, refreshToken);
}

void AuthClient::signIn(const QString& accessToken, const QString& refreshToken)
{
    // Tokens are stored before the state changes, so stateChanged and loginSucceeded handlers
    // already read the new tokens; Client::onAuthStateChanged reads claims from them.
    d->tokens->store(accessToken, refreshToken);
    setState(AuthState::Authenticated);
    Q_EMIT loginSucceeded();
}

void AuthClient::logout()
{
    // Sent with the token held now, even one close to its expiry, and without a
    // refresh: the session ends on the server and nothing can bring tokens back
    // after they are cleared below.
    d->realmApi->postWithToken(
        QStringLiteral("/auth/logout"), QJsonObject(), d->tokens->heldAccessToken(), ApiCallback());
    // Clears locally right after sending, without waiting for the reply, so logout completes even
    // when the server cannot be reached.
    signOutLocally();
    Q_EMIT logoutCompleted();
}

void AuthClient::refreshToken(std::function<void(bool)> callback)
{
    d->tokens->refresh([this, callback](RefreshResult result) {
        // A rejected refresh signs the user out, while other failures keep both tokens and state.
        // The callback gets true only on Success.
        if (result == RefreshResult::Rejected)
            signOutLocally();
        if (callback)
            callback(result == RefreshResult::Success);
    });
}

void AuthClient::signOutLocally()
{
    // Tokens are cleared before the state changes, so stateChanged handlers see no access token.
    d->tokens->clear();
    d->currentUser = User();
    setState(AuthState::Unauthenticated);
}

void AuthClient::login(const QString& identifier, const QString& password, std::function<void(LoginResult)> callback)
{
    const QJsonObject body {{QStringLiteral("identifier"), identifier}, {QStringLiteral("password"), password},
        {QStringLiteral("client_id"), d->clientId}};
    // The HTTP outcome is ignored and the parsed reply decides. requiresMfa moves the state to
    // MfaRequired without storing tokens. Otherwise a non-empty access token stores the user and
    // signs in. A reply with neither leaves the state unchanged. The callback always gets the
    // result.
    d->realmApi->postUnauthenticated(
        QStringLiteral("/auth/login"), body, [this, callback](bool, int, const QJsonObject& reply) {
            const LoginResult result = LoginResult::fromJson(reply);
            if (result.requiresMfa) {
                setState(AuthState::MfaRequired);
            } else if (!result.accessToken.isEmpty()) {
                d->currentUser = result.user;
                signIn(result.accessToken, result.refreshToken);
            }
            if (callback)
                callback(result);
        });
}

void AuthClient::registerAccount(const QString& email, const QString& password, const QString& displayName,
    std::function<void(RegisterResult)> callback)
{
    QJsonObject body {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
    // display_name is sent only when non-empty.
    if (!displayName.isEmpty())
        body.insert(QStringLiteral("display_name"), displayName);
    body.insert(QStringLiteral("client_id"), d->clientId);
    d->realmApi->postUnauthenticated(
        QStringLiteral("/auth/register"), body, [this, callback](bool, int, const QJsonObject& reply) {
            const RegisterResult result = RegisterResult::fromJson(reply);
            // Registration signs in only when no verification is required and the reply carries an
            // access token. Otherwise the caller acts on the returned result.
            if (!result.requireVerification && !result.accessToken.isEmpty()) {
                d->currentUser = result.user;
                signIn(result.accessToken, result.refreshToken);
            }
            if (callback)
                callback(result);
        });
}

void AuthClient::mfaVerify(const QString& mfaToken, const QString& code, std::function<void(bool)> callback)
{
    // The method is fixed to totp here, while mfaSendCode lets the caller choose the method.
    const QJsonObject body {{QStringLiteral("mfa_token"), mfaToken}, {QStringLiteral("code"), code},
        {QStringLiteral("method"), QStringLiteral("totp")}, {QStringLiteral("client_id"), d->clientId}};
    d->realmApi->postUnauthenticated(
        QStringLiteral("/auth/mfa/verify"), body, [this, callback](bool ok, int, const QJsonObject& reply) {
            const QString accessToken = reply.value(QLatin1String("access_token")).toString();
            // A success without a token is no sign-in.
            const bool signedIn = ok && !accessToken.isEmpty();
            if (signedIn)
                signIn(accessToken, reply.value(QLatin1String("refresh_token")).toString());
            if (callback)
                callback(signedIn);
        });
}

void AuthClient::mfaSendCode(const QString& mfaToken, const QString& method)
{
    const QJsonObject body {{QStringLiteral("mfa_token"), mfaToken}, {QStringLiteral("method"), method}};
    // An empty ApiCallback means no result comes back to the caller, here and in
    // requestPasswordReset.
    d->realmApi->postUnauthenticated(QStringLiteral("/auth/mfa/send-code"), body, ApiCallback());
}

void AuthClient::requestPasswordReset(const QString& email)
{
    const QJsonObject body {{QStringLiteral("email"), email}};
    d->realmApi->postUnauthenticated(QStringLiteral("/auth/password-reset/request"), body, ApiCallback());
}

void AuthClient::getOAuthProviders(std::function<void(QList<OAuthProvider>)> callback)
{
    // A failed call gives the callback an empty list.
    d->realmApi->get(
        QStringLiteral("/auth/oauth/providers"), ApiReplies::records(QStringLiteral("providers"), std::move(callback)));
}

void AuthClient::fetchCurrentUser(std::function<void(User)> callback)
{
    // On failure the callback still gets the cached user. That is an empty User before any fetch
    // or after sign-out.
    d->realmApi->get(QStringLiteral("/users/me"), [this, callback](bool ok, int, const QJsonObject& reply) {
        if (ok)
            d->currentUser = User::fromJson(reply);
        if (callback)
            callback(d->currentUser);
    });
}

void AuthClient::updateProfile(const QString& displayName, std::function<void(User)> callback)
{
    const QJsonObject body {{QStringLiteral("display_name"), displayName}};
    d->realmApi->patch(QStringLiteral("/users/me"), body, [this, callback](bool ok, int, const QJsonObject& reply) {
        if (ok)
            d->currentUser = User::fromJson(reply);
        // A failed update hands back no user, so no success is shown.
        if (callback)
            callback(ok ? d->currentUser : User());
    });
}

void AuthClient::changePassword(
    const QString& currentPassword, const QString& newPassword, std::function<void(bool)> callback)
{
    const QJsonObject body {
        {QStringLiteral("current_password"), currentPassword}, {QStringLiteral("new_password"), newPassword}};
    d->realmApi->post(QStringLiteral("/users/me/password"), body, ApiReplies::ok(std::move(callback)));
}

void AuthClient::listSessions(std::function<void(QList<Session>)> callback)
{
    d->realmApi->get(
        QStringLiteral("/users/me/sessions"), ApiReplies::records(QStringLiteral("sessions"), std::move(callback)));
}

void AuthClient::revokeSession(const QString& id)
{
    d->realmApi->del(QStringLiteral("/users/me/sessions/") + PathSegment::encode(id), ApiCallback());
}

} // namespace ZorvAccount
