#pragma once

#include <ZorvAccount/account_export.h>

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>

class QHttpMultiPart;

namespace ZorvAccount {

class TokenManager;

// ok is true exactly for status 200..299; status 0 means no answer (or a refresh
// that failed for a transient reason), 401 also follows a rejected refresh.
using ApiCallback = std::function<void(bool ok, int httpStatus, const QJsonObject& body)>;
using BinaryCallback = std::function<void(bool ok, int httpStatus, const QByteArray& data)>;

// HTTP client for one base URL: JSON requests, multipart uploads and downloads,
// with the bearer token refreshed before an expiring token and once after a 401.
// Every request answers its callback exactly once; one still waiting for a token
// refresh when the user signs out is answered as not sent (status 0), without
// authenticationRequired. Redirects
// are followed only within the origin of the request, so neither the token nor a
// body ever reaches another host.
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
    class Private;
    std::unique_ptr<Private> d;
};

} // namespace ZorvAccount
