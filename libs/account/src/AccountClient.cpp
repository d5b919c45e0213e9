#include <ZorvAccount/AccountClient.h>

#include <ZorvAccount/ApiClient.h>
#include <ZorvAccount/AuthClient.h>
#include <ZorvAccount/DeviceInfo.h>
#include <ZorvAccount/WebAuthHandler.h>

#include "ApiReplies.h"
#include "PathSegment.h"

#include <QJsonObject>
#include <QUrl>

namespace ZorvAccount {

AccountClient::AccountClient(ApiClient* api, AuthClient* auth, const ClientConfig& config, QObject* parent)
    : QObject(parent)
    , m_accountApi(api)
    , m_authClient(auth)
    , m_appId(config.appId)
    , m_appVersion(config.appVersion)
    , m_portalUrl(config.portalUrl)
{ }

AccountClient::~AccountClient() = default;

void AccountClient::getProfile(std::function<void(Profile)> callback)
{
    m_accountApi->get(QStringLiteral("/profile"), ApiReplies::record(std::move(callback)));
}

void AccountClient::updateProfile(const UpdateProfileRequest& request, std::function<void(Profile)> callback)
{
    m_accountApi->put(QStringLiteral("/profile"), request.toJson(), ApiReplies::record(std::move(callback)));
}

void AccountClient::deleteAccount(std::function<void(bool)> callback)
{
    m_accountApi->del(QStringLiteral("/profile"), ApiReplies::ok(std::move(callback)));
}

void AccountClient::recoverAccount(std::function<void(bool)> callback)
{
    m_accountApi->post(QStringLiteral("/profile/recover"), QJsonObject(), ApiReplies::ok(std::move(callback)));
}

void AccountClient::getGroup(std::function<void(Group)> callback)
{
    m_accountApi->get(QStringLiteral("/group"), ApiReplies::record(std::move(callback)));
}

void AccountClient::updateGroup(const QString& name, std::function<void(bool)> callback)
{
    m_accountApi->put(QStringLiteral("/group"), QJsonObject {{QStringLiteral("name"), name}},
        groupChangeReply(false, std::move(callback)));
}

void AccountClient::inviteByEmail(const QString& email, std::function<void(GroupInvitation)> callback)
{
    m_accountApi->post(QStringLiteral("/group/invite"), QJsonObject {{QStringLiteral("email"), email}},
        ApiReplies::record(std::move(callback)));
}

void AccountClient::generateInviteCode(std::function<void(GroupInvitation)> callback)
{
    m_accountApi->post(QStringLiteral("/group/invite"), QJsonObject(), ApiReplies::record(std::move(callback)));
}

void AccountClient::revokeInvitation(const QString& invitationId)
{
    m_accountApi->del(QStringLiteral("/group/invitations/") + PathSegment::encode(invitationId), ApiCallback());
}

void AccountClient::joinGroup(const QString& code, std::function<void(bool)> callback)
{
    m_accountApi->post(QStringLiteral("/group/join/") + PathSegment::encode(code), QJsonObject(),
        groupChangeReply(true, std::move(callback)));
}

void AccountClient::joinGroupByEmail(std::function<void(bool)> callback)
{
    m_accountApi->post(QStringLiteral("/group/join/email"), QJsonObject(), groupChangeReply(true, std::move(callback)));
}

void AccountClient::removeMember(const QString& memberId)
{
    m_accountApi->del(QStringLiteral("/group/members/") + PathSegment::encode(memberId), groupChangeReply(false, {}));
}

void AccountClient::leaveGroup()
{
    m_accountApi->post(QStringLiteral("/group/leave"), QJsonObject(), groupChangeReply(true, {}));
}

void AccountClient::transferOwnership(const QString& memberId)
{
    m_accountApi->post(
        QStringLiteral("/group/transfer/") + PathSegment::encode(memberId), QJsonObject(), groupChangeReply(false, {}));
}

ApiCallback AccountClient::groupChangeReply(bool membershipChanged, std::function<void(bool)> callback)
{
    return [this, membershipChanged, callback = std::move(callback)](bool ok, int, const QJsonObject&) {
        if (ok) {
            if (membershipChanged)
                refreshTokenAndNotify();
            Q_EMIT groupChanged();
        }
        if (callback)
            callback(ok);
    };
}

void AccountClient::registerDevice()
{
    const QJsonObject body {{QStringLiteral("device_name"), DeviceInfo::deviceName()},
        {QStringLiteral("platform"), DeviceInfo::platform()}, {QStringLiteral("app_id"), m_appId},
        {QStringLiteral("app_version"), m_appVersion},
        {QStringLiteral("device_fingerprint"), DeviceInfo::fingerprint(m_appId)}};
    m_accountApi->post(QStringLiteral("/devices/register"), body, ApiCallback());
}

void AccountClient::getDevices(std::function<void(QList<Device>)> callback)
{
    m_accountApi->get(QStringLiteral("/devices"), ApiReplies::records(QStringLiteral("devices"), std::move(callback)));
}

void AccountClient::removeDevice(const QString& deviceId)
{
    m_accountApi->del(QStringLiteral("/devices/") + PathSegment::encode(deviceId), ApiCallback());
}

void AccountClient::requestExport(std::function<void(DataExport)> callback)
{
    m_accountApi->post(QStringLiteral("/data/export"), QJsonObject(), ApiReplies::record(std::move(callback)));
}

void AccountClient::getExportStatus(const QString& exportId, std::function<void(DataExport)> callback)
{
    m_accountApi->get(
        QStringLiteral("/data/export/") + PathSegment::encode(exportId), ApiReplies::record(std::move(callback)));
}

void AccountClient::showAccountPortal(const QString& path)
{
    if (m_portalUrl.isEmpty())
        return;
    QString address = m_portalUrl;
    if (!path.isEmpty()) {
        if (address.endsWith(QLatin1Char('/')))
            address.chop(1);
        if (!path.startsWith(QLatin1Char('/')))
            address += QLatin1Char('/');
        address += path;
    }
    WebAuthHandler::openInBrowser(QUrl(address, QUrl::TolerantMode));
}

void AccountClient::refreshTokenAndNotify()
{
    m_authClient->refreshToken(std::function<void(bool)>());
}

} // namespace ZorvAccount
