#pragma once

#include <ZorvAccount/RefreshResult.h>
#include <ZorvAccount/TokenStore.h>
#include <ZorvAccount/account_export.h>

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

    // Reads both tokens from the store, waiting for it on the calling thread.
    void load();
    // Reads both tokens from the store without waiting for it; onLoaded runs later
    // on this object's thread, and not at all once it is destroyed. A store() or
    // clear() made meanwhile is newer than what the store held: the tokens read
    // are then dropped and onLoaded gets false.
    void loadAsync(std::function<void(bool loaded)> onLoaded);
    // A new sign-in: the answer of a refresh under way is ignored, and whoever
    // waited for it goes on with the new pair.
    void store(const QString& accessToken, const QString& refreshToken);
    // Signs out: empties both tokens; a refresh under way is discarded together
    // with everyone who waited for it.
    void clear();

    // Empty when missing or expiring.
    QString accessToken() const;
    // The access token as held, expiring or not.
    QString heldAccessToken() const;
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
    class Private;
    std::unique_ptr<Private> d;
};

} // namespace ZorvAccount
