#pragma once

#include <ZorvAccount/AuthState.h>
#include <ZorvAccount/ClientConfig.h>
#include <ZorvAccount/ZvkClaims.h>
#include <ZorvAccount/account_export.h>

#include <QObject>

namespace ZorvAccount {

class AccountClient;
class ApiClient;
class AuthClient;
class TokenManager;

// The one entry point of the account library: builds and owns the token
// manager, the three REST clients, the sign-in client and the account client.
class ZORVACCOUNT_EXPORT Client : public QObject
{
    Q_OBJECT

public:
    Client(const ClientConfig& config, QObject* parent = nullptr);
    ~Client() override;

    void initialize();
    bool isAuthenticated() const;
    ZvkClaims claims() const;

    ApiClient* api() const { return m_generalApi; }
    AuthClient* auth() const { return m_authClient; }
    AccountClient* account() const { return m_accountClient; }

Q_SIGNALS:
    void authStateChanged(ZorvAccount::AuthState state);
    void claimsUpdated(const ZorvAccount::ZvkClaims& claims);

private:
    void onAuthStateChanged(AuthState state);

    TokenManager* m_tokenManager = nullptr;
    ApiClient* m_realmApi = nullptr;
    ApiClient* m_accountApi = nullptr;
    ApiClient* m_generalApi = nullptr;
    AuthClient* m_authClient = nullptr;
    AccountClient* m_accountClient = nullptr;
};

} // namespace ZorvAccount
