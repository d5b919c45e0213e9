#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

namespace ZorvAccount {

class TokenStore;

// A token store that stores the sign-in tokens without making the caller
// wait. The token manager finds it beside TokenStore through dynamic_cast, so
// the public classes keep the virtual functions they were released with.
class Q_DECL_HIDDEN BackgroundTokenWriter
{
public:
    virtual ~BackgroundTokenWriter() = default;

    // Stores both tokens after every write and removal asked for before; a
    // failure is logged.
    virtual void writeTokens(const QString& accessToken, const QString& refreshToken) = 0;
};

// The secret-service store of TokenStore::create: a SecretTokenStore whose
// token writes and removeAll() run in order on a writer thread.
Q_DECL_HIDDEN std::unique_ptr<TokenStore> makeBackgroundSecretTokenStore(const QString& serviceName);

} // namespace ZorvAccount
