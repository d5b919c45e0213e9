#pragma once

#include <ZorvAccount/RefreshResult.h>
#include <ZorvAccount/account_export.h>

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <functional>

class QHttpMultiPart;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace ZorvAccount {

class TokenManager;

// ok is true exactly for status 200..299; status 0 means no answer (or a refresh
// that failed for a transient reason), 401 also follows a rejected refresh.
using ApiCallback = std::function<void(bool ok, int httpStatus, const QJsonObject& body)>;
using BinaryCallback = std::function<void(bool ok, int httpStatus, const QByteArray& data)>;

// HTTP client for one base URL: JSON requests, multipart uploads and downloads,
// with the bearer token refreshed before an expiring token and once after a 401.
// Every request answers its callback exactly once.
class ZORVACCOUNT_EXPORT ApiClient : public QObject
{
    Q_OBJECT

public:
    explicit ApiClient(TokenManager* tokens, QObject* parent = nullptr);
    ~ApiClient() override;

    void setBaseUrl(const QUrl& url);
    void setAppInfo(const QString& appId, const QString& appVersion, const QString& platform);

    void get(const QString& path, ApiCallback callback, const QUrlQuery& query = QUrlQuery());
    void getUnauthenticated(const QString& path, ApiCallback callback, const QUrlQuery& query = QUrlQuery());
    void post(const QString& path, const QJsonObject& body, ApiCallback callback);
    void postUnauthenticated(const QString& path, const QJsonObject& body, ApiCallback callback);
    // POST with exactly the given access token (none when empty): no refresh before,
    // no retry after a 401. Used where the current token must be sent as it is.
    void postWithToken(const QString& path, const QJsonObject& body, const QString& accessToken, ApiCallback callback);
    void put(const QString& path, const QJsonObject& body, ApiCallback callback);
    void patch(const QString& path, const QJsonObject& body, ApiCallback callback);
    void del(const QString& path, ApiCallback callback);
    // Takes ownership of multiPart on every path, also when it answers at once.
    void postMultipart(const QString& path, QHttpMultiPart* multiPart, ApiCallback callback);
    void getBinary(const QString& path, BinaryCallback callback, const QUrlQuery& query = QUrlQuery());

Q_SIGNALS:
    void authenticationRequired();
    void networkError(const QString& message);

private:
    QUrl buildUrl(const QString& path, const QUrlQuery& query = QUrlQuery()) const;
    void addAppHeaders(QNetworkRequest& request, const QString& accessToken) const;

    void sendAuthenticatedJson(const QByteArray& method, const QString& path, const QJsonObject& body,
        ApiCallback callback, const QUrlQuery& query = QUrlQuery());
    void sendJson(const QByteArray& method, const QUrl& url, const QByteArray& body, const QString& accessToken,
        ApiCallback callback, bool retryOn401);
    void handleJsonReply(QNetworkReply* reply, const QByteArray& method, const QUrl& url, const QByteArray& body,
        ApiCallback callback, bool retryOn401);

    void sendMultipart(const QUrl& url, QHttpMultiPart* multiPart, ApiCallback callback);

    void sendDownload(const QUrl& url, BinaryCallback callback, bool retryOn401);
    void handleDownloadReply(QNetworkReply* reply, const QUrl& url, BinaryCallback callback);
    void handleRetriedDownloadReply(QNetworkReply* reply, BinaryCallback callback);

    // Refreshes the token, then retries; when the refresh fails, reports it and
    // hands fail the status it stands for (401 rejected, 0 transient).
    void refreshThen(std::function<void()> retry, std::function<void(int)> fail);
    void failAfterRefresh(RefreshResult result);
    // True when no whole answer came; a transport error is signalled as networkError.
    bool reportNoAnswer(const QNetworkReply* reply, int status);

    QNetworkAccessManager* m_network = nullptr;
    TokenManager* m_tokens = nullptr;
    QUrl m_baseUrl;
    QString m_appId;
    QString m_appVersion;
    QString m_platform;
};

} // namespace ZorvAccount
