#include <ZorvAccount/ApiClient.h>

#include <ZorvAccount/TokenManager.h>

#include <QDebug>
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
    return status == 0 || (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied);
}

QJsonObject parseObject(const QByteArray& data)
{
    if (data.isEmpty())
        return {};
    return QJsonDocument::fromJson(data).object();
}

bool hasDotSegment(const QString& path)
{
    const QStringList segments = path.split(QLatin1Char('/'));
    for (const QString& segment : segments) {
        const QString decoded = QUrl::fromPercentEncoding(segment.toUtf8());
        if (decoded == QLatin1String(".") || decoded == QLatin1String(".."))
            return true;
    }
    return false;
}

QByteArray jsonBody(const QJsonObject& body)
{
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

} // namespace

ApiClient::ApiClient(TokenManager* tokens, QObject* parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
    , m_tokens(tokens)
{ }

ApiClient::~ApiClient() = default;

void ApiClient::setBaseUrl(const QUrl& url)
{
    m_baseUrl = url;
}

void ApiClient::setAppInfo(const QString& appId, const QString& appVersion, const QString& platform)
{
    m_appId = appId;
    m_appVersion = appVersion;
    m_platform = platform;
}

void ApiClient::get(const QString& path, ApiCallback callback, const QUrlQuery& query)
{
    sendAuthenticatedJson("GET", path, {}, std::move(callback), query);
}

void ApiClient::getUnauthenticated(const QString& path, ApiCallback callback, const QUrlQuery& query)
{
    sendJson("GET", buildUrl(path, query), {}, {}, std::move(callback), false);
}

void ApiClient::post(const QString& path, const QJsonObject& body, ApiCallback callback)
{
    sendAuthenticatedJson("POST", path, body, std::move(callback));
}

void ApiClient::postUnauthenticated(const QString& path, const QJsonObject& body, ApiCallback callback)
{
    sendJson("POST", buildUrl(path), jsonBody(body), {}, std::move(callback), false);
}

void ApiClient::postWithToken(
    const QString& path, const QJsonObject& body, const QString& accessToken, ApiCallback callback)
{
    sendJson("POST", buildUrl(path), jsonBody(body), accessToken, std::move(callback), false);
}

void ApiClient::put(const QString& path, const QJsonObject& body, ApiCallback callback)
{
    sendAuthenticatedJson("PUT", path, body, std::move(callback));
}

void ApiClient::patch(const QString& path, const QJsonObject& body, ApiCallback callback)
{
    sendAuthenticatedJson("PATCH", path, body, std::move(callback));
}

void ApiClient::del(const QString& path, ApiCallback callback)
{
    sendAuthenticatedJson("DELETE", path, {}, std::move(callback));
}

QUrl ApiClient::buildUrl(const QString& path, const QUrlQuery& query) const
{
    // A "." or ".." segment (also written %2E) would be resolved away on the way out
    // and reach another endpoint, so such a request is not sent at all.
    if (hasDotSegment(path)) {
        qWarning() << "ApiClient: refused path with a dot segment";
        return {};
    }
    // Callers percent-encode the ids they put into a path, so escapes are kept as
    // they are and only characters that need it (a stray "%" among them) are encoded.
    QUrl url = m_baseUrl;
    url.setPath(m_baseUrl.path(QUrl::FullyEncoded) + path, QUrl::TolerantMode);
    if (!query.isEmpty())
        url.setQuery(query);
    return url;
}

void ApiClient::addAppHeaders(QNetworkRequest& request, const QString& accessToken) const
{
    if (!m_appId.isEmpty())
        request.setRawHeader("X-App-Id", m_appId.toUtf8());
    if (!m_appVersion.isEmpty())
        request.setRawHeader("X-App-Version", m_appVersion.toUtf8());
    if (!m_platform.isEmpty())
        request.setRawHeader("X-Platform", m_platform.toUtf8());
    if (!accessToken.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
}

void ApiClient::sendAuthenticatedJson(const QByteArray& method, const QString& path, const QJsonObject& body,
    ApiCallback callback, const QUrlQuery& query)
{
    const QUrl url = buildUrl(path, query);
    const QByteArray bytes = jsonBody(body);
    if (!m_tokens->needsRefresh()) {
        sendJson(method, url, bytes, m_tokens->accessToken(), std::move(callback), true);
        return;
    }

    qDebug() << "ApiClient: token needs refresh before" << method << url.path();
    refreshThen(
        [this, method, url, bytes, callback] { sendJson(method, url, bytes, m_tokens->accessToken(), callback, true); },
        [method, url, callback](int status) {
            qWarning() << "ApiClient: token refresh" << (status == 401 ? "rejected" : "failed (transient)") << "for"
                       << method << url.path();
            answerFailure(callback, status);
        });
}

void ApiClient::sendJson(const QByteArray& method, const QUrl& url, const QByteArray& body, const QString& accessToken,
    ApiCallback callback, bool retryOn401)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Accept", "application/json");
    addAppHeaders(request, accessToken);

    QNetworkReply* reply = nullptr;
    if (method == "GET")
        reply = m_network->get(request);
    else if (method == "POST")
        reply = m_network->post(request, body);
    else if (method == "PUT")
        reply = m_network->put(request, body);
    else if (method == "PATCH")
        reply = m_network->sendCustomRequest(request, method, body);
    else if (method == "DELETE")
        reply = m_network->deleteResource(request);

    if (!reply) {
        answerFailure(callback, 0);
        return;
    }
    connect(reply, &QNetworkReply::finished, this,
        [this, reply, method, url, body, callback = std::move(callback), retryOn401] {
            handleJsonReply(reply, method, url, body, callback, retryOn401);
        });
}

void ApiClient::handleJsonReply(QNetworkReply* reply, const QByteArray& method, const QUrl& url, const QByteArray& body,
    ApiCallback callback, bool retryOn401)
{
    reply->deleteLater();
    const int status = httpStatus(reply);
    const QByteArray data = reply->readAll();

    if (status == 401 && retryOn401) {
        refreshThen([this, method, url, body,
                        callback] { sendJson(method, url, body, m_tokens->accessToken(), callback, false); },
            [callback](int status) { answerFailure(callback, status); });
        return;
    }

    if (reportNoAnswer(reply, status)) {
        answerFailure(callback, 0);
        return;
    }
    if (callback)
        callback(isSuccess(status), status, parseObject(data));
}

void ApiClient::postMultipart(const QString& path, QHttpMultiPart* multiPart, ApiCallback callback)
{
    if (!multiPart) {
        answerFailure(callback, 0);
        return;
    }
    // Ours from now on, also while a refresh is awaited.
    multiPart->setParent(this);
    const QUrl url = buildUrl(path);
    if (!m_tokens->needsRefresh()) {
        sendMultipart(url, multiPart, std::move(callback));
        return;
    }

    const QPointer<ApiClient> self(this);
    const QPointer<QHttpMultiPart> guardedPart(multiPart);
    m_tokens->refresh([self, url, guardedPart, callback](RefreshResult result) {
        if (!self || !guardedPart)
            return;
        if (result == RefreshResult::Success) {
            self->sendMultipart(url, guardedPart, callback);
            return;
        }
        guardedPart->deleteLater();
        self->failAfterRefresh(result);
        answerFailure(callback, result == RefreshResult::Rejected ? 401 : 0);
    });
}

void ApiClient::sendMultipart(const QUrl& url, QHttpMultiPart* multiPart, ApiCallback callback)
{
    QNetworkRequest request(url);
    addAppHeaders(request, m_tokens->accessToken());
    QNetworkReply* reply = m_network->post(request, multiPart);
    if (!reply) {
        multiPart->deleteLater();
        answerFailure(callback, 0);
        return;
    }
    multiPart->setParent(reply);
    connect(reply, &QNetworkReply::finished, this, [reply, callback = std::move(callback)] {
        reply->deleteLater();
        const int status = httpStatus(reply);
        const QByteArray data = reply->readAll();
        if (!callback)
            return;
        if (noWholeAnswer(reply, status))
            callback(false, 0, QJsonObject());
        else
            callback(isSuccess(status), status, parseObject(data));
    });
}

void ApiClient::getBinary(const QString& path, BinaryCallback callback, const QUrlQuery& query)
{
    const QUrl url = buildUrl(path, query);
    if (!m_tokens->needsRefresh()) {
        sendDownload(url, std::move(callback), true);
        return;
    }

    refreshThen([this, url, callback] { sendDownload(url, callback, true); },
        [callback](int status) { answerFailure(callback, status); });
}

void ApiClient::sendDownload(const QUrl& url, BinaryCallback callback, bool retryOn401)
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "*/*");
    addAppHeaders(request, m_tokens->accessToken());
    QNetworkReply* reply = m_network->get(request);
    if (!reply) {
        answerFailure(callback, 0);
        return;
    }
    connect(reply, &QNetworkReply::finished, this, [this, reply, url, callback = std::move(callback), retryOn401] {
        if (retryOn401)
            handleDownloadReply(reply, url, callback);
        else
            handleRetriedDownloadReply(reply, callback);
    });
}

