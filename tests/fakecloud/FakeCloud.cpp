/*
 * Runs a loopback HTTP/1.1 server for tests that answers each request from per-route queued
 * replies or handlers, records every request, and can hold, drop, delay, trickle or endlessly
 * stream a reply. Each connection keeps a byte buffer and a busy flag. processBuffer parses one
 * request at a time, records it, emits requestReceived, asks replyFor for a reply and passes it to
 * answer, which writes it according to the reply's mode. finishExchange either closes the
 * connection or clears busy and re-enters processBuffer for any pipelined bytes. Held exchanges
 * wait in m_held until releaseHeld or dropHeld.
 */
#include "FakeCloud.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace {

// Only limits a buffer that has no blank line yet; once "\r\n\r\n" is found, longer headers are
// accepted.
constexpr qsizetype MaxHeaderBytes = 64 * 1024;

// The method is upper-cased so "get" and "GET" share a key, for example "GET /api/x"; a key ending
// in '*' is a prefix route for findRoute.
QByteArray routeKey(const QByteArray& method, const QString& path)
{
    return method.toUpper() + ' ' + path.toUtf8();
}

// Any status not listed still gets a status line, for example 418 gives "418 Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Takes the first content-length header the reply set itself, in any letter case; a non-numeric
// value reads as 0.
std::optional<qint64> declaredLength(const FakeReply& reply)
{
    for (const auto& [name, value] : reply.headers) {
        if (name.compare("content-length", Qt::CaseInsensitive) == 0)
            return value.toLongLong();
    }
    return std::nullopt;
}

// For these statuses responseHead adds no Content-Length and answer writes no body.
bool statusHasNoBody(int status)
{
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

// JWT segments use URL-safe base64 without '=' padding.
QByteArray base64Url(const QByteArray& data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// consumed counts the buffer bytes up to the end of this request, so pipelined bytes after it stay
// in the buffer; closeAfter comes from the Connection header and the HTTP version.
struct ParsedRequest
{
    FakeRequest request;
    qsizetype consumed = 0;
    bool closeAfter = false;
};

// Incomplete waits for more bytes; Bad is answered with 400 and the connection is closed.
enum class ParseState { Incomplete, Complete, Bad };

// Decodes a chunked body starting at `from`; returns the position after it, or -1 while incomplete.
qsizetype decodeChunked(const QByteArray& buffer, qsizetype from, QByteArray& body, bool& bad)
{
    // Trace for "5\r\nhello\r\n0\r\n\r\n" from 0: size 5, "hello" appended, pos 10; size 0 at 10,
    // pos 13; an empty trailer line at 13 returns 15.
    qsizetype pos = from;
    for (;;) {
        const qsizetype lineEnd = buffer.indexOf("\r\n", pos);
        if (lineEnd < 0)
            return -1;
        QByteArray sizeText = buffer.mid(pos, lineEnd - pos);
        // Chunk extensions after ';' are ignored.
        const qsizetype semicolon = sizeText.indexOf(';');
        if (semicolon >= 0)
            sizeText.truncate(semicolon);
        bool ok = false;
        // Sizes are hex, so "1a" is 26 bytes.
        const qint64 size = sizeText.trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0) {
            bad = true;
            return -1;
        }
        pos = lineEnd + 2;
        if (size == 0) {
            // Skip trailers up to the empty line.
            for (;;) {
                const qsizetype end = buffer.indexOf("\r\n", pos);
                if (end < 0)
                    return -1;
                const bool empty = end == pos;
                pos = end + 2;
                if (empty)
                    return pos;
            }
        }
        // Waits until the chunk data and the two bytes after it have arrived; those two bytes are
        // skipped without being checked.
        if (buffer.size() < pos + size + 2)
            return -1;
        body.append(buffer.constData() + pos, size);
        pos += size + 2;
    }
}

ParseState parseRequest(const QByteArray& buffer, ParsedRequest& out)
{
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return buffer.size() > MaxHeaderBytes ? ParseState::Bad : ParseState::Incomplete;

    // Splitting on '\n' and trimming each line also drops the '\r' of CRLF line ends.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    // Exactly three space-separated parts are needed, so a double space, which yields an empty
    // part, makes the request Bad.
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3)
        return ParseState::Bad;

    FakeRequest& request = out.request;
    request.method = requestLine.at(0).toUpper();
    const QUrl target(QString::fromLatin1(requestLine.at(1)), QUrl::StrictMode);
    if (!target.isValid())
        return ParseState::Bad;
    // Routing uses the decoded path while rawPath keeps the encoded form before '?', so
    // "/a%20b?x=1" gives path "/a b" and rawPath "/a%20b".
    request.path = target.path(QUrl::FullyDecoded);
    const QByteArray& rawTarget = requestLine.at(1);
    const qsizetype queryStart = rawTarget.indexOf('?');
    request.rawPath = queryStart < 0 ? rawTarget : rawTarget.left(queryStart);
    request.query = QUrlQuery(target.query(QUrl::FullyEncoded));
    const QByteArray version = requestLine.at(2).toUpper();

    // Lines without a colon or starting with one are skipped; names are lower-cased and a repeated
    // header is joined as "v1, v2".
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        auto it = request.headers.find(name);
        if (it == request.headers.end())
            request.headers.insert(name, value);
        else
            it.value() += ", " + value;
    }

    const QByteArray connection = request.headers.value("connection").toLower();
    // The connection closes after this reply if Connection mentions "close", or on HTTP/1.0 unless
    // it asks for keep-alive.
    out.closeAfter = connection.contains("close") || (version == "HTTP/1.0" && !connection.contains("keep-alive"));

    const qsizetype bodyStart = headerEnd + 4;
    // Chunked encoding takes precedence over any Content-Length.
    if (request.headers.value("transfer-encoding").toLower().contains("chunked")) {
        bool bad = false;
        const qsizetype end = decodeChunked(buffer, bodyStart, request.body, bad);
        if (bad)
            return ParseState::Bad;
        if (end < 0)
            return ParseState::Incomplete;
        out.consumed = end;
        return ParseState::Complete;
    }

    // Without Content-Length the body is empty.
    qint64 length = 0;
    if (request.headers.contains("content-length")) {
        bool ok = false;
        length = request.headers.value("content-length").toLongLong(&ok);
        if (!ok || length < 0)
            return ParseState::Bad;
    }
    // The body is not read until all declared bytes have arrived.
    if (buffer.size() - bodyStart < length)
        return ParseState::Incomplete;
    request.body = buffer.mid(bodyStart, length);
    out.consumed = bodyStart + length;
    return ParseState::Complete;
}

} // namespace

