/*
 * Sends the account service's HTTP requests: JSON calls, multipart uploads and binary downloads,
 * each with the app headers and, where authenticated, a bearer token read from the TokenManager at
 * send time. Before an authenticated request, a token that needs refresh is refreshed through the
 * TokenManager's shared refresh; a 401 on a JSON call or download starts one refresh and resends
 * once with retrying switched off. A failed refresh answers the request with status 401 when
 * rejected, which also emits authenticationRequired, or 0 when transient. Callbacks get a success
 * flag for 2xx, the status and the parsed body; status 0 means no whole answer came.
 */
#include <ZorvAccount/ApiClient.h>

#include <ZorvAccount/Logging.h>
#include <ZorvAccount/RefreshResult.h>
#include <ZorvAccount/TokenManager.h>

#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace ZorvAccount {

namespace {

int httpStatus(const QNetworkReply* reply)
{
    // A reply that never got an HTTP status line has no such attribute, and toInt() then gives 0.
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

// A transport error (connection lost, host closed early, ...) means the answer did
// not arrive whole, even when its status line did. Status 0 is no answer at all.
bool noWholeAnswer(const QNetworkReply* reply, int status)
{
    const QNetworkReply::NetworkError error = reply->error();
    // Qt numbers network and proxy failures below ContentAccessDenied; from there on come errors
    // that stand for an HTTP status such as 404, which did bring a whole answer.
    return status == 0 || (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied);
}

QJsonObject parseObject(const QByteArray& data)
{
    if (data.isEmpty())
        return {};
    // A body that is not a JSON object, or not JSON at all, yields an empty object.
    return QJsonDocument::fromJson(data).object();
}

bool hasDotSegment(const QString& path)
{
    const QStringList segments = path.split(QLatin1Char('/'));
    for (const QString& segment : segments) {
        // Each segment is decoded first, so "a/%2e%2E/b" is caught through its ".." segment.
        const QString decoded = QUrl::fromPercentEncoding(segment.toUtf8());
        if (decoded == QLatin1String(".") || decoded == QLatin1String(".."))
            return true;
    }
    return false;
}

QByteArray jsonBody(const QJsonObject& body)
{
    // An empty object sends no body at all, not "{}".
    if (body.isEmpty())
        return {};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// Answers a request that failed with the given status and an empty body.
template <typename Body> void answerFailure(const std::function<void(bool, int, const Body&)>& callback, int status)
{
    if (callback)
        callback(false, status, Body());
}

// A multipart body the client owns until a reply takes it over; freed when the
// request ends without being sent.
class PendingMultipart
{
public:
    explicit PendingMultipart(QHttpMultiPart* multiPart)
        : m_multiPart(multiPart)
    { }
    ~PendingMultipart()
    {
        // The QPointer turns null when the part was deleted elsewhere, for example with the
        // ApiClient it is parented to, so only a part still alive is freed.
        if (m_multiPart)
            m_multiPart->deleteLater();
    }
    Q_DISABLE_COPY_MOVE(PendingMultipart)

    QHttpMultiPart* take() { return std::exchange(m_multiPart, nullptr); }

private:
    QPointer<QHttpMultiPart> m_multiPart;
};

} // namespace

class Q_DECL_HIDDEN ApiClient::Private
{
public:
    // The access manager is a child of the client and lives as long as it does.
    Private(ApiClient* q, TokenManager* tokens)
        : q(q)
        , network(new QNetworkAccessManager(q))
        , tokens(tokens)
    {
        // A redirect to another origin would carry the bearer token, and for a
        // 307 or 308 the body (a refresh token, a password) along with it.
        network->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    }

    QUrl buildUrl(const QString& path, const QUrlQuery& query = QUrlQuery()) const;
    void addAppHeaders(QNetworkRequest& request, const QString& accessToken) const;

    void sendAuthenticatedJson(const QByteArray& method, const QString& path, const QJsonObject& body,
        ApiCallback callback, const QUrlQuery& query = QUrlQuery());
    void sendJson(const QByteArray& method, const QUrl& url, const QByteArray& body, const QString& accessToken,
        ApiCallback callback, bool retryOn401);
    void handleJsonReply(QNetworkReply* reply, const QByteArray& method, const QUrl& url, const QByteArray& body,
        const ApiCallback& callback, bool retryOn401);

    void postMultipart(const QUrl& url, QHttpMultiPart* multiPart, ApiCallback callback);
    void sendMultipart(const QUrl& url, QHttpMultiPart* multiPart, ApiCallback callback);

    void sendDownload(const QUrl& url, BinaryCallback callback, bool retryOn401);
    void handleDownloadReply(QNetworkReply* reply, const QUrl& url, const BinaryCallback& callback);
    static void handleRetriedDownloadReply(QNetworkReply* reply, const BinaryCallback& callback);

    // Refreshes the token, then retries; when the refresh fails, reports it and
    // hands fail the status it stands for (401 rejected, 0 transient).
    void refreshThen(std::function<void()> retry, std::function<void(int)> fail);
    void failAfterRefresh(RefreshResult result);
    // True when no whole answer came; a transport error is signalled as networkError.
    bool reportNoAnswer(const QNetworkReply* reply, int status);

    ApiClient* const q;
    QNetworkAccessManager* const network;
    TokenManager* const tokens;
    QUrl baseUrl;
    QString appId;
    QString appVersion;
    QString platform;
};

ApiClient::ApiClient(TokenManager* tokens, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this, tokens))
{ }

ApiClient::~ApiClient() = default;

void ApiClient::setBaseUrl(const QUrl& url)
{
    d->baseUrl = url;
}

void ApiClient::setAppInfo(const QString& appId, const QString& appVersion, const QString& platform)
{
    d->appId = appId;
    d->appVersion = appVersion;
    d->platform = platform;
}

void ApiClient::get(const QString& path, ApiCallback callback, const QUrlQuery& query)
{
    d->sendAuthenticatedJson("GET", path, {}, std::move(callback), query);
}

void ApiClient::getUnauthenticated(const QString& path, ApiCallback callback, const QUrlQuery& query)
{
    d->sendJson("GET", d->buildUrl(path, query), {}, {}, std::move(callback), false);
}

void ApiClient::post(const QString& path, const QJsonObject& body, ApiCallback callback)
{
    d->sendAuthenticatedJson("POST", path, body, std::move(callback));
}

void ApiClient::postUnauthenticated(const QString& path, const QJsonObject& body, ApiCallback callback)
{
    d->sendJson("POST", d->buildUrl(path), jsonBody(body), {}, std::move(callback), false);
}

void ApiClient::postWithToken(
    const QString& path, const QJsonObject& body, const QString& accessToken, ApiCallback callback)
{
    d->sendJson("POST", d->buildUrl(path), jsonBody(body), accessToken, std::move(callback), false);
}

void ApiClient::put(const QString& path, const QJsonObject& body, ApiCallback callback)
{
    d->sendAuthenticatedJson("PUT", path, body, std::move(callback));
}

void ApiClient::patch(const QString& path, const QJsonObject& body, ApiCallback callback)
{
    d->sendAuthenticatedJson("PATCH", path, body, std::move(callback));
}

void ApiClient::del(const QString& path, ApiCallback callback)
{
    d->sendAuthenticatedJson("DELETE", path, {}, std::move(callback));
}

void ApiClient::postMultipart(const QString& path, QHttpMultiPart* multiPart, ApiCallback callback)
{
    // A null part fails at once, within this call, with status 0.
    if (!multiPart) {
        answerFailure(callback, 0);
        return;
    }
    // Ours from now on, also while a refresh is awaited.
    multiPart->setParent(this);
    d->postMultipart(d->buildUrl(path), multiPart, std::move(callback));
}

void ApiClient::getBinary(const QString& path, BinaryCallback callback, const QUrlQuery& query)
{
    const QUrl url = d->buildUrl(path, query);
    if (!d->tokens->needsRefresh()) {
        d->sendDownload(url, std::move(callback), true);
        return;
    }

    // The raw Private pointer is used only inside retry, which refreshThen runs after checking
    // that the client still exists; the callback is copied because either lambda may need it.
    d->refreshThen([priv = d.get(), url, callback] { priv->sendDownload(url, callback, true); },
        [callback](int status) { answerFailure(callback, status); });
}

QUrl ApiClient::Private::buildUrl(const QString& path, const QUrlQuery& query) const
{
    // A "." or ".." segment (also written %2E) would be resolved away on the way out
    // and reach another endpoint, so such a request is not sent at all.
    if (hasDotSegment(path)) {
        qCWarning(lcZorvAccount) << "ApiClient: refused path with a dot segment";
        // The caller is handed an empty URL instead of the endpoint's address.
        return {};
    }
    // Callers percent-encode the ids they put into a path, so escapes are kept as
    // they are and only characters that need it (a stray "%" among them) are encoded.
    QUrl url = baseUrl;
    // Example: base path "/api" and path "/devices/a%2Fb" give "/api/devices/a%2Fb", the escaped
    // slash kept; a lone "%" in a path would become "%25".
    url.setPath(baseUrl.path(QUrl::FullyEncoded) + path, QUrl::TolerantMode);
    if (!query.isEmpty())
        url.setQuery(query);
    return url;
}

void ApiClient::Private::addAppHeaders(QNetworkRequest& request, const QString& accessToken) const
{
    // Each header is set only when its value is present, so unauthenticated calls, passed an empty
    // token, carry no Authorization header.
    if (!appId.isEmpty())
        request.setRawHeader("X-App-Id", appId.toUtf8());
    if (!appVersion.isEmpty())
        request.setRawHeader("X-App-Version", appVersion.toUtf8());
    if (!platform.isEmpty())
        request.setRawHeader("X-Platform", platform.toUtf8());
    if (!accessToken.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
}

void ApiClient::Private::sendAuthenticatedJson(const QByteArray& method, const QString& path, const QJsonObject& body,
    ApiCallback callback, const QUrlQuery& query)
{
    const QUrl url = buildUrl(path, query);
    const QByteArray bytes = jsonBody(body);
    if (!tokens->needsRefresh()) {
        sendJson(method, url, bytes, tokens->accessToken(), std::move(callback), true);
        return;
    }

    qCDebug(lcZorvAccount) << "ApiClient: token needs refresh before" << method << url.path();
    // The retry reads the access token only when it runs, so it sends the refreshed token; the
    // callback is copied because only one of the two lambdas will use it.
    refreshThen(
        [this, method, url, bytes, callback] { sendJson(method, url, bytes, tokens->accessToken(), callback, true); },
        [method, url, callback](int status) {
            qCWarning(lcZorvAccount) << "ApiClient: token refresh"
                                     << (status == 401 ? "rejected" : "failed (transient)") << "for" << method
                                     << url.path();
            answerFailure(callback, status);
        });
}

void ApiClient::Private::sendJson(const QByteArray& method, const QUrl& url, const QByteArray& body,
    const QString& accessToken, ApiCallback callback, bool retryOn401)
{
    QNetworkRequest request(url);
    // The JSON content type is set for every method, also for GET and DELETE, which carry no body.
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Accept", "application/json");
    addAppHeaders(request, accessToken);

    QNetworkReply* reply = nullptr;
    // PATCH is sent as a custom request with the body; DELETE goes without one.
    if (method == "GET")
        reply = network->get(request);
    else if (method == "POST")
        reply = network->post(request, body);
    else if (method == "PUT")
        reply = network->put(request, body);
    else if (method == "PATCH")
        reply = network->sendCustomRequest(request, method, body);
    else if (method == "DELETE")
        reply = network->deleteResource(request);

    // Reached for any method not listed above.
    if (!reply) {
        answerFailure(callback, 0);
        return;
    }
    // With q as the context, the reply's finished signal no longer reaches this lambda once the
    // client is destroyed.
    connect(reply, &QNetworkReply::finished, q,
        [this, reply, method, url, body, callback = std::move(callback), retryOn401] {
            handleJsonReply(reply, method, url, body, callback, retryOn401);
        });
}

void ApiClient::Private::handleJsonReply(QNetworkReply* reply, const QByteArray& method, const QUrl& url,
    const QByteArray& body, const ApiCallback& callback, bool retryOn401)
{
    // deleteLater comes first so every return below frees the reply; it stays readable until
    // control returns to the event loop.
    reply->deleteLater();
    const int status = httpStatus(reply);
    const QByteArray data = reply->readAll();

    // Only the first attempt refreshes on a 401; the resend uses retryOn401 false, so a second 401
    // reaches the callback as (false, 401, parsed body). The first 401's body is dropped.
    if (status == 401 && retryOn401) {
        refreshThen([this, method, url, body,
                        callback] { sendJson(method, url, body, tokens->accessToken(), callback, false); },
            [callback](int status) { answerFailure(callback, status); });
        return;
    }

    // A broken transfer reports status 0 even when a status line came, so callers never act on a
    // partial body.
    if (reportNoAnswer(reply, status)) {
        answerFailure(callback, 0);
        return;
    }
    // Non-2xx answers still pass their parsed body along.
    if (callback)
        callback(isSuccess(status), status, parseObject(data));
}

void ApiClient::Private::postMultipart(const QUrl& url, QHttpMultiPart* multiPart, ApiCallback callback)
{
    // Multipart posts are never resent after a 401: sendMultipart hands that status straight to
    // the callback.
    if (!tokens->needsRefresh()) {
        sendMultipart(url, multiPart, std::move(callback));
        return;
    }

    const QPointer<ApiClient> self(q);
    // Shared, so PendingMultipart's destructor frees the part if the waiter is dropped without
    // running; take() empties it, so a part is handed on at most once.
    const auto pending = std::make_shared<PendingMultipart>(multiPart);
    tokens->refresh([self, url, pending, callback](RefreshResult result) {
        QHttpMultiPart* const part = pending->take();
        // When the client has been destroyed the callback is never called, and the part, its
        // child, was destroyed with it.
        if (!self || !part)
            return;
        if (result == RefreshResult::Success) {
            self->d->sendMultipart(url, part, callback);
            return;
        }
        // A failed refresh frees the part here, since no reply will take it over.
        part->deleteLater();
        self->d->failAfterRefresh(result);
        answerFailure(callback, result == RefreshResult::Rejected ? 401 : 0);
    });
}

void ApiClient::Private::sendMultipart(const QUrl& url, QHttpMultiPart* multiPart, ApiCallback callback)
{
    QNetworkRequest request(url);
    // No Content-Type is set here: Qt sets the multipart type with its boundary from the
    // QHttpMultiPart.
    addAppHeaders(request, tokens->accessToken());
    QNetworkReply* reply = network->post(request, multiPart);
    if (!reply) {
        multiPart->deleteLater();
        answerFailure(callback, 0);
        return;
    }
    // From here the reply owns the part and frees it with itself.
    multiPart->setParent(reply);
    connect(reply, &QNetworkReply::finished, q, [reply, callback = std::move(callback)] {
        reply->deleteLater();
        const int status = httpStatus(reply);
        const QByteArray data = reply->readAll();
        if (!callback)
            return;
        // Unlike JSON replies, a broken transfer here emits no networkError.
        if (noWholeAnswer(reply, status))
            callback(false, 0, QJsonObject());
        else
            callback(isSuccess(status), status, parseObject(data));
    });
}

void ApiClient::Private::sendDownload(const QUrl& url, BinaryCallback callback, bool retryOn401)
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "*/*");
    // No refresh check here; getBinary does that before the first attempt.
    addAppHeaders(request, tokens->accessToken());
    QNetworkReply* reply = network->get(request);
    if (!reply) {
        answerFailure(callback, 0);
        return;
    }
    connect(reply, &QNetworkReply::finished, q, [this, reply, url, callback = std::move(callback), retryOn401] {
        // The first attempt goes through handleDownloadReply, which can refresh once; the resend
        // goes through handleRetriedDownloadReply, which cannot.
        if (retryOn401)
            handleDownloadReply(reply, url, callback);
        else
            handleRetriedDownloadReply(reply, callback);
    });
}

