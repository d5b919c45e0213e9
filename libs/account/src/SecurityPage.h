#pragma once

#include <ZorvAccount/Session.h>

#include <QList>
#include <QWidget>

class QVBoxLayout;

namespace ZorvAccount {

class Client;
class StatusLabel;

// The account window's Security page: the sessions signed in to the account.
class SecurityPage : public QWidget
{
    Q_OBJECT

public:
    SecurityPage(Client* client, StatusLabel* status, QWidget* parent = nullptr);

    void refresh();

private:
    void showSessions(const QList<Session>& sessions);
    void addSessionRow(QVBoxLayout* body, const Session& session);
    void revokeSession(const QString& sessionId);

    Client* m_client;
    StatusLabel* m_status;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_content = nullptr;
};

} // namespace ZorvAccount
