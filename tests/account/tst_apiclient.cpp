/*
 * Tests ApiClient against a local FakeCloud server, with tokens held by a TokenManager over an
 * in-memory store. init() builds two clients that share one TokenManager: m_realm sends the token
 * refresh POST and m_api sends the requests under test, so the server log can tell refresh traffic
 * from ordinary traffic. Each test sets canned replies on FakeCloud and fires requests whose
 * callbacks record into an Outcome. It waits with QTRY for the callback, then checks both the
 * Outcome and the requests the server logged. cleanup() frees the clients before the server.
 */
#include "FakeCloud.h"
#include "MemoryTokenStore.h"

#include <ZorvAccount/ApiClient.h>
#include <ZorvAccount/TokenManager.h>

#include <QDateTime>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <optional>

using ZorvAccount::ApiClient;
using ZorvAccount::TokenManager;

namespace {

// Everything one callback reported, so a test can check both what arrived and how often the
// callback ran.
struct Outcome
{
    // Counts invocations; most tests require exactly one, and tests that delete the client require
    // zero.
    int calls = 0;
    bool ok = false;
    // Starts at -1 so a callback that never ran is not mistaken for the status 0 the client
    // reports when no answer arrived.
    int status = -1;
    QJsonObject body;
    // Filled only by the binary callback; JSON callbacks leave it empty, which the refresh failure
    // test relies on when it checks data on every Outcome.
    QByteArray data;
};

// Builds a JSON callback that writes into outcome by reference, so the Outcome must outlive every
// call the client might still make; each test keeps it on its own stack until it has finished
// waiting.
ZorvAccount::ApiCallback recordInto(Outcome& outcome)
{
    return [&outcome](bool ok, int status, const QJsonObject& body) {
        ++outcome.calls;
        outcome.ok = ok;
        outcome.status = status;
        outcome.body = body;
    };
}

// Binary twin of recordInto with the same lifetime rule, storing the raw bytes instead of a JSON
// object.
ZorvAccount::BinaryCallback recordBytesInto(Outcome& outcome)
{
    return [&outcome](bool ok, int status, const QByteArray& data) {
        ++outcome.calls;
        outcome.ok = ok;
        outcome.status = status;
        outcome.data = data;
    };
}

// Mints a JWT for sub that expires secondsLeft from now. The tests treat 5 or 10 seconds as close
// enough to expiry to force a refresh before sending, and 600 or 3600 as fresh;
// jsonRequestsCarryMethodHeadersAndBody proves that 600 causes no refresh.
QString mint(const QString& sub, qint64 secondsLeft)
{
    return QString::fromLatin1(FakeCloud::mintJwt(sub, QDateTime::currentSecsSinceEpoch() + secondsLeft));
}

// Returns a heap multipart with no parent, so ownership passes to whoever receives it. Tests watch
// it through a QPointer to see that ApiClient deletes it on every path, including paths where it
// was never sent.
QHttpMultiPart* makeMultipart()
{
    auto* multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
        QVariant(QStringLiteral("form-data; name=\"file\"; filename=\"a.txt\"")));
    part.setBody("file contents");
    multiPart->append(part);
    return multiPart;
}

// Path of the refresh endpoint; used as both the route on FakeCloud and the path the refresh
// callback posts to.
const QString RefreshPath = QStringLiteral("/auth/token/refresh");

} // namespace

// A test-case class: each private slot is one test, and QtTest runs init() before and cleanup()
// after each of them.
class TestApiClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void buildsUrls_data();
    void buildsUrls();
    void dotSegmentsAreNotSent_data();
    void dotSegmentsAreNotSent();
    void jsonRequestsCarryMethodHeadersAndBody_data();
    void jsonRequestsCarryMethodHeadersAndBody();
    void appHeadersOnlyWhenSet();
    void tokenThatIsNotAJwtIsNeverSent();
    void repliesAreReadLeniently_data();
    void repliesAreReadLeniently();
    void noAnswerGivesStatusZero_data();
    void noAnswerGivesStatusZero();
    void emptyBaseUrlFailsWithStatusZero();

    void expiringTokenIsRefreshedOnceForAllRequests();
    void refreshFailureBeforeRequest_data();
    void refreshFailureBeforeRequest();
    void unauthorizedIsRetriedOnceAfterRefresh();
    void secondUnauthorizedIsFinal();
    void unauthorizedWithoutTokensRequiresAuthentication();
    void unauthenticatedRequestsNeverRefresh();
    void postWithTokenSendsThatTokenWithoutRefresh();

    void multipartIsFreedOnEveryPath_data();
    void multipartIsFreedOnEveryPath();
    void nullMultipartAnswersAtOnce();
    void multipartAwaitingRefreshIsFreedWithTheClient();

    void downloads_data();
    void downloads();
    void downloadRetriesOnceAfterUnauthorized();

    void pendingRequestIsDroppedWithTheClient();

    void redirectsStayWithinTheOrigin_data();
    void redirectsStayWithinTheOrigin();
    void sameOriginRedirectIsFollowed();
    void requestsWaitingAtSignOutAreAnsweredAsCancelled_data();
    void requestsWaitingAtSignOutAreAnsweredAsCancelled();

private:
    // Stores tokens straight into the shared TokenManager, so both clients see them at once.
    void useTokens(const QString& access, const QString& refresh);

    // Fresh server per test, so logged requests and canned replies never carry over.
    std::unique_ptr<FakeCloud> m_cloud;
    // Backing map of the in-memory token store, kept here so a test can read what was actually
    // persisted, not just what the manager reports.
    std::shared_ptr<MemoryTokenStore::State> m_state;
    TokenManager* m_tokens = nullptr;
    // Client that carries the refresh request; it has the same TokenManager as m_api but is never
    // the client under test for refresh counts.
    ApiClient* m_realm = nullptr;
    ApiClient* m_api = nullptr;
    // Parent of the TokenManager and both clients; resetting it frees all three in one step.
    std::unique_ptr<QObject> m_owner;
    // Access token the default refresh reply hands out, used to check which token later requests
    // carried.
    QString m_freshAccess;
};

void TestApiClient::init()
{
    // The server must be listening before its baseUrl is handed to the clients.
    m_cloud = std::make_unique<FakeCloud>();
    QVERIFY(m_cloud->listen());
    m_owner = std::make_unique<QObject>();
    m_state = std::make_shared<MemoryTokenStore::State>();
    m_tokens = new TokenManager(std::make_unique<MemoryTokenStore>(m_state), m_owner.get());
    m_realm = new ApiClient(m_tokens, m_owner.get());
    m_realm->setBaseUrl(m_cloud->baseUrl());
    m_api = new ApiClient(m_tokens, m_owner.get());
    m_api->setBaseUrl(m_cloud->baseUrl());

    // The refresh function the sign-in client installs, in its plain form.
    m_tokens->setRefreshCallback([this](const QString& refreshToken, auto onTokens, auto onFailure) {
        // Refresh goes out unauthenticated on m_realm with the refresh token in the JSON body. Any
        // 4xx maps to onFailure(true), a rejection, while 5xx and status 0 map to
        // onFailure(false), a transient failure. For example 401 or 400 gives true and 500 or 502
        // gives false, which is the split refreshFailureBeforeRequest expects.
        m_realm->postUnauthenticated(RefreshPath, {{QStringLiteral("refresh_token"), refreshToken}},
            [onTokens, onFailure](bool ok, int status, const QJsonObject& body) {
                if (ok)
                    onTokens(body.value(QStringLiteral("access_token")).toString(),
                        body.value(QStringLiteral("refresh_token")).toString());
                else
                    onFailure(status >= 400 && status <= 499);
            });
    });
    // One-hour token, so the requests that follow a refresh send it without needing another
    // refresh.
    m_freshAccess = mint(QStringLiteral("user-1"), 3600);
    // Default refresh reply handing out m_freshAccess and rotating the refresh token to r-2; tests
    // override it where they need a held, failing or late answer.
    m_cloud->setReply("POST", RefreshPath,
        FakeReply::json(QJsonObject {{QStringLiteral("access_token"), m_freshAccess},
            {QStringLiteral("refresh_token"), QStringLiteral("r-2")}}));
}

