#pragma once

#include <ZorvAccount/account_export.h>

#include <QString>

#include <memory>
#include <optional>

namespace ZorvAccount {

// Persistent key-value store for the sign-in tokens.
class ZORVACCOUNT_EXPORT TokenStore
{
public:
    static constexpr const char* AccessTokenKey = "zorvelidane_access_token";
    static constexpr const char* RefreshTokenKey = "zorvelidane_refresh_token";

    TokenStore() = default;
    virtual ~TokenStore();
    Q_DISABLE_COPY_MOVE(TokenStore)

    // The stored value; empty when nothing is stored or the store failed.
    virtual std::optional<QString> read(const QString& key) = 0;
    virtual bool write(const QString& key, const QString& value) = 0;
    virtual bool remove(const QString& key) = 0;
    // Removes both token keys through remove().
    virtual void removeAll();

    // The desktop secret-service store for the given application id.
    static std::unique_ptr<TokenStore> create(const QString& serviceName);
};

} // namespace ZorvAccount
