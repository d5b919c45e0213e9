#pragma once

#include <ZorvAccount/AuthState.h>
#include <ZorvAccount/LoginResult.h>
#include <ZorvAccount/OAuthProvider.h>
#include <ZorvAccount/RegisterResult.h>
#include <ZorvAccount/Session.h>
#include <ZorvAccount/User.h>
#include <ZorvAccount/account_export.h>

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QWidget;

namespace ZorvAccount {

class ApiClient;
class TokenManager;

// Owns the sign-in state: restores the stored sign-in, signs in through the
// browser with a loopback redirect, signs out, and carries the realm API calls.
class ZORVACCOUNT_EXPORT AuthClient : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ZorvAccount::AuthState state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY stateChanged)

public:
    AuthClient(const QString& authBaseUrl, const QString& realmSlug, const QString& clientId, ApiClient* realmApi,
        TokenManager* tokens, QObject* parent = nullptr);
    ~AuthClient() override;

    void setupRefreshCallback();

    // Restores the stored sign-in, waiting for the secret service on the calling thread.
    void initialize();
    // Restores the stored sign-in without waiting for the secret service: the state
    // stays Unknown until the tokens are read, then moves as initialize() would move
    // it. A sign-in or sign-out made meanwhile wins over the tokens read.
    void initializeAsync();
    AuthState state() const;
    bool isAuthenticated() const;
    void setState(AuthState state);
    QString userId() const;

    // Browser sign-in; the widget plays no part in what they do.
    void showLogin(QWidget* parent = nullptr);
    void showRegister(QWidget* parent = nullptr);
    void showOAuthLogin(const QString& provider, QWidget* parent = nullptr);
    QString getOAuthAuthorizeUrl(const QString& provider, const QString& redirectUri) const;
    void handleOAuthCallback(const QUrl& url);

    void logout();
    void refreshToken(std::function<void(bool)> callback);

    void login(const QString& identifier, const QString& password, std::function<void(LoginResult)> callback);
    void registerAccount(const QString& email, const QString& password, const QString& displayName,
        std::function<void(RegisterResult)> callback);
    void mfaVerify(const QString& mfaToken, const QString& code, std::function<void(bool)> callback);
    void mfaSendCode(const QString& mfaToken, const QString& method);
    void requestPasswordReset(const QString& email);
    void getOAuthProviders(std::function<void(QList<OAuthProvider>)> callback);
    void fetchCurrentUser(std::function<void(User)> callback);
    void updateProfile(const QString& displayName, std::function<void(User)> callback);
    void changePassword(const QString& currentPassword, const QString& newPassword, std::function<void(bool)> callback);
    void listSessions(std::function<void(QList<Session>)> callback);
    void revokeSession(const QString& id);

Q_SIGNALS:
    void stateChanged(ZorvAccount::AuthState state);
    void loginSucceeded();
    void loginFailed(const QString& error);
    void logoutCompleted();

private:
    // pageUrl gets the redirect URI and returns the page to open.
    Q_DECL_HIDDEN void startBrowserSignIn(const std::function<QString(const QString&)>& pageUrl);
    Q_DECL_HIDDEN QString accountPageUrl(const QString& page, const QString& redirectUri) const;
    Q_DECL_HIDDEN void signIn(const QString& accessToken, const QString& refreshToken);
    Q_DECL_HIDDEN void signOutLocally();
    Q_DECL_HIDDEN void restoreLoadedSignIn();

    class Private;
    std::unique_ptr<Private> d;
};

} // namespace ZorvAccount