void TestApiClient::cleanup()
{
    // Clients and the TokenManager go first so no pending reply outlives its server; the server is
    // freed only afterwards.
    m_owner.reset();
    m_cloud.reset();
}

void TestApiClient::useTokens(const QString& access, const QString& refresh)
{
    m_tokens->store(access, refresh);
}

// Each row pairs a base path and a request path with the exact bytes the server must see on the
// request line, so the rows pin down how the client percent-encodes paths.
void TestApiClient::buildsUrls_data()
{
    QTest::addColumn<QString>("basePath");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("queryText");
    QTest::addColumn<QByteArray>("expectedRawPath");

    QTest::newRow("base path kept") << QStringLiteral("/notes/v1") << QStringLiteral("/sync/pull") << QString()
                                    << QByteArray("/notes/v1/sync/pull");
    QTest::newRow("with query") << QStringLiteral("/notes/v1") << QStringLiteral("/sync/pull")
                                << QStringLiteral("since=2024-01-01T00:00:00Z&limit=5")
                                << QByteArray("/notes/v1/sync/pull");
    QTest::newRow("no base path") << QString() << QStringLiteral("/users/me") << QString() << QByteArray("/users/me");
    // A lone percent sign is treated as a literal character and encoded as %25 rather than read as
    // the start of an escape.
    QTest::newRow("stray percent is literal")
        << QStringLiteral("/api") << QStringLiteral("/files/50%") << QString() << QByteArray("/api/files/50%25");
    // A space becomes %20 and a non-ASCII letter is sent as its UTF-8 bytes, each percent-encoded.
    QTest::newRow("space and unicode") << QStringLiteral("/api") << QStringLiteral("/x y/é") << QString()
                                       << QByteArray("/api/x%20y/%C3%A9");
    // A base path that is already encoded keeps its %20 as is instead of turning into %2520.
    QTest::newRow("encoded base path") << QStringLiteral("/my%20api") << QStringLiteral("/x") << QString()
                                       << QByteArray("/my%20api/x");
    // An id the caller percent-encoded stays one segment and is not encoded twice.
    QTest::newRow("encoded id segment") << QStringLiteral("/api")
                                        << QStringLiteral("/users/me/sessions/")
            + QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("a/b?c%d e")))
                                        << QString() << QByteArray("/api/users/me/sessions/a%2Fb%3Fc%25d%20e");
}

void TestApiClient::buildsUrls()
{
    QFETCH(QString, basePath);
    QFETCH(QString, path);
    QFETCH(QString, queryText);
    QFETCH(QByteArray, expectedRawPath);

    QUrl base = m_cloud->baseUrl();
    // TolerantMode lets a base path such as /my%20api be read as already encoded, so the row tests
    // what the client adds, not how the base was parsed.
    base.setPath(basePath, QUrl::TolerantMode);
    m_api->setBaseUrl(base);
    // One reply for any GET path, so every row gets a 200 whatever path it builds.
    m_cloud->setReply("GET", QStringLiteral("/*"), FakeReply::json(QJsonObject {{QStringLiteral("hit"), true}}));

    Outcome outcome;
    // The query is passed separately from the path, so it has to end up in the query string and
    // not be encoded into the path.
    m_api->get(path, recordInto(outcome), QUrlQuery(queryText));
    QTRY_COMPARE(outcome.calls, 1);
    QCOMPARE(outcome.status, 200);
    // last() is the only request, since nothing else was sent in this test.
    const FakeRequest request = m_cloud->requests().last();
    QCOMPARE(request.rawPath, expectedRawPath);
    // Compared fully decoded so that differences in which query characters get escaped do not fail
    // the row.
    QCOMPARE(request.query.toString(QUrl::FullyDecoded), QUrlQuery(queryText).toString(QUrl::FullyDecoded));
}

void TestApiClient::dotSegmentsAreNotSent_data()
{
    QTest::addColumn<QString>("path");

    // Rows cover a literal .., percent-encoded dots in either case, and a mix of the two; the
    // client has to refuse all of them.
    QTest::newRow("dot dot") << QStringLiteral("/devices/..");
    QTest::newRow("encoded dot dot") << QStringLiteral("/devices/%2E%2E");
    QTest::newRow("encoded dot inside") << QStringLiteral("/group/members/%2e/remove");
    QTest::newRow("mixed") << QStringLiteral("/a/.%2E/b");
}

void TestApiClient::dotSegmentsAreNotSent()
{
    QFETCH(QString, path);

    useTokens(mint(QStringLiteral("u"), 600), QStringLiteral("r-1"));
    // Replies are set so that any request that slipped through would succeed; the empty request
    // log at the end is what proves none was sent.
    m_cloud->setReply("DELETE", QStringLiteral("/*"), FakeReply::json(QJsonObject()));
    // A /devices/.. path would collapse to /, so that route is answered too and a collapsed
    // request cannot hide behind a 404.
    m_cloud->setReply("DELETE", QStringLiteral("/"), FakeReply::json(QJsonObject()));
    m_cloud->setReply("GET", QStringLiteral("/*"), FakeReply::bytes("x"));
    // Two expected warnings, one for the del call and one for the getBinary call.
    QTest::ignoreMessage(QtWarningMsg, "ApiClient: refused path with a dot segment");
    QTest::ignoreMessage(QtWarningMsg, "ApiClient: refused path with a dot segment");

    Outcome json;
    Outcome bytes;
    m_api->del(path, recordInto(json));
    m_api->getBinary(path, recordBytesInto(bytes));
    // Waits for both callbacks; each must still run once even though nothing went out.
    QTRY_VERIFY(json.calls == 1 && bytes.calls == 1);
    QVERIFY(!json.ok);
    QCOMPARE(json.status, 0);
    QCOMPARE(bytes.status, 0);
    QVERIFY(m_cloud->requests().isEmpty());
}

void TestApiClient::jsonRequestsCarryMethodHeadersAndBody_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<QByteArray>("expectedBody");

    // Non-ASCII text and quotes check that the body is sent as exact compact JSON, byte for byte.
    const QJsonObject object {{QStringLiteral("title"), QStringLiteral("Ä \"q\"")}, {QStringLiteral("n"), 3}};
    const QByteArray compact = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // Rows that pass an empty object expect no body at all, not the two bytes of {}.
    QTest::newRow("GET") << QByteArray("GET") << QJsonObject() << QByteArray();
    QTest::newRow("POST") << QByteArray("POST") << object << compact;
    QTest::newRow("POST empty object") << QByteArray("POST") << QJsonObject() << QByteArray();
    QTest::newRow("PUT") << QByteArray("PUT") << object << compact;
    QTest::newRow("PUT empty object") << QByteArray("PUT") << QJsonObject() << QByteArray();
    QTest::newRow("PATCH") << QByteArray("PATCH") << object << compact;
    QTest::newRow("DELETE") << QByteArray("DELETE") << QJsonObject() << QByteArray();
}

