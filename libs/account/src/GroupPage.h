#pragma once

#include <ZorvAccount/Group.h>
#include <ZorvAccount/GroupInvitation.h>

#include <QWidget>

class QVBoxLayout;

namespace ZorvAccount {

class Client;
class StatusLabel;

// The account window's Group page: the family group with its members and, for
// the owner, its invitations; joining, inviting, removing and leaving.
class GroupPage : public QWidget
{
    Q_OBJECT

public:
    GroupPage(Client* client, StatusLabel* status, QWidget* parent = nullptr);

    void refresh();

private:
    void showGroup(const Group& group);
    void addNoGroup(QVBoxLayout* body);
    void addMembers(QVBoxLayout* body, const Group& group, bool owner);
    void addInvitations(QVBoxLayout* body, const QList<GroupInvitation>& invitations);
    void addInviteButtons(QVBoxLayout* body);
    void addLeaveButton(QVBoxLayout* body);
    QWidget* memberRow(const GroupMember& member, bool owner);

    void join();
    void removeMember(const QString& accountId, const QString& name);
    void revokeInvitation(const QString& invitationId);
    void inviteByEmail();
    void generateInviteCode();
    void leave();
    void refreshSoon();

    Client* m_client;
    StatusLabel* m_status;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_content = nullptr;
};

} // namespace ZorvAccount
