#include <ZorvAccount/TokenManager.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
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

TokenManager::TokenManager(std::unique_ptr<TokenStore> store, QObject* parent)
    : QObject(parent)
    , m_store(std::move(store))
{ }

TokenManager::~TokenManager() = default;

void TokenManager::load()
{
    m_accessToken = m_store->read(QString::fromLatin1(TokenStore::AccessTokenKey)).value_or(QString());
    m_refreshToken = m_store->read(QString::fromLatin1(TokenStore::RefreshTokenKey)).value_or(QString());
}

void TokenManager::store(const QString& accessToken, const QString& refreshToken)
{
    m_accessToken = accessToken;
    m_refreshToken = refreshToken;
    m_store->write(QString::fromLatin1(TokenStore::AccessTokenKey), accessToken);
    m_store->write(QString::fromLatin1(TokenStore::RefreshTokenKey), refreshToken);
}

void TokenManager::clear()
{
    m_accessToken.clear();
    m_refreshToken.clear();
    m_store->removeAll();

    // A flight under way belongs to the old sign-in: its answer will be ignored,
    // and whoever waited for it learns now that there is no sign-in any more.
    QMutexLocker locker(&m_mutex);
    ++m_generation;
    m_refreshing = false;
    answerWaiters(locker, RefreshResult::Rejected);
}

QString TokenManager::accessToken() const
{
    if (m_accessToken.isEmpty() || isExpired(m_accessToken))
        return {};
    return m_accessToken;
}

QString TokenManager::refreshToken() const
{
    return m_refreshToken;
}

bool TokenManager::needsRefresh() const
{
    if (m_refreshToken.isEmpty())
        return false;
    return m_accessToken.isEmpty() || isExpired(m_accessToken);
}

bool TokenManager::hasTokens() const
{
    return !m_accessToken.isEmpty() || !m_refreshToken.isEmpty();
}

void TokenManager::setRefreshCallback(RefreshCallback callback)
{
    m_refreshCallback = std::move(callback);
}

void TokenManager::refresh(RefreshWaiter onDone)
{
    QMutexLocker locker(&m_mutex);
    if (onDone)
        m_waiters.append(std::move(onDone));
    if (m_refreshing)
        return;

    if (m_refreshToken.isEmpty() || !m_refreshCallback) {
        answerWaiters(locker, RefreshResult::Rejected);
        return;
    }

    m_refreshing = true;
    const QString refreshTokenCopy = m_refreshToken;
    const quint64 generation = m_generation;
    locker.unlock();

    const QPointer<TokenManager> self(this);
    const auto answered = std::make_shared<bool>(false);
    auto onTokens = [self, generation, answered](const QString& accessToken, const QString& refreshToken) {
        if (!self || std::exchange(*answered, true) || generation != self->m_generation)
            return;
        // A reply without a new refresh token leaves the current one valid.
        self->store(accessToken, refreshToken.isEmpty() ? self->m_refreshToken : refreshToken);
        self->finishFlight(generation, RefreshResult::Success);
    };
    auto onFailure = [self, generation, answered](bool rejected) {
        if (!self || std::exchange(*answered, true))
            return;
        self->finishFlight(generation, rejected ? RefreshResult::Rejected : RefreshResult::TransientFailure);
    };
    m_refreshCallback(refreshTokenCopy, std::move(onTokens), std::move(onFailure));
}

void TokenManager::finishFlight(quint64 generation, RefreshResult result)
{
    QMutexLocker locker(&m_mutex);
    if (generation != m_generation)
        return;
    m_refreshing = false;
    answerWaiters(locker, result);
}

void TokenManager::answerWaiters(QMutexLocker<QMutex>& locker, RefreshResult result)
{
    const QList<RefreshWaiter> waiters = std::exchange(m_waiters, {});
    locker.unlock();
    for (const RefreshWaiter& waiter : waiters)
        waiter(result);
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
