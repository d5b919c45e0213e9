#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <functional>

class QTcpServer;
class QTcpSocket;

// One request as the fake server received it.
struct FakeRequest
{
    QByteArray method;
    QString path; // percent-decoded, without the query
    QByteArray rawPath; // the path as sent, still percent-encoded
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    // The body parsed as a JSON object; empty when it is not one.
    QJsonObject json() const;
    // The token of an "Authorization: Bearer ..." header, empty otherwise.
    QByteArray bearerToken() const;
};

// What the fake server answers to one request.
struct FakeReply
{
    enum class Mode { Answer, Hold, Drop };

    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;
    Mode mode = Mode::Answer;
    // With Mode::Hold: the head and this many bytes of the body go out at
    // once, only the rest waits; -1 holds the whole answer.
    qsizetype heldFrom = -1;
    // When above 0 the body goes out this many bytes at a time, one piece
    // every trickleIntervalMs.
    qsizetype trickleBytes = 0;
    int trickleIntervalMs = 0;
    // The body goes out again and again, with no length, until the client
    // closes the connection.
    bool endless = false;

    static FakeReply json(const QJsonValue& value, int status = 200);
    static FakeReply text(
        const QByteArray& body, int status = 200, const QByteArray& contentType = "text/plain; charset=utf-8");
    static FakeReply bytes(
        const QByteArray& body, int status = 200, const QByteArray& contentType = "application/octet-stream");
    // Kept until FakeCloud::releaseHeld(), then answered as given.
    static FakeReply held(FakeReply reply);
    // Sends the head and the first bytes of the body, then waits for
    // FakeCloud::releaseHeld() (the rest follows) or dropHeld() (cut off).
    static FakeReply heldAfter(FakeReply reply, qsizetype bytes);
    // Sends the body a few bytes at a time: a slow transfer that never stops.
    static FakeReply trickled(FakeReply reply, qsizetype pieceBytes, int intervalMs);
    // Sends the body over and over: a body that never ends.
    static FakeReply endlessly(FakeReply reply);
    // The connection is closed without any answer. Qt's HTTP stack then sends the
    // request once more on a fresh connection, which is routed like any other, so
    // queue a drop twice (or set it as the fixed reply) to make the request fail.
    static FakeReply drop();

    FakeReply& withHeader(const QByteArray& name, const QByteArray& value);
    FakeReply& withDelay(int ms);
};

// A small HTTP/1.1 server on 127.0.0.1 standing in for the web services in tests.
// Routes are matched by method and exact path; a path ending in "*" matches every
// path with that prefix, the longest prefix winning.
class FakeCloud : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<FakeReply(const FakeRequest&)>;

    explicit FakeCloud(QObject* parent = nullptr);
    ~FakeCloud() override;

    bool listen(quint16 port = 0);
    quint16 port() const;
    QUrl baseUrl() const;
    // baseUrl() with the given absolute path (and optional query) appended.
    QUrl url(const QString& pathAndQuery) const;

    void setReply(const QByteArray& method, const QString& path, const FakeReply& reply);
    void queueReply(const QByteArray& method, const QString& path, const FakeReply& reply);
    void setHandler(const QByteArray& method, const QString& path, Handler handler);
    void removeRoute(const QByteArray& method, const QString& path);
    void clearRoutes();

    QList<FakeRequest> requests() const;
    QList<FakeRequest> requests(const QByteArray& method, const QString& path) const;
    int requestCount(const QByteArray& method, const QString& path) const;
    void clearRequests();

    int heldCount() const;
    // Held answers whose client has not closed the connection.
    int heldOpenCount() const;
    void releaseHeld();
    // Closes every held connection without an answer.
    void dropHeld();

    static QByteArray mintJwt(const QString& sub, qint64 exp, const QString& groupId = {}, const QString& role = {},
        const QJsonObject& extra = {});

Q_SIGNALS:
    void requestReceived(const FakeRequest& request);

private:
    struct Route
    {
        QList<FakeReply> queue;
        Handler handler;
    };
    struct Connection
    {
        QByteArray buffer;
        bool busy = false;
    };
    struct Exchange
    {
        QPointer<QTcpSocket> socket;
        FakeReply reply;
        bool closeAfter = false;
        bool headRequest = false;
        // The head went out; what is left of the body is reply.body.
        bool headSent = false;
    };

    void onNewConnection();
    void processBuffer(QTcpSocket* socket);
    FakeReply replyFor(const FakeRequest& request);
    Route* findRoute(const QByteArray& method, const QString& path);
    void answer(const Exchange& exchange);
    static QByteArray responseHead(const Exchange& exchange);
    void trickle(const Exchange& exchange, qsizetype from);
    static void pourEndlessly(QTcpSocket* socket, const QByteArray& piece);
    void finishExchange(const Exchange& exchange);

    QTcpServer* m_server = nullptr;
    QHash<QByteArray, Route> m_routes;
    QHash<QTcpSocket*, Connection> m_connections;
    QList<FakeRequest> m_requests;
    QList<Exchange> m_held;
};

Q_DECLARE_METATYPE(FakeRequest)
Q_DECLARE_METATYPE(FakeReply)
