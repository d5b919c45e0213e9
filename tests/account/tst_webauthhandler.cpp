/*
 * Tests a loopback HTTP listener that receives the browser redirect ending a sign-in. start()
 * picks the preferred port or, if any loopback address has it taken, a system port free on both,
 * and returns the redirect URI for it. The first well-formed GET of the callback path gets
 * completePage, emits callbackReceived with the full URL and shuts the listener; other requests
 * get 404 or 400 and leave it open. A single-shot timer child emits expired after five minutes.
 * The helpers drive it through real sockets and wait on socket state instead of fixed sleeps.
 */
#include "CompletePage.h"

#include <ZorvAccount/WebAuthHandler.h>

#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <atomic>
#include <memory>

using namespace ZorvAccount;

namespace {

// How long a socket may take to settle on a loaded machine; the waits end as
// soon as it has.
constexpr int SettleMs = 60000;

// Reads the port from a URI that start() returned.
quint16 portOf(const QString& redirectUri)
{
    return quint16(QUrl(redirectUri).port());
}

// Sends the chunks one after another and returns everything the listener
// answered before it closed the connection.
QByteArray exchange(
    quint16 port, const QList<QByteArray>& chunks, const QHostAddress& host = QHostAddress(QHostAddress::LocalHost))
{
    QTcpSocket socket;
    socket.connectToHost(host, port);
    // The reply is read only after the listener has closed the connection; the angle-bracket
    // strings replace it when a step times out, so a comparison fails showing which step.
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, SettleMs))
        return "<no connection>";
    for (const QByteArray& chunk : chunks) {
        socket.write(chunk);
        if (!QTest::qWaitFor([&] { return socket.bytesToWrite() == 0; }, SettleMs))
            return "<not sent>";
        // Lets the listener, which lives on this thread, read the chunk before the next one is
        // written.
        QCoreApplication::processEvents();
    }
    // A listener that answers but keeps the connection open fails here.
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, SettleMs))
        return "<still open>";
    return socket.readAll();
}

// True only if a connection is set up; a refusal and a timeout both give false.
bool accepts(const QHostAddress& host, quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(host, port);
    const bool settled = QTest::qWaitFor(
        [&] {
            return socket.state() == QAbstractSocket::ConnectedState
                || socket.state() == QAbstractSocket::UnconnectedState;
        },
        SettleMs);
    return settled && socket.state() == QAbstractSocket::ConnectedState;
}

// Keeps the preferred port away from a handler under test, so that the port it
// gives up is a system-chosen one that no parallel test takes over at once.
std::unique_ptr<QTcpServer> occupyPreferredPort()
{
    auto occupant = std::make_unique<QTcpServer>();
    // The listen result is ignored: if another process already holds the port, it is busy for the
    // handler either way.
    occupant->listen(QHostAddress::LocalHost, WebAuthHandler::PreferredPort);
    return occupant;
}

// Listens on port 0 of ::1, letting the system pick, only to learn whether IPv6 loopback exists.
bool ipv6LoopbackAvailable()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHostIPv6, 0);
}

} // namespace

class TestWebAuthHandler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsOnPreferredPortWhenFree();
    void fallsBackToSystemPortWhenBusy();
    void callbackIsAnsweredAndClosesListener();
    void requestLineMayArriveInPieces();
    void nothingIsLetInOnceTheAnswerIsOut();
    void otherRequestsAreRefusedAndListenerStays_data();
    void otherRequestsAreRefusedAndListenerStays();
    void oversizedRequestLineIsRefused_data();
    void oversizedRequestLineIsRefused();
    void silentConnectionDoesNotBlockCallback();
    void servesIPv6Loopback();
    void portTakenOnIPv6IsNotUsed();
    void expiresAfterFiveMinutes();
};

