#pragma once

#include <ZorvAccount/SharingBackend.h>

#include <QString>

namespace ZorvAccount {
class ApiClient;
}

// The shares of one note or one notebook on the notes service, for the share
// dialog. Keeps nothing between calls: each call is one request.
class NoteSharingService : public ZorvAccount::SharingBackend
{
    Q_OBJECT

public:
    enum Kind {
        Notes = 0,
        Notebooks = 1,
    };
    Q_ENUM(Kind)

    NoteSharingService(ZorvAccount::ApiClient* client, Kind kind, QObject* parent = nullptr);

    QString listPath(const QString& resourceId) const;
    QString createPath(const QString& resourceId) const;
    QString removePath(const QString& resourceId, const QString& shareId) const;

    void listMembers(const QString& resourceId, std::function<void(QList<ZorvAccount::ShareMember>)> callback) override;
    void shareWith(const QString& resourceId, const QString& memberId, const QString& permission,
        std::function<void(bool, QString)> callback) override;
    void removeShare(const QString& resourceId, const QString& shareId, std::function<void(bool)> callback) override;
    QString memberIdFor(const ZorvAccount::GroupMember& member) const override;

private:
    ZorvAccount::ApiClient* m_client;
    Kind m_kind;
};
