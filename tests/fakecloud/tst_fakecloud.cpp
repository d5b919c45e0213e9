/*
 * Tests FakeCloud over real HTTP. Before each test, init creates a new listening server and a new
 * QNetworkAccessManager. A test sends requests through send, blocks in waitFor until the reply
 * finishes, and then checks both the answer and the requests the server recorded. The cases cover
 * exact, queued and prefix-handler routes, delayed and held replies, dropped and truncated
 * connections, raw pipelined and chunked HTTP on one socket, minted JWTs and the notes service's
 * sample text.
 */
#include "FakeCloud.h"
#include "FakeNotesService.h"

#include <QJsonArray>

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <limits>
#include <memory>

namespace {

// A snapshot of a finished reply. finished stays false when waitFor gives up, and status stays 0
// when no HTTP status line arrived.
struct Answer
{
    bool finished = false;
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QByteArray contentType;
};

} // namespace

class TestFakeCloud : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void recordsMethodPathQueryHeadersAndBody_data();
    void recordsMethodPathQueryHeadersAndBody();
    void unknownRouteIsJson404();
    void queuedRepliesComeFirstInOrder();
    void handlerSeesRequestAndLongestPrefixWins();
    void delayedReplyArrives();
    void heldReplyWaitsForRelease();
    void droppedConnectionGivesNoStatus();
    void truncatedReplyIsAnError();
    void pipelinedAndChunkedRequestsOnOneConnection();
    void mintedJwtCarriesClaims();
    void sampleNotesHoldOnlySampleWords_data();
    void sampleNotesHoldOnlySampleWords();

private:
    QNetworkReply* send(const QByteArray& method, const QString& pathAndQuery, const QByteArray& body = {},
        const QList<QPair<QByteArray, QByteArray>>& headers = {});
    static Answer waitFor(QNetworkReply* reply);

    std::unique_ptr<FakeCloud> m_cloud;
    std::unique_ptr<QNetworkAccessManager> m_nam;
};

void TestFakeCloud::init()
{
    m_cloud = std::make_unique<FakeCloud>();
    // QVERIFY ends the test at once if the server cannot listen, so no test runs against a dead
    // server.
    QVERIFY(m_cloud->listen());
    m_nam = std::make_unique<QNetworkAccessManager>();
}

void TestFakeCloud::cleanup()
{
    // The manager is reset first because every reply is its child (see send), so replies are
    // destroyed before the server they are connected to.
    m_nam.reset();
    m_cloud.reset();
}

QNetworkReply* TestFakeCloud::send(const QByteArray& method, const QString& pathAndQuery, const QByteArray& body,
    const QList<QPair<QByteArray, QByteArray>>& headers)
{
    QNetworkRequest request(m_cloud->url(pathAndQuery));
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply* reply = m_nam->sendCustomRequest(request, method, body);
    // Parenting to the manager lets cleanup free every reply; the tests never delete replies
    // themselves.
    reply->setParent(m_nam.get());
    return reply;
}

Answer TestFakeCloud::waitFor(QNetworkReply* reply)
{
    Answer answer;
    // A reply that already finished has emitted its signal, so a spy created now would never see
    // it and would wait the full 10 seconds.
    if (!reply->isFinished()) {
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // On timeout the answer is returned with finished false, which callers check with QVERIFY.
        if (!finished.wait(10000))
            return answer;
    }
    answer.finished = true;
    // With no HTTP response the attribute is invalid and toInt gives 0, which is what the
    // dropped-connection test relies on.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.error = reply->error();
    answer.body = reply->readAll();
    answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    return answer;
}

void TestFakeCloud::recordsMethodPathQueryHeadersAndBody_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("GET") << QByteArray("GET") << QByteArray();
    QTest::newRow("POST") << QByteArray("POST") << QByteArray(R"({"a":1})");
    QTest::newRow("PUT") << QByteArray("PUT") << QByteArray(R"({"b":[1,2]})");
    QTest::newRow("PATCH") << QByteArray("PATCH") << QByteArray(R"({"name":"x"})");
    QTest::newRow("DELETE") << QByteArray("DELETE") << QByteArray();
    // 3 * 1024 * 1024 = 3145728 bytes of 'z', checked below to be recorded whole.
    QTest::newRow("large body") << QByteArray("POST") << QByteArray(3 * 1024 * 1024, 'z');
}