void TestWebAuthHandler::startsOnPreferredPortWhenFree()
{
    {
        // The probe is scoped so it releases the port before the handler tries it.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, WebAuthHandler::PreferredPort))
            QSKIP("port 19876 is in use by another process");
    }
    WebAuthHandler handler;
    const QString redirectUri = handler.start();
    // A missed port skips only if the test cannot take it now either; if it can, the handler
    // passed over a free port and the comparison fails. The temporary server closes at the end of
    // the condition.
    if (portOf(redirectUri) != WebAuthHandler::PreferredPort && !occupyPreferredPort()->isListening())
        QSKIP("port 19876 was taken by another process meanwhile");
    QCOMPARE(redirectUri, QStringLiteral("http://localhost:19876/callback"));
    // A second start() on a listening handler returns the same URI.
    QCOMPARE(handler.start(), QStringLiteral("http://localhost:19876/callback"));
    QCOMPARE(handler.callbackUrl(), QStringLiteral("http://localhost:19876/callback"));
}

void TestWebAuthHandler::fallsBackToSystemPortWhenBusy()
{
    QTcpServer occupant;
    occupant.listen(QHostAddress::LocalHost, WebAuthHandler::PreferredPort);

    WebAuthHandler handler;
    const QString redirectUri = handler.start();
    QVERIFY(redirectUri.startsWith(QLatin1String("http://localhost:")));
    QVERIFY(redirectUri.endsWith(QLatin1String("/callback")));
    const quint16 port = portOf(redirectUri);
    QVERIFY(port != 0);
    QVERIFY(port != WebAuthHandler::PreferredPort);
    // The fallback port takes IPv4 loopback connections.
    QVERIFY(accepts(QHostAddress::LocalHost, port));
}

void TestWebAuthHandler::callbackIsAnsweredAndClosesListener()
{
    const auto occupant = occupyPreferredPort();
    WebAuthHandler handler;
    const quint16 port = portOf(handler.start());
    QSignalSpy received(&handler, &WebAuthHandler::callbackReceived);
    // Connected before the redirect, so it sits inside the listener when the callback arrives.
    QTcpSocket early;
    early.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(QTest::qWaitFor([&] { return early.state() == QAbstractSocket::ConnectedState; }, SettleMs));

    const QByteArray reply = exchange(port,
        {"GET /callback?access_token=A.B.C&refresh_token=R1&state=s HTTP/1.1\r\n"
         "Host: localhost\r\n\r\n"});
    QCOMPARE(reply, completePage);
    QCOMPARE(received.size(), 1);
    const QUrl url = received.at(0).at(0).toUrl();
    QCOMPARE(url.host(), QStringLiteral("localhost"));
    QCOMPARE(url.port(), int(port));
    QCOMPARE(url.path(), QStringLiteral("/callback"));
    const QUrlQuery query(url);
    QCOMPARE(query.queryItemValue(QStringLiteral("access_token")), QStringLiteral("A.B.C"));
    QCOMPARE(query.queryItemValue(QStringLiteral("refresh_token")), QStringLiteral("R1"));
    // After the one callback the listener takes no new connections.
    QVERIFY(!accepts(QHostAddress::LocalHost, port));

    // A connection opened before the redirect gets no second one through.
    early.write("GET /callback?access_token=X&refresh_token=Y HTTP/1.1\r\n\r\n");
    QVERIFY(QTest::qWaitFor([&] { return early.state() == QAbstractSocket::UnconnectedState; }, SettleMs));
    // Already accepted connections still get an answer, a 404, and no second callbackReceived.
    QVERIFY(early.readAll().startsWith("HTTP/1.1 404 Not Found\r\n"));
    QCOMPARE(received.size(), 1);
}

void TestWebAuthHandler::requestLineMayArriveInPieces()
{
    WebAuthHandler handler;
    const quint16 port = portOf(handler.start());
    QSignalSpy received(&handler, &WebAuthHandler::callbackReceived);

    // The request line is split even inside the method and path and must be put back together
    // before it is judged.
    const QByteArray reply = exchange(port, {"GE", "T /callb", "ack?access_token=x HTTP/1.1", "\r\nHost: l\r\n\r\n"});
    QCOMPARE(reply, completePage);
    QCOMPARE(received.size(), 1);
    QCOMPARE(
        QUrlQuery(received.at(0).at(0).toUrl()).queryItemValue(QStringLiteral("access_token")), QStringLiteral("x"));
}

