#pragma once

#include <ZorvAccount/User.h>

#include <QWidget>

class QLabel;
class QPushButton;

namespace ZorvAccount {

class Client;
class StatusLabel;

// The account window's Profile page: display name, e-mail, and the name and
// password changes.
class ProfilePage : public QWidget
{
    Q_OBJECT

public:
    ProfilePage(Client* client, StatusLabel* status, QWidget* parent = nullptr);

    void refresh();

private:
    void showUser(const User& user);
    void editDisplayName();
    void onProfileUpdated(const User& user);
    void changePassword();
    void onPasswordChanged(bool ok);
    // Asks for one password; empty when cancelled.
    QString askPassword(const QString& title, const QString& label, bool* accepted);

    Client* m_client;
    StatusLabel* m_status;
    QLabel* m_displayNameLabel = nullptr;
    QLabel* m_emailLabel = nullptr;
    QPushButton* m_editNameButton = nullptr;
    QPushButton* m_changePasswordButton = nullptr;
};

} // namespace ZorvAccount
