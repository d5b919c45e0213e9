/*
 * Wraps the account service's endpoints for profile, group, devices and data export: each method
 * sends one request through the ApiClient and turns its answer into the callback's type with the
 * ApiReplies helpers. Calls that take no callback pass an empty ApiCallback, so their outcome
 * reaches no caller. Group changes answer through Private::groupChangeReply, which emits
 * groupChanged on success and, when the user's own membership changed, first starts a token
 * refresh through the AuthClient. Ids placed into a path go through PathSegment::encode, and
 * showAccountPortal opens a portal page in the browser.
 */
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

class Q_DECL_HIDDEN AccountClient::Private
{
public:
    Private(AccountClient* q, ApiClient* accountApi, AuthClient* authClient, const ClientConfig& config)
        : q(q)
        , accountApi(accountApi)
        , authClient(authClient)
        , appId(config.appId)
        , appVersion(config.appVersion)
        , portalUrl(config.portalUrl)
    { }

    // Answers callback after a group change; on success first refreshes the token
    // when the membership changed, then signals groupChanged.
    ApiCallback groupChangeReply(bool membershipChanged, std::function<void(bool)> callback) const
    {
        // Captures q by value rather than the Private, so the reply holds only the client pointer.
        // The refresh is only started, with an empty callback, and groupChanged is emitted right
        // after it without waiting for its outcome.
        return [q = q, membershipChanged, callback = std::move(callback)](bool ok, int, const QJsonObject&) {
            if (ok) {
                if (membershipChanged)
                    q->refreshTokenAndNotify();
                Q_EMIT q->groupChanged();
            }
            // Callers such as removeMember and leaveGroup pass an empty callback; for them only
            // groupChanged tells of success.
            if (callback)
                callback(ok);
        };
    }

    AccountClient* const q;
    ApiClient* const accountApi;
    AuthClient* const authClient;
    const QString appId;
    const QString appVersion;
    const QString portalUrl;
};

AccountClient::AccountClient(ApiClient* api, AuthClient* auth, const ClientConfig& config, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this, api, auth, config))
{ }

AccountClient::~AccountClient() = default;

void AccountClient::getProfile(std::function<void(Profile)> callback)
{
    d->accountApi->get(QStringLiteral("/profile"), ApiReplies::record(std::move(callback)));
}

void AccountClient::updateProfile(const UpdateProfileRequest& request, std::function<void(Profile)> callback)
{
    d->accountApi->put(QStringLiteral("/profile"), request.toJson(), ApiReplies::record(std::move(callback)));
}

void AccountClient::deleteAccount(std::function<void(bool)> callback)
{
    d->accountApi->del(QStringLiteral("/profile"), ApiReplies::ok(std::move(callback)));
}

void AccountClient::recoverAccount(std::function<void(bool)> callback)
{
    d->accountApi->post(QStringLiteral("/profile/recover"), QJsonObject(), ApiReplies::ok(std::move(callback)));
}

void AccountClient::getGroup(std::function<void(Group)> callback)
{
    d->accountApi->get(QStringLiteral("/group"), ApiReplies::record(std::move(callback)));
}

void AccountClient::updateGroup(const QString& name, std::function<void(bool)> callback)
{
    // Renaming leaves the membership as it is, so success starts no token refresh.
    d->accountApi->put(QStringLiteral("/group"), QJsonObject {{QStringLiteral("name"), name}},
        d->groupChangeReply(false, std::move(callback)));
}

void AccountClient::inviteByEmail(const QString& email, std::function<void(GroupInvitation)> callback)
{
    d->accountApi->post(QStringLiteral("/group/invite"), QJsonObject {{QStringLiteral("email"), email}},
        ApiReplies::record(std::move(callback)));
}

void AccountClient::generateInviteCode(std::function<void(GroupInvitation)> callback)
{
    // Posts to the same endpoint as inviteByEmail, but the empty object goes out with no body at
    // all.
    d->accountApi->post(QStringLiteral("/group/invite"), QJsonObject(), ApiReplies::record(std::move(callback)));
}

void AccountClient::revokeInvitation(const QString& invitationId)
{
    // No callback: a failed revocation is not reported to the caller.
    d->accountApi->del(QStringLiteral("/group/invitations/") + PathSegment::encode(invitationId), ApiCallback());
}

void AccountClient::joinGroup(const QString& code, std::function<void(bool)> callback)
{
    // Joining changes the user's own membership, so on success a token refresh is started before
    // groupChanged.
    d->accountApi->post(QStringLiteral("/group/join/") + PathSegment::encode(code), QJsonObject(),
        d->groupChangeReply(true, std::move(callback)));
}

void AccountClient::joinGroupByEmail(std::function<void(bool)> callback)
{
    d->accountApi->post(
        QStringLiteral("/group/join/email"), QJsonObject(), d->groupChangeReply(true, std::move(callback)));
}

void AccountClient::removeMember(const QString& memberId)
{
    d->accountApi->del(
        QStringLiteral("/group/members/") + PathSegment::encode(memberId), d->groupChangeReply(false, {}));
}

void AccountClient::leaveGroup()
{
    d->accountApi->post(QStringLiteral("/group/leave"), QJsonObject(), d->groupChangeReply(true, {}));
}

void AccountClient::transferOwnership(const QString& memberId)
{
    // Passes false, so success emits groupChanged without a token refresh.
    d->accountApi->post(QStringLiteral("/group/transfer/") + PathSegment::encode(memberId), QJsonObject(),
        d->groupChangeReply(false, {}));
}

void AccountClient::registerDevice()
{
    // The fingerprint is computed with the app id as input, so it is tied to this app.
    const QJsonObject body {{QStringLiteral("device_name"), DeviceInfo::deviceName()},
        {QStringLiteral("platform"), DeviceInfo::platform()}, {QStringLiteral("app_id"), d->appId},
        {QStringLiteral("app_version"), d->appVersion},
        {QStringLiteral("device_fingerprint"), DeviceInfo::fingerprint(d->appId)}};
    d->accountApi->post(QStringLiteral("/devices/register"), body, ApiCallback());
}

void AccountClient::getDevices(std::function<void(QList<Device>)> callback)
{
    // The device records are read from the answer's "devices" member.
    d->accountApi->get(QStringLiteral("/devices"), ApiReplies::records(QStringLiteral("devices"), std::move(callback)));
}

void AccountClient::removeDevice(const QString& deviceId)
{
    d->accountApi->del(QStringLiteral("/devices/") + PathSegment::encode(deviceId), ApiCallback());
}

void AccountClient::requestExport(std::function<void(DataExport)> callback)
{
    d->accountApi->post(QStringLiteral("/data/export"), QJsonObject(), ApiReplies::record(std::move(callback)));
}

void AccountClient::getExportStatus(const QString& exportId, std::function<void(DataExport)> callback)
{
    d->accountApi->get(
        QStringLiteral("/data/export/") + PathSegment::encode(exportId), ApiReplies::record(std::move(callback)));
}

void AccountClient::showAccountPortal(const QString& path)
{
    // Without a configured portal address nothing is opened.
    if (d->portalUrl.isEmpty())
        return;
    QString address = d->portalUrl;
    // Joins with one slash: "portal/" and "devices" give "portal/devices", and "portal/" and
    // "/devices" give the same, since the trailing slash is chopped first. An empty path opens the
    // portal address as it is.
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
    // Starts the refresh with an empty callback; its outcome is not awaited here.
    d->authClient->refreshToken(std::function<void(bool)>());
}

} // namespace ZorvAccount