void ApiClient::Private::handleDownloadReply(QNetworkReply* reply, const QUrl& url, const BinaryCallback& callback)
{
    reply->deleteLater();
    const int status = httpStatus(reply);
    const QByteArray data = reply->readAll();

    // This handler only sees first attempts, so any 401 leads to one refresh and a resend.
    if (status == 401) {
        refreshThen([this, url, callback] { sendDownload(url, callback, false); },
            [callback](int status) { answerFailure(callback, status); });
        return;
    }

    if (reportNoAnswer(reply, status)) {
        answerFailure(callback, 0);
        return;
    }
    if (callback)
        callback(isSuccess(status), status, data);
}

void ApiClient::Private::handleRetriedDownloadReply(QNetworkReply* reply, const BinaryCallback& callback)
{
    reply->deleteLater();
    const int status = httpStatus(reply);
    const QByteArray data = reply->readAll();
    if (!callback)
        return;
    // A failed download still hands over whatever data arrived, with status 0 when the answer
    // broke off; no networkError is emitted here.
    if (noWholeAnswer(reply, status))
        callback(false, 0, data);
    else
        callback(isSuccess(status), status, data);
}

void ApiClient::Private::refreshThen(std::function<void()> retry, std::function<void(int)> fail)
{
    const QPointer<ApiClient> self(q);
    tokens->refresh([self, retry = std::move(retry), fail = std::move(fail)](RefreshResult result) {
        // A client destroyed during the refresh answers nothing: neither retry nor fail runs.
        if (!self)
            return;
        if (result == RefreshResult::Success) {
            retry();
            return;
        }
        self->d->failAfterRefresh(result);
        // Example: a rejected refresh emits authenticationRequired and fails with 401; a transient
        // one fails with 0 and emits nothing.
        fail(result == RefreshResult::Rejected ? 401 : 0);
    });
}

void ApiClient::Private::failAfterRefresh(RefreshResult result)
{
    if (result == RefreshResult::Rejected)
        Q_EMIT q->authenticationRequired();
}

bool ApiClient::Private::reportNoAnswer(const QNetworkReply* reply, int status)
{
    if (!noWholeAnswer(reply, status))
        return false;
    // Status 0 without a transport error counts as no answer but emits no networkError.
    if (reply->error() != QNetworkReply::NoError)
        Q_EMIT q->networkError(reply->errorString());
    return true;
}

} // namespace ZorvAccount
