#include <ZorvAccount/TokenStore.h>

#include <ZorvAccount/SecretTokenStore.h>

#include <QMetaObject>
#include <QObject>

namespace ZorvAccount {

TokenStore::~TokenStore() = default;

void TokenStore::removeAll()
{
    remove(QString::fromLatin1(AccessTokenKey));
    remove(QString::fromLatin1(RefreshTokenKey));
}

void TokenStore::readTokens(QObject* context, TokensCallback onRead)
{
    const QString accessToken = read(QString::fromLatin1(AccessTokenKey)).value_or(QString());
    const QString refreshToken = read(QString::fromLatin1(RefreshTokenKey)).value_or(QString());
    QMetaObject::invokeMethod(
        context, [onRead = std::move(onRead), accessToken, refreshToken] { onRead(accessToken, refreshToken); },
        Qt::QueuedConnection);
}

namespace {

void answerLater(QObject* context, TokenStore::DoneCallback onDone, bool ok)
{
    if (!onDone)
        return;
    QMetaObject::invokeMethod(
        context, [onDone = std::move(onDone), ok] { onDone(ok); }, Qt::QueuedConnection);
}

} // namespace

void TokenStore::writeTokens(
    QObject* context, const QString& accessToken, const QString& refreshToken, DoneCallback onDone)
{
    const bool accessWritten = write(QString::fromLatin1(AccessTokenKey), accessToken);
    const bool refreshWritten = write(QString::fromLatin1(RefreshTokenKey), refreshToken);
    answerLater(context, std::move(onDone), accessWritten && refreshWritten);
}

void TokenStore::removeTokens(QObject* context, DoneCallback onDone)
{
    const bool accessRemoved = remove(QString::fromLatin1(AccessTokenKey));
    const bool refreshRemoved = remove(QString::fromLatin1(RefreshTokenKey));
    answerLater(context, std::move(onDone), accessRemoved && refreshRemoved);
}

std::unique_ptr<TokenStore> TokenStore::create(const QString& serviceName)
{
    return std::make_unique<SecretTokenStore>(serviceName);
}

} // namespace ZorvAccount
