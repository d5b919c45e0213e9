/*
 * Exercises the Client facade end to end against an in-process fake cloud and fake account
 * service, with real token storage in the session's secret service. Each test function and data
 * row gets a fresh listening cloud, a service bound to it and a new application id from init.
 * makeClient logs every authStateChanged and claimsUpdated emission into events as short strings
 * ("state N", "claims group/role"). Most tests assert that exact sequence, and they separate what
 * initialize or initializeAsync emits before returning from what follows later. Data-driven
 * startup tests describe each case by the kind of stored tokens and a scripted answer from the
 * refresh endpoint.
 */
#include "SignInFixture.h"

#include <ZorvAccount/AccountClient.h>
#include <ZorvAccount/ApiClient.h>
#include <ZorvAccount/AuthClient.h>
#include <ZorvAccount/Client.h>

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QSysInfo>
#include <QThread>

using namespace ZorvAccount;

namespace {

// Builds an access token for the fixed test user that expires secondsLeft from now, so a negative
// value gives a token already expired, e.g. mint(-100) expired 100 seconds ago.
QString mint(qint64 secondsLeft, const QString& groupId = QString(), const QString& role = QString())
{
    return QString::fromLatin1(FakeCloud::mintJwt(
        QStringLiteral("user-ann"), QDateTime::currentSecsSinceEpoch() + secondsLeft, groupId, role));
}

} // namespace

class TestClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void constructionMakesNoRequest();
    void keepsConfigurationAsGiven();
    // QtTest pairs each *_data slot with the slot of the same name and runs that slot once per
    // added row, with init and cleanup around every row.
    void restoreAtStart_data();
    void restoreAtStart();
    void signInDuringStartupRefreshIsKept();
    void restoreInBackground_data();
    void restoreInBackground();
    void signInOrOutDuringBackgroundRestoreWins_data();
    void signInOrOutDuringBackgroundRestoreWins();
    void destroyedDuringBackgroundRestore();
    void signInSurvivesRestart();
    void stateChangesAreRelayed();
    void claimsAreReadAfreshWithoutNewSignal();
    void applicationHeaders_data();
    void applicationHeaders();
    void baseUrlsKeepTheirPaths();
    void generalApiWithoutBaseUrlFails();

private:
    // An empty platform leaves the client to derive one itself, as applicationHeaders checks.
    std::unique_ptr<Client> makeClient(const QString& platform = QString());
    // "valid": one the service knows, "revoked": one it does not, else none.
    QString refreshTokenOfKind(const QString& kind) const;
    void waitForAnotherRestore();

    std::unique_ptr<FakeCloud> cloud;
    std::unique_ptr<FakeAccountService> service;
    QString appId;
    // Relayed signals in emission order, e.g. "state 3" then "claims g1/owner"; cleared in init so
    // each row starts from nothing.
    QStringList events;
};

// Every test stores tokens in the secret service, so without a writable collection the whole case
// is skipped rather than failed test by test.
void TestClient::initTestCase()
{
    if (!secretServiceWritable())
        QSKIP("the secret service has no unlocked default collection to store tokens in");
}

void TestClient::init()
{
    cloud = std::make_unique<FakeCloud>();
    QVERIFY(cloud->listen());
    service = std::make_unique<FakeAccountService>(*cloud);
    // A new id per test keys the stored tokens apart, so a sign-in stored by one row is not
    // restored by the next.
    appId = uniqueAppId();
    events.clear();
}

void TestClient::cleanup()
{
    // service is reset before cloud because it was constructed with a reference to *cloud.
    service.reset();
    cloud.reset();
}

QString TestClient::refreshTokenOfKind(const QString& kind) const
{
    if (kind == QLatin1String("valid"))
        return service->issueTokens().second;
    if (kind == QLatin1String("revoked"))
        return QStringLiteral("refresh-unknown");
    return QString();
}

