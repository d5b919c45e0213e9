#pragma once

#include <ZorvAccount/RefreshResult.h>
#include <ZorvAccount/TokenStore.h>
#include <ZorvAccount/account_export.h>

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace ZorvAccount {

// The refresh function: must call exactly one of onTokens or onFailure, exactly once.
using RefreshCallback = std::function<void(const QString& refreshToken,
    std::function<void(const QString& accessToken, const QString& refreshToken)> onTokens,
    std::function<void(bool rejected)> onFailure)>;

// Holds the access and refresh tokens, persists them, and runs one shared
// refresh for any number of waiting callers.
class ZORVACCOUNT_EXPORT TokenManager : public QObject
{
    Q_OBJECT

public:
    using RefreshWaiter = std::function<void(RefreshResult)>;

    explicit TokenManager(std::unique_ptr<TokenStore> store, QObject* parent = nullptr);
    ~TokenManager() override;

    void load();
    void store(const QString& accessToken, const QString& refreshToken);
    // Signs out: empties both tokens; a refresh still under way is then discarded.
    void clear();

    // Empty when missing or expiring.
    QString accessToken() const;
    QString refreshToken() const;
    bool needsRefresh() const;
    bool hasTokens() const;

    void setRefreshCallback(RefreshCallback callback);
    // Joins the refresh under way or starts one; onDone may be empty.
    void refresh(RefreshWaiter onDone);

    // A token counts as expired 30 seconds before its "exp" claim, or when it has none.
    static bool isExpired(const QString& token);
    static qint64 extractExp(const QString& token);
    static QString extractUserId(const QString& token);

private:
    void finishFlight(quint64 generation, RefreshResult result);
    // Hands result to every waiter taken from the list; the lock is released first,
    // so a waiter may start the next refresh.
    void answerWaiters(QMutexLocker<QMutex>& locker, RefreshResult result);

    std::unique_ptr<TokenStore> m_store;
    QString m_accessToken;
    QString m_refreshToken;
    RefreshCallback m_refreshCallback;
    QMutex m_mutex;
    bool m_refreshing = false;
    QList<RefreshWaiter> m_waiters;
    // Bumped by clear(), so a refresh answer from before a sign-out is not stored.
    quint64 m_generation = 0;
};

} // namespace ZorvAccount
