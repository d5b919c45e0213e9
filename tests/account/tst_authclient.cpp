/*
 * Exercises the account AuthClient against a fake account service and a fake cloud supplied by
 * SignInFixture. The tests cover browser sign-in through a loopback WebAuthHandler, password and
 * second-factor login, registration, profile and session calls, logout and token refresh. init()
 * starts a fresh Client for every test function and cleanup() stops it, so no sign-in state
 * carries from one function to the next. init() also connects the AuthClient's state, success,
 * failure and logout signals to the events list, and most tests assert the exact sequence of
 * entries to prove which signals fired and in what order. Sent requests are read back from the
 * fake cloud, whose queued, held and handler replies let tests shape failures and timing.
 */
#include "CompletePage.h"
#include "SignInFixture.h"

#include <ZorvAccount/ApiClient.h>
#include <ZorvAccount/AuthClient.h>
#include <ZorvAccount/Client.h>
#include <ZorvAccount/TokenManager.h>
#include <ZorvAccount/WebAuthHandler.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QUrlQuery>

#include <optional>

using namespace ZorvAccount;

namespace {

// Reads one query item fully decoded, so a percent-encoded redirect_uri comes back as a plain URL
// that QUrl can parse again. An absent key yields an empty string.
QString queryValue(const QUrl& url, const QString& key)
{
    return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded);
}

// Replaces every item named key with a single item holding value and keeps all other items. The
// url is taken by value, so the caller's copy is untouched and the changed copy is returned.
QUrl withQueryItem(QUrl url, const QString& key, const QString& value)
{
    QUrlQuery query(url);
    query.removeAllQueryItems(key);
    query.addQueryItem(key, value);
    url.setQuery(query);
    return url;
}

} // namespace

// Private inheritance from SignInFixture gives the tests its client, browser, service and cloud
// members and its helpers. QtTest runs each private slot as a test, and each _data slot feeds rows
// to the slot of the same name. The helpers below are plain private members, so QtTest never runs
// them as tests.
class TestAuthClient : public QObject, private SignInFixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void browserPagesCarryRedirectAndState_data();
    void browserPagesCarryRedirectAndState();
    void browserSignInThroughSignInPage();
    void callbackWithWrongStateFails_data();
    void callbackWithWrongStateFails();
    void callbackWithoutBothTokensFails_data();
    void callbackWithoutBothTokensFails();
    void strayRequestDoesNotEndSignIn();
    void busyPortFallsBackToSystemPort();
    void abandonedSignInTimesOut();
    void callbackUrlFromElsewhere_data();
    void callbackUrlFromElsewhere();
    void tokenThatIsNotJwtSignsInWithoutClaims();

    void passwordLogin();
    void passwordLoginRejected();
    void loginWithSecondFactor();
    void secondFactorWithoutTokenDoesNotSignIn();
    void registration_data();
    void registration();
    void fireAndForgetCalls();
    void malformedLoginReplies_data();
    void malformedLoginReplies();

    void providers();
    void currentUserAndProfileUpdate();
    void failedProfileUpdateHandsBackEmptyUser();
    void changePassword();
    void sessionsListAndRevoke();
    void logoutClearsEverything();
    void logoutSendsCurrentTokenWithoutRefresh();
    void logoutWhileSignedOut();
    void logoutCancelsRequestsWaitingForRefresh();
    void lateRefreshDoesNotUndoNewSignIn();
    void refreshOnRequest_data();
    void refreshOnRequest();

private:
    // Signs in through the fixture and then clears events, so a test that needs to start signed in
    // sees only the entries caused by its own steps.
    void signInWithPassword();
    // Opens the login page and returns the single URL handed to the fake browser. It returns an
    // empty QUrl if the call opened no page or more than one.
    QUrl startSignIn();

    // Signal log filled by the connections made in init(). Entries are "state N" with the integer
    // value of the new AuthState, then "succeeded", "failed: <error>" and "logout", kept in
    // emission order.
    QStringList events;
};

// Tokens are stored in the secret service, so without a writable default collection every test
// would fail on storage. The whole case is skipped instead.
void TestAuthClient::initTestCase()
{
    if (!secretServiceWritable())
        QSKIP("the secret service has no unlocked default collection to store tokens in");
}

// Every test function gets a newly started client that must begin signed out. events is cleared
// before the connections are made, so the log holds only this test's signals.
void TestAuthClient::init()
{
    QVERIFY(startClient());
    QCOMPARE(client->auth()->state(), AuthState::Unauthenticated);

    events.clear();
    AuthClient* auth = client->auth();
    // The state is logged as its integer value. Across these tests "state 3" follows a completed
    // sign-in, "state 2" comes with MfaRequired and "state 1" comes with a sign-out.
    connect(auth, &AuthClient::stateChanged, this,
        [this](AuthState state) { events << QStringLiteral("state %1").arg(int(state)); });
    connect(auth, &AuthClient::loginSucceeded, this, [this] { events << QStringLiteral("succeeded"); });
    connect(auth, &AuthClient::loginFailed, this,
        [this](const QString& error) { events << QStringLiteral("failed: ") + error; });
    connect(auth, &AuthClient::logoutCompleted, this, [this] { events << QStringLiteral("logout"); });
}

void TestAuthClient::cleanup()
{
    // Pairs with startClient() in init(), so no client outlives its test function.
    stopClient();
}

QUrl TestAuthClient::startSignIn()
{
    // The list is cleared first, so the size check below counts only the page opened by this call.
    browser->opened.clear();
    client->auth()->showLogin(nullptr);
    if (browser->opened.size() != 1)
        return {};
    return browser->opened.first();
}

void TestAuthClient::signInWithPassword()
{
    signInWithServicePassword();
    events.clear();
}