void TestApiClient::jsonRequestsCarryMethodHeadersAndBody()
{
    QFETCH(QByteArray, method);
    QFETCH(QJsonObject, body);
    QFETCH(QByteArray, expectedBody);

    const QString access = mint(QStringLiteral("user-1"), 600);
    useTokens(access, QStringLiteral("r-1"));
    // App identity set on m_api only, so these headers are expected on its requests.
    m_api->setAppInfo(QStringLiteral("example.zorvelidane.notes"), QStringLiteral("1.0.4"), QStringLiteral("linux"));
    const QString path = QStringLiteral("/things/1");
    m_cloud->setReply(method, path, FakeReply::json(QJsonObject {{QStringLiteral("ok"), true}}));

    Outcome outcome;
    const auto callback = recordInto(outcome);
    // Dispatches on the row's method name; the final else handles DELETE.
    if (method == "GET")
        m_api->get(path, callback);
    else if (method == "POST")
        m_api->post(path, body, callback);
    else if (method == "PUT")
        m_api->put(path, body, callback);
    else if (method == "PATCH")
        m_api->patch(path, body, callback);
    else
        m_api->del(path, callback);
    QTRY_COMPARE(outcome.calls, 1);
    QVERIFY(outcome.ok);
    QCOMPARE(outcome.status, 200);
    QCOMPARE(outcome.body.value(QStringLiteral("ok")), QJsonValue(true));

    const QList<FakeRequest> requests = m_cloud->requests(method, path);
    QCOMPARE(requests.size(), 1);
    const FakeRequest& request = requests.first();
    QCOMPARE(request.body, expectedBody);
    QCOMPARE(request.header("content-type"), QByteArray("application/json"));
    QCOMPARE(request.header("accept"), QByteArray("application/json"));
    QCOMPARE(request.header("x-app-id"), QByteArray("example.zorvelidane.notes"));
    QCOMPARE(request.header("x-app-version"), QByteArray("1.0.4"));
    QCOMPARE(request.header("x-platform"), QByteArray("linux"));
    // The stored access token is sent unchanged as a Bearer header.
    QCOMPARE(request.header("authorization"), "Bearer " + access.toLatin1());
    // Content-Length is checked only for POST and PUT; for their empty-object rows it has to be 0,
    // since expectedBody is empty there.
    if (method == "POST" || method == "PUT")
        QCOMPARE(request.header("content-length"), QByteArray::number(expectedBody.size()));
    // A 600 second token is fresh, so no refresh may run before the request.
    QCOMPARE(m_cloud->requestCount("POST", RefreshPath), 0);
}

void TestApiClient::appHeadersOnlyWhenSet()
{
    // init() stores no tokens and sets no app info, so none of the optional headers may appear.
    m_cloud->setReply("GET", QStringLiteral("/plain"), FakeReply::json(QJsonObject()));
    Outcome outcome;
    m_api->get(QStringLiteral("/plain"), recordInto(outcome));
    QTRY_COMPARE(outcome.calls, 1);
    const FakeRequest request = m_cloud->requests().last();
    QVERIFY(!request.headers.contains("x-app-id"));
    QVERIFY(!request.headers.contains("x-app-version"));
    QVERIFY(!request.headers.contains("x-platform"));
    QVERIFY(!request.headers.contains("authorization"));
}

void TestApiClient::tokenThatIsNotAJwtIsNeverSent()
{
    m_cloud->setReply("GET", QStringLiteral("/x"), FakeReply::json(QJsonObject()));

    // Without a refresh token it is dropped; with one it is replaced first.
    useTokens(QStringLiteral("opaque-not-a-jwt"), QString());
    Outcome plain;
    m_api->get(QStringLiteral("/x"), recordInto(plain));
    QTRY_COMPARE(plain.calls, 1);
    QVERIFY(!m_cloud->requests().last().headers.contains("authorization"));

    // Three dot-separated parts are still not accepted as a usable token: the client is expected
    // to refresh first and send the new one.
    useTokens(QStringLiteral("a.b.c"), QStringLiteral("r-1"));
    QTest::ignoreMessage(QtDebugMsg, "ApiClient: token needs refresh before \"GET\" \"/x\"");
    Outcome refreshed;
    m_api->get(QStringLiteral("/x"), recordInto(refreshed));
    QTRY_COMPARE(refreshed.calls, 1);
    QCOMPARE(m_cloud->requests().last().bearerToken(), m_freshAccess.toLatin1());
    // Exactly one refresh, for the second request only; the first request had no refresh token to
    // use.
    QCOMPARE(m_cloud->requestCount("POST", RefreshPath), 1);
}

// Each row gives a raw reply and the result the callback must report. The rows pin the rules: any
// 2xx is ok whatever the body is, a body that is not a JSON object becomes an empty object, and a
// non-2xx status is not ok but still passes its JSON error object through.
void TestApiClient::repliesAreReadLeniently_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("replyBody");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QJsonObject>("expectedBody");

    const QJsonObject error {{QStringLiteral("error"), QStringLiteral("conflict")}};
    QJsonObject big;
    // A 4 MiB string value, to show that large bodies still arrive whole.
    big.insert(QStringLiteral("blob"), QString(4 * 1024 * 1024, QLatin1Char('b')));

    QTest::newRow("object") << 200 << QByteArray(R"({"a":1})") << true << QJsonObject {{QStringLiteral("a"), 1}};
    QTest::newRow("204 empty") << 204 << QByteArray() << true << QJsonObject();
    QTest::newRow("201 empty") << 201 << QByteArray() << true << QJsonObject();
    QTest::newRow("array") << 200 << QByteArray("[1,2,3]") << true << QJsonObject();
    QTest::newRow("scalar") << 200 << QByteArray("42") << true << QJsonObject();
    QTest::newRow("malformed") << 200 << QByteArray(R"({"a":)") << true << QJsonObject();
    // Explicit length of 4 so the leading NUL byte stays part of the body.
    QTest::newRow("binary junk") << 200 << QByteArray("\x00\xff\xfe{", 4) << true << QJsonObject();
    QTest::newRow("error body") << 409 << QJsonDocument(error).toJson() << false << error;
    QTest::newRow("text error") << 500 << QByteArray("Internal error") << false << QJsonObject();
    // A 304 answered directly is a failure with its status kept, not a success.
    QTest::newRow("redirect status") << 304 << QByteArray() << false << QJsonObject();
    QTest::newRow("huge object") << 200 << QJsonDocument(big).toJson(QJsonDocument::Compact) << true << big;
}

