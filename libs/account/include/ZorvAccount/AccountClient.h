#pragma once

#include <ZorvAccount/ApiClient.h>
#include <ZorvAccount/ClientConfig.h>
#include <ZorvAccount/DataExport.h>
#include <ZorvAccount/Device.h>
#include <ZorvAccount/Group.h>
#include <ZorvAccount/GroupInvitation.h>
#include <ZorvAccount/Profile.h>
#include <ZorvAccount/UpdateProfileRequest.h>
#include <ZorvAccount/account_export.h>

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace ZorvAccount {

class AuthClient;

// The calls of the account service: profile, family group, devices, data export.
class ZORVACCOUNT_EXPORT AccountClient : public QObject
{
    Q_OBJECT

public:
    AccountClient(ApiClient* api, AuthClient* auth, const ClientConfig& config, QObject* parent = nullptr);
    ~AccountClient() override;

    void getProfile(std::function<void(Profile)> callback);
    void updateProfile(const UpdateProfileRequest& request, std::function<void(Profile)> callback);
    void deleteAccount(std::function<void(bool)> callback);
    void recoverAccount(std::function<void(bool)> callback);

    void getGroup(std::function<void(Group)> callback);
    void updateGroup(const QString& name, std::function<void(bool)> callback);
    void inviteByEmail(const QString& email, std::function<void(GroupInvitation)> callback);
    void generateInviteCode(std::function<void(GroupInvitation)> callback);
    void revokeInvitation(const QString& invitationId);
    void joinGroup(const QString& code, std::function<void(bool)> callback);
    void joinGroupByEmail(std::function<void(bool)> callback);
    void removeMember(const QString& memberId);
    void leaveGroup();
    void transferOwnership(const QString& memberId);

    void registerDevice();
    void getDevices(std::function<void(QList<Device>)> callback);
    void removeDevice(const QString& deviceId);

    void requestExport(std::function<void(DataExport)> callback);
    void getExportStatus(const QString& exportId, std::function<void(DataExport)> callback);

    void showAccountPortal(const QString& path);
    void refreshTokenAndNotify();

Q_SIGNALS:
    void groupChanged();

private:
    // Answers callback after a group change; on success first refreshes the token
    // when the membership changed, then signals groupChanged.
    ApiCallback groupChangeReply(bool membershipChanged, std::function<void(bool)> callback);

    ApiClient* m_accountApi;
    AuthClient* m_authClient;
    QString m_appId;
    QString m_appVersion;
    QString m_portalUrl;
};

} // namespace ZorvAccount
