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

Client::Client(const ClientConfig& config, QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<ZorvAccount::AuthState>();
    qRegisterMetaType<ZorvAccount::ZvkClaims>();

    const QString platform = platformFromKernelType(config.platform);

    m_tokenManager = new TokenManager(TokenStore::create(config.appId), this);

    m_realmApi = new ApiClient(m_tokenManager, this);
    m_realmApi->setBaseUrl(
        QUrl(QStringLiteral("%1/api/v1/realms/%2").arg(config.authBaseUrl, config.realmSlug), QUrl::TolerantMode));
    m_realmApi->setAppInfo(config.appId, config.appVersion, platform);

    m_accountApi = new ApiClient(m_tokenManager, this);
    m_accountApi->setBaseUrl(QUrl(config.accountApiUrl, QUrl::TolerantMode));
    m_accountApi->setAppInfo(config.appId, config.appVersion, platform);

    m_generalApi = new ApiClient(m_tokenManager, this);
    m_generalApi->setAppInfo(config.appId, config.appVersion, platform);

    m_authClient
        = new AuthClient(config.authBaseUrl, config.realmSlug, config.clientId, m_realmApi, m_tokenManager, this);
    connect(m_authClient, &AuthClient::stateChanged, this, &Client::onAuthStateChanged);

    m_accountClient = new AccountClient(m_accountApi, m_authClient, config, this);
}

Client::~Client() = default;

void Client::initialize()
{
    m_authClient->initialize();
}

bool Client::isAuthenticated() const
{
    return m_authClient->state() == AuthState::Authenticated;
}

ZvkClaims Client::claims() const
{
    const QString accessToken = m_tokenManager->accessToken();
    if (accessToken.isEmpty())
        return {};
    return ZvkClaims::fromAccessToken(accessToken);
}

void Client::onAuthStateChanged(AuthState state)
{
    Q_EMIT authStateChanged(state);
    if (state == AuthState::Authenticated)
        Q_EMIT claimsUpdated(claims());
}

} // namespace ZorvAccount