void TestApiClient::repliesAreReadLeniently()
{
    QFETCH(int, status);
    QFETCH(QByteArray, replyBody);
    QFETCH(bool, ok);
    QFETCH(QJsonObject, expectedBody);

    useTokens(mint(QStringLiteral("u"), 600), QStringLiteral("r-1"));
    m_cloud->setReply("POST", QStringLiteral("/r"), FakeReply::bytes(replyBody, status, "application/json"));
    // Every row is an HTTP answer, so networkError must never fire here; it is kept for cases with
    // no answer at all.
    QSignalSpy networkErrors(m_api, &ApiClient::networkError);

    Outcome outcome;
    // An empty object posts no body, as jsonRequestsCarryMethodHeadersAndBody shows.
    m_api->post(QStringLiteral("/r"), {}, recordInto(outcome));
    QTRY_COMPARE(outcome.calls, 1);
    QCOMPARE(outcome.ok, ok);
    QCOMPARE(outcome.status, status);
    QCOMPARE(outcome.body, expectedBody);
    QCOMPARE(networkErrors.size(), 0);
}

void TestApiClient::noAnswerGivesStatusZero_data()
{
    QTest::addColumn<FakeReply>("reply");

    QTest::newRow("dropped") << FakeReply::drop();
    // The delay puts the drop after the request has been accepted, not at connect time.
    QTest::newRow("dropped after a delay") << FakeReply::drop().withDelay(20);
    // The status line arrives but the body is cut short: not a success.
    QTest::newRow("truncated") << FakeReply::json(
        QJsonObject {
            {QStringLiteral("a"), 1}}).withHeader("Content-Length", "500");
}

void TestApiClient::noAnswerGivesStatusZero()
{
    QFETCH(FakeReply, reply);

    useTokens(mint(QStringLiteral("u"), 600), QStringLiteral("r-1"));
    m_cloud->setReply("GET", QStringLiteral("/gone"), reply);
    QSignalSpy networkErrors(m_api, &ApiClient::networkError);

    Outcome outcome;
    m_api->get(QStringLiteral("/gone"), recordInto(outcome));
    QTRY_COMPARE(outcome.calls, 1);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.status, 0);
    QVERIFY(outcome.body.isEmpty());
    // One networkError with a non-empty message goes with the status 0 callback.
    QCOMPARE(networkErrors.size(), 1);
    QVERIFY(!networkErrors.first().first().toString().isEmpty());
    // Waits a little longer to make sure no second callback follows, for example one for the error
    // and one for the finish.
    QTest::qWait(50);
    QCOMPARE(outcome.calls, 1);
}

void TestApiClient::emptyBaseUrlFailsWithStatusZero()
{
    // With no base URL both request kinds fail before any socket is opened.
    m_api->setBaseUrl(QUrl());
    QSignalSpy networkErrors(m_api, &ApiClient::networkError);
    Outcome json;
    Outcome bytes;
    m_api->get(QStringLiteral("/sync/pull"), recordInto(json));
    m_api->getBinary(QStringLiteral("/file"), recordBytesInto(bytes));
    // QTRY because the failure may be reported on a later event loop pass rather than inside the
    // call.
    QTRY_COMPARE(json.calls, 1);
    QTRY_COMPARE(bytes.calls, 1);
    QCOMPARE(json.status, 0);
    QCOMPARE(bytes.status, 0);
    QVERIFY(!json.ok);
    // One networkError for each failed request.
    QCOMPARE(networkErrors.size(), 2);
    QVERIFY(m_cloud->requests().isEmpty());
}

void TestApiClient::expiringTokenIsRefreshedOnceForAllRequests()
{
    // Ten seconds left counts as expiring, so the first request has to start a refresh.
    useTokens(mint(QStringLiteral("u"), 10), QStringLiteral("r-1"));
    // The refresh reply is held on the server, which keeps the refresh in flight while more
    // requests arrive.
    m_cloud->setReply("POST", RefreshPath,
        FakeReply::held(FakeReply::json(QJsonObject {{QStringLiteral("access_token"), m_freshAccess},
            {QStringLiteral("refresh_token"), QStringLiteral("r-2")}})));
    m_cloud->setReply("GET", QStringLiteral("/a"), FakeReply::json(QJsonObject {{QStringLiteral("a"), 1}}));
    m_cloud->setReply("PUT", QStringLiteral("/b"), FakeReply::json(QJsonObject {{QStringLiteral("b"), 2}}));
    m_cloud->setReply("GET", QStringLiteral("/c"), FakeReply::bytes("ccc"));

    Outcome a;
    Outcome b;
    Outcome c;
    m_api->get(QStringLiteral("/a"), recordInto(a));
    m_api->put(QStringLiteral("/b"), {{QStringLiteral("x"), 1}}, recordInto(b));
    // The third request goes through m_realm, which shares the TokenManager, so it has to wait on
    // the same refresh as the two m_api requests.
    m_realm->getBinary(QStringLiteral("/c"), recordBytesInto(c));
    // Once the held refresh is the only logged request, all three calls are waiting on it rather
    // than sending with the old token or starting refreshes of their own.
    QTRY_COMPARE(m_cloud->heldCount(), 1);
    QCOMPARE(m_cloud->requests().size(), 1);
    // The refresh sends the stored refresh token in its body and no Authorization header.
    QCOMPARE(
        m_cloud->requests().first().json().value(QStringLiteral("refresh_token")).toString(), QStringLiteral("r-1"));
    QVERIFY(!m_cloud->requests().first().headers.contains("authorization"));

    // Releasing the refresh answer lets all three waiting requests go out.
    m_cloud->releaseHeld();
    QTRY_VERIFY(a.calls == 1 && b.calls == 1 && c.calls == 1);
    QCOMPARE(a.status, 200);
    QCOMPARE(b.body.value(QStringLiteral("b")).toInt(), 2);
    QCOMPARE(c.data, QByteArray("ccc"));
    // Three requests and still only one refresh.
    QCOMPARE(m_cloud->requestCount("POST", RefreshPath), 1);
    for (const FakeRequest& request : m_cloud->requests()) {
        if (request.path != RefreshPath)
            QCOMPARE(request.bearerToken(), m_freshAccess.toLatin1());
    }
    // The rotated refresh token from the reply has been stored.
    QCOMPARE(m_tokens->refreshToken(), QStringLiteral("r-2"));
}

void TestApiClient::refreshFailureBeforeRequest_data()
{
    QTest::addColumn<int>("refreshStatus");
    QTest::addColumn<int>("expectedStatus");
    // Count of authenticationRequired signals expected per request: 1 when the refresh was
    // rejected and 0 when it failed transiently.
    QTest::addColumn<int>("authRequired");

    QTest::newRow("rejected 401") << 401 << 401 << 1;
    // A 400 from the refresh is a rejection too, and it reaches callers as 401, the same as a
    // rejected 401.
    QTest::newRow("rejected 400") << 400 << 401 << 1;
    // Server errors are transient: callers get status 0 and no sign-in is asked for.
    QTest::newRow("server error") << 500 << 0 << 0;
    QTest::newRow("bad gateway") << 502 << 0 << 0;
}