void ApiClient::handleDownloadReply(QNetworkReply* reply, const QUrl& url, BinaryCallback callback)
{
    reply->deleteLater();
    const int status = httpStatus(reply);
    const QByteArray data = reply->readAll();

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

void ApiClient::handleRetriedDownloadReply(QNetworkReply* reply, BinaryCallback callback)
{
    reply->deleteLater();
    const int status = httpStatus(reply);
    const QByteArray data = reply->readAll();
    if (!callback)
        return;
    if (noWholeAnswer(reply, status))
        callback(false, 0, data);
    else
        callback(isSuccess(status), status, data);
}

void ApiClient::refreshThen(std::function<void()> retry, std::function<void(int)> fail)
{
    const QPointer<ApiClient> self(this);
    m_tokens->refresh([self, retry = std::move(retry), fail = std::move(fail)](RefreshResult result) {
        if (!self)
            return;
        if (result == RefreshResult::Success) {
            retry();
            return;
        }
        self->failAfterRefresh(result);
        fail(result == RefreshResult::Rejected ? 401 : 0);
    });
}

void ApiClient::failAfterRefresh(RefreshResult result)
{
    if (result == RefreshResult::Rejected)
        Q_EMIT authenticationRequired();
}

bool ApiClient::reportNoAnswer(const QNetworkReply* reply, int status)
{
    if (!noWholeAnswer(reply, status))
        return false;
    if (reply->error() != QNetworkReply::NoError)
        Q_EMIT networkError(reply->errorString());
    return true;
}

} // namespace ZorvAccount
