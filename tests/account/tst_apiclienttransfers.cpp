/*
 * Tests ApiClient's streamed downloads, its limit on time without progress and its raw JSON post
 * against a local FakeCloud server. init gives each test a fresh server and an ApiClient whose
 * TokenManager holds a minted token valid for an hour, both parented to m_owner. Download
 * callbacks write into a Download record through recordInto. Held, heldAfter and trickled replies
 * let a test pause or slow the server, so it can watch partial progress or force a stall.
 */
#include "FakeCloud.h"
#include "MemoryTokenStore.h"

#include <ZorvAccount/ApiClient.h>
#include <ZorvAccount/TokenManager.h>

#include <QBuffer>
#include <QDateTime>
#include <QJsonObject>
#include <QTest>

#include <memory>

using ZorvAccount::ApiClient;
using ZorvAccount::TokenManager;

namespace {

// Fields start at -1 or false so a test can tell a callback that never ran from one that reported
// zero; calls counts callbacks, and every test expects exactly one.
struct Download
{
    int calls = 0;
    bool ok = false;
    int status = -1;
    qint64 bytes = -1;
};

ZorvAccount::DownloadCallback recordInto(Download& download)
{
    // Captures the record by reference, so the Download must outlive the request; each test waits
    // for the callback before it returns.
    return [&download](bool ok, int status, qint64 bytes) {
        ++download.calls;
        download.ok = ok;
        download.status = status;
        download.bytes = bytes;
    };
}

QByteArray bodyOf(qsizetype size)
{
    QByteArray body(size, Qt::Uninitialized);
    // The letters cycle 'a' to 'z', for example byte 27 is 'b', so a shifted or cut body no longer
    // matches the expected one.
    for (qsizetype i = 0; i < size; ++i)
        body[i] = char('a' + i % 26);
    return body;
}

} // namespace

// Streamed downloads and the limit on time without progress: what arrives
// goes to the sink at once, a transfer the sink cannot take or that stalls
// is aborted (its connection closed) and answered as no answer, and a slow
// transfer that keeps moving is waited for.
class TestApiClientTransfers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void downloadWritesTheBodyAsItArrives();
    void downloadOfMoreThanAllowedIsAborted();
    void downloadDropsBodiesOfFailures();
    void downloadWhoseSinkGoesIsAborted();
    void stalledTransferIsAborted_data();
    void stalledTransferIsAborted();
    void slowTransferThatKeepsMovingCompletes();
    void postJsonSendsTheTextAsWritten();

private:
    std::unique_ptr<FakeCloud> m_cloud;
    std::unique_ptr<QObject> m_owner;
    ApiClient* m_api = nullptr;
};

void TestApiClientTransfers::init()
{
    m_cloud = std::make_unique<FakeCloud>();
    QVERIFY(m_cloud->listen());
    m_owner = std::make_unique<QObject>();
    auto* tokens = new TokenManager(
        std::make_unique<MemoryTokenStore>(std::make_shared<MemoryTokenStore::State>()), m_owner.get());
    // The token expires an hour after now, so it is still valid for the whole test.
    tokens->store(QString::fromLatin1(FakeCloud::mintJwt("user-1", QDateTime::currentSecsSinceEpoch() + 3600)), "r-1");
    m_api = new ApiClient(tokens, m_owner.get());
    m_api->setBaseUrl(m_cloud->baseUrl());
}

void TestApiClientTransfers::cleanup()
{
    // The owner goes first, so the client and token manager, its children, are destroyed before
    // the server they talk to.
    m_owner.reset();
    m_cloud.reset();
}

void TestApiClientTransfers::downloadWritesTheBodyAsItArrives()
{
    const QByteArray body = bodyOf(200 * 1024);
    // The server sends the first 102400 of 204800 bytes and then holds until releaseHeld, so the
    // half body must already be in the sink while no callback has run.
    m_cloud->setReply("GET", "/file", FakeReply::heldAfter(FakeReply::bytes(body), body.size() / 2));
    QBuffer sink;
    QVERIFY(sink.open(QIODevice::WriteOnly));
    Download download;
    m_api->download("/file", &sink, body.size(), recordInto(download));

    QTRY_COMPARE(sink.data(), body.left(body.size() / 2));
    QCOMPARE(download.calls, 0);
    m_cloud->releaseHeld();
    QTRY_COMPARE(download.calls, 1);
    QVERIFY(download.ok);
    QCOMPARE(download.status, 200);
    QCOMPARE(download.bytes, body.size());
    QCOMPARE(sink.data(), body);
}

void TestApiClientTransfers::downloadOfMoreThanAllowedIsAborted()
{
    m_cloud->setReply("GET", "/file", FakeReply::bytes(bodyOf(64 * 1024)));
    QBuffer sink;
    QVERIFY(sink.open(QIODevice::WriteOnly));
    Download download;
    // A limit of 1000 against a 64 KiB body makes the client stop early: status 0, at most 1000
    // bytes written, and the reported count equal to what the sink holds.
    m_api->download("/file", &sink, 1000, recordInto(download));
    QTRY_COMPARE(download.calls, 1);
    QVERIFY(!download.ok);
    QCOMPARE(download.status, 0);
    QVERIFY(sink.size() <= 1000);
    QCOMPARE(download.bytes, sink.size());
}