void TestFakeCloud::recordsMethodPathQueryHeadersAndBody()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, body);

    // The route is registered with the decoded path "a b" while the request sends "a%20b", so
    // matching must use the decoded path.
    m_cloud->setReply(
        method, QStringLiteral("/api/v1/things/a b"), FakeReply::json(QJsonObject {{QStringLiteral("ok"), true}}, 201));
    QSignalSpy received(m_cloud.get(), &FakeCloud::requestReceived);

    const Answer answer = waitFor(send(method, QStringLiteral("/api/v1/things/a%20b?x=1&y=two%26three"), body,
        {{"X-Custom", "Value"}, {"Authorization", "Bearer tok"}}));
    QVERIFY(answer.finished);
    QCOMPARE(answer.status, 201);
    QCOMPARE(answer.contentType, QByteArray("application/json"));
    QCOMPARE(QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("ok")), QJsonValue(true));

    const QList<FakeRequest> requests = m_cloud->requests(method, QStringLiteral("/api/v1/things/a b"));
    QCOMPARE(requests.size(), 1);
    const FakeRequest& request = requests.first();
    QCOMPARE(request.method, method);
    // rawPath keeps the encoding as sent, while request.path is the decoded form used for routing.
    QCOMPARE(request.rawPath, QByteArray("/api/v1/things/a%20b"));
    QCOMPARE(request.query.queryItemValue(QStringLiteral("x")), QStringLiteral("1"));
    // "two%26three" decodes to "two&three" only with FullyDecoded, which shows the encoded '&' was
    // not taken as an item separator.
    QCOMPARE(request.query.queryItemValue(QStringLiteral("y"), QUrl::FullyDecoded), QStringLiteral("two&three"));
    QCOMPARE(request.header("x-custom"), QByteArray("Value"));
    // The header was sent as "X-Custom", so finding it under the lowercase key shows headers are
    // stored with lowercased names.
    QCOMPARE(request.headers.value("x-custom"), QByteArray("Value"));
    QCOMPARE(request.bearerToken(), QByteArray("tok"));
    QCOMPARE(request.body, body);
    QCOMPARE(received.size(), 1);
    // The signal carries the FakeRequest wrapped in a QVariant as its first argument.
    QCOMPARE(received.first().first().value<FakeRequest>().method, method);
}

void TestFakeCloud::unknownRouteIsJson404()
{
    // The reply is registered only for GET, so a POST to the same path is unknown. It is still
    // recorded, as the count of 1 shows.
    m_cloud->setReply("GET", QStringLiteral("/known"), FakeReply::text("hi"));
    const Answer answer = waitFor(send("POST", QStringLiteral("/known"), "x"));
    QCOMPARE(answer.status, 404);
    QCOMPARE(QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("error")).toString(),
        QStringLiteral("not_found"));
    QCOMPARE(m_cloud->requests().size(), 1);
}

void TestFakeCloud::queuedRepliesComeFirstInOrder()
{
    m_cloud->setReply("GET", QStringLiteral("/r"), FakeReply::text("fixed"));
    // Queued replies are used once each, in the order queued and ahead of the fixed reply. After
    // both are used, the fixed reply answers every later request, and all four requests are
    // counted.
    m_cloud->queueReply("GET", QStringLiteral("/r"), FakeReply::text("first", 500));
    m_cloud->queueReply("GET", QStringLiteral("/r"), FakeReply::text("second", 401));

    const Answer first = waitFor(send("GET", QStringLiteral("/r")));
    const Answer second = waitFor(send("GET", QStringLiteral("/r")));
    const Answer third = waitFor(send("GET", QStringLiteral("/r")));
    const Answer fourth = waitFor(send("GET", QStringLiteral("/r")));
    QCOMPARE(first.status, 500);
    QCOMPARE(first.body, QByteArray("first"));
    QCOMPARE(second.status, 401);
    QCOMPARE(second.body, QByteArray("second"));
    QCOMPARE(third.status, 200);
    QCOMPARE(third.body, QByteArray("fixed"));
    QCOMPARE(fourth.body, QByteArray("fixed"));
    QCOMPARE(m_cloud->requestCount("GET", QStringLiteral("/r")), 4);

    m_cloud->clearRequests();
    QVERIFY(m_cloud->requests().isEmpty());
}

