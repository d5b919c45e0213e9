#pragma once

#include <ZorvAccount/TokenStore.h>
#include <ZorvAccount/account_export.h>

#include <memory>

namespace ZorvAccount {

// Token store in the desktop secret service (libsecret). read, write and
// remove block until the service answers; readTokens reads on a thread of its
// own, writeTokens and removeTokens run in order on one writer thread that all
// stores of the process share, and read waits for them. Destroying the store
// cancels a read still waiting, and gives its writes a few seconds before
// cancelling them too.
class ZORVACCOUNT_EXPORT SecretTokenStore : public TokenStore
{
public:
    explicit SecretTokenStore(const QString& serviceName);
    ~SecretTokenStore() override;

    std::optional<QString> read(const QString& key) override;
    bool write(const QString& key, const QString& value) override;
    bool remove(const QString& key) override;
    void readTokens(QObject* context, TokensCallback onRead) override;
    void writeTokens(
        QObject* context, const QString& accessToken, const QString& refreshToken, DoneCallback onDone) override;
    void removeTokens(QObject* context, DoneCallback onDone) override;

private:
    class Private;
    std::unique_ptr<Private> d;
};

} // namespace ZorvAccount