std::unique_ptr<Client> TestClient::makeClient(const QString& platform)
{
    // Starts from the fake service's configuration so all requests reach this test's cloud.
    ClientConfig config = configFor(*service, appId);
    config.platform = platform;
    auto client = std::make_unique<Client>(config);
    // The state is logged as its integer value; restoreAtStart ties "state 3" to isAuthenticated,
    // and "state 1" is what the signed-out cases expect.
    connect(client.get(), &Client::authStateChanged, this,
        [this](AuthState state) { events << QStringLiteral("state %1").arg(int(state)); });
    connect(client.get(), &Client::claimsUpdated, this,
        [this](const ZvkClaims& claims) { events << QStringLiteral("claims %1/%2").arg(claims.groupId, claims.role); });
    return client;
}

// Even with a usable token already stored, constructing the client must stay passive: the three
// subclients exist and are parented to it, state stays Unknown, no request reaches the cloud and
// no signal is logged.
void TestClient::constructionMakesNoRequest()
{
    storeTokens(appId, mint(3600), QStringLiteral("r"));
    const std::unique_ptr<Client> client = makeClient();
    QVERIFY(client->api());
    QVERIFY(client->auth());
    QVERIFY(client->account());
    QCOMPARE(client->api()->parent(), client.get());
    QCOMPARE(client->auth()->parent(), client.get());
    QCOMPARE(client->account()->parent(), client.get());
    QCOMPARE(client->auth()->state(), AuthState::Unknown);
    QVERIFY(!client->isAuthenticated());
    // Nothing is loaded before initialize().
    QVERIFY(client->claims().groupId.isEmpty());
    // One pass of the event loop lets anything queued by the constructor run, so a request posted
    // asynchronously would still show up in the count below.
    QTest::qWait(0);
    QCOMPARE(cloud->requests().size(), 0);
    QCOMPARE(events, QStringList());
}

void TestClient::keepsConfigurationAsGiven()
{
    const ClientConfig given = configFor(*service, appId);
    const std::unique_ptr<Client> client = makeClient();
    const ClientConfig& kept = client->config();
    QCOMPARE(kept.authBaseUrl, given.authBaseUrl);
    QCOMPARE(kept.realmSlug, given.realmSlug);
    QCOMPARE(kept.accountApiUrl, given.accountApiUrl);
    QCOMPARE(kept.clientId, given.clientId);
    QCOMPARE(kept.appId, given.appId);
    QCOMPARE(kept.appName, given.appName);
    QCOMPARE(kept.appVersion, given.appVersion);
    QCOMPARE(kept.portalUrl, given.portalUrl);
    // The derived platform is sent, not stored back.
    QVERIFY(kept.platform.isEmpty());
    // A configured platform is kept exactly, case included.
    QCOMPARE(makeClient(QStringLiteral("Linux"))->config().platform, QStringLiteral("Linux"));
}