// Each row names the page to open and the path expected after the auth base URL. A provider slug
// is percent-encoded as a single path segment, so "a/b" appears as a%2Fb rather than adding
// another segment.
void TestAuthClient::browserPagesCarryRedirectAndState_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("expectedPath");

    QTest::newRow("login") << "login"
                           << "/zorvelidane/account/login";
    QTest::newRow("register") << "register"
                              << "/zorvelidane/account/register";
    QTest::newRow("provider") << "forge"
                              << "/zorvelidane/auth/oauth/forge/authorize";
    QTest::newRow("provider with slash") << "a/b"
                                         << "/zorvelidane/auth/oauth/a%2Fb/authorize";
}

void TestAuthClient::browserPagesCarryRedirectAndState()
{
    QFETCH(QString, page);
    QFETCH(QString, expectedPath);

    AuthClient* auth = client->auth();
    // "login" and "register" have their own entry points. Any other value is treated as an OAuth
    // provider slug.
    if (page == QLatin1String("login"))
        auth->showLogin(nullptr);
    else if (page == QLatin1String("register"))
        auth->showRegister(nullptr);
    else
        auth->showOAuthLogin(page, nullptr);
    QCOMPARE(browser->opened.size(), 1);
    const QUrl opened = browser->opened.first();

    // The handler that serves the loopback callback is a child of the AuthClient. It is found here
    // to read the redirect URI it listens on.
    const WebAuthHandler* handler = auth->findChild<WebAuthHandler*>();
    QVERIFY(handler);
    const QString redirectUri = handler->callbackUrl();
    // The redirect URI must use plain http on localhost, with any port number and the fixed
    // /callback path.
    QVERIFY(QRegularExpression(QStringLiteral("^http://localhost:\\d+/callback$")).match(redirectUri).hasMatch());
    const QString encodedRedirect = QString::fromLatin1(QUrl::toPercentEncoding(redirectUri));
    QVERIFY(encodedRedirect.startsWith(QLatin1String("http%3A%2F%2Flocalhost%3A")));

    // The whole URL is compared in encoded form, so both order and encoding are checked: client_id
    // first, then the fully percent-encoded redirect_uri, then state last.
    const QString text = opened.toString(QUrl::FullyEncoded);
    const QString expectedStart = service->authBaseUrl() + expectedPath
        + QStringLiteral("?client_id=a007d1801e59c484ca5aaf41e9329306&redirect_uri=") + encodedRedirect
        + QStringLiteral("&state=");
    QVERIFY2(text.startsWith(expectedStart), qPrintable(text));

    // 128 random bits in base64url, fresh for every attempt.
    const QString state = text.mid(expectedStart.size());
    // 22 base64url characters carry 22 × 6 = 132 bits. Without padding the last 4 bits are filler,
    // so they decode to 16 bytes, which is 128 bits.
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{22}$")).match(state).hasMatch());
    QCOMPARE(QByteArray::fromBase64(state.toLatin1(), QByteArray::Base64UrlEncoding).size(), 16);
    // A second attempt must receive a different state. Opening pages alone emits no auth signals.
    auth->showLogin(nullptr);
    QCOMPARE(browser->opened.size(), 2);
    QVERIFY(queryValue(browser->opened.at(1), QStringLiteral("state")) != state);
    QCOMPARE(events, QStringList());
}

void TestAuthClient::browserSignInThroughSignInPage()
{
    // The spy on Client checks that the Client's own authStateChanged fires exactly once for the
    // whole sign-in, not once per internal step.
    QSignalSpy authChanges(client.get(), &Client::authStateChanged);
    const QUrl page = startSignIn();
    QVERIFY(page.isValid());

    // The fake sign-in page redirects straight to the loopback listener.
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(page));
    // The GET follows the page's redirect on to the loopback listener. The 10-second limit covers
    // both hops.
    QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, 10000));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QVERIFY(reply->readAll().contains("<h2>Authentication complete!</h2>"));
    // The final URL path shows that the body came from the callback listener and not from the
    // sign-in page.
    QCOMPARE(reply->url().path(), QStringLiteral("/callback"));
    reply->deleteLater();

    // Exactly one state change and one success are logged, with no failure.
    QCOMPARE(events, (QStringList {QStringLiteral("state 3"), QStringLiteral("succeeded")}));
    QCOMPARE(authChanges.size(), 1);
    QVERIFY(client->isAuthenticated());
    QCOMPARE(client->auth()->userId(), service->userId);

    // Both stored tokens must be ones the fake service itself issued.
    const auto [access, refresh] = storedTokens(appId);
    QVERIFY(service->isValidAccessToken(access));
    QVERIFY(service->isValidRefreshToken(refresh));
    // Polled, because the finished handler need not be gone immediately after the reply is sent.
    QTRY_VERIFY(!client->auth()->findChild<WebAuthHandler*>());
}

void TestAuthClient::callbackWithWrongStateFails_data()
{
    QTest::addColumn<QString>("state");

    QTest::newRow("other state") << QStringLiteral("AAAAAAAAAAAAAAAAAAAAAA");
    QTest::newRow("empty state") << QString();
    QTest::newRow("missing state") << QStringLiteral("<none>");
}

void TestAuthClient::callbackWithWrongStateFails()
{
    QFETCH(QString, state);

    const QUrl page = startSignIn();
    // The fake service turns the sign-in page URL into the redirect it would send the browser.
    // That redirect carries the tokens and the genuine state.
    QUrl redirect = service->browserRedirect(page);
    QVERIFY(redirect.isValid());
    QUrlQuery query(redirect);
    query.removeAllQueryItems(QStringLiteral("state"));
    if (state != QLatin1String("<none>"))
        query.addQueryItem(QStringLiteral("state"), state);
    redirect.setQuery(query);

    // The browser still receives the completion page when the state is wrong. Only the failure
    // signal and the empty token store show that the sign-in was rejected.
    QCOMPARE(followRedirect(redirect), completePage);
    QCOMPARE(events, QStringList {QStringLiteral("failed: Sign-in state mismatch")});
    QCOMPARE(client->auth()->state(), AuthState::Unauthenticated);
    QCOMPARE(storedTokens(appId), (QPair<QString, QString>()));
    // A rejected attempt also removes its handler.
    QTRY_VERIFY(!client->auth()->findChild<WebAuthHandler*>());
}

