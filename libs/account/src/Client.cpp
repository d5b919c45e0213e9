/*
 * Builds and wires the library's objects from one ClientConfig. One TokenManager over the app's
 * token store is shared by three ApiClients: the realm API, the account API and a general one with
 * no base URL. An AuthClient runs on the realm API and an AccountClient on the account API. Client
 * is the QObject parent of them all. It re-emits the AuthClient's state changes and adds freshly
 * read claims whenever the state becomes Authenticated. A stored session is restored only through
 * initialize() or initializeAsync().
 */
#include <ZorvAccount/Client.h>

#include <ZorvAccount/AccountClient.h>
#include <ZorvAccount/ApiClient.h>
#include <ZorvAccount/AuthClient.h>
#include <ZorvAccount/TokenManager.h>
#include <ZorvAccount/TokenStore.h>

#include <QSysInfo>
#include <QUrl>

namespace ZorvAccount {

namespace {

// A configured platform wins. Otherwise the lower-cased kernel type is used, with "darwin" mapped
// to "macos" and "winnt" to "windows", so any other kernel, such as "linux", passes through as it
// is.
QString platformFromKernelType(const QString& configured)
{
    if (!configured.isEmpty())
        return configured;
    const QString kernel = QSysInfo::kernelType().toLower();
    if (kernel == QLatin1String("darwin"))
        return QStringLiteral("macos");
    if (kernel == QLatin1String("winnt"))
        return QStringLiteral("windows");
    return kernel;
}

} // namespace

class Q_DECL_HIDDEN Client::Private
{
public:
    explicit Private(const ClientConfig& config)
        : config(config)
    { }

    const ClientConfig config;
    // Each pointer refers to a QObject child of the Client, set in the constructor.
    TokenManager* tokenManager = nullptr;
    ApiClient* realmApi = nullptr;
    ApiClient* accountApi = nullptr;
    ApiClient* generalApi = nullptr;
    AuthClient* authClient = nullptr;
    AccountClient* accountClient = nullptr;
};

Client::Client(const ClientConfig& config, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>(config))
{
    // Registered so that these types can travel through queued signal connections.
    qRegisterMetaType<ZorvAccount::AuthState>();
    qRegisterMetaType<ZorvAccount::ZvkClaims>();

    const QString platform = platformFromKernelType(config.platform);

    d->tokenManager = new TokenManager(TokenStore::create(config.appId), this);

    d->realmApi = new ApiClient(d->tokenManager, this);
    // Realm calls go under {authBaseUrl}/api/v1/realms/{realmSlug}.
    d->realmApi->setBaseUrl(
        QUrl(QStringLiteral("%1/api/v1/realms/%2").arg(config.authBaseUrl, config.realmSlug), QUrl::TolerantMode));
    d->realmApi->setAppInfo(config.appId, config.appVersion, platform);

    d->accountApi = new ApiClient(d->tokenManager, this);
    d->accountApi->setBaseUrl(QUrl(config.accountApiUrl, QUrl::TolerantMode));
    d->accountApi->setAppInfo(config.appId, config.appVersion, platform);

    // Unlike the other two clients, this one has no base URL set.
    d->generalApi = new ApiClient(d->tokenManager, this);
    d->generalApi->setAppInfo(config.appId, config.appVersion, platform);

    // Needs the realm API and TokenManager created first; its constructor installs the refresh
    // callback on the shared TokenManager.
    d->authClient
        = new AuthClient(config.authBaseUrl, config.realmSlug, config.clientId, d->realmApi, d->tokenManager, this);
    connect(d->authClient, &AuthClient::stateChanged, this, &Client::onAuthStateChanged);

    d->accountClient = new AccountClient(d->accountApi, d->authClient, config, this);
}

Client::~Client() = default;

void Client::initialize()
{
    d->authClient->initialize();
}

void Client::initializeAsync()
{
    d->authClient->initializeAsync();
}

bool Client::isAuthenticated() const
{
    return d->authClient->state() == AuthState::Authenticated;
}

ZvkClaims Client::claims() const
{
    const QString accessToken = d->tokenManager->accessToken();
    // Returns empty claims when no access token is held, so callers need no separate sign-in
    // check.
    if (accessToken.isEmpty())
        return {};
    return ZvkClaims::fromAccessToken(accessToken);
}

const ClientConfig& Client::config() const
{
    return d->config;
}

ApiClient* Client::api() const
{
    return d->generalApi;
}

AuthClient* Client::auth() const
{
    return d->authClient;
}

AccountClient* Client::account() const
{
    return d->accountClient;
}

void Client::onAuthStateChanged(AuthState state)
{
    Q_EMIT authStateChanged(state);
    if (state == AuthState::Authenticated)
        Q_EMIT claimsUpdated(claims());
}

} // namespace ZorvAccount