// The browser runs on a thread of its own, as it runs in a process of its own:
// it sends the redirect in pieces, reads the answer and at once connects again,
// while the handler is still busy with the redirect.
void TestWebAuthHandler::nothingIsLetInOnceTheAnswerIsOut()
{
    // Keeps the handler on a system port, which no parallel test will claim the moment it is
    // released.
    const auto occupant = occupyPreferredPort();
    WebAuthHandler handler;
    const quint16 port = portOf(handler.start());
    QByteArray answered;
    std::atomic_bool secondLetIn = false;
    QSemaphore secondTried;
    // Blocking socket calls stand in for the browser, since this thread runs no event loop; the
    // main thread meanwhile runs the handler.
    const std::unique_ptr<QThread> browser(QThread::create([&] {
        QTcpSocket redirect;
        redirect.connectToHost(QHostAddress::LocalHost, port);
        if (redirect.waitForConnected(SettleMs)) {
            for (const QByteArray& piece : {QByteArray("GET /callback?acc"), QByteArray("ess_token=a HTTP/1"),
                     QByteArray(".1\r\nHost: localhost\r\n\r\n")}) {
                redirect.write(piece);
                redirect.waitForBytesWritten(SettleMs);
            }
            // Waits until at least part of the answer is in.
            while (redirect.bytesAvailable() == 0 && redirect.waitForReadyRead(SettleMs)) { }
            answered = redirect.readAll();
            QTcpSocket second;
            second.connectToHost(QHostAddress::LocalHost, port);
            // A closed listen socket refuses this; one still open would let the system finish the
            // handshake even while the handler is busy.
            secondLetIn = second.waitForConnected(SettleMs);
        }
        secondTried.release();
    }));
    bool browserDone = false;
    // While emitting callbackReceived, the handler's thread blocks until the browser has tried its
    // second connection, so that attempt falls in the time the handler is still busy.
    connect(
        &handler, &WebAuthHandler::callbackReceived, this, [&] { browserDone = secondTried.tryAcquire(1, SettleMs); });
    browser->start();

    QTRY_VERIFY_WITH_TIMEOUT(browser->isFinished(), 2 * SettleMs);
    QVERIFY(browserDone);
    QVERIFY2(answered.startsWith("HTTP/1.1 200 OK\r\n"), answered.constData());
    QVERIFY(!secondLetIn);
}

void TestWebAuthHandler::otherRequestsAreRefusedAndListenerStays_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("statusLine");

    // Well-formed request lines for anything but GET of exactly /callback get 404: other paths,
    // other methods, a lower-case method, and targets that name another host.
    QTest::newRow("favicon") << QByteArray("GET /favicon.ico HTTP/1.1\r\n\r\n") << QByteArray("HTTP/1.1 404 Not Found");
    QTest::newRow("post") << QByteArray("POST /callback?access_token=a HTTP/1.1\r\n\r\n")
                          << QByteArray("HTTP/1.1 404 Not Found");
    QTest::newRow("longer path") << QByteArray("GET /callbacks?access_token=a HTTP/1.1\r\n\r\n")
                                 << QByteArray("HTTP/1.1 404 Not Found");
    QTest::newRow("sub path") << QByteArray("GET /callback/x HTTP/1.1\r\n\r\n") << QByteArray("HTTP/1.1 404 Not Found");
    QTest::newRow("other host") << QByteArray("GET //evil.example/callback HTTP/1.1\r\n\r\n")
                                << QByteArray("HTTP/1.1 404 Not Found");
    QTest::newRow("absolute form") << QByteArray("GET http://evil.example/callback HTTP/1.1\r\n\r\n")
                                   << QByteArray("HTTP/1.1 404 Not Found");
    QTest::newRow("lower-case method") << QByteArray("get /callback HTTP/1.1\r\n\r\n")
                                       << QByteArray("HTTP/1.1 404 Not Found");
    // A line that isn't method, target and version gets 400.
    QTest::newRow("no version") << QByteArray("GET /callback?access_token=a\r\n\r\n")
                                << QByteArray("HTTP/1.1 400 Bad Request");
    // Raw bytes that are not a request line at all.
    QTest::newRow("garbage") << QByteArray::fromHex("16030102000100ff0a") << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::newRow("empty line") << QByteArray("\r\n") << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::newRow("extra words") << QByteArray("GET /callback HTTP/1.1 x\r\n\r\n")
                                 << QByteArray("HTTP/1.1 400 Bad Request");
}

