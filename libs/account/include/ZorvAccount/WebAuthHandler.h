#pragma once

#include <ZorvAccount/account_export.h>

#include <QObject>
#include <QString>
#include <QUrl>

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace ZorvAccount {

// One-shot HTTP listener on the loopback interface that receives the
// browser's redirect after a sign-in. One handler serves one attempt.
class ZORVACCOUNT_EXPORT WebAuthHandler : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 PreferredPort = 19876;
    static constexpr int ExpiryMs = 5 * 60 * 1000;

    explicit WebAuthHandler(QObject* parent = nullptr);
    ~WebAuthHandler() override;

    // The redirect URI, or an empty text when no loopback port could be opened.
    QString start();
    void stop();
    QString callbackUrl() const;

    static void openInBrowser(const QUrl& url);

Q_SIGNALS:
    void callbackReceived(const QUrl& url);
    // No valid callback arrived in time; the listener has stopped.
    void expired();

private Q_SLOTS:
    void onNewConnection();

private:
    void readRequest(QTcpSocket* socket, QByteArray& buffer);
    void handleRequestLine(QTcpSocket* socket, const QByteArray& requestLine);
    static void answer(QTcpSocket* socket, const QByteArray& response);

    QTcpServer* m_server;
    QTcpServer* m_serverIPv6;
    QTimer* m_expiry;
    quint16 m_port = 0;
};

} // namespace ZorvAccount