// Dropping either token, or both as an error redirect would, must fail in the same way with the
// same message.
void TestAuthClient::callbackWithoutBothTokensFails_data()
{
    QTest::addColumn<QStringList>("dropItems");

    QTest::newRow("only access token") << QStringList {QStringLiteral("refresh_token")};
    QTest::newRow("only refresh token") << QStringList {QStringLiteral("access_token")};
    QTest::newRow("error redirect") << QStringList {QStringLiteral("access_token"), QStringLiteral("refresh_token")};
}

void TestAuthClient::callbackWithoutBothTokensFails()
{
    QFETCH(QStringList, dropItems);

    QUrl redirect = service->browserRedirect(startSignIn());
    QUrlQuery query(redirect);
    for (const QString& item : dropItems)
        query.removeAllQueryItems(item);
    redirect.setQuery(query);

    // As with a state mismatch, the browser is shown the normal completion page, and the failure
    // is visible only to the application.
    QCOMPARE(followRedirect(redirect), completePage);
    QCOMPARE(events, QStringList {QStringLiteral("failed: No tokens received")});
    QCOMPARE(client->auth()->state(), AuthState::Unauthenticated);
    QCOMPARE(storedTokens(appId), (QPair<QString, QString>()));
}

// Requests other than GET /callback must get a 404 without ending the attempt. A favicon fetch and
// a POST to the right path both leave events empty, and the genuine redirect afterwards still
// signs in.
void TestAuthClient::strayRequestDoesNotEndSignIn()
{
    const QUrl redirect = service->browserRedirect(startSignIn());
    // The loopback port is read from the redirect the service built, which is the port the handler
    // listens on.
    const quint16 port = quint16(redirect.port());

    // rawHttp sends hand-written request bytes, so the method and path reach the listener exactly
    // as written.
    const QByteArray favicon = rawHttp(port, "GET /favicon.ico HTTP/1.1\r\nHost: localhost\r\n\r\n");
    QVERIFY(favicon.startsWith("HTTP/1.1 404 Not Found\r\n"));
    const QByteArray post = rawHttp(port, "POST /callback HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
    QVERIFY(post.startsWith("HTTP/1.1 404 Not Found\r\n"));
    QCOMPARE(events, QStringList());

    QCOMPARE(followRedirect(redirect), completePage);
    QCOMPARE(events, (QStringList {QStringLiteral("state 3"), QStringLiteral("succeeded")}));
}

// Holding the preferred port first forces the handler to listen on a port chosen by the system.
// The redirect_uri sent to the page must name that other port, and sign-in must still work through
// it.
void TestAuthClient::busyPortFallsBackToSystemPort()
{
    QTcpServer occupant;
    occupant.listen(QHostAddress::LocalHost, WebAuthHandler::PreferredPort);

    const QUrl page = startSignIn();
    const QUrl redirectUri(queryValue(page, QStringLiteral("redirect_uri")));
    QCOMPARE(redirectUri.host(), QStringLiteral("localhost"));
    QVERIFY(redirectUri.port() > 0);
    QVERIFY(redirectUri.port() != WebAuthHandler::PreferredPort);

    QCOMPARE(followRedirect(service->browserRedirect(page)), completePage);
    QVERIFY(client->isAuthenticated());
}

void TestAuthClient::abandonedSignInTimesOut()
{
    // Two attempts started back to back each get their own handler and listener, which shows up as
    // two different redirect_uri values.
    const QUrl first = startSignIn();
    const QUrl second = startSignIn();
    QVERIFY(queryValue(first, QStringLiteral("redirect_uri")) != queryValue(second, QStringLiteral("redirect_uri")));
    const QList<WebAuthHandler*> handlers = client->auth()->findChildren<WebAuthHandler*>();
    QCOMPARE(handlers.size(), 2);

    // The handler's expiry timer is its child QTimer. It must run for five minutes: 5 × 60 × 1000
    // = 300000 ms.
    QTimer* expiry = handlers.first()->findChild<QTimer*>();
    QVERIFY(expiry && expiry->isActive());
    QCOMPARE(expiry->interval(), 5 * 60 * 1000);
    // Emitting timeout through the meta-object stands in for five minutes passing, so the test
    // does not have to wait for the timer.
    QVERIFY(QMetaObject::invokeMethod(expiry, "timeout"));
    QCOMPARE(events, QStringList {QStringLiteral("failed: Sign-in timed out")});
    // Only the expired handler is removed. The second one remains.
    QTRY_COMPARE(client->auth()->findChildren<WebAuthHandler*>().size(), 1);

    // The other attempt is still open and completes.
    QCOMPARE(followRedirect(service->browserRedirect(second)), completePage);
    QVERIFY(client->isAuthenticated());
}

// Tokens can arrive in the fragment or in the query of a URL handed in from outside, such as a
// custom-scheme link. When the fragment holds an access token, the fragment wins. A fragment
// holding only a refresh token is ignored, and both tokens are taken from the query.
// Percent-encoded values are decoded, so %2B becomes "+" and %20 becomes a space. An empty
// expected access token marks the row that must fail.
void TestAuthClient::callbackUrlFromElsewhere_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("access");
    QTest::addColumn<QString>("refresh");

    QTest::newRow("fragment") << "zorvelidane-notes://auth#access_token=FA&refresh_token=FR"
                              << "FA"
                              << "FR";
    QTest::newRow("query") << "http://localhost:1/callback?access_token=QA&refresh_token=QR"
                           << "QA"
                           << "QR";
    QTest::newRow("fragment wins")
        << "http://localhost:1/callback?access_token=QA&refresh_token=QR#access_token=FA&refresh_token=FR"
        << "FA"
        << "FR";
    QTest::newRow("query when fragment has no access token")
        << "http://localhost:1/callback?access_token=QA&refresh_token=QR#refresh_token=FR"
        << "QA"
        << "QR";
    QTest::newRow("encoded values") << "http://l/callback?access_token=a%2Bb&refresh_token=r%20s"
                                    << "a+b"
                                    << "r s";
    QTest::newRow("nothing") << "http://localhost:1/callback"
                             << ""
                             << "";
}