void TestApiClient::refreshFailureBeforeRequest()
{
    QFETCH(int, refreshStatus);
    QFETCH(int, expectedStatus);
    QFETCH(int, authRequired);

    const QString expiring = mint(QStringLiteral("u"), 5);
    useTokens(expiring, QStringLiteral("r-1"));
    m_cloud->setReply("POST", RefreshPath,
        FakeReply::json(QJsonObject {{QStringLiteral("error"), QStringLiteral("x")}}, refreshStatus));
    QSignalSpy authSpy(m_api, &ApiClient::authenticationRequired);
    // Text for the warning that names the kind of failure, for the /a and /b requests.
    const char* reason = authRequired ? "rejected" : "failed (transient)";
    QTest::ignoreMessage(QtDebugMsg, "ApiClient: token needs refresh before \"GET\" \"/a\"");
    QTest::ignoreMessage(QtDebugMsg, "ApiClient: token needs refresh before \"POST\" \"/b\"");
    QTest::ignoreMessage(QtWarningMsg,
        qPrintable(QStringLiteral("ApiClient: token refresh %1 for \"GET\" \"/a\"").arg(QLatin1String(reason))));
    QTest::ignoreMessage(QtWarningMsg,
        qPrintable(QStringLiteral("ApiClient: token refresh %1 for \"POST\" \"/b\"").arg(QLatin1String(reason))));

    Outcome first;
    Outcome second;
    Outcome upload;
    Outcome download;
    m_api->get(QStringLiteral("/a"), recordInto(first));
    m_api->post(QStringLiteral("/b"), {}, recordInto(second));
    // All four request kinds share the one failed refresh, a multipart upload and a download
    // included.
    m_api->postMultipart(QStringLiteral("/up"), makeMultipart(), recordInto(upload));
    m_api->getBinary(QStringLiteral("/down"), recordBytesInto(download));
    QTRY_VERIFY(first.calls && second.calls && upload.calls && download.calls);
    // Every caller gets one failure with the mapped status and neither the refresh error body nor
    // any bytes.
    for (const Outcome* outcome : {&first, &second, &upload, &download}) {
        QCOMPARE(outcome->calls, 1);
        QVERIFY(!outcome->ok);
        QCOMPARE(outcome->status, expectedStatus);
        QVERIFY(outcome->body.isEmpty());
        QVERIFY(outcome->data.isEmpty());
    }
    // One signal per waiting request when rejected: 4 for rejected rows and 0 for transient ones.
    QCOMPARE(authSpy.size(), 4 * authRequired);
    // Only the refresh reached the server; none of the four requests was sent with the expiring
    // token.
    QCOMPARE(m_cloud->requests().size(), 1);
    // The REST client never signs out by itself.
    QCOMPARE(m_tokens->refreshToken(), QStringLiteral("r-1"));
    // The expiring access token is still in the persisted store, since nothing was written over
    // it.
    QCOMPARE(m_state->values.value(QString::fromLatin1(ZorvAccount::TokenStore::AccessTokenKey)), expiring);
}

void TestApiClient::unauthorizedIsRetriedOnceAfterRefresh()
{
    const QString stale = mint(QStringLiteral("u"), 600);
    useTokens(stale, QStringLiteral("r-1"));
    // queueReply answers the first PATCH with 401; later PATCHes fall back to the route's setReply
    // answer below.
    m_cloud->queueReply("PATCH", QStringLiteral("/p"),
        FakeReply::json(QJsonObject {{QStringLiteral("error"), QStringLiteral("expired")}}, 401));
    m_cloud->setReply("PATCH", QStringLiteral("/p"), FakeReply::json(QJsonObject {{QStringLiteral("done"), true}}));
    QSignalSpy authSpy(m_api, &ApiClient::authenticationRequired);

    Outcome outcome;
    m_api->patch(QStringLiteral("/p"), {{QStringLiteral("name"), QStringLiteral("n")}}, recordInto(outcome));
    QTRY_COMPARE(outcome.calls, 1);
    // The caller sees only the result of the retry, not the first 401.
    QVERIFY(outcome.ok);
    QCOMPARE(outcome.body.value(QStringLiteral("done")), QJsonValue(true));
    const QList<FakeRequest> sent = m_cloud->requests(QByteArrayLiteral("PATCH"), QStringLiteral("/p"));
    QCOMPARE(sent.size(), 2);
    // The first attempt used the stale token and the retry used the refreshed one.
    QCOMPARE(sent.at(0).bearerToken(), stale.toLatin1());
    QCOMPARE(sent.at(1).bearerToken(), m_freshAccess.toLatin1());
    // The retry resends the same JSON body.
    QCOMPARE(sent.at(1).body, sent.at(0).body);
    QCOMPARE(m_cloud->requestCount("POST", RefreshPath), 1);
    // The refresh succeeded, so no sign-in is asked for even though a 401 came back.
    QCOMPARE(authSpy.size(), 0);
}

void TestApiClient::secondUnauthorizedIsFinal()
{
    useTokens(mint(QStringLiteral("u"), 600), QStringLiteral("r-1"));
    const QJsonObject denied {{QStringLiteral("error"), QStringLiteral("denied")}};
    // Every DELETE gets 401, so the retry after a successful refresh fails as well.
    m_cloud->setReply("DELETE", QStringLiteral("/d"), FakeReply::json(denied, 401));
    QSignalSpy authSpy(m_api, &ApiClient::authenticationRequired);

    Outcome outcome;
    m_api->del(QStringLiteral("/d"), recordInto(outcome));
    QTRY_COMPARE(outcome.calls, 1);
    // The second 401 is handed back with its body and is not retried again.
    QCOMPARE(outcome.status, 401);
    QCOMPARE(outcome.body, denied);
    // Two attempts and one refresh: at most one retry per request.
    QCOMPARE(m_cloud->requestCount("DELETE", QStringLiteral("/d")), 2);
    QCOMPARE(m_cloud->requestCount("POST", RefreshPath), 1);
    // The refresh worked, so a 401 after it does not ask the user to sign in.
    QCOMPARE(authSpy.size(), 0);
}

void TestApiClient::unauthorizedWithoutTokensRequiresAuthentication()
{
    // With no tokens stored there is nothing to refresh with.
    m_cloud->setReply("GET", QStringLiteral("/me"), FakeReply::json(QJsonObject(), 401));
    QSignalSpy authSpy(m_api, &ApiClient::authenticationRequired);

    Outcome outcome;
    m_api->get(QStringLiteral("/me"), recordInto(outcome));
    QTRY_COMPARE(outcome.calls, 1);
    QCOMPARE(outcome.status, 401);
    // The server sent an empty object, so the body stays empty.
    QVERIFY(outcome.body.isEmpty());
    // The client asks for sign-in straight away instead of trying a refresh.
    QCOMPARE(authSpy.size(), 1);
    QVERIFY(!m_cloud->requests().first().headers.contains("authorization"));
    QCOMPARE(m_cloud->requestCount("POST", RefreshPath), 0);
}

