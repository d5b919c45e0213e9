#pragma once

#include <ZorvAccount/account_export.h>

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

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
    // The port is held on 127.0.0.1 and, where the machine has IPv6, on ::1, so
    // whichever of them the browser picks for "localhost" reaches this handler.
    QString start();
    void stop();
    QString callbackUrl() const;

    static void openInBrowser(const QUrl& url);

Q_SIGNALS:
    void callbackReceived(const QUrl& url);
    // No valid callback arrived in time; the listener has stopped.
    void expired();

private:
    class Private;
    std::unique_ptr<Private> d;
};

} // namespace ZorvAccount
