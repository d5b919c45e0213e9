/*
 * Declares the account client, a QObject built from the shared API client, the sign-in client and
 * the library configuration, with all its state behind a private implementation. Results come back
 * through std::function callbacks of the parsed types or a bool, and groupChanged is its only
 * signal.
 */
#pragma once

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
#include <memory>

namespace ZorvAccount {

class ApiClient;
class AuthClient;

// The calls of the account service: profile, family group, devices, data export.
class ZORVACCOUNT_EXPORT AccountClient : public QObject
{
    Q_OBJECT

public:
    AccountClient(ApiClient* api, AuthClient* auth, const ClientConfig& config, QObject* parent = nullptr);
    // Declared here and defined out of line, where Private is a complete type that std::unique_ptr
    // can delete.
    ~AccountClient() override;

    void getProfile(std::function<void(Profile)> callback);
    void updateProfile(const UpdateProfileRequest& request, std::function<void(Profile)> callback);
    // deleteAccount and recoverAccount report only success or failure, as a bool.
    void deleteAccount(std::function<void(bool)> callback);
    void recoverAccount(std::function<void(bool)> callback);

    void getGroup(std::function<void(Group)> callback);
    void updateGroup(const QString& name, std::function<void(bool)> callback);
    void inviteByEmail(const QString& email, std::function<void(GroupInvitation)> callback);
    void generateInviteCode(std::function<void(GroupInvitation)> callback);
    // revokeInvitation, removeMember, leaveGroup and transferOwnership take no callback, so a
    // caller learns nothing of their outcome from these calls themselves.
    void revokeInvitation(const QString& invitationId);
    void joinGroup(const QString& code, std::function<void(bool)> callback);
    void joinGroupByEmail(std::function<void(bool)> callback);
    void removeMember(const QString& memberId);
    void leaveGroup();
    void transferOwnership(const QString& memberId);

    // registerDevice takes neither arguments nor a callback; removeDevice likewise answers nothing
    // to its caller.
    void registerDevice();
    void getDevices(std::function<void(QList<Device>)> callback);
    void removeDevice(const QString& deviceId);

    void requestExport(std::function<void(DataExport)> callback);
    void getExportStatus(const QString& exportId, std::function<void(DataExport)> callback);

    void showAccountPortal(const QString& path);
    // showAccountPortal and refreshTokenAndNotify also take no callback.
    void refreshTokenAndNotify();

Q_SIGNALS:
    void groupChanged();

private:
    class Private;
    std::unique_ptr<Private> d;
};

} // namespace ZorvAccount