void TestApiClientTransfers::downloadDropsBodiesOfFailures()
{
    m_cloud->setReply("GET", "/file", FakeReply::json(QJsonObject {{"error", "not here"}}, 404));
    QBuffer sink;
    QVERIFY(sink.open(QIODevice::WriteOnly));
    Download download;
    // The 404 error body must not reach the sink: bytes stays 0 while the status keeps the
    // server's 404, unlike aborts, which report 0.
    m_api->download("/file", &sink, -1, recordInto(download));
    QTRY_COMPARE(download.calls, 1);
    QVERIFY(!download.ok);
    QCOMPARE(download.status, 404);
    QCOMPARE(download.bytes, 0);
    QVERIFY(sink.data().isEmpty());
}

void TestApiClientTransfers::downloadWhoseSinkGoesIsAborted()
{
    const QByteArray body = bodyOf(64 * 1024);
    m_cloud->setReply("GET", "/file", FakeReply::heldAfter(FakeReply::bytes(body), 1000));
    auto sink = std::make_unique<QBuffer>();
    QVERIFY(sink->open(QIODevice::WriteOnly));
    Download download;
    m_api->download("/file", sink.get(), -1, recordInto(download));
    // Waits until the 1000 bytes sent before the hold have arrived, so the transfer is still open
    // when the sink is destroyed.
    QTRY_COMPARE(sink->size(), 1000);

    // Destroying the sink mid-transfer must produce one failed callback and close the held server
    // connection.
    sink.reset();
    QTRY_COMPARE(download.calls, 1);
    QVERIFY(!download.ok);
    QCOMPARE(download.status, 0);
    QTRY_COMPARE(m_cloud->heldOpenCount(), 0);
}

void TestApiClientTransfers::stalledTransferIsAborted_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::newRow("get") << QByteArray("GET");
    QTest::newRow("post") << QByteArray("POST");
    // DOWNLOAD is not an HTTP method; it is routed as GET below and exercises download().
    QTest::newRow("download") << QByteArray("DOWNLOAD");
}

void TestApiClientTransfers::stalledTransferIsAborted()
{
    QFETCH(QByteArray, method);
    m_api->setTransferTimeout(300);
    const QByteArray routeMethod = method == "DOWNLOAD" ? QByteArray("GET") : method;
    // The held reply sends nothing, so the 300 ms limit runs out with no progress.
    m_cloud->setReply(routeMethod, "/stalled", FakeReply::held(FakeReply::json(QJsonObject {{"late", true}})));
    int calls = 0;
    int status = -1;
    const auto record = [&](bool, int answered) {
        ++calls;
        status = answered;
    };
    QBuffer sink;
    QVERIFY(sink.open(QIODevice::WriteOnly));
    if (method == "GET")
        m_api->get("/stalled", [&](bool ok, int answered, const QJsonObject&) { record(ok, answered); });
    else if (method == "POST")
        m_api->post("/stalled", {{"a", 1}}, [&](bool ok, int answered, const QJsonObject&) { record(ok, answered); });
    else
        m_api->download("/stalled", &sink, -1, [&](bool ok, int answered, qint64) { record(ok, answered); });

    QTRY_COMPARE(calls, 1);
    QCOMPARE(status, 0);
    // One held request proves it reached the server once; the open count falling to 0 proves its
    // connection was closed.
    QCOMPARE(m_cloud->heldCount(), 1);
    QTRY_COMPARE(m_cloud->heldOpenCount(), 0);
    // Releasing the late reply and waiting checks that it cannot trigger a second callback.
    m_cloud->releaseHeld();
    QTest::qWait(100);
    QCOMPARE(calls, 1);
}

void TestApiClientTransfers::slowTransferThatKeepsMovingCompletes()
{
    // About two seconds in all, never more than 50 ms without a byte.
    const QByteArray body = bodyOf(40 * 100);
    // 4000 bytes in 100-byte pieces every 50 ms take about 2 s, twice the 1000 ms limit, so
    // success shows the limit measures idle time, not total time.
    m_api->setTransferTimeout(1000);
    m_cloud->setReply("GET", "/slow", FakeReply::trickled(FakeReply::bytes(body), 100, 50));
    QBuffer sink;
    QVERIFY(sink.open(QIODevice::WriteOnly));
    Download download;
    m_api->download("/slow", &sink, -1, recordInto(download));
    // The wait is raised to 10 s because the transfer itself takes about 2 s.
    QTRY_COMPARE_WITH_TIMEOUT(download.calls, 1, 10000);
    QVERIFY(download.ok);
    QCOMPARE(sink.data(), body);
}

void TestApiClientTransfers::postJsonSendsTheTextAsWritten()
{
    m_cloud->setReply("POST", "/push", FakeReply::json(QJsonObject {{"results", 1}}));
    // The space after the comma would be lost if the text were parsed and re-serialized, so the
    // byte-for-byte comparison below shows postJson sends it unchanged.
    const QByteArray text = R"({"changes":[{"entity_id":"a"}, {"entity_id":"b"}]})";
    int calls = 0;
    QJsonObject answer;
    m_api->postJson("/push", text, [&](bool, int, const QJsonObject& body) {
        ++calls;
        answer = body;
    });
    QTRY_COMPARE(calls, 1);
    QCOMPARE(answer.value("results").toInt(), 1);
    // value(0) yields an empty request if none was recorded, so the comparisons fail instead of
    // crashing.
    const FakeRequest request = m_cloud->requests("POST", "/push").value(0);
    QCOMPARE(request.body, text);
    QCOMPARE(request.header("content-type"), QByteArray("application/json"));
    // A minted JWT's encoded header begins with "ey", so this shows the stored token was sent as
    // the bearer.
    QVERIFY(request.bearerToken().startsWith("ey"));
}

// A core application without GUI still runs the event loop that the network replies and QTRY
// polling need.
QTEST_GUILESS_MAIN(TestApiClientTransfers)
#include "tst_apiclienttransfers.moc"
