/*
 * Runs a short-lived HTTP listener on the loopback addresses that catches one browser redirect to
 * /callback and emits its full URL. start() listens on IPv4 and, where it exists, on IPv6 loopback
 * at the same port, and it starts an expiry timer; stop() closes both and stops the timer. Each
 * accepted socket buffers input up to its first line, which is checked and answered with 200, 400
 * or 404 before the connection is closed. The first valid GET to /callback stops the listener
 * before the reply goes out, so later redirects get 404.
 */
#include <ZorvAccount/WebAuthHandler.h>

#include <QDesktopServices>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace ZorvAccount {

namespace {

// A request line longer than this is not a redirect of ours.
constexpr qsizetype MaxRequestLine = 16 * 1024;

// System-chosen ports to try when the one the system offers is taken on ::1.
constexpr int SystemPortAttempts = 8;

const QByteArray completePage = "HTTP/1.1 200 OK\r\n"
                                "Content-Type: text/html\r\n"
                                "Connection: close\r\n"
                                "\r\n"
                                "<html><body style='font-family: sans-serif; text-align: center; padding: 40px;'>"
                                "<h2>Authentication complete!</h2>"
                                "<p>You can close this tab and return to the application.</p></body></html>";

const QByteArray notFound = "HTTP/1.1 404 Not Found\r\n"
                            "Content-Type: text/plain\r\n"
                            "Connection: close\r\n"
                            "\r\n"
                            "Not Found";

const QByteArray badRequest = "HTTP/1.1 400 Bad Request\r\n"
                              "Content-Type: text/plain\r\n"
                              "Connection: close\r\n"
                              "\r\n"
                              "Bad Request";

// Matches the bare path or the path followed by a query; "/callbackX" and "/callback/" do not
// match.
bool isCallbackTarget(const QByteArray& target)
{
    return target == "/callback" || target.startsWith("/callback?");
}

// Writes a complete canned response and closes; the socket then deletes itself through the
// disconnected connection made in acceptConnections.
void answer(QTcpSocket* socket, const QByteArray& response)
{
    socket->write(response);
    socket->flush();
    socket->disconnectFromHost();
}

} // namespace

class Q_DECL_HIDDEN WebAuthHandler::Private
{
public:
    explicit Private(WebAuthHandler* q)
        : q(q)
        , server(new QTcpServer(q))
        , serverIPv6(new QTcpServer(q))
        , expiry(new QTimer(q))
    { }

    // Takes the port on every loopback address the machine has; false when any
    // of them is held by someone else.
    bool listenOnLoopback(quint16 port);
    void acceptConnections(QTcpServer* from);
    void readRequest(QTcpSocket* socket, QByteArray& buffer);
    void handleRequestLine(QTcpSocket* socket, const QByteArray& requestLine);

    WebAuthHandler* const q;
    QTcpServer* const server;
    QTcpServer* const serverIPv6;
    QTimer* const expiry;
    quint16 port = 0;
};

WebAuthHandler::WebAuthHandler(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this))
{
    connect(d->server, &QTcpServer::newConnection, this, [this] { d->acceptConnections(d->server); });
    connect(d->serverIPv6, &QTcpServer::newConnection, this, [this] { d->acceptConnections(d->serverIPv6); });
    d->expiry->setSingleShot(true);
    d->expiry->setInterval(ExpiryMs);
    // On timeout the listener is shut before expired() is emitted, so a late redirect gets 404.
    connect(d->expiry, &QTimer::timeout, this, [this] {
        stop();
        Q_EMIT expired();
    });
}

WebAuthHandler::~WebAuthHandler()
{
    stop();
}

QString WebAuthHandler::start()
{
    // When it is already running, the same URL comes back and the expiry timer is not restarted.
    if (d->server->isListening())
        return callbackUrl();
    bool listening = d->listenOnLoopback(PreferredPort);
    // PreferredPort comes first, then up to SystemPortAttempts ports that the system picks through
    // port 0; an empty result means every attempt failed.
    for (int attempt = 0; !listening && attempt < SystemPortAttempts; ++attempt)
        listening = d->listenOnLoopback(0);
    if (!listening)
        return {};
    // This is the IPv4 server's port; the IPv6 server, if it is listening, uses the same number.
    d->port = d->server->serverPort();
    d->expiry->start();
    return callbackUrl();
}