void TestApiClient::unauthenticatedRequestsNeverRefresh()
{
    // The token would force a refresh on an authenticated call; these calls must neither refresh
    // nor send it.
    useTokens(mint(QStringLiteral("u"), 5), QStringLiteral("r-1"));
    const QJsonObject bad {{QStringLiteral("error"), QStringLiteral("bad_credentials")}};
    m_cloud->setReply("POST", QStringLiteral("/auth/login"), FakeReply::json(bad, 401));
    m_cloud->setReply("GET", QStringLiteral("/auth/oauth/providers"),
        FakeReply::json(QJsonObject {{QStringLiteral("providers"), QJsonArray()}}));
    QSignalSpy authSpy(m_realm, &ApiClient::authenticationRequired);

    Outcome login;
    Outcome providers;
    m_realm->postUnauthenticated(
        QStringLiteral("/auth/login"), {{QStringLiteral("identifier"), QStringLiteral("a")}}, recordInto(login));
    m_realm->getUnauthenticated(
        QStringLiteral("/auth/oauth/providers"), recordInto(providers), QUrlQuery(QStringLiteral("lang=en")));
    QTRY_VERIFY(login.calls == 1 && providers.calls == 1);
    QCOMPARE(login.status, 401);
    QCOMPARE(login.body, bad);
    QVERIFY(providers.ok);
    // Only the two calls reached the server: no refresh went out before or after the 401.
    QCOMPARE(m_cloud->requests().size(), 2);
    for (const FakeRequest& request : m_cloud->requests())
        QVERIFY(!request.headers.contains("authorization"));
    QCOMPARE(m_cloud->requests(QByteArrayLiteral("GET"), QStringLiteral("/auth/oauth/providers"))
                 .first()
                 .query.queryItemValue(QStringLiteral("lang")),
        QStringLiteral("en"));
    // A 401 on an unauthenticated call is the caller's answer, not a reason to ask for sign-in.
    QCOMPARE(authSpy.size(), 0);
}

void TestApiClient::postWithTokenSendsThatTokenWithoutRefresh()
{
    const QString expiring = mint(QStringLiteral("u"), 5);
    useTokens(expiring, QStringLiteral("r-1"));
    // The 401 answer checks that it triggers no refresh and no retry.
    m_cloud->setReply("POST", QStringLiteral("/auth/logout"), FakeReply::json(QJsonObject(), 401));

    Outcome outcome;
    // The token is passed in explicitly, so clearing the manager straight afterwards must not
    // change what is sent.
    m_realm->postWithToken(QStringLiteral("/auth/logout"), {}, expiring, recordInto(outcome));
    m_tokens->clear();
    QTRY_COMPARE(outcome.calls, 1);
    QCOMPARE(outcome.status, 401);
    // Exactly one request: the expiring token caused no refresh and the 401 caused no retry.
    QCOMPARE(m_cloud->requests().size(), 1);
    const FakeRequest request = m_cloud->requests().first();
    QCOMPARE(request.bearerToken(), expiring.toLatin1());
    QVERIFY(request.body.isEmpty());
    // The clear stays in effect; the 401 does not bring tokens back.
    QVERIFY(!m_tokens->hasTokens());
}

void TestApiClient::multipartIsFreedOnEveryPath_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("status");
    QTest::addColumn<QJsonObject>("body");

    const QJsonObject stored {{QStringLiteral("id"), QStringLiteral("att-1")}};
    const QJsonObject denied {{QStringLiteral("error"), QStringLiteral("expired")}};
    QTest::newRow("stored") << FakeReply::json(stored, 201) << true << 201 << stored;
    // A multipart upload that gets 401 is not retried; its 401 and body go straight to the caller.
    QTest::newRow("unauthorized is not retried") << FakeReply::json(denied, 401) << false << 401 << denied;
    QTest::newRow("too large") << FakeReply::json(QJsonObject(), 413) << false << 413 << QJsonObject();
    // A dropped connection gives status 0; this test also expects no networkError for it.
    QTest::newRow("dropped") << FakeReply::drop() << false << 0 << QJsonObject();
}

void TestApiClient::multipartIsFreedOnEveryPath()
{
    QFETCH(FakeReply, reply);
    QFETCH(bool, ok);
    QFETCH(int, status);
    QFETCH(QJsonObject, body);

    const QString access = mint(QStringLiteral("u"), 600);
    useTokens(access, QStringLiteral("r-1"));
    // An empty platform string is expected to leave the X-Platform header out altogether.
    m_api->setAppInfo(QStringLiteral("app"), QStringLiteral("1.0"), QString());
    m_cloud->setReply("POST", QStringLiteral("/attachments"), reply);
    QSignalSpy networkErrors(m_api, &ApiClient::networkError);

    QPointer<QHttpMultiPart> multiPart = makeMultipart();
    Outcome outcome;
    m_api->postMultipart(QStringLiteral("/attachments"), multiPart, recordInto(outcome));
    QTRY_COMPARE(outcome.calls, 1);
    QCOMPARE(outcome.ok, ok);
    QCOMPARE(outcome.status, status);
    QCOMPARE(outcome.body, body);
    // QTRY because the multipart may be deleted on a later event loop pass rather than right after
    // the callback.
    QTRY_VERIFY(multiPart.isNull());
    QCOMPARE(networkErrors.size(), 0);
    // A 600 second token needs no refresh, and a 401 on an upload starts none.
    QCOMPARE(m_cloud->requestCount("POST", RefreshPath), 0);

    const FakeRequest request = m_cloud->requests(QByteArrayLiteral("POST"), QStringLiteral("/attachments")).first();
    // The multipart sets its own content type with a boundary, not application/json.
    QVERIFY(request.header("content-type").startsWith("multipart/form-data; boundary="));
    QVERIFY(request.body.contains("file contents"));
    // Uploads carry no Accept header, unlike JSON requests.
    QVERIFY(!request.headers.contains("accept"));
    QCOMPARE(request.header("x-app-id"), QByteArray("app"));
    QVERIFY(!request.headers.contains("x-platform"));
    QCOMPARE(request.bearerToken(), access.toLatin1());
}

void TestApiClient::nullMultipartAnswersAtOnce()
{
    Outcome outcome;
    // A null multipart has nothing to send, so the callback runs inside the call: the check below
    // uses QCOMPARE, not QTRY.
    m_api->postMultipart(QStringLiteral("/attachments"), nullptr, recordInto(outcome));
    QCOMPARE(outcome.calls, 1);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.status, 0);
}

void TestApiClient::multipartAwaitingRefreshIsFreedWithTheClient()
{
    useTokens(mint(QStringLiteral("u"), 5), QStringLiteral("r-1"));
    // The refresh fails, but only when released, so the upload waits on it meanwhile.
    m_cloud->setReply("POST", RefreshPath, FakeReply::held(FakeReply::json(QJsonObject(), 500)));

    QPointer<QHttpMultiPart> multiPart = makeMultipart();
    Outcome outcome;
    m_api->postMultipart(QStringLiteral("/attachments"), multiPart, recordInto(outcome));
    QTRY_COMPARE(m_cloud->heldCount(), 1);
    // The multipart still exists while its request waits on the refresh.
    QVERIFY(!multiPart.isNull());

    // Deleting the waiting client has to free the multipart at once, not when the refresh ends.
    delete m_api;
    m_api = nullptr;
    QVERIFY(multiPart.isNull());
    // Join the flight to learn when its answer has been handed out.
    bool flightOver = false;
    // Joins the same refresh so the test knows when its result has been handed out to every
    // waiter.
    m_tokens->refresh([&](ZorvAccount::RefreshResult) { flightOver = true; });
    m_cloud->releaseHeld();
    QTRY_VERIFY(flightOver);
    // The callback of the deleted client's request never ran.
    QCOMPARE(outcome.calls, 0);
}

