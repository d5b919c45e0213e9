#include <ZorvAccount/TokenStore.h>

#include <ZorvAccount/SecretTokenStore.h>

namespace ZorvAccount {

TokenStore::~TokenStore() = default;

void TokenStore::removeAll()
{
    remove(QString::fromLatin1(AccessTokenKey));
    remove(QString::fromLatin1(RefreshTokenKey));
}

std::unique_ptr<TokenStore> TokenStore::create(const QString& serviceName)
{
    return std::make_unique<SecretTokenStore>(serviceName);
}

} // namespace ZorvAccount
