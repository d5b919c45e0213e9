#pragma once

#include <ZorvAccount/TokenStore.h>
#include <ZorvAccount/account_export.h>

#include <memory>

namespace ZorvAccount {

// Token store in the desktop secret service (libsecret). read, write and
// remove block until the service answers, and a read first waits for the
// writes the store made by TokenStore::create still has queued; readTokens
// reads on a thread of its own, and destroying the store cancels a read still
// waiting.
class ZORVACCOUNT_EXPORT SecretTokenStore : public TokenStore
{
public:
    explicit SecretTokenStore(const QString& serviceName);
    ~SecretTokenStore() override;

    std::optional<QString> read(const QString& key) override;
    bool write(const QString& key, const QString& value) override;
    bool remove(const QString& key) override;
    void readTokens(QObject* context, TokensCallback onRead) override;

private:
    class Private;
    std::unique_ptr<Private> d;
};

} // namespace ZorvAccount