void TestWebAuthHandler::otherRequestsAreRefusedAndListenerStays()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, statusLine);

    WebAuthHandler handler;
    const quint16 port = portOf(handler.start());
    QSignalSpy received(&handler, &WebAuthHandler::callbackReceived);

    const QByteArray reply = exchange(port, {request});
    QVERIFY2(reply.startsWith(QByteArray(statusLine + "\r\n")), reply.constData());
    // The refusal must not carry the success page's text, nor emit the signal.
    QVERIFY(!reply.contains("Authentication complete!"));
    QCOMPARE(received.size(), 0);

    // The listener is still there afterwards and takes a proper callback.
    QCOMPARE(exchange(port, {"GET /callback?access_token=a HTTP/1.1\r\n\r\n"}), completePage);
    QCOMPARE(received.size(), 1);
}

void TestWebAuthHandler::oversizedRequestLineIsRefused_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");

    // The smallest oversized line, two reads of 10 KiB after this prefix, is just over 20 KiB, so
    // the listener's cap on the line lies below that.
    const QByteArray start = "GET /callback?access_token=";
    QTest::newRow("no line end") << QList<QByteArray> {start + QByteArray(64 * 1024, 'a')};
    QTest::newRow("whole line in one read")
        << QList<QByteArray> {start + QByteArray(32 * 1024, 'a') + " HTTP/1.1\r\nHost: localhost\r\n\r\n"};
    QTest::newRow("line end in a later read")
        << QList<QByteArray> {start + QByteArray(10 * 1024, 'a'), QByteArray(10 * 1024, 'b') + " HTTP/1.1\r\n\r\n"};
}

void TestWebAuthHandler::oversizedRequestLineIsRefused()
{
    QFETCH(QList<QByteArray>, chunks);

    WebAuthHandler handler;
    const quint16 port = portOf(handler.start());
    QSignalSpy received(&handler, &WebAuthHandler::callbackReceived);

    const QByteArray reply = exchange(port, chunks);
    QVERIFY2(reply.startsWith("HTTP/1.1 400 Bad Request\r\n"), reply.left(100).constData());
    QCOMPARE(received.size(), 0);
    // Refusing an oversized line does not stop the listener.
    QVERIFY(accepts(QHostAddress::LocalHost, port));
}

void TestWebAuthHandler::silentConnectionDoesNotBlockCallback()
{
    WebAuthHandler handler;
    const quint16 port = portOf(handler.start());
    QSignalSpy received(&handler, &WebAuthHandler::callbackReceived);

    // One connection never sends anything and another drops after half a request line.
    QTcpSocket silent;
    silent.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(QTest::qWaitFor([&] { return silent.state() == QAbstractSocket::ConnectedState; }, SettleMs));
    QTcpSocket abandoned;
    abandoned.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(QTest::qWaitFor([&] { return abandoned.state() == QAbstractSocket::ConnectedState; }, SettleMs));
    abandoned.write("GET /callb");
    abandoned.flush();
    abandoned.abort();

    // Neither of them holds up a third connection carrying the callback.
    QCOMPARE(exchange(port, {"GET /callback?access_token=a HTTP/1.1\r\n\r\n"}), completePage);
    QCOMPARE(received.size(), 1);
}

