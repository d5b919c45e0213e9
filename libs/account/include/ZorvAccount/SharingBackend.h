#pragma once

#include <ZorvAccount/GroupMember.h>
#include <ZorvAccount/ShareMember.h>
#include <ZorvAccount/account_export.h>

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace ZorvAccount {

// What the share dialog needs of whoever stores the shares. Each callback is
// called exactly once, on the GUI thread, possibly later from the event loop.
class ZORVACCOUNT_EXPORT SharingBackend : public QObject
{
    Q_OBJECT

public:
    explicit SharingBackend(QObject* parent = nullptr);
    ~SharingBackend() override;

    // The shares of the resource; an empty list on failure.
    virtual void listMembers(const QString& resourceId, std::function<void(QList<ShareMember>)> callback) = 0;
    // Shares with the group member known to the backend as memberId; the
    // callback gets the success flag and an error text (empty on success).
    virtual void shareWith(const QString& resourceId, const QString& memberId, const QString& permission,
        std::function<void(bool, QString)> callback)
        = 0;
    virtual void removeShare(const QString& resourceId, const QString& shareId, std::function<void(bool)> callback) = 0;
    // The id under which the backend knows a group member.
    virtual QString memberIdFor(const GroupMember& member) const;
};

} // namespace ZorvAccount