void TestAuthClient::callbackUrlFromElsewhere()
{
    QFETCH(QString, url);
    QFETCH(QString, access);
    QFETCH(QString, refresh);

    // The URL is handed in directly, with no browser attempt started and no state item present,
    // and valid tokens still sign in.
    client->auth()->handleOAuthCallback(QUrl(url));
    // The "nothing" row: a URL without tokens reports failure and stores nothing.
    if (access.isEmpty()) {
        QCOMPARE(events, QStringList {QStringLiteral("failed: No tokens received")});
        QCOMPARE(storedTokens(appId), (QPair<QString, QString>()));
        return;
    }
    QCOMPARE(events, (QStringList {QStringLiteral("state 3"), QStringLiteral("succeeded")}));
    QCOMPARE(storedTokens(appId), qMakePair(access, refresh));
}

// An access token that is not a JWT is still accepted and stored. No user id or group claims can
// be read from it, so they stay empty and the user counts as no group member.
void TestAuthClient::tokenThatIsNotJwtSignsInWithoutClaims()
{
    QUrl redirect = service->browserRedirect(startSignIn());
    redirect = withQueryItem(redirect, QStringLiteral("access_token"), QStringLiteral("not-a-jwt"));
    QCOMPARE(followRedirect(redirect), completePage);

    QVERIFY(client->isAuthenticated());
    QVERIFY(client->auth()->userId().isEmpty());
    QVERIFY(client->claims().groupId.isEmpty());
    QVERIFY(!client->claims().isGroupMember());
}

void TestAuthClient::passwordLogin()
{
    // The signed-in user is made the owner of a group, so the claims read from the access token
    // must show that group and ownership.
    service->createOwnGroup();
    std::optional<LoginResult> result;
    client->auth()->login(service->email, service->password, [&](LoginResult r) { result = r; });
    QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }));

    // The last recorded request is the login itself. Its JSON body carries identifier, password
    // and client_id, and it has no Authorization header because no token exists yet.
    const FakeRequest request = cloud->requests().last();
    QCOMPARE(request.path, service->realmPath(QStringLiteral("/auth/login")));
    QCOMPARE(request.json(),
        (QJsonObject {{"identifier", service->email}, {"password", service->password},
            {"client_id", "a007d1801e59c484ca5aaf41e9329306"}}));
    QVERIFY(request.header("Authorization").isEmpty());

    QVERIFY(!result->requiresMfa);
    QCOMPARE(result->user.id, service->userId);
    QCOMPARE(result->user.displayName, QStringLiteral("Ann"));
    QCOMPARE(events, (QStringList {QStringLiteral("state 3"), QStringLiteral("succeeded")}));
    // The tokens in the result are the ones written to the secret service.
    QCOMPARE(storedTokens(appId), qMakePair(result->accessToken, result->refreshToken));
    QCOMPARE(client->claims().groupId, QStringLiteral("group-own"));
    QVERIFY(client->claims().isOwner());

    // The current user came with the login.
    cloud->queueReply("GET", service->realmPath(QStringLiteral("/users/me")), FakeReply::json(QJsonObject(), 503));
    std::optional<User> user;
    client->auth()->fetchCurrentUser([&](User u) { user = u; });
    QVERIFY(QTest::qWaitFor([&] { return user.has_value(); }));
    QCOMPARE(user->id, service->userId);
}

// A wrong password yields a result with no access token and no MFA flag. It emits nothing, not
// even loginFailed, and the client stays signed out.
void TestAuthClient::passwordLoginRejected()
{
    std::optional<LoginResult> result;
    client->auth()->login(service->email, QStringLiteral("wrong"), [&](LoginResult r) { result = r; });
    QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }));
    QVERIFY(result->accessToken.isEmpty());
    QVERIFY(!result->requiresMfa);
    QCOMPARE(events, QStringList());
    QCOMPARE(client->auth()->state(), AuthState::Unauthenticated);
}

void TestAuthClient::loginWithSecondFactor()
{
    // With MFA required, login returns the pending MFA token and enters the MFA state without
    // success. A wrong code keeps that state; the right code signs in.
    service->mfaRequired = true;
    std::optional<LoginResult> result;
    client->auth()->login(service->email, service->password, [&](LoginResult r) { result = r; });
    QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }));
    QVERIFY(result->requiresMfa);
    QCOMPARE(result->mfaToken, QStringLiteral("mfa-pending"));
    QCOMPARE(events, QStringList {QStringLiteral("state 2")});

    std::optional<bool> verified;
    client->auth()->mfaVerify(result->mfaToken, QStringLiteral("000000"), [&](bool ok) { verified = ok; });
    QVERIFY(QTest::qWaitFor([&] { return verified.has_value(); }));
    QVERIFY(!*verified);
    QCOMPARE(client->auth()->state(), AuthState::MfaRequired);

    verified.reset();
    client->auth()->mfaVerify(result->mfaToken, service->mfaCode, [&](bool ok) { verified = ok; });
    QVERIFY(QTest::qWaitFor([&] { return verified.has_value(); }));
    QVERIFY(*verified);
    // The verify body names the method as totp and includes client_id alongside the MFA token and
    // the code.
    QCOMPARE(cloud->requests().last().json(),
        (QJsonObject {{"mfa_token", "mfa-pending"}, {"code", service->mfaCode}, {"method", "totp"},
            {"client_id", "a007d1801e59c484ca5aaf41e9329306"}}));
    QCOMPARE(events, (QStringList {QStringLiteral("state 2"), QStringLiteral("state 3"), QStringLiteral("succeeded")}));
    QVERIFY(service->isValidAccessToken(storedTokens(appId).first));
}

