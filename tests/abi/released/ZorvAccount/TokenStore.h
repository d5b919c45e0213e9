#pragma once

#include <ZorvAccount/account_export.h>

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace ZorvAccount {

// Persistent key-value store for the sign-in tokens.
class ZORVACCOUNT_EXPORT TokenStore
{
public:
    static constexpr const char* AccessTokenKey = "zorvelidane_access_token";
    static constexpr const char* RefreshTokenKey = "zorvelidane_refresh_token";

    // Receives the two stored tokens, each empty when missing or unreadable.
    using TokensCallback = std::function<void(const QString& accessToken, const QString& refreshToken)>;

    TokenStore() = default;
    virtual ~TokenStore();
    Q_DISABLE_COPY_MOVE(TokenStore)

    // The stored value; empty when nothing is stored or the store failed.
    virtual std::optional<QString> read(const QString& key) = 0;
    virtual bool write(const QString& key, const QString& value) = 0;
    virtual bool remove(const QString& key) = 0;
    // Removes both token keys through remove().
    virtual void removeAll();
    // Reads both tokens and hands them to onRead later, from context's event loop;
    // onRead is dropped when context is destroyed first. This one reads at once
    // through read(); a store that waits on another process reads off the calling thread.
    virtual void readTokens(QObject* context, TokensCallback onRead);

    // The desktop secret-service store for the given application id.
    static std::unique_ptr<TokenStore> create(const QString& serviceName);
};

} // namespace ZorvAccount