void TestApiClient::downloads_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("networkErrors");

    // 3 MiB of bytes; i * 7 with 7 odd cycles through every byte value, NUL included, so any text
    // handling of the body would show up as a mismatch.
    QByteArray binary(3 * 1024 * 1024, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char(i * 7);
    QTest::newRow("binary") << FakeReply::bytes(binary) << true << 200 << binary << 0;
    QTest::newRow("empty") << FakeReply::bytes({}) << true << 200 << QByteArray() << 0;
    // A 404 download is a failure but keeps the bytes the server sent.
    QTest::newRow("not found keeps bytes")
        << FakeReply::text("missing", 404) << false << 404 << QByteArray("missing") << 0;
    QTest::newRow("dropped") << FakeReply::drop() << false << 0 << QByteArray() << 1;
    // Content-Length promises far more than is sent; the cut-short download is reported as status
    // 0 with no bytes and one networkError.
    QTest::newRow("truncated is no success")
        << FakeReply::bytes("partial").withHeader("Content-Length", "100000") << false << 0 << QByteArray() << 1;
}

void TestApiClient::downloads()
{
    QFETCH(FakeReply, reply);
    QFETCH(bool, ok);
    QFETCH(int, status);
    QFETCH(QByteArray, data);
    QFETCH(int, networkErrors);

    useTokens(mint(QStringLiteral("u"), 600), QStringLiteral("r-1"));
    m_cloud->setReply("GET", QStringLiteral("/attachments/a1/download"), reply);
    QSignalSpy errorSpy(m_api, &ApiClient::networkError);

    Outcome outcome;
    m_api->getBinary(
        QStringLiteral("/attachments/a1/download"), recordBytesInto(outcome), QUrlQuery(QStringLiteral("v=2")));
    QTRY_COMPARE(outcome.calls, 1);
    QCOMPARE(outcome.ok, ok);
    QCOMPARE(outcome.status, status);
    QCOMPARE(outcome.data, data);
    QCOMPARE(errorSpy.size(), networkErrors);
    const FakeRequest request = m_cloud->requests().first();
    // Downloads accept any type and send no Content-Type, since they carry no body.
    QCOMPARE(request.header("accept"), QByteArray("*/*"));
    QVERIFY(!request.headers.contains("content-type"));
    QCOMPARE(request.query.queryItemValue(QStringLiteral("v")), QStringLiteral("2"));
}

void TestApiClient::downloadRetriesOnceAfterUnauthorized()
{
    useTokens(mint(QStringLiteral("u"), 600), QStringLiteral("r-1"));
    const QString path = QStringLiteral("/file");
    // Four replies queued for the path and used in order: a 401 and then the payload for the first
    // download, then two 401s for the second.
    m_cloud->queueReply("GET", path, FakeReply::text("no", 401));
    m_cloud->queueReply("GET", path, FakeReply::bytes("payload"));
    m_cloud->queueReply("GET", path, FakeReply::text("no", 401));
    m_cloud->queueReply("GET", path, FakeReply::text("still no", 401));
    QSignalSpy authSpy(m_api, &ApiClient::authenticationRequired);

    Outcome first;
    m_api->getBinary(path, recordBytesInto(first));
    QTRY_COMPARE(first.calls, 1);
    QVERIFY(first.ok);
    QCOMPARE(first.data, QByteArray("payload"));
    // The retry after refresh carried the new access token.
    QCOMPARE(m_cloud->requests(QByteArrayLiteral("GET"), path).at(1).bearerToken(), m_freshAccess.toLatin1());

    Outcome second;
    m_api->getBinary(path, recordBytesInto(second));
    QTRY_COMPARE(second.calls, 1);
    QCOMPARE(second.status, 401);
    // When the retry also gets 401 its body is passed through.
    QCOMPARE(second.data, QByteArray("still no"));
    // Four GETs and two refreshes: each download refreshed once and retried once.
    QCOMPARE(m_cloud->requestCount("GET", path), 4);
    QCOMPARE(m_cloud->requestCount("POST", RefreshPath), 2);
    // Both refreshes succeeded, so no sign-in is asked for.
    QCOMPARE(authSpy.size(), 0);

    // A rejected refresh after the 401 ends the download with 401 and empty bytes.
    m_cloud->queueReply("GET", path, FakeReply::text("no", 401));
    // The refresh is now rejected with a 4xx, which the refresh callback reports as a rejection.
    m_cloud->setReply("POST", RefreshPath, FakeReply::json(QJsonObject(), 403));
    Outcome third;
    m_api->getBinary(path, recordBytesInto(third));
    QTRY_COMPARE(third.calls, 1);
    QCOMPARE(third.status, 401);
    // With the refresh rejected, the 401 body is not handed over.
    QVERIFY(third.data.isEmpty());
    // A rejected refresh after a 401 asks for sign-in once.
    QCOMPARE(authSpy.size(), 1);
}

void TestApiClient::pendingRequestIsDroppedWithTheClient()
{
    // The reply is held so the request is still pending when the client is deleted.
    m_cloud->setReply("GET", QStringLiteral("/slow"), FakeReply::held(FakeReply::json(QJsonObject())));
    Outcome outcome;
    m_api->get(QStringLiteral("/slow"), recordInto(outcome));
    QTRY_COMPARE(m_cloud->heldCount(), 1);
    delete m_api;
    m_api = nullptr;
    // Releasing after the deletion checks that the answer reaches no one.
    m_cloud->releaseHeld();
    // There is nothing to wait for with QTRY, so a short fixed wait gives a stray callback time to
    // show up.
    QTest::qWait(50);
    QCOMPARE(outcome.calls, 0);
}

// Each row redirects a request to a second server on another port, reached through either the same
// numeric host or a host name. The method column also covers downloads, uploads and the token
// refresh.
void TestApiClient::redirectsStayWithinTheOrigin_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("redirectStatus");
    QTest::addColumn<QString>("targetHost");

    QTest::newRow("GET 302 to another port")
        << QByteArray("GET") << QStringLiteral("/data") << 302 << QStringLiteral("127.0.0.1");
    QTest::newRow("GET 302 to localhost")
        << QByteArray("GET") << QStringLiteral("/data") << 302 << QStringLiteral("localhost");
    QTest::newRow("POST 307 keeps body") << QByteArray("POST") << QStringLiteral("/data") << 307
                                         << QStringLiteral("localhost");
    QTest::newRow("PUT 308 keeps body") << QByteArray("PUT") << QStringLiteral("/data") << 308
                                        << QStringLiteral("127.0.0.1");
    QTest::newRow("download 301") << QByteArray("BINARY") << QStringLiteral("/file") << 301
                                  << QStringLiteral("localhost");
    QTest::newRow("upload 307") << QByteArray("MULTIPART") << QStringLiteral("/upload") << 307
                                << QStringLiteral("localhost");
    QTest::newRow("token refresh 307") << QByteArray("REFRESH") << RefreshPath << 307 << QStringLiteral("localhost");
}