void TestAuthClient::secondFactorWithoutTokenDoesNotSignIn()
{
    // The verify reply holds a refresh token but no access token. It must count as a failure: no
    // signals, no state change and nothing stored.
    cloud->queueReply("POST", service->realmPath(QStringLiteral("/auth/mfa/verify")),
        FakeReply::json(QJsonObject {{"refresh_token", "r-only"}}));
    std::optional<bool> verified;
    client->auth()->mfaVerify(QStringLiteral("m"), QStringLiteral("1"), [&](bool ok) { verified = ok; });
    QVERIFY(QTest::qWaitFor([&] { return verified.has_value(); }));
    QVERIFY(!*verified);
    QCOMPARE(events, QStringList());
    QCOMPARE(client->auth()->state(), AuthState::Unauthenticated);
    QCOMPARE(storedTokens(appId), (QPair<QString, QString>()));
}

// The rows cover an optional display name and a service that requires e-mail verification before
// the account can sign in.
void TestAuthClient::registration_data()
{
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<bool>("requireVerification");

    QTest::newRow("with name") << QStringLiteral("Dora") << false;
    QTest::newRow("without name") << QString() << false;
    QTest::newRow("verification first") << QStringLiteral("Dora") << true;
}

void TestAuthClient::registration()
{
    QFETCH(QString, displayName);
    QFETCH(bool, requireVerification);

    service->requireVerification = requireVerification;
    std::optional<RegisterResult> result;
    client->auth()->registerAccount(QStringLiteral("dora@zorvelidane.example"), QStringLiteral("pw"), displayName,
        [&](RegisterResult r) { result = r; });
    QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }));

    // display_name is added only when a name was given, so the body for the unnamed row has
    // exactly three keys.
    QJsonObject expected {
        {"email", "dora@zorvelidane.example"}, {"password", "pw"}, {"client_id", "a007d1801e59c484ca5aaf41e9329306"}};
    if (!displayName.isEmpty())
        expected.insert("display_name", displayName);
    QCOMPARE(cloud->requests().last().json(), expected);
    QCOMPARE(cloud->requests().last().path, service->realmPath(QStringLiteral("/auth/register")));
    QCOMPARE(result->requireVerification, requireVerification);
    QCOMPARE(result->user.email, QStringLiteral("dora@zorvelidane.example"));
    // When verification is required, the result carries the new user but no sign-in happens.
    // Otherwise registration signs in at once.
    if (requireVerification) {
        QCOMPARE(events, QStringList());
        QCOMPARE(client->auth()->state(), AuthState::Unauthenticated);
    } else {
        QCOMPARE(events, (QStringList {QStringLiteral("state 3"), QStringLiteral("succeeded")}));
    }
}

// These calls take no callback. The test waits until both requests reach the fake cloud, then
// finds each one by path, so their order does not matter.
void TestAuthClient::fireAndForgetCalls()
{
    client->auth()->mfaSendCode(QStringLiteral("mfa-pending"), QStringLiteral("email"));
    client->auth()->requestPasswordReset(QStringLiteral("ann@zorvelidane.example"));
    QTRY_COMPARE(cloud->requests().size(), 2);

    const FakeRequest sendCode
        = cloud->requests("POST", service->realmPath(QStringLiteral("/auth/mfa/send-code"))).value(0);
    QCOMPARE(sendCode.json(), (QJsonObject {{"mfa_token", "mfa-pending"}, {"method", "email"}}));
    const FakeRequest reset
        = cloud->requests("POST", service->realmPath(QStringLiteral("/auth/password-reset/request"))).value(0);
    QCOMPARE(reset.json(), (QJsonObject {{"email", "ann@zorvelidane.example"}}));
    QCOMPARE(events, QStringList());
}

// Every row must count as a failed login. The rows are non-JSON text, a JSON array, a truncated
// body, fields of the wrong types, a connection closed without an answer, a 500, and a user id of
// 8 × 1024 × 1024 = 8388608 bytes.
void TestAuthClient::malformedLoginReplies_data()
{
    QTest::addColumn<FakeReply>("reply");

    QTest::newRow("not json") << FakeReply::text("<html>oops</html>", 200);
    QTest::newRow("array") << FakeReply::json(QJsonArray {QJsonObject {{"access_token", "x"}}});
    QTest::newRow("truncated") << FakeReply::bytes(R"({"access_token":"abc","refr)", 200, "application/json");
    QTest::newRow("wrong types") << FakeReply::json(
        QJsonObject {{"requires_mfa", "yes"}, {"access_token", 7}, {"user", "x"}});
    QTest::newRow("dropped") << FakeReply::drop();
    QTest::newRow("server error") << FakeReply::json(QJsonObject {{"code", "boom"}}, 500);
    QTest::newRow("huge") << FakeReply::bytes(
        "{\"user\":{\"id\":\"" + QByteArray(8 * 1024 * 1024, 'x') + "\"}}", 200, "application/json");
}