void TestFakeCloud::handlerSeesRequestAndLongestPrefixWins()
{
    m_cloud->setHandler("GET", QStringLiteral("/notes/*"),
        [](const FakeRequest& request) { return FakeReply::text("short:" + request.path.toUtf8()); });
    // "/notes/special/7" matches both prefixes and gets the longer one. The exact reply beats
    // both, and "/notesx" matches neither because the prefix includes its slash.
    m_cloud->setHandler("GET", QStringLiteral("/notes/special/*"),
        [](const FakeRequest& request) { return FakeReply::text("long:" + request.path.toUtf8()); });
    m_cloud->setReply("GET", QStringLiteral("/notes/special/exact"), FakeReply::text("exact"));

    QCOMPARE(waitFor(send("GET", QStringLiteral("/notes/42"))).body, QByteArray("short:/notes/42"));
    QCOMPARE(waitFor(send("GET", QStringLiteral("/notes/special/7"))).body, QByteArray("long:/notes/special/7"));
    QCOMPARE(waitFor(send("GET", QStringLiteral("/notes/special/exact"))).body, QByteArray("exact"));
    QCOMPARE(waitFor(send("GET", QStringLiteral("/notesx"))).status, 404);
}

void TestFakeCloud::delayedReplyArrives()
{
    m_cloud->setReply("GET", QStringLiteral("/slow"), FakeReply::text("late").withDelay(50));
    QNetworkReply* reply = send("GET", QStringLiteral("/slow"));
    // The delay keeps the reply open right after sending; waitFor then sees it finish.
    QVERIFY(!reply->isFinished());
    const Answer answer = waitFor(reply);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.body, QByteArray("late"));
}

void TestFakeCloud::heldReplyWaitsForRelease()
{
    m_cloud->setReply("GET", QStringLiteral("/held"), FakeReply::held(FakeReply::text("now", 202)));
    QNetworkReply* reply = send("GET", QStringLiteral("/held"));
    // The request reaches the server only once the event loop runs, so the held count has to be
    // polled.
    QTRY_COMPARE(m_cloud->heldCount(), 1);
    // This gives the server a chance to answer, making the check that the reply is still open
    // meaningful.
    QCoreApplication::processEvents();
    QVERIFY(!reply->isFinished());

    m_cloud->releaseHeld();
    // releaseHeld empties the held list before it returns.
    QCOMPARE(m_cloud->heldCount(), 0);
    const Answer answer = waitFor(reply);
    QCOMPARE(answer.status, 202);
    QCOMPARE(answer.body, QByteArray("now"));

    // The connection stays usable after a held reply.
    m_cloud->setReply("GET", QStringLiteral("/next"), FakeReply::text("next"));
    QCOMPARE(waitFor(send("GET", QStringLiteral("/next"))).body, QByteArray("next"));
}

void TestFakeCloud::droppedConnectionGivesNoStatus()
{
    // drop closes the connection without any answer, so the client gets an error and no status.
    m_cloud->setReply("POST", QStringLiteral("/drop"), FakeReply::drop());
    const Answer answer = waitFor(send("POST", QStringLiteral("/drop"), "payload"));
    QVERIFY(answer.finished);
    QCOMPARE(answer.status, 0);
    QVERIFY(answer.error != QNetworkReply::NoError);
    // Qt's HTTP stack may send the request once more on a fresh connection.
    QVERIFY(m_cloud->requestCount("POST", QStringLiteral("/drop")) >= 1);

    m_cloud->setReply("GET", QStringLiteral("/held-then-dropped"), FakeReply::held(FakeReply::text("x")));
    QNetworkReply* reply = send("GET", QStringLiteral("/held-then-dropped"));
    QTRY_COMPARE(m_cloud->heldCount(), 1);
    // Closing the held connection gives the waiting reply status 0 instead of the held text.
    m_cloud->dropHeld();
    QCOMPARE(waitFor(reply).status, 0);
}

void TestFakeCloud::truncatedReplyIsAnError()
{
    // The header declares 1000 bytes, but only the 9 bytes of "only part" follow, so the reply
    // ends short of its declared length.
    m_cloud->setReply("GET", QStringLiteral("/cut"), FakeReply::text("only part").withHeader("Content-Length", "1000"));
    const Answer answer = waitFor(send("GET", QStringLiteral("/cut")));
    QVERIFY(answer.finished);
    QVERIFY(answer.error != QNetworkReply::NoError);
}