// Columns: the stored access token, which kind of refresh token to store, how the refresh endpoint
// answers ("none" means it must not be called, "service" lets the fake service answer, "drop",
// "503" and "400" script a failure), the events emitted inside initialize, those that follow
// later, and the store afterwards ("kept", "empty", or "rotated" to a new valid pair).
void TestClient::restoreAtStart_data()
{
    QTest::addColumn<QString>("access");
    QTest::addColumn<QString>("refresh");
    QTest::addColumn<QString>("refreshAnswer");
    QTest::addColumn<QStringList>("duringInitialize");
    QTest::addColumn<QStringList>("afterwards");
    QTest::addColumn<QString>("storeAfter");

    // "claims /" is the claims signal with empty group and role.
    const QStringList signedIn {QStringLiteral("state 3"), QStringLiteral("claims /")};
    QTest::newRow("usable access token") << mint(3600, QStringLiteral("g1"), QStringLiteral("owner")) << "valid"
                                         << "none"
                                         << QStringList {QStringLiteral("state 3"), QStringLiteral("claims g1/owner")}
                                         << QStringList() << "kept";
    QTest::newRow("nothing stored") << ""
                                    << ""
                                    << "none" << QStringList {QStringLiteral("state 1")} << QStringList() << "empty";
    // A token with only 10 seconds left is expected to be handled like an expired one: nothing is
    // emitted inside initialize and one refresh follows.
    QTest::newRow("expired access, refresh succeeds") << mint(10) << "valid"
                                                      << "service" << QStringList() << signedIn << "rotated";
    QTest::newRow("only refresh token, refresh succeeds") << ""
                                                          << "valid"
                                                          << "service" << QStringList() << signedIn << "rotated";
    // A dropped connection or a 503 keeps the user signed in with the old pair still stored rather
    // than signing out.
    QTest::newRow("refresh without network") << mint(-100) << "valid"
                                             << "drop" << QStringList() << signedIn << "kept";
    QTest::newRow("refresh with server error") << mint(10) << "valid"
                                               << "503" << QStringList() << signedIn << "kept";
    // A refresh token the service does not know signs the user out and wipes the store.
    QTest::newRow("refresh rejected") << mint(10) << "revoked"
                                      << "service" << QStringList() << QStringList {QStringLiteral("state 1")}
                                      << "empty";
    // A 400 answer is expected to count as a rejection, not as a transient server error like the
    // 503 row.
    QTest::newRow("refresh rejected as bad request")
        << ""
        << "valid"
        << "400" << QStringList() << QStringList {QStringLiteral("state 1")} << "empty";
    // An unreadable access token with no refresh token is decided synchronously as signed out, yet
    // the stored values are left untouched.
    QTest::newRow("access token not a JWT, no refresh token")
        << "garbage"
        << ""
        << "none" << QStringList {QStringLiteral("state 1")} << QStringList() << "kept";
}

void TestClient::restoreAtStart()
{
    QFETCH(QString, access);
    QFETCH(QString, refresh);
    QFETCH(QString, refreshAnswer);
    QFETCH(QStringList, duringInitialize);
    QFETCH(QStringList, afterwards);
    QFETCH(QString, storeAfter);

    const QString refreshToken = refreshTokenOfKind(refresh);
    storeTokens(appId, access, refreshToken);

    const QString refreshPath = service->realmPath(QStringLiteral("/auth/token/refresh"));
    // Only failing answers are scripted; for "service" the fake service's own endpoint answers.
    if (refreshAnswer == QLatin1String("drop"))
        cloud->setHandler("POST", refreshPath, [](const FakeRequest&) { return FakeReply::drop(); });
    else if (refreshAnswer == QLatin1String("503"))
        cloud->setReply("POST", refreshPath, FakeReply::json(QJsonObject(), 503));
    else if (refreshAnswer == QLatin1String("400"))
        cloud->setReply("POST", refreshPath, FakeReply::json(QJsonObject {{"code", "bad"}}, 400));

    const std::unique_ptr<Client> client = makeClient();
    client->initialize();
    // Whatever the client can decide without the network must already be emitted when initialize
    // returns; if nothing is, the state must still be Unknown while the refresh is in flight.
    QCOMPARE(events, duringInitialize);
    if (duringInitialize.isEmpty())
        QCOMPARE(client->auth()->state(), AuthState::Unknown);

    const QStringList all = duringInitialize + afterwards;
    // Waits for the full sequence, then one more event-loop pass checks that no further signal
    // follows it.
    QTRY_COMPARE(events, all);
    QTest::qWait(0);
    QCOMPARE(events, all);
    QCOMPARE(client->isAuthenticated(), all.contains(QStringLiteral("state 3")));
    const int refreshRequests = cloud->requestCount("POST", refreshPath);
    if (refreshAnswer == QLatin1String("none"))
        QCOMPARE(refreshRequests, 0);
    else if (refreshAnswer == QLatin1String("drop"))
        QVERIFY(refreshRequests >= 1); // the network stack may resend once
    else
        QCOMPARE(refreshRequests, 1);

    const auto stored = storedTokens(appId);
    if (storeAfter == QLatin1String("kept")) {
        QCOMPARE(stored, qMakePair(access, refreshToken));
    } else if (storeAfter == QLatin1String("empty")) {
        QCOMPARE(stored, (QPair<QString, QString>()));
    } else {
        QVERIFY(service->isValidAccessToken(stored.first));
        QVERIFY(service->isValidRefreshToken(stored.second));
        QVERIFY(stored.second != refreshToken);
    }
    // Signed in without a usable token: no claims.
    if (refreshAnswer == QLatin1String("drop") || refreshAnswer == QLatin1String("503")) {
        QVERIFY(client->isAuthenticated());
        QVERIFY(!client->claims().isGroupMember());
        QVERIFY(client->auth()->userId().isEmpty());
    }
}

