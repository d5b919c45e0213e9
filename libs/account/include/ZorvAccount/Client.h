#pragma once

#include <ZorvAccount/AuthState.h>
#include <ZorvAccount/ClientConfig.h>
#include <ZorvAccount/ZvkClaims.h>
#include <ZorvAccount/account_export.h>

#include <QObject>

#include <memory>

namespace ZorvAccount {

class AccountClient;
class ApiClient;
class AuthClient;

// The one entry point of the account library: builds and owns the token
// manager, the three REST clients, the sign-in client and the account client.
class ZORVACCOUNT_EXPORT Client : public QObject
{
    Q_OBJECT

public:
    explicit Client(const ClientConfig& config, QObject* parent = nullptr);
    ~Client() override;

    // Restores the saved sign-in, waiting for the secret service on the calling thread.
    void initialize();
    // Restores the saved sign-in without waiting for the secret service; the state
    // and its signals follow once the tokens are read (see AuthClient::initializeAsync).
    void initializeAsync();
    bool isAuthenticated() const;
    ZvkClaims claims() const;

    // The configuration as given; an empty platform stays empty here.
    const ClientConfig& config() const;
    ApiClient* api() const;
    AuthClient* auth() const;
    AccountClient* account() const;

Q_SIGNALS:
    void authStateChanged(ZorvAccount::AuthState state);
    void claimsUpdated(const ZorvAccount::ZvkClaims& claims);

private:
    Q_DECL_HIDDEN void onAuthStateChanged(AuthState state);

    class Private;
    std::unique_ptr<Private> d;
};

} // namespace ZorvAccount