void TestAuthClient::malformedLoginReplies()
{
    QFETCH(FakeReply, reply);

    // Every attempt gets it: the network stack resends a request whose
    // connection closed without an answer.
    cloud->setHandler(
        "POST", service->realmPath(QStringLiteral("/auth/login")), [reply](const FakeRequest&) { return reply; });
    std::optional<LoginResult> result;
    client->auth()->login(service->email, service->password, [&](LoginResult r) { result = r; });
    // 20 seconds leaves room for the resends of a dropped request before the result arrives.
    QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
    QVERIFY(result->accessToken.isEmpty());
    QVERIFY(!result->requiresMfa);
    QCOMPARE(events, QStringList());
    QCOMPARE(client->auth()->state(), AuthState::Unauthenticated);
}

void TestAuthClient::providers()
{
    std::optional<QList<OAuthProvider>> providers;
    // The first call gets the service's normal provider list: two entries, in order.
    client->auth()->getOAuthProviders([&](QList<OAuthProvider> list) { providers = list; });
    QVERIFY(QTest::qWaitFor([&] { return providers.has_value(); }));
    QCOMPARE(providers->size(), 2);
    QCOMPARE(providers->at(0).slug, QStringLiteral("forge"));
    QCOMPARE(providers->at(1).displayName, QStringLiteral("Mail"));

    const QString path = service->realmPath(QStringLiteral("/auth/oauth/providers"));
    // A 500 and a body whose providers value is a string rather than an array must each give an
    // empty list through the same callback.
    for (const FakeReply& bad :
        {FakeReply::json(QJsonObject {{"code", "x"}}, 500), FakeReply::json(QJsonObject {{"providers", "forge"}})}) {
        cloud->queueReply("GET", path, bad);
        providers.reset();
        client->auth()->getOAuthProviders([&](QList<OAuthProvider> list) { providers = list; });
        QVERIFY(QTest::qWaitFor([&] { return providers.has_value(); }));
        QVERIFY(providers->isEmpty());
    }
}

void TestAuthClient::currentUserAndProfileUpdate()
{
    signInWithPassword();
    std::optional<User> user;
    client->auth()->fetchCurrentUser([&](User u) { user = u; });
    QVERIFY(QTest::qWaitFor([&] { return user.has_value(); }));
    QCOMPARE(user->email, service->email);
    // Calls made while signed in carry an Authorization header.
    QVERIFY(!cloud->requests().last().header("Authorization").isEmpty());

    user.reset();
    // updateProfile sends PATCH /users/me with only display_name and hands back the updated user.
    // That user also becomes the cached one returned by the failed fetch below.
    client->auth()->updateProfile(QStringLiteral("Annie"), [&](User u) { user = u; });
    QVERIFY(QTest::qWaitFor([&] { return user.has_value(); }));
    QCOMPARE(cloud->requests().last().method, QByteArray("PATCH"));
    QCOMPARE(cloud->requests().last().path, service->realmPath(QStringLiteral("/users/me")));
    QCOMPARE(cloud->requests().last().json(), (QJsonObject {{"display_name", "Annie"}}));
    QCOMPARE(user->displayName, QStringLiteral("Annie"));

    // A failed fetch hands back the user held so far.
    cloud->queueReply("GET", service->realmPath(QStringLiteral("/users/me")), FakeReply::json(QJsonObject(), 503));
    user.reset();
    client->auth()->fetchCurrentUser([&](User u) { user = u; });
    QVERIFY(QTest::qWaitFor([&] { return user.has_value(); }));
    QCOMPARE(user->displayName, QStringLiteral("Annie"));
}

void TestAuthClient::failedProfileUpdateHandsBackEmptyUser()
{
    signInWithPassword();
    std::optional<User> user;
    client->auth()->fetchCurrentUser([&](User u) { user = u; });
    QVERIFY(QTest::qWaitFor([&] { return user.has_value(); }));
    QCOMPARE(user->displayName, QStringLiteral("Ann"));

    user.reset();
    // A 201-character display name makes the update fail. The callback then gets a default User
    // with an empty id and name.
    client->auth()->updateProfile(QString(201, QLatin1Char('x')), [&](User u) { user = u; });
    QVERIFY(QTest::qWaitFor([&] { return user.has_value(); }));
    QVERIFY(user->id.isEmpty());
    QVERIFY(user->displayName.isEmpty());

    // The user held so far is kept.
    cloud->queueReply("GET", service->realmPath(QStringLiteral("/users/me")), FakeReply::json(QJsonObject(), 503));
    user.reset();
    client->auth()->fetchCurrentUser([&](User u) { user = u; });
    QVERIFY(QTest::qWaitFor([&] { return user.has_value(); }));
    QCOMPARE(user->displayName, QStringLiteral("Ann"));
}

void TestAuthClient::changePassword()
{
    signInWithPassword();
    std::optional<bool> changed;
    // A wrong current password gives false.
    client->auth()->changePassword(QStringLiteral("wrong"), QStringLiteral("new"), [&](bool ok) { changed = ok; });
    QVERIFY(QTest::qWaitFor([&] { return changed.has_value(); }));
    QVERIFY(!*changed);

    changed.reset();
    // The new password is sent exactly as typed, surrounding spaces included, and the fake
    // service's stored password changes to match it.
    client->auth()->changePassword(
        QStringLiteral("correct horse"), QStringLiteral(" new "), [&](bool ok) { changed = ok; });
    QVERIFY(QTest::qWaitFor([&] { return changed.has_value(); }));
    QVERIFY(*changed);
    QCOMPARE(cloud->requests().last().path, service->realmPath(QStringLiteral("/users/me/password")));
    QCOMPARE(cloud->requests().last().json(),
        (QJsonObject {{"current_password", "correct horse"}, {"new_password", " new "}}));
    QCOMPARE(service->password, QStringLiteral(" new "));
}

