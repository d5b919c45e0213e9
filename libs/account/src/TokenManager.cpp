#include <ZorvAccount/TokenManager.h>

#include <ZorvAccount/Logging.h>

#include "BackgroundTokenWriter.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>

#include <cmath>
#include <limits>

namespace ZorvAccount {

namespace {

constexpr qint64 ExpiryMarginSeconds = 30;

// The JSON payload of a JWT; empty when the token has no payload part or it is not an object.
QJsonObject tokenPayload(const QString& token)
{
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() < 2)
        return {};
    QByteArray payload;
    const QByteArray encoded = parts.at(1).toUtf8();
    payload.reserve(encoded.size());
    for (const char c : encoded) {
        const bool inAlphabet
            = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (inAlphabet)
            payload.append(c);
    }
    const QByteArray json = QByteArray::fromBase64(payload, QByteArray::Base64UrlEncoding);
    return QJsonDocument::fromJson(json).object();
}

} // namespace

class Q_DECL_HIDDEN TokenManager::Private
{
public:
    explicit Private(std::unique_ptr<TokenStore> store)
        : store(std::move(store))
    { }

    // The pair is in use at once. The library's own store takes its time, since
    // a keyring that prompts or does not answer must not hold up the caller;
    // any other store is written through its write().
    void keep(const QString& access, const QString& refresh)
    {
        accessToken = access;
        refreshToken = refresh;
        if (auto* writer = dynamic_cast<BackgroundTokenWriter*>(store.get())) {
            writer->writeTokens(access, refresh);
            return;
        }
        store->write(QString::fromLatin1(TokenStore::AccessTokenKey), access);
        store->write(QString::fromLatin1(TokenStore::RefreshTokenKey), refresh);
    }

    // Ends the flight under way, if any, so that its answer is ignored; hands
    // back whoever waited for it.
    QList<RefreshWaiter> abandonFlight()
    {
        const QMutexLocker locker(&mutex);
        ++generation;
        refreshing = false;
        return std::exchange(waiters, {});
    }

    bool isCurrent(quint64 flight)
    {
        const QMutexLocker locker(&mutex);
        return flight == generation;
    }

    // Answers the waiters of the flight, unless a sign-in or sign-out has
    // replaced it meanwhile.
    void finishFlight(quint64 flight, RefreshResult result)
    {
        QMutexLocker locker(&mutex);
        if (flight != generation)
            return;
        refreshing = false;
        answerWaiters(locker, result);
    }

    // Hands result to every waiter taken from the list; the lock is released first,
    // so a waiter may start the next refresh.
    void answerWaiters(QMutexLocker<QMutex>& locker, RefreshResult result)
    {
        const QList<RefreshWaiter> answered = std::exchange(waiters, {});
        locker.unlock();
        for (const RefreshWaiter& waiter : answered)
            waiter(result);
    }

    std::unique_ptr<TokenStore> store;
    QString accessToken;
    QString refreshToken;
    RefreshCallback refreshCallback;
    QMutex mutex;
    bool refreshing = false;
    QList<RefreshWaiter> waiters;
    // Bumped by every store() and clear(): a refresh answer from an earlier
    // sign-in is not stored, nor are tokens a load read before them.
    quint64 generation = 0;
};

TokenManager::TokenManager(std::unique_ptr<TokenStore> store, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>(std::move(store)))
{ }

TokenManager::~TokenManager() = default;

void TokenManager::load()
{
    d->accessToken = d->store->read(QString::fromLatin1(TokenStore::AccessTokenKey)).value_or(QString());
    d->refreshToken = d->store->read(QString::fromLatin1(TokenStore::RefreshTokenKey)).value_or(QString());
}

void TokenManager::loadAsync(std::function<void(bool loaded)> onLoaded)
{
    quint64 started = 0;
    {
        const QMutexLocker locker(&d->mutex);
        started = d->generation;
    }
    d->store->readTokens(
        this, [this, started, onLoaded = std::move(onLoaded)](const QString& accessToken, const QString& refreshToken) {
            const bool loaded = d->isCurrent(started);
            if (loaded) {
                d->accessToken = accessToken;
                d->refreshToken = refreshToken;
            }
            if (onLoaded)
                onLoaded(loaded);
        });
}

