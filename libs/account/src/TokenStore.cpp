/*
 * Default behaviour for token stores: removing and reading both tokens go through the single-key
 * remove() and read(), and create() hands back the library's background secret store.
 */
#include <ZorvAccount/TokenStore.h>

#include "BackgroundTokenWriter.h"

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
    // The read is synchronous, but onRead is queued on context's thread, so callers get it after
    // returning; a missing key arrives as an empty string.
    QMetaObject::invokeMethod(
        context, [onRead = std::move(onRead), accessToken, refreshToken] { onRead(accessToken, refreshToken); },
        Qt::QueuedConnection);
}

std::unique_ptr<TokenStore> TokenStore::create(const QString& serviceName)
{
    return makeBackgroundSecretTokenStore(serviceName);
}

} // namespace ZorvAccount