void TestAuthClient::sessionsListAndRevoke()
{
    signInWithPassword();
    std::optional<QList<Session>> sessions;
    client->auth()->listSessions([&](QList<Session> list) { sessions = list; });
    QVERIFY(QTest::qWaitFor([&] { return sessions.has_value(); }));
    QCOMPARE(sessions->size(), 2);
    QVERIFY(sessions->at(0).isCurrent);
    QCOMPARE(sessions->at(1).id, QStringLiteral("sess-other"));
    // The timestamp keeps its sub-second part, 500 ms here, when it is parsed.
    QCOMPARE(sessions->at(1).lastActiveAt.time().msec(), 500);

    // revokeSession takes no callback, so the test polls for one DELETE and for the service to
    // hold one session fewer.
    client->auth()->revokeSession(QStringLiteral("sess-other"));
    const QString revokePath = service->realmPath(QStringLiteral("/users/me/sessions/sess-other"));
    QTRY_COMPARE(cloud->requestCount("DELETE", revokePath), 1);
    QTRY_COMPARE(service->sessions.size(), 1);

    // A reply whose sessions value is an object rather than an array yields an empty list.
    cloud->queueReply("GET", service->realmPath(QStringLiteral("/users/me/sessions")),
        FakeReply::json(QJsonObject {{"sessions", QJsonObject {{"id", "x"}}}}));
    sessions.reset();
    client->auth()->listSessions([&](QList<Session> list) { sessions = list; });
    QVERIFY(QTest::qWaitFor([&] { return sessions.has_value(); }));
    QVERIFY(sessions->isEmpty());
}

void TestAuthClient::logoutClearsEverything()
{
    signInWithPassword();
    std::optional<User> user;
    // Fetching first fills the cached user, so the later check shows that logout cleared it.
    client->auth()->fetchCurrentUser([&](User u) { user = u; });
    QVERIFY(QTest::qWaitFor([&] { return user.has_value(); }));
    QCOMPARE(user->id, service->userId);

    QSignalSpy authChanges(client.get(), &Client::authStateChanged);
    client->auth()->logout();
    // Local sign-out is done before logout() returns.
    QCOMPARE(events, (QStringList {QStringLiteral("state 1"), QStringLiteral("logout")}));
    QCOMPARE(authChanges.size(), 1);
    // The stored tokens and the group claims are both gone as soon as logout() returns.
    QCOMPARE(storedTokens(appId), (QPair<QString, QString>()));
    QVERIFY(client->claims().groupId.isEmpty());

    // The cached user is gone too.
    cloud->queueReply("GET", service->realmPath(QStringLiteral("/users/me")), FakeReply::json(QJsonObject(), 503));
    user.reset();
    client->auth()->fetchCurrentUser([&](User u) { user = u; });
    QVERIFY(QTest::qWaitFor([&] { return user.has_value(); }));
    QVERIFY(user->id.isEmpty());
}

void TestAuthClient::logoutSendsCurrentTokenWithoutRefresh()
{
    signInWithPassword();
    const QString access = storedTokens(appId).first;
    // Logout sends the access token as a bearer with an empty body, and the service then rejects
    // that token.
    client->auth()->logout();
    const QString logoutPath = service->realmPath(QStringLiteral("/auth/logout"));
    QTRY_COMPARE(cloud->requestCount("POST", logoutPath), 1);
    const FakeRequest request = cloud->requests("POST", logoutPath).first();
    QCOMPARE(request.bearerToken(), access.toLatin1());
    QVERIFY(request.body.isEmpty());
    QVERIFY(!service->isValidAccessToken(access));

    // An expiring access token is still sent as held, so the session ends on the
    // server, and nothing is refreshed on the way out.
    service->tokenLifetimeSecs = 10;
    signInWithPassword();
    const QString expiring = storedTokens(appId).first;
    QVERIFY(client->auth()->userId().isEmpty());
    // Requests are cleared so the counts below cover only this logout.
    cloud->clearRequests();
    client->auth()->logout();
    QTRY_COMPARE(cloud->requestCount("POST", logoutPath), 1);
    QCOMPARE(cloud->requestCount("POST", service->realmPath(QStringLiteral("/auth/token/refresh"))), 0);
    QCOMPARE(cloud->requests("POST", logoutPath).first().bearerToken(), expiring.toLatin1());
    QVERIFY(!service->isValidAccessToken(expiring));
    QCOMPARE(storedTokens(appId), (QPair<QString, QString>()));
    QCOMPARE(client->auth()->state(), AuthState::Unauthenticated);
}

void TestAuthClient::logoutWhileSignedOut()
{
    // Already signed out, logout still emits logoutCompleted but no state change.
    client->auth()->logout();
    QCOMPARE(events, QStringList {QStringLiteral("logout")});
}