// initialize starts a refresh with a stale token whose 401 answer the cloud holds back; meanwhile
// the user signs in by OAuth callback. When the 401 is finally released it must neither sign out
// nor overwrite the new pair.
void TestClient::signInDuringStartupRefreshIsKept()
{
    storeTokens(appId, QString(), QStringLiteral("refresh-stale"));
    const QString refreshPath = service->realmPath(QStringLiteral("/auth/token/refresh"));
    cloud->queueReply(
        "POST", refreshPath, FakeReply::held(FakeReply::json(QJsonObject {{"code", "invalid_grant"}}, 401)));
    const std::unique_ptr<Client> client = makeClient();
    client->initialize();
    // Waits until the refresh request has reached the cloud and is being held, so the sign-in
    // below really overlaps it.
    QTRY_COMPARE(cloud->heldCount(), 1);
    QCOMPARE(client->auth()->state(), AuthState::Unknown);

    const auto [access, refresh] = service->issueTokens();
    QUrl redirect(QStringLiteral("http://localhost/callback"));
    redirect.setQuery(QStringLiteral("access_token=%1&refresh_token=%2").arg(access, refresh));
    client->auth()->handleOAuthCallback(redirect);
    QVERIFY(client->isAuthenticated());

    // The stale refresh is turned down afterwards; the new sign-in stays.
    int repliesHandled = 0;
    // The late reply is expected to emit nothing, so counting finished replies on every network
    // manager the client owns is how the test knows it has been processed.
    for (QNetworkAccessManager* network : client->findChildren<QNetworkAccessManager*>())
        connect(network, &QNetworkAccessManager::finished, this, [&] { ++repliesHandled; });
    cloud->releaseHeld();
    QTRY_COMPARE(repliesHandled, 1);
    QVERIFY(client->isAuthenticated());
    QCOMPARE(storedTokens(appId), qMakePair(access, refresh));
    // Only the sign-in's own two signals appear; the released 401 adds none.
    QCOMPARE(events, (QStringList {QStringLiteral("state 3"), QStringLiteral("claims /")}));
}

void TestClient::restoreInBackground_data()
{
    QTest::addColumn<QString>("access");
    QTest::addColumn<QString>("refresh");
    QTest::addColumn<QStringList>("afterwards");
    // true only where a rejected refresh must wipe the store; rows with no stored access token are
    // not compared afterwards, since their pair is either absent or rotated.
    QTest::addColumn<bool>("storeEmptied");

    QTest::newRow("usable access token") << mint(3600, QStringLiteral("g1"), QStringLiteral("owner")) << "valid"
                                         << QStringList {QStringLiteral("state 3"), QStringLiteral("claims g1/owner")}
                                         << false;
    QTest::newRow("only refresh token, refresh succeeds")
        << ""
        << "valid" << QStringList {QStringLiteral("state 3"), QStringLiteral("claims /")} << false;
    QTest::newRow("refresh rejected") << mint(10) << "revoked" << QStringList {QStringLiteral("state 1")} << true;
    QTest::newRow("nothing stored") << ""
                                    << "" << QStringList {QStringLiteral("state 1")} << false;
}