void WebAuthHandler::stop()
{
    d->expiry->stop();
    if (d->server->isListening())
        d->server->close();
    if (d->serverIPv6->isListening())
        d->serverIPv6->close();
}

QString WebAuthHandler::callbackUrl() const
{
    return QStringLiteral("http://localhost:%1/callback").arg(d->port);
}

void WebAuthHandler::openInBrowser(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}

bool WebAuthHandler::Private::listenOnLoopback(quint16 wanted)
{
    // The IPv4 side decides the port: when wanted is 0 the system picks one, and IPv6 is then
    // asked for that same number.
    if (!server->listen(QHostAddress::LocalHost, wanted))
        return false;
    if (serverIPv6->listen(QHostAddress::LocalHostIPv6, server->serverPort()))
        return true;
    // Another process on [::1] at this port would receive the tokens of a browser
    // that tries ::1 first. Any other failure means there is no IPv6 loopback here.
    if (serverIPv6->serverError() != QAbstractSocket::AddressInUseError)
        return true;
    // Releasing IPv4 as well lets the caller retry both addresses on another port.
    server->close();
    return false;
}

void WebAuthHandler::Private::acceptConnections(QTcpServer* from)
{
    while (QTcpSocket* socket = from->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Each socket gets its own buffer, kept alive by its readyRead lambda.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, q, [this, socket, buffer] { readRequest(socket, *buffer); });
    }
}

void WebAuthHandler::Private::readRequest(QTcpSocket* socket, QByteArray& buffer)
{
    // Partial reads accumulate: "GET /callback?x=1 HT" followed by "TP/1.1\r\n" form one line
    // before parsing.
    buffer += socket->readAll();
    const qsizetype lineEnd = buffer.indexOf('\n');
    // More than MaxRequestLine bytes before the newline, or that many with no newline yet, ends
    // the connection with 400 and stops the buffer from growing.
    if (lineEnd > MaxRequestLine || (lineEnd < 0 && buffer.size() > MaxRequestLine)) {
        buffer.clear();
        disconnect(socket, &QTcpSocket::readyRead, q, nullptr);
        answer(socket, badRequest);
        return;
    }
    if (lineEnd < 0)
        return;
    QByteArray requestLine = buffer.left(lineEnd);
    buffer.clear();
    // With readyRead disconnected, the rest of the request, headers included, is never read.
    disconnect(socket, &QTcpSocket::readyRead, q, nullptr);
    // Drops the CR of a CRLF ending so that the version word starts with "HTTP/" cleanly.
    if (requestLine.endsWith('\r'))
        requestLine.chop(1);
    handleRequestLine(socket, requestLine);
}

void WebAuthHandler::Private::handleRequestLine(QTcpSocket* socket, const QByteArray& requestLine)
{
    // Requires method, target and version separated by single spaces; a double space adds an empty
    // word, which gives four parts and a 400.
    const QList<QByteArray> words = requestLine.split(' ');
    if (words.size() != 3 || !words.at(2).startsWith("HTTP/")) {
        answer(socket, badRequest);
        return;
    }
    // Once stopped, connections still open get no second redirect through.
    if (!server->isListening() || words.at(0) != "GET" || !isCallbackTarget(words.at(1))) {
        answer(socket, notFound);
        return;
    }
    // The target is appended to the local origin so the receiver gets a full URL with the query
    // intact; TolerantMode accepts characters the browser left unescaped.
    const QUrl url(
        QStringLiteral("http://localhost:%1").arg(port) + QString::fromUtf8(words.at(1)), QUrl::TolerantMode);
    // Closed before the browser hears back: nothing that arrives once the
    // answer is out, a second redirect included, is let in.
    q->stop();
    answer(socket, completePage);
    // Emitted last, after the listener is closed and the reply is queued.
    Q_EMIT q->callbackReceived(url);
}

} // namespace ZorvAccount
