#pragma once

#include <QWidget>

namespace ZorvAccount {

class Client;
class StatusLabel;

// The account window's Data & Privacy page: scheduling the account's deletion.
class PrivacyPage : public QWidget
{
    Q_OBJECT

public:
    PrivacyPage(Client* client, StatusLabel* status, QWidget* parent = nullptr);

Q_SIGNALS:
    // The server accepted the deletion and the user has read what it means.
    void deletionScheduled();

private:
    void deleteAccount();
    void onDeleted(bool ok);

    Client* m_client;
    StatusLabel* m_status;
};

} // namespace ZorvAccount