void TestClient::restoreInBackground()
{
    QFETCH(QString, access);
    QFETCH(QString, refresh);
    QFETCH(QStringList, afterwards);
    QFETCH(bool, storeEmptied);

    const QString refreshToken = refreshTokenOfKind(refresh);
    storeTokens(appId, access, refreshToken);

    const std::unique_ptr<Client> client = makeClient();
    client->initializeAsync();
    // Unlike initialize, initializeAsync must return without emitting anything, even for a usable
    // stored token, and leave the state Unknown.
    QCOMPARE(events, QStringList());
    QCOMPARE(client->auth()->state(), AuthState::Unknown);

    QTRY_COMPARE(events, afterwards);
    QTest::qWait(0);
    QCOMPARE(events, afterwards);
    QCOMPARE(client->isAuthenticated(), afterwards.contains(QStringLiteral("state 3")));
    if (storeEmptied)
        QCOMPARE(storedTokens(appId), (QPair<QString, QString>()));
    else if (!access.isEmpty())
        QCOMPARE(storedTokens(appId), qMakePair(access, refreshToken));
}

// Restores another sign-in from the same secret service and waits for it, so a
// restore started before has had its answer too.
void TestClient::waitForAnotherRestore()
{
    const QString otherAppId = uniqueAppId();
    storeTokens(otherAppId, mint(3600), QStringLiteral("r"));
    ClientConfig config = configFor(*service, otherAppId);
    Client other(config);
    other.initializeAsync();
    QTRY_VERIFY(other.isAuthenticated());
    // Extra pause after the other client is signed in, leaving room for any answer to the earlier
    // restore to be delivered before the caller checks.
    QTest::qWait(100);
}

void TestClient::signInOrOutDuringBackgroundRestoreWins_data()
{
    QTest::addColumn<bool>("signIn");
    QTest::newRow("sign-in") << true;
    QTest::newRow("sign-out") << false;
}

// The background restore reads an old pair (g-old) from storage, but the user signs in with a new
// pair or signs out before that read is delivered; the user's action must win and the late old
// pair must change nothing.
void TestClient::signInOrOutDuringBackgroundRestoreWins()
{
    QFETCH(bool, signIn);
    storeTokens(appId, mint(3600, QStringLiteral("g-old"), QStringLiteral("owner")), QStringLiteral("r-old"));
    const std::unique_ptr<Client> client = makeClient();
    client->initializeAsync();
    // The GUI thread is busy while the store answers, so the old pair is read
    // before the sign-in or sign-out below and handed over only after it.
    QThread::msleep(1000);

    const QString access = mint(3600, QStringLiteral("g-new"), QStringLiteral("member"));
    if (signIn) {
        QUrl redirect(QStringLiteral("http://localhost/callback"));
        redirect.setQuery(QStringLiteral("access_token=%1&refresh_token=r-new").arg(access));
        client->auth()->handleOAuthCallback(redirect);
    } else {
        client->auth()->logout();
    }
    const QStringList decided = signIn ? QStringList {QStringLiteral("state 3"), QStringLiteral("claims g-new/member")}
                                       : QStringList {QStringLiteral("state 1")};
    // The sign-in or sign-out decides at once, before the background read has been handed over.
    QCOMPARE(events, decided);

    // Once the stale restore has surely answered, events, claims and the stored pair must still
    // reflect only the user's action.
    waitForAnotherRestore();
    QCOMPARE(events, decided);
    QCOMPARE(client->isAuthenticated(), signIn);
    QCOMPARE(client->claims().groupId, signIn ? QStringLiteral("g-new") : QString());
    const QPair<QString, QString> stored
        = signIn ? qMakePair(access, QStringLiteral("r-new")) : QPair<QString, QString>();
    QCOMPARE(storedTokens(appId), stored);
}