void TestWebAuthHandler::servesIPv6Loopback()
{
    if (!ipv6LoopbackAvailable())
        QSKIP("no IPv6 loopback on this system");
    const auto occupant = occupyPreferredPort();
    WebAuthHandler handler;
    const quint16 port = portOf(handler.start());
    QSignalSpy received(&handler, &WebAuthHandler::callbackReceived);

    // Same port on ::1 as on 127.0.0.1.
    const QByteArray reply = exchange(
        port, {"GET /callback?access_token=six HTTP/1.1\r\n\r\n"}, QHostAddress(QHostAddress::LocalHostIPv6));
    QCOMPARE(reply, completePage);
    QCOMPARE(received.size(), 1);
    // The URL handed on names localhost whichever loopback address the request came in on.
    QCOMPARE(received.at(0).at(0).toUrl().host(), QStringLiteral("localhost"));
    // The one callback closes both listeners.
    QVERIFY(!accepts(QHostAddress::LocalHostIPv6, port));
    QVERIFY(!accepts(QHostAddress::LocalHost, port));
}

void TestWebAuthHandler::portTakenOnIPv6IsNotUsed()
{
    if (!ipv6LoopbackAvailable())
        QSKIP("no IPv6 loopback on this system");
    // Another process holds the preferred port on ::1 only. A browser that tries
    // ::1 first for "localhost" would hand it the tokens.
    QTcpServer other;
    if (!other.listen(QHostAddress::LocalHostIPv6, WebAuthHandler::PreferredPort))
        QSKIP("port 19876 on ::1 is in use by another process");
    // Counts connections that reach the other process's server.
    QSignalSpy otherConnections(&other, &QTcpServer::newConnection);

    WebAuthHandler handler;
    const QString redirectUri = handler.start();
    const quint16 port = portOf(redirectUri);
    QVERIFY(port != 0);
    // IPv4 alone would have been free, but the handler gave up the preferred port because ::1 had
    // it taken.
    QVERIFY(port != WebAuthHandler::PreferredPort);
    QCOMPARE(redirectUri, QStringLiteral("http://localhost:%1/callback").arg(port));

    // The port it names is this handler's on both addresses.
    QSignalSpy received(&handler, &WebAuthHandler::callbackReceived);
    const QByteArray reply = exchange(
        port, {"GET /callback?access_token=six HTTP/1.1\r\n\r\n"}, QHostAddress(QHostAddress::LocalHostIPv6));
    QCOMPARE(reply, completePage);
    QCOMPARE(received.size(), 1);
    // A request over ::1 reaches the handler, never the other server.
    QCOMPARE(otherConnections.size(), 0);
}

void TestWebAuthHandler::expiresAfterFiveMinutes()
{
    const auto occupant = occupyPreferredPort();
    WebAuthHandler handler;
    const quint16 port = portOf(handler.start());
    QSignalSpy expired(&handler, &WebAuthHandler::expired);

    // The handler owns exactly one timer, the expiry one.
    const QList<QTimer*> timers = handler.findChildren<QTimer*>();
    QCOMPARE(timers.size(), 1);
    QTimer* expiry = timers.first();
    QVERIFY(expiry->isActive());
    QVERIFY(expiry->isSingleShot());
    QCOMPARE(expiry->interval(), 5 * 60 * 1000);

    // Emits the timer's timeout signal by name, standing in for five real minutes.
    QVERIFY(QMetaObject::invokeMethod(expiry, "timeout"));
    QCOMPARE(expired.size(), 1);
    // Expiry emits expired once and closes the listener.
    QVERIFY(!accepts(QHostAddress::LocalHost, port));
}

// A QCoreApplication suffices; QTRY and qWaitFor spin its event loop while the sockets work.
QTEST_GUILESS_MAIN(TestWebAuthHandler)
#include "tst_webauthhandler.moc"
