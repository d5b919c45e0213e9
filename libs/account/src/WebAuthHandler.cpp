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

bool isCallbackTarget(const QByteArray& target)
{
    return target == "/callback" || target.startsWith("/callback?");
}

} // namespace

WebAuthHandler::WebAuthHandler(QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_serverIPv6(new QTcpServer(this))
    , m_expiry(new QTimer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &WebAuthHandler::onNewConnection);
    connect(m_serverIPv6, &QTcpServer::newConnection, this, &WebAuthHandler::onNewConnection);
    m_expiry->setSingleShot(true);
    m_expiry->setInterval(ExpiryMs);
    connect(m_expiry, &QTimer::timeout, this, [this] {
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
    if (m_server->isListening())
        return callbackUrl();
    if (!m_server->listen(QHostAddress::LocalHost, PreferredPort) && !m_server->listen(QHostAddress::LocalHost, 0)) {
        return {};
    }
    m_port = m_server->serverPort();
    // Browsers may resolve "localhost" to ::1 first; serve it too when the
    // system has IPv6 loopback and the same port is free there.
    m_serverIPv6->listen(QHostAddress::LocalHostIPv6, m_port);
    m_expiry->start();
    return callbackUrl();
}

void WebAuthHandler::stop()
{
    m_expiry->stop();
    if (m_server->isListening())
        m_server->close();
    if (m_serverIPv6->isListening())
        m_serverIPv6->close();
}

QString WebAuthHandler::callbackUrl() const
{
    return QStringLiteral("http://localhost:%1/callback").arg(m_port);
}

void WebAuthHandler::openInBrowser(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}

void WebAuthHandler::onNewConnection()
{
    auto* server = qobject_cast<QTcpServer*>(sender());
    if (!server)
        return;
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] { readRequest(socket, *buffer); });
    }
}

void WebAuthHandler::readRequest(QTcpSocket* socket, QByteArray& buffer)
{
    buffer += socket->readAll();
    const qsizetype lineEnd = buffer.indexOf('\n');
    if (lineEnd < 0) {
        if (buffer.size() > MaxRequestLine) {
            buffer.clear();
            answer(socket, badRequest);
        }
        return;
    }
    QByteArray requestLine = buffer.left(lineEnd);
    buffer.clear();
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    if (requestLine.endsWith('\r'))
        requestLine.chop(1);
    handleRequestLine(socket, requestLine);
}

void WebAuthHandler::handleRequestLine(QTcpSocket* socket, const QByteArray& requestLine)
{
    const QList<QByteArray> words = requestLine.split(' ');
    if (words.size() != 3 || !words.at(2).startsWith("HTTP/")) {
        answer(socket, badRequest);
        return;
    }
    // Once stopped, connections still open get no second redirect through.
    const bool listening = m_server->isListening();
    if (!listening || words.at(0) != "GET" || !isCallbackTarget(words.at(1))) {
        answer(socket, notFound);
        return;
    }
    const QUrl url(
        QStringLiteral("http://localhost:%1").arg(m_port) + QString::fromUtf8(words.at(1)), QUrl::TolerantMode);
    answer(socket, completePage);
    Q_EMIT callbackReceived(url);
    stop();
}

void WebAuthHandler::answer(QTcpSocket* socket, const QByteArray& response)
{
    socket->write(response);
    socket->flush();
    socket->disconnectFromHost();
}

} // namespace ZorvAccount