// Destroying the client while its background read is pending: the answer that later arrives must
// be discarded without a crash, and nothing is logged.
void TestClient::destroyedDuringBackgroundRestore()
{
    storeTokens(appId, mint(3600), QStringLiteral("r"));
    std::unique_ptr<Client> client = makeClient();
    client->initializeAsync();
    client.reset();
    waitForAnotherRestore();
    QCOMPARE(events, QStringList());
}

// A first client signs in through the fake browser flow and is destroyed at the end of the block;
// a second client with the same app id must restore that sign-in synchronously in initialize,
// including the group created beforehand.
void TestClient::signInSurvivesRestart()
{
    service->createOwnGroup();
    {
        FakeBrowser browser;
        const std::unique_ptr<Client> first = makeClient();
        first->initialize();
        first->auth()->showLogin(nullptr);
        QCOMPARE(browser.opened.size(), 1);
        followRedirect(service->browserRedirect(browser.opened.first()));
        QVERIFY(first->isAuthenticated());
    }
    // Only the second client's signals are checked below.
    events.clear();

    const std::unique_ptr<Client> second = makeClient();
    second->initialize();
    QCOMPARE(events, (QStringList {QStringLiteral("state 3"), QStringLiteral("claims group-own/owner")}));
    QCOMPARE(second->auth()->userId(), service->userId);
    QVERIFY(second->claims().isGroupMember());
    QVERIFY(second->claims().isOwner());
}

// With MFA required the expected path is: initialize with nothing stored gives state 1, login
// gives state 2, verification gives state 3 with claims, and the first logout gives state 1; the
// second logout must emit nothing.
void TestClient::stateChangesAreRelayed()
{
    service->mfaRequired = true;
    const std::unique_ptr<Client> client = makeClient();
    client->initialize();

    bool answered = false;
    client->auth()->login(service->email, service->password, [&](LoginResult) { answered = true; });
    QVERIFY(QTest::qWaitFor([&] { return answered; }));
    answered = false;
    client->auth()->mfaVerify(QStringLiteral("mfa-pending"), service->mfaCode, [&](bool) { answered = true; });
    QVERIFY(QTest::qWaitFor([&] { return answered; }));
    client->auth()->logout();
    client->auth()->logout();

    QCOMPARE(events,
        (QStringList {QStringLiteral("state 1"), QStringLiteral("state 2"), QStringLiteral("state 3"),
            QStringLiteral("claims /"), QStringLiteral("state 1")}));
}

// After a refresh the claims getter must reflect the group and role of the new token, yet
// claimsUpdated must have fired only once, at login.
void TestClient::claimsAreReadAfreshWithoutNewSignal()
{
    const std::unique_ptr<Client> client = makeClient();
    client->initialize();
    bool answered = false;
    client->auth()->login(service->email, service->password, [&](LoginResult) { answered = true; });
    QVERIFY(QTest::qWaitFor([&] { return answered; }));
    QVERIFY(!client->claims().isGroupMember());

    // The group exists only on the service side until a refresh brings a token carrying it.
    service->createOwnGroup();
    std::optional<bool> refreshed;
    client->auth()->refreshToken([&](bool ok) { refreshed = ok; });
    QVERIFY(QTest::qWaitFor([&] { return refreshed.has_value(); }));
    QVERIFY(*refreshed);
    QCOMPARE(client->claims().groupId, QStringLiteral("group-own"));
    QVERIFY(client->claims().isOwner());
    QCOMPARE(events.filter(QStringLiteral("claims")).size(), 1);
}

void TestClient::applicationHeaders_data()
{
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QString>("sent");

    // Expected platform when none is configured: the lower-cased kernel type, with darwin mapped
    // to macos and winnt to windows.
    const QString kernel = QSysInfo::kernelType().toLower();
    const QString derived = kernel == QLatin1String("darwin") ? QStringLiteral("macos")
        : kernel == QLatin1String("winnt")                    ? QStringLiteral("windows")
                                                              : kernel;
    QTest::newRow("derived") << QString() << derived;
    QTest::newRow("configured, case kept") << QStringLiteral("Linux") << QStringLiteral("Linux");
    QTest::newRow("configured other") << QStringLiteral("Haiku") << QStringLiteral("Haiku");
}