void TestFakeCloud::pipelinedAndChunkedRequestsOnOneConnection()
{
    m_cloud->setHandler(
        "POST", QStringLiteral("/echo"), [](const FakeRequest& request) { return FakeReply::text(request.body); });

    // A raw socket is used so that both requests go out in one write on one connection, which the
    // network manager would not do.
    QTcpSocket socket;
    socket.connectToHost(m_cloud->baseUrl().host(), m_cloud->port());
    QVERIFY(socket.waitForConnected(5000));
    // The first request has a 5-byte body "hello". The second is chunked with chunks of 3 ("abc")
    // and 4 ("defg") bytes and the closing 0 chunk, so its body must be reassembled as "abcdefg".
    socket.write("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello"
                 "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                 "3\r\nabc\r\n4\r\ndefg\r\n0\r\n\r\n");

    QByteArray received;
    // The comma expression appends newly read data on each retry, until two 200 status lines have
    // arrived and the data ends with the second body.
    QTRY_VERIFY(((received += socket.readAll()), received.count("HTTP/1.1 200") == 2 && received.endsWith("abcdefg")));
    QVERIFY(received.contains("hello"));
    QCOMPARE(m_cloud->requestCount("POST", QStringLiteral("/echo")), 2);
    QCOMPARE(m_cloud->requests().last().body, QByteArray("abcdefg"));
}

void TestFakeCloud::mintedJwtCarriesClaims()
{
    // Arguments: subject, expiry, group id, role and extra claims.
    const QByteArray token = FakeCloud::mintJwt(QStringLiteral("user-1"), 4102444800LL, QStringLiteral("g-9"),
        QStringLiteral("owner"), {{QStringLiteral("email"), QStringLiteral("a@b.c")}});
    const QList<QByteArray> parts = token.split('.');
    QCOMPARE(parts.size(), 3);
    // The three parts use base64url without '=' padding.
    QVERIFY(!token.contains('='));
    const QJsonObject payload
        = QJsonDocument::fromJson(QByteArray::fromBase64(parts.at(1), QByteArray::Base64UrlEncoding)).object();
    QCOMPARE(payload.value(QStringLiteral("sub")).toString(), QStringLiteral("user-1"));
    QCOMPARE(payload.value(QStringLiteral("exp")).toInteger(), 4102444800LL);
    QCOMPARE(payload.value(QStringLiteral("email")).toString(), QStringLiteral("a@b.c"));
    // Group and role are nested under custom.zvk rather than at the top level of the payload.
    const QJsonObject zvk = payload.value(QStringLiteral("custom")).toObject().value(QStringLiteral("zvk")).toObject();
    QCOMPARE(zvk.value(QStringLiteral("group_id")).toString(), QStringLiteral("g-9"));
    QCOMPARE(zvk.value(QStringLiteral("role")).toString(), QStringLiteral("owner"));

    const QJsonObject plain
        = QJsonDocument::fromJson(QByteArray::fromBase64(FakeCloud::mintJwt(QStringLiteral("u"), 1).split('.').at(1),
                                      QByteArray::Base64UrlEncoding))
              .object();
    // Without group and role, no "custom" claim is written at all.
    QVERIFY(!plain.contains(QStringLiteral("custom")));
}

void TestFakeCloud::sampleNotesHoldOnlySampleWords_data()
{
    QTest::addColumn<int>("index");
    QTest::newRow("first") << 0;
    QTest::newRow("small") << 7;
    QTest::newRow("large") << 99999;
    // Indices up to the largest int must still produce only words from the list.
    QTest::newRow("largest") << std::numeric_limits<int>::max();
}

void TestFakeCloud::sampleNotesHoldOnlySampleWords()
{
    QFETCH(int, index);
    // The 20 words sample text may contain; any other token fails the test and is printed.
    const QSet<QString> words {"meeting", "garden", "invoice", "recipe", "travel", "budget", "library", "piano",
        "harbour", "lantern", "orchard", "compass", "meadow", "saffron", "granite", "velvet", "thunder", "ember",
        "willow", "quartz"};
    const QJsonObject note = FakeNotesService::sampleNote(index, 3, 1700000000000);
    // The body is a JSON string holding an array of three ops; the third op's "insert" carries the
    // text.
    const QJsonArray ops = QJsonDocument::fromJson(note.value("body").toString().toUtf8()).array();
    QCOMPARE(ops.size(), 3);
    const QString text = ops.at(2).toObject().value("insert").toString();
    QVERIFY(text.size() > 800);
    // Spaces, dots and newlines separate the words, so only the words themselves are compared
    // against the list.
    const QStringList found = text.split(QRegularExpression("[ .\\n]+"), Qt::SkipEmptyParts);
    QVERIFY(found.size() > 50);
    for (const QString& word : found)
        QVERIFY2(words.contains(word), qPrintable(word));
}

QTEST_GUILESS_MAIN(TestFakeCloud)
#include "tst_fakecloud.moc"