void TestApiClient::redirectsStayWithinTheOrigin()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(int, redirectStatus);
    QFETCH(QString, targetHost);

    // A second server that would answer anything; an empty request log afterwards shows that
    // nothing reached it.
    FakeCloud elsewhere;
    QVERIFY(elsewhere.listen());
    elsewhere.setReply("GET", QStringLiteral("/*"), FakeReply::json(QJsonObject()));
    elsewhere.setReply("POST", QStringLiteral("/*"), FakeReply::json(QJsonObject()));
    elsewhere.setReply("PUT", QStringLiteral("/*"), FakeReply::json(QJsonObject()));
    const QByteArray location
        = QStringLiteral("http://%1:%2/elsewhere").arg(targetHost).arg(elsewhere.port()).toLatin1();
    const FakeReply redirect = FakeReply::text("moved", redirectStatus).withHeader("Location", location);
    // Maps the row's method to the HTTP method of its route: downloads use GET, and uploads and
    // refreshes use POST.
    const QByteArray routeMethod = method == "GET" || method == "BINARY" ? QByteArray("GET")
        : method == "PUT"                                                ? QByteArray("PUT")
                                                                         : QByteArray("POST");
    m_cloud->setReply(routeMethod, path, redirect);

    // Five seconds left is only used for the refresh row, which starts its refresh by hand; other
    // rows get an hour so no refresh adds to the request log.
    useTokens(mint(QStringLiteral("u"), method == "REFRESH" ? 5 : 3600), QStringLiteral("r-secret"));
    Outcome outcome;
    std::optional<ZorvAccount::RefreshResult> refreshed;
    // A body that has to stay on the original server along with the token.
    const QJsonObject body {{QStringLiteral("password"), QStringLiteral("hunter2")}};
    if (method == "GET")
        m_api->get(path, recordInto(outcome));
    else if (method == "POST")
        m_api->post(path, body, recordInto(outcome));
    else if (method == "PUT")
        m_api->put(path, body, recordInto(outcome));
    else if (method == "BINARY")
        m_api->getBinary(path, recordBytesInto(outcome));
    else if (method == "MULTIPART")
        m_api->postMultipart(path, makeMultipart(), recordInto(outcome));
    else
        m_tokens->refresh([&](ZorvAccount::RefreshResult result) { refreshed = result; });

    if (method == "REFRESH") {
        QTRY_VERIFY(refreshed.has_value());
        // A refresh that was redirected off the origin is reported as transient, not as a
        // rejection, so the session is kept.
        QCOMPARE(*refreshed, ZorvAccount::RefreshResult::TransientFailure);
    } else {
        QTRY_COMPARE(outcome.calls, 1);
        QVERIFY(!outcome.ok);
    }
    // The redirect is neither followed nor retried on the original server.
    QCOMPARE(m_cloud->requestCount(routeMethod, path), 1);
    // Nothing reached the other origin: no token, no body.
    QTest::qWait(50);
    QVERIFY(elsewhere.requests().isEmpty());
}

void TestApiClient::sameOriginRedirectIsFollowed()
{
    useTokens(mint(QStringLiteral("u"), 3600), QStringLiteral("r-1"));
    // The Location points at the same server, so the redirect must be followed.
    m_cloud->setReply("GET", QStringLiteral("/old"),
        FakeReply::text("moved", 302).withHeader("Location", m_cloud->url(QStringLiteral("/new")).toEncoded()));
    m_cloud->setReply("GET", QStringLiteral("/new"), FakeReply::json(QJsonObject {{QStringLiteral("here"), true}}));

    Outcome outcome;
    m_api->get(QStringLiteral("/old"), recordInto(outcome));
    QTRY_COMPARE(outcome.calls, 1);
    QVERIFY(outcome.ok);
    QCOMPARE(outcome.body.value(QStringLiteral("here")).toBool(), true);
    // The followed request still carries the current access token.
    QCOMPARE(
        m_cloud->requests("GET", QStringLiteral("/new")).first().bearerToken(), m_tokens->accessToken().toLatin1());
}

// Each row holds a different refresh answer that arrives only after sign-out: a rejection, a
// server error, or new tokens.
void TestApiClient::requestsWaitingAtSignOutAreAnsweredAsCancelled_data()
{
    QTest::addColumn<FakeReply>("lateAnswer");

    QTest::newRow("late rejection") << FakeReply::json(QJsonObject(), 401);
    QTest::newRow("late failure") << FakeReply::json(QJsonObject(), 503);
    QTest::newRow("late tokens") << FakeReply::json(
        QJsonObject {{QStringLiteral("access_token"), mint(QStringLiteral("old"), 3600)},
            {QStringLiteral("refresh_token"), QStringLiteral("r-late")}});
}

void TestApiClient::requestsWaitingAtSignOutAreAnsweredAsCancelled()
{
    QFETCH(FakeReply, lateAnswer);

    // Learns when the refresh answer has been handled.
    bool refreshAnswered = false;
    // Same mapping as the callback in init(), but it also raises a flag after the answer has been
    // passed on, so the test can wait for it.
    m_tokens->setRefreshCallback([&](const QString& refreshToken, auto onTokens, auto onFailure) {
        m_realm->postUnauthenticated(RefreshPath, {{QStringLiteral("refresh_token"), refreshToken}},
            [&, onTokens, onFailure](bool ok, int status, const QJsonObject& body) {
                if (ok)
                    onTokens(body.value(QStringLiteral("access_token")).toString(),
                        body.value(QStringLiteral("refresh_token")).toString());
                else
                    onFailure(status >= 400 && status <= 499);
                refreshAnswered = true;
            });
    });
    // An expiring token, so all three requests wait on the held refresh.
    useTokens(mint(QStringLiteral("u"), 5), QStringLiteral("r-1"));
    m_cloud->setReply("POST", RefreshPath, FakeReply::held(lateAnswer));
    m_cloud->setReply("GET", QStringLiteral("/*"), FakeReply::json(QJsonObject()));
    m_cloud->setReply("POST", QStringLiteral("/*"), FakeReply::json(QJsonObject()));
    QSignalSpy authSpy(m_api, &ApiClient::authenticationRequired);
    // A regular expression, so one pattern covers the refresh debug line whatever the method and
    // path.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^ApiClient: token needs refresh before")));

    Outcome json;
    Outcome bytes;
    Outcome upload;
    m_api->get(QStringLiteral("/pull"), recordInto(json));
    m_api->getBinary(QStringLiteral("/file"), recordBytesInto(bytes));
    QPointer<QHttpMultiPart> multiPart = makeMultipart();
    m_api->postMultipart(QStringLiteral("/upload"), multiPart, recordInto(upload));
    // Only the refresh is in flight; the three requests are waiting on it.
    QTRY_COMPARE(m_cloud->heldCount(), 1);

    // Sign-out happens while the refresh is still open, and its answer comes only after.
    m_tokens->clear();
    m_cloud->releaseHeld();
    QTRY_VERIFY(refreshAnswered);
    // The waiting upload's multipart is freed too.
    QTRY_VERIFY(multiPart.isNull());
    // Gives any second callback time to arrive before the counts are checked.
    QTest::qWait(50);

    // Each caller hears once that its request was not sent: no 401, no sign-in asked.
    for (const Outcome* outcome : {&json, &bytes, &upload}) {
        QCOMPARE(outcome->calls, 1);
        QVERIFY(!outcome->ok);
        QCOMPARE(outcome->status, 0);
    }
    QCOMPARE(authSpy.size(), 0);
    // Even the late tokens row leaves the manager empty: an answer that arrives after sign-out
    // stores nothing.
    QVERIFY(!m_tokens->hasTokens());
    // None of the three waiting requests went out after the late answer, whatever it was.
    QCOMPARE(m_cloud->requestCount("GET", QStringLiteral("/pull")), 0);
    QCOMPARE(m_cloud->requestCount("GET", QStringLiteral("/file")), 0);
    QCOMPARE(m_cloud->requestCount("POST", QStringLiteral("/upload")), 0);
}

// Runs the tests under a QCoreApplication with no GUI; the .moc include that follows is needed
// because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestApiClient)
#include "tst_apiclient.moc"