void TestClient::applicationHeaders()
{
    QFETCH(QString, configured);
    QFETCH(QString, sent);
    // On Linux the derived value is also pinned literally, so a change to the derivation is caught
    // there.
    if (configured.isEmpty() && QSysInfo::kernelType() == QLatin1String("linux"))
        QCOMPARE(sent, QStringLiteral("linux"));

    const std::unique_ptr<Client> client = makeClient(configured);
    client->initialize();
    // The general API has no base URL until set; the path on it is kept, giving
    // /notes/v1/sync/pull.
    client->api()->setBaseUrl(QUrl(service->authBaseUrl() + QStringLiteral("/notes/v1")));
    int answers = 0;
    client->auth()->getOAuthProviders([&](QList<OAuthProvider>) { ++answers; });
    client->account()->getGroup([&](Group) { ++answers; });
    client->api()->get(QStringLiteral("/sync/pull"), [&](bool, int, const QJsonObject&) { ++answers; });
    // One call through each of the three subclients, so every client path is checked for the
    // headers.
    QVERIFY(QTest::qWaitFor([&] { return answers == 3; }));

    const QList<FakeRequest> requests = cloud->requests();
    QCOMPARE(requests.size(), 3);
    QStringList paths;
    for (const FakeRequest& request : requests) {
        paths << request.path;
        // Every request carries the same platform, app id and version headers, whichever subclient
        // sent it.
        QCOMPARE(request.header("X-Platform"), sent.toUtf8());
        QCOMPARE(request.header("X-App-Id"), appId.toUtf8());
        QCOMPARE(request.header("X-App-Version"), QByteArray("1.0.4"));
    }
    // Sorted because the three replies may complete in any order.
    paths.sort();
    QCOMPARE(paths,
        (QStringList {QStringLiteral("/account/v1/group"),
            QStringLiteral("/api/v1/realms/zorvelidane/auth/oauth/providers"), QStringLiteral("/notes/v1/sync/pull")}));
}

// Extra path segments on both base URLs must stay in front of each endpoint path, e.g. /sso before
// /api/v1/realms/other and /extra after /account/v1, and the realm slug goes into the auth path.
void TestClient::baseUrlsKeepTheirPaths()
{
    ClientConfig config = configFor(*service, appId);
    config.authBaseUrl += QStringLiteral("/sso");
    config.realmSlug = QStringLiteral("other");
    config.accountApiUrl += QStringLiteral("/extra");
    Client client(config);
    int answers = 0;
    client.auth()->getOAuthProviders([&](QList<OAuthProvider>) { ++answers; });
    client.account()->getDevices([&](QList<Device>) { ++answers; });
    QVERIFY(QTest::qWaitFor([&] { return answers == 2; }));
    QStringList paths;
    for (const FakeRequest& request : cloud->requests())
        paths << request.path;
    paths.sort();
    QCOMPARE(paths,
        (QStringList {QStringLiteral("/account/v1/extra/devices"),
            QStringLiteral("/sso/api/v1/realms/other/auth/oauth/providers")}));
}

// Without setBaseUrl a general API call must still call back, with failure and status 0, instead
// of never answering.
void TestClient::generalApiWithoutBaseUrlFails()
{
    const std::unique_ptr<Client> client = makeClient();
    std::optional<int> status;
    bool ok = true;
    client->api()->get(QStringLiteral("/sync/pull"), [&](bool success, int code, const QJsonObject&) {
        ok = success;
        status = code;
    });
    QVERIFY(QTest::qWaitFor([&] { return status.has_value(); }));
    QVERIFY(!ok);
    QCOMPARE(*status, 0);
}

QTEST_MAIN(TestClient)
#include "tst_client.moc"