// A body that is not a JSON object, or not valid JSON, gives an empty object.
QJsonObject FakeRequest::json() const
{
    return QJsonDocument::fromJson(body).object();
}

// The "Bearer " prefix is matched case-sensitively; anything else yields an empty token.
QByteArray FakeRequest::bearerToken() const
{
    const QByteArray value = header("authorization");
    if (!value.startsWith("Bearer "))
        return {};
    return value.mid(7).trimmed();
}

// A scalar is written inside a one-element array with the brackets stripped, so true becomes
// "true" and "a" becomes "\"a\"".
FakeReply FakeReply::json(const QJsonValue& value, int status)
{
    QByteArray body;
    if (value.isObject())
        body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else
        body = QJsonDocument(QJsonArray {value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    return bytes(body, status, "application/json");
}

FakeReply FakeReply::text(const QByteArray& body, int status, const QByteArray& contentType)
{
    return bytes(body, status, contentType);
}

// Content-Type is added only when one is given.
FakeReply FakeReply::bytes(const QByteArray& body, int status, const QByteArray& contentType)
{
    FakeReply reply;
    reply.status = status;
    reply.body = body;
    if (!contentType.isEmpty())
        reply.headers.append({"Content-Type", contentType});
    return reply;
}

FakeReply FakeReply::held(FakeReply reply)
{
    reply.mode = Mode::Hold;
    return reply;
}

// answer sends the head and the first `bytes` of the body at once and holds the rest until
// releaseHeld.
FakeReply FakeReply::heldAfter(FakeReply reply, qsizetype bytes)
{
    reply.mode = Mode::Hold;
    reply.heldFrom = bytes;
    return reply;
}

// Pieces are at least one byte, so trickle always advances.
FakeReply FakeReply::trickled(FakeReply reply, qsizetype pieceBytes, int intervalMs)
{
    reply.trickleBytes = std::max<qsizetype>(pieceBytes, 1);
    reply.trickleIntervalMs = intervalMs;
    return reply;
}

// An empty body cannot be repeated, so it stays a normal reply.
FakeReply FakeReply::endlessly(FakeReply reply)
{
    reply.endless = !reply.body.isEmpty();
    return reply;
}

FakeReply FakeReply::drop()
{
    FakeReply reply;
    reply.mode = Mode::Drop;
    return reply;
}

FakeReply& FakeReply::withHeader(const QByteArray& name, const QByteArray& value)
{
    headers.append({name, value});
    return *this;
}

FakeReply& FakeReply::withDelay(int ms)
{
    delayMs = ms;
    return *this;
}

// Registering FakeRequest lets requestReceived carry it across queued connections.
FakeCloud::FakeCloud(QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    qRegisterMetaType<FakeRequest>();
    connect(m_server, &QTcpServer::newConnection, this, &FakeCloud::onNewConnection);
}

FakeCloud::~FakeCloud() = default;

bool FakeCloud::listen(quint16 port)
{
    // Binds only to localhost; with port 0 QTcpServer picks a free port, which port() then
    // reports.
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 FakeCloud::port() const
{
    return m_server->serverPort();
}

QUrl FakeCloud::baseUrl() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port());
    return url;
}

QUrl FakeCloud::url(const QString& pathAndQuery) const
{
    return QUrl(baseUrl().toString() + pathAndQuery);
}

// The same reply is returned on every match, replacing any handler; queued replies on the route
// still go first.
void FakeCloud::setReply(const QByteArray& method, const QString& path, const FakeReply& reply)
{
    setHandler(method, path, [reply](const FakeRequest&) { return reply; });
}

// Queued replies are one-shot and are used in FIFO order before the route's handler.
void FakeCloud::queueReply(const QByteArray& method, const QString& path, const FakeReply& reply)
{
    m_routes[routeKey(method, path)].queue.append(reply);
}

void FakeCloud::setHandler(const QByteArray& method, const QString& path, Handler handler)
{
    m_routes[routeKey(method, path)].handler = std::move(handler);
}

// Removes both the handler and any queued replies for that key.
void FakeCloud::removeRoute(const QByteArray& method, const QString& path)
{
    m_routes.remove(routeKey(method, path));
}

void FakeCloud::clearRoutes()
{
    m_routes.clear();
}

QList<FakeRequest> FakeCloud::requests() const
{
    return m_requests;
}

// Matches the decoded path exactly; prefix routes play no part here.
QList<FakeRequest> FakeCloud::requests(const QByteArray& method, const QString& path) const
{
    QList<FakeRequest> matching;
    for (const FakeRequest& request : m_requests) {
        if (request.method == method.toUpper() && request.path == path)
            matching.append(request);
    }
    return matching;
}

int FakeCloud::requestCount(const QByteArray& method, const QString& path) const
{
    return int(requests(method, path).size());
}

void FakeCloud::clearRequests()
{
    m_requests.clear();
}

int FakeCloud::heldCount() const
{
    return int(m_held.size());
}

// Counts held exchanges whose socket is still set and connected.
int FakeCloud::heldOpenCount() const
{
    return int(std::count_if(m_held.cbegin(), m_held.cend(), [](const Exchange& exchange) {
        return exchange.socket && exchange.socket->state() == QAbstractSocket::ConnectedState;
    }));
}

void FakeCloud::releaseHeld()
{
    // m_held is emptied before answering, so the loop walks a private copy while answer may touch
    // m_held.
    const QList<Exchange> held = std::exchange(m_held, {});
    for (Exchange exchange : held) {
        exchange.reply.mode = FakeReply::Mode::Answer;
        answer(exchange);
    }
}

void FakeCloud::dropHeld()
{
    // Each held connection is aborted without any further bytes.
    const QList<Exchange> held = std::exchange(m_held, {});
    for (Exchange exchange : held) {
        exchange.reply.mode = FakeReply::Mode::Drop;
        answer(exchange);
    }
}

// Builds an unsigned token with "alg":"none" and an empty signature, so it ends with '.'. Group
// and role go under custom.zvk only when given, and keys in extra are inserted last, so they can
// override sub, exp or iat.
QByteArray FakeCloud::mintJwt(
    const QString& sub, qint64 exp, const QString& groupId, const QString& role, const QJsonObject& extra)
{
    const QJsonObject header {
        {QStringLiteral("alg"), QStringLiteral("none")}, {QStringLiteral("typ"), QStringLiteral("JWT")}};
    QJsonObject payload {{QStringLiteral("sub"), sub}, {QStringLiteral("exp"), double(exp)},
        {QStringLiteral("iat"), double(QDateTime::currentSecsSinceEpoch())}};
    if (!groupId.isEmpty() || !role.isEmpty()) {
        QJsonObject zvk;
        if (!groupId.isEmpty())
            zvk.insert(QStringLiteral("group_id"), groupId);
        if (!role.isEmpty())
            zvk.insert(QStringLiteral("role"), role);
        payload.insert(QStringLiteral("custom"), QJsonObject {{QStringLiteral("zvk"), zvk}});
    }
    for (auto it = extra.begin(); it != extra.end(); ++it)
        payload.insert(it.key(), it.value());
    return base64Url(QJsonDocument(header).toJson(QJsonDocument::Compact)) + '.'
        + base64Url(QJsonDocument(payload).toJson(QJsonDocument::Compact)) + '.';
}

void FakeCloud::onNewConnection()
{
    // Each accepted socket starts with an empty buffer; on disconnect its state is removed and the
    // socket deleted later.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        m_connections.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { processBuffer(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeCloud::processBuffer(QTcpSocket* socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    // Bytes are buffered even while busy; finishExchange re-runs this once the current reply ends.
    it->buffer += socket->readAll();
    if (it->busy)
        return;

    // Parsing restarts from the buffer start with a fresh ParsedRequest on every call, so a
    // chunked body is never appended twice.
    ParsedRequest parsed;
    const ParseState state = parseRequest(it->buffer, parsed);
    if (state == ParseState::Incomplete)
        return;
    // The whole buffer is discarded and the 400 reply closes the connection.
    if (state == ParseState::Bad) {
        it->buffer.clear();
        it->busy = true;
        answer({socket, FakeReply::text("bad request", 400), true, false});
        return;
    }
    it->buffer.remove(0, parsed.consumed);
    it->busy = true;

    // The request is recorded before replyFor runs, so a handler that calls requests() already
    // sees it.
    m_requests.append(parsed.request);
    Q_EMIT requestReceived(parsed.request);

    Exchange exchange {socket, replyFor(parsed.request), parsed.closeAfter, parsed.request.method == "HEAD"};
    // busy stays true during the delay, so later requests on this connection wait until this reply
    // is done.
    if (exchange.reply.delayMs > 0) {
        QTimer::singleShot(exchange.reply.delayMs, this, [this, exchange]() mutable {
            exchange.reply.delayMs = 0;
            answer(exchange);
        });
        return;
    }
    answer(exchange);
}

// Queued replies win over the handler; with neither, a JSON 404 names the method and path.
FakeReply FakeCloud::replyFor(const FakeRequest& request)
{
    Route* route = findRoute(request.method, request.path);
    if (route && !route->queue.isEmpty())
        return route->queue.takeFirst();
    if (route && route->handler)
        return route->handler(request);
    const QString message = QStringLiteral("No route for %1 %2").arg(QString::fromLatin1(request.method), request.path);
    return FakeReply::json(
        QJsonObject {{QStringLiteral("error"), QStringLiteral("not_found")}, {QStringLiteral("message"), message}},
        404);
}

FakeCloud::Route* FakeCloud::findRoute(const QByteArray& method, const QString& path)
{
    const auto exact = m_routes.find(routeKey(method, path));
    if (exact != m_routes.end())
        return &exact.value();

    const QByteArray prefix = method.toUpper() + ' ';
    Route* best = nullptr;
    qsizetype bestLength = -1;
    for (auto it = m_routes.begin(); it != m_routes.end(); ++it) {
        const QByteArray& key = it.key();
        if (!key.startsWith(prefix) || !key.endsWith('*'))
            continue;
        const QString routePrefix = QString::fromUtf8(key.mid(prefix.size()).chopped(1));
        if (path.startsWith(routePrefix) && routePrefix.size() > bestLength) {
            best = &it.value();
            bestLength = routePrefix.size();
        }
    }
    return best;
}

void FakeCloud::answer(const Exchange& exchange)
{
    QTcpSocket* socket = exchange.socket;
    if (!socket)
        return;
    const FakeReply& reply = exchange.reply;

    switch (reply.mode) {
    case FakeReply::Mode::Hold:
        // Body 100 bytes with heldAfter 40: the head says Content-Length 100, 40 bytes go out now,
        // and the held rest carries headSent so that release writes only the last 60.
        if (reply.heldFrom >= 0 && !exchange.headSent) {
            Exchange rest = exchange;
            rest.reply.body = reply.body.mid(reply.heldFrom);
            rest.reply.heldFrom = -1;
            rest.headSent = true;
            socket->write(responseHead(exchange));
            socket->write(reply.body.left(reply.heldFrom));
            m_held.append(rest);
            return;
        }
        // Nothing is written and busy stays true until releaseHeld or dropHeld.
        m_held.append(exchange);
        return;
    case FakeReply::Mode::Drop:
        // The connection is removed and the socket aborted with no response at all.
        m_connections.remove(socket);
        socket->abort();
        socket->deleteLater();
        return;
    case FakeReply::Mode::Answer:
        break;
    }

    // Resumes a heldAfter reply by writing only the remaining body.
    if (exchange.headSent) {
        socket->write(reply.body);
        finishExchange(exchange);
        return;
    }
    const bool noBody = statusHasNoBody(reply.status);
    // The connection leaves m_connections, so no further request on it is parsed; the head says
    // Connection: close and carries no Content-Length.
    if (reply.endless && !noBody && !exchange.headRequest) {
        m_connections.remove(socket);
        socket->write(responseHead({socket, reply, true, false}));
        pourEndlessly(socket, reply.body);
        return;
    }
    // HEAD requests and bodyless statuses skip trickling and get a plain head.
    if (reply.trickleBytes > 0 && !noBody && !exchange.headRequest) {
        socket->write(responseHead(exchange));
        trickle(exchange, 0);
        return;
    }
    socket->write(responseHead(exchange));
    if (!noBody && !exchange.headRequest)
        socket->write(reply.body);

    // A declared length longer than the body gives a truncated reply.
    const std::optional<qint64> declared = declaredLength(reply);
    // For example Content-Length: 100 with a 40-byte body closes the connection after 40 bytes.
    const bool truncated = declared && *declared > reply.body.size();
    finishExchange({exchange.socket, reply, exchange.closeAfter || truncated, exchange.headRequest});
}

// Content-Length is computed from the body unless the reply declares one, the status has no body,
// or the reply is endless; a HEAD reply still reports the body length.
QByteArray FakeCloud::responseHead(const Exchange& exchange)
{
    const FakeReply& reply = exchange.reply;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    if (!declaredLength(reply) && !statusHasNoBody(reply.status) && !reply.endless)
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += exchange.closeAfter ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    head += "\r\n";
    return head;
}

// Stops without finishing if the socket is gone. A 10-byte body in 4-byte pieces is written as 4,
// 4 and 2 bytes, one interval apart, then the exchange finishes.
void FakeCloud::trickle(const Exchange& exchange, qsizetype from)
{
    QTcpSocket* socket = exchange.socket;
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    const FakeReply& reply = exchange.reply;
    socket->write(reply.body.mid(from, reply.trickleBytes));
    const qsizetype next = from + reply.trickleBytes;
    if (next >= reply.body.size()) {
        finishExchange(exchange);
        return;
    }
    QTimer::singleShot(reply.trickleIntervalMs, this, [this, exchange, next] { trickle(exchange, next); });
}

// With a 1024-byte piece, writing goes on until 4096 bytes are waiting; each bytesWritten refills,
// with the socket as context so the connection ends with it.
void FakeCloud::pourEndlessly(QTcpSocket* socket, const QByteArray& piece)
{
    // A few pieces stay queued, so the client never waits, and memory stays small.
    const qint64 queued = 4 * piece.size();
    const auto refill = [socket, piece, queued] {
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < queued)
            socket->write(piece);
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, refill);
    refill();
}

// On closeAfter, disconnectFromHost lets pending writes finish before closing. Otherwise busy is
// cleared, and leftover or unread bytes are parsed in a queued call after this returns, skipped if
// the socket pointer is then null.
void FakeCloud::finishExchange(const Exchange& exchange)
{
    QTcpSocket* socket = exchange.socket;
    if (exchange.closeAfter) {
        m_connections.remove(socket);
        socket->disconnectFromHost();
        return;
    }
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    it->busy = false;
    if (!it->buffer.isEmpty() || socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(
            this,
            [this, guard = exchange.socket] {
                if (guard)
                    processBuffer(guard);
            },
            Qt::QueuedConnection);
}