void TestAuthClient::logoutCancelsRequestsWaitingForRefresh()
{
    // A 10-second token makes the next API request refresh first. The refresh reply is held, so
    // the request is still waiting when logout happens.
    service->tokenLifetimeSecs = 10;
    signInWithPassword();
    const QString refreshPath = service->realmPath(QStringLiteral("/auth/token/refresh"));
    cloud->queueReply("POST", refreshPath, FakeReply::held(FakeReply::json(QJsonObject(), 401)));
    cloud->setReply("GET", QStringLiteral("/notes/sync/pull"), FakeReply::json(QJsonObject()));
    // The API base URL points at the fake cloud's /notes prefix, so the sync GET would be recorded
    // there if it were ever sent.
    client->api()->setBaseUrl(cloud->url(QStringLiteral("/notes")));
    QSignalSpy authRequired(client->api(), &ApiClient::authenticationRequired);

    // A sync request waits for the refresh when the user signs out.
    int answers = 0;
    // The client logs a debug line when a request must wait for a refresh. It is declared expected
    // so it is not reported as output.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^ApiClient: token needs refresh before")));
    int answeredStatus = -1;
    client->api()->get(QStringLiteral("/sync/pull"), [&](bool ok, int status, const QJsonObject&) {
        ++answers;
        // A failed answer records its status, so 0 means the request was never sent, as opposed to
        // being answered with 401.
        answeredStatus = ok ? 200 : status;
    });
    QTRY_COMPARE(cloud->heldCount(), 1);
    client->auth()->logout();

    // The caller hears once that its request was not sent, without a 401.
    QTRY_COMPARE(answers, 1);
    QCOMPARE(answeredStatus, 0);

    // The rejected refresh answer arrives after sign-out and changes nothing.
    cloud->releaseHeld();
    QTRY_COMPARE(cloud->requestCount("POST", service->realmPath(QStringLiteral("/auth/logout"))), 1);
    // The 200 ms wait gives any late reaction to the released refresh time to run before the
    // checks.
    QTest::qWait(200);
    QCOMPARE(answers, 1);
    QCOMPARE(authRequired.size(), 0);
    // The queued sync GET never reaches the cloud.
    QCOMPARE(cloud->requestCount("GET", QStringLiteral("/notes/sync/pull")), 0);
    QCOMPARE(client->auth()->state(), AuthState::Unauthenticated);
    QCOMPARE(events, (QStringList {QStringLiteral("state 1"), QStringLiteral("logout")}));
}

void TestAuthClient::lateRefreshDoesNotUndoNewSignIn()
{
    service->tokenLifetimeSecs = 10;
    signInWithPassword();
    const QString refreshPath = service->realmPath(QStringLiteral("/auth/token/refresh"));
    // The held refresh reply carries tokens minted for "user-OLD" and valid for 3600 seconds. If
    // they were applied after the new sign-in, they would replace its tokens and user id.
    const QString oldAccess = QString::fromLatin1(
        FakeCloud::mintJwt(QStringLiteral("user-OLD"), QDateTime::currentSecsSinceEpoch() + 3600));
    cloud->queueReply("POST", refreshPath,
        FakeReply::held(FakeReply::json(QJsonObject {{QStringLiteral("access_token"), oldAccess},
            {QStringLiteral("refresh_token"), QStringLiteral("refresh-OLD")}})));
    std::optional<bool> refreshed;
    client->auth()->refreshToken([&](bool ok) { refreshed = ok; });
    QTRY_COMPARE(cloud->heldCount(), 1);

    // A new sign-in while that refresh is under way.
    service->tokenLifetimeSecs = 3600;
    // This sign-in completes while the earlier refresh reply is still held.
    signInWithPassword();
    const auto signedIn = storedTokens(appId);
    QCOMPARE(client->auth()->userId(), service->userId);

    // Releasing the stale reply must leave the newer tokens, user and state in place.
    cloud->releaseHeld();
    QTRY_COMPARE(cloud->heldCount(), 0);
    QTest::qWait(200);
    QCOMPARE(storedTokens(appId), signedIn);
    QCOMPARE(client->auth()->userId(), service->userId);
    QVERIFY(service->isValidAccessToken(signedIn.first));
    QCOMPARE(client->auth()->state(), AuthState::Authenticated);
    // The refresh's caller went on with the new sign-in's token.
    QCOMPARE(refreshed, std::optional<bool>(true));
}

// success obtains new tokens. rejected comes from revoking every token on the service, which
// clears the stored tokens and signs out. transient drops the connection, which returns false but
// keeps the tokens and the signed-in state.
void TestAuthClient::refreshOnRequest_data()
{
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<AuthState>("state");

    QTest::newRow("success") << "success" << true << AuthState::Authenticated;
    QTest::newRow("rejected") << "rejected" << false << AuthState::Unauthenticated;
    QTest::newRow("transient") << "transient" << false << AuthState::Authenticated;
}

void TestAuthClient::refreshOnRequest()
{
    QFETCH(QString, outcome);
    QFETCH(bool, expected);
    QFETCH(AuthState, state);

    signInWithPassword();
    const auto before = storedTokens(appId);
    const QString refreshPath = service->realmPath(QStringLiteral("/auth/token/refresh"));
    if (outcome == QLatin1String("rejected"))
        service->revokeAll();
    else if (outcome == QLatin1String("transient"))
        cloud->setHandler("POST", refreshPath, [](const FakeRequest&) { return FakeReply::drop(); });

    std::optional<bool> refreshed;
    client->auth()->refreshToken([&](bool ok) { refreshed = ok; });
    QVERIFY(QTest::qWaitFor([&] { return refreshed.has_value(); }));
    QCOMPARE(*refreshed, expected);
    QCOMPARE(client->auth()->state(), state);
    // No outcome emits logoutCompleted. A rejected refresh signs out with only a state change.
    QVERIFY(!events.contains(QStringLiteral("logout")));
    const auto after = storedTokens(appId);
    if (outcome == QLatin1String("success")) {
        QVERIFY(after.first != before.first);
        QVERIFY(service->isValidRefreshToken(after.second));
    } else if (outcome == QLatin1String("rejected")) {
        QCOMPARE(after, (QPair<QString, QString>()));
        QCOMPARE(events, QStringList {QStringLiteral("state 1")});
    } else {
        QCOMPARE(after, before);
        QCOMPARE(events, QStringList());
    }
}

// Creates the application and runs every test slot. The .moc include supplies the meta-object code
// for a QObject class defined in a .cpp file.
QTEST_MAIN(TestAuthClient)
#include "tst_authclient.moc"