void TokenManager::store(const QString& accessToken, const QString& refreshToken)
{
    d->keep(accessToken, refreshToken);
    QList<RefreshWaiter> waiters = d->abandonFlight();
    if (waiters.isEmpty())
        return;
    if (!this->accessToken().isEmpty()) {
        for (const RefreshWaiter& waiter : std::as_const(waiters))
            waiter(RefreshResult::Success);
        return;
    }
    // The new pair needs a refresh of its own before the waiters can go on.
    {
        const QMutexLocker locker(&d->mutex);
        d->waiters = std::move(waiters);
    }
    refresh({});
}

void TokenManager::clear()
{
    d->accessToken.clear();
    d->refreshToken.clear();
    d->store->removeAll();
    // Whoever waited for a refresh belongs to the sign-in that just ended: each is
    // told once that it was cancelled, after the sign-out has run its course.
    const QList<RefreshWaiter> cancelled = d->abandonFlight();
    if (cancelled.isEmpty())
        return;
    QMetaObject::invokeMethod(
        this,
        [cancelled] {
            for (const RefreshWaiter& waiter : cancelled)
                waiter(RefreshResult::Cancelled);
        },
        Qt::QueuedConnection);
}

QString TokenManager::accessToken() const
{
    if (d->accessToken.isEmpty() || isExpired(d->accessToken))
        return {};
    return d->accessToken;
}

QString TokenManager::heldAccessToken() const
{
    return d->accessToken;
}

QString TokenManager::refreshToken() const
{
    return d->refreshToken;
}

bool TokenManager::needsRefresh() const
{
    if (d->refreshToken.isEmpty())
        return false;
    return d->accessToken.isEmpty() || isExpired(d->accessToken);
}

bool TokenManager::hasTokens() const
{
    return !d->accessToken.isEmpty() || !d->refreshToken.isEmpty();
}

void TokenManager::setRefreshCallback(RefreshCallback callback)
{
    d->refreshCallback = std::move(callback);
}

void TokenManager::refresh(RefreshWaiter onDone)
{
    QMutexLocker locker(&d->mutex);
    if (onDone)
        d->waiters.append(std::move(onDone));
    if (d->refreshing)
        return;

    if (d->refreshToken.isEmpty() || !d->refreshCallback) {
        d->answerWaiters(locker, RefreshResult::Rejected);
        return;
    }

    d->refreshing = true;
    const QString refreshTokenCopy = d->refreshToken;
    const quint64 flight = d->generation;
    locker.unlock();

    const QPointer<TokenManager> self(this);
    const auto answered = std::make_shared<bool>(false);
    auto onTokens = [self, flight, answered](const QString& accessToken, const QString& refreshToken) {
        if (!self || std::exchange(*answered, true) || !self->d->isCurrent(flight))
            return;
        // A reply without a new refresh token leaves the current one valid.
        self->d->keep(accessToken, refreshToken.isEmpty() ? self->d->refreshToken : refreshToken);
        self->d->finishFlight(flight, RefreshResult::Success);
    };
    auto onFailure = [self, flight, answered](bool rejected) {
        if (!self || std::exchange(*answered, true))
            return;
        self->d->finishFlight(flight, rejected ? RefreshResult::Rejected : RefreshResult::TransientFailure);
    };
    d->refreshCallback(refreshTokenCopy, std::move(onTokens), std::move(onFailure));
}

bool TokenManager::isExpired(const QString& token)
{
    const qint64 exp = extractExp(token);
    if (exp == 0)
        return true;
    return QDateTime::currentSecsSinceEpoch() + ExpiryMarginSeconds >= exp;
}

qint64 TokenManager::extractExp(const QString& token)
{
    const QJsonValue exp = tokenPayload(token).value(QStringLiteral("exp"));
    if (!exp.isDouble())
        return 0;
    const double value = exp.toDouble();
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(value) || std::trunc(value) != value || value >= limit || value < -limit)
        return 0;
    return qint64(value);
}

QString TokenManager::extractUserId(const QString& token)
{
    const QJsonValue sub = tokenPayload(token).value(QStringLiteral("sub"));
    return sub.isString() ? sub.toString() : QString();
}

} // namespace ZorvAccount
