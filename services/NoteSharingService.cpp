/*
 * Turns the share dialog's calls into requests of the notes service, for notes or for notebooks as
 * the kind given at construction chooses. The path helpers put each id in as one percent-encoded
 * segment: notes list and create at the same path, while notebooks list at ".../shares" and create
 * at ".../share". Each call sends one request through the client and hands its reply to the
 * callback, as a list of members, a success flag with an error text, or a bare flag; a null
 * callback is allowed and the reply is then dropped.
 */
#include "services/NoteSharingService.h"

#include <ZorvAccount/ApiClient.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

namespace {

// Ids go into the path as one segment each, so none can reach another endpoint.
QString segment(const QString& id)
{
    // For example, the id "a/b" becomes "a%2Fb", since the slash is percent-encoded too.
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QString createdAtText(const QJsonValue& value)
{
    // A missing value or one that is not a whole number reads as 0, so it gives an empty text like
    // a zero or negative one.
    const qint64 milliseconds = value.toInteger();
    if (milliseconds <= 0)
        return {};
    // Stored as UTC milliseconds, shown as local time with no zone in the text.
    return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC)
        .toLocalTime()
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

ZorvAccount::ShareMember shareFromJson(const QJsonObject& json)
{
    // Any key the reply lacks leaves its field an empty string.
    ZorvAccount::ShareMember member;
    member.id = json.value(QLatin1String("id")).toString();
    member.accountId = json.value(QLatin1String("shared_with_account_id")).toString();
    member.email = json.value(QLatin1String("shared_with_email")).toString();
    member.displayName = json.value(QLatin1String("shared_with_display_name")).toString();
    member.permission = json.value(QLatin1String("permission")).toString();
    member.createdAt = createdAtText(json.value(QLatin1String("created_at")));
    return member;
}

} // namespace

NoteSharingService::NoteSharingService(ZorvAccount::ApiClient* client, Kind kind, QObject* parent)
    : ZorvAccount::SharingBackend(parent)
    , m_client(client)
    , m_kind(kind)
{ }

QString NoteSharingService::listPath(const QString& resourceId) const
{
    if (m_kind == Notes)
        return QStringLiteral("/shares/notes/") + segment(resourceId);
    // For example, notebook "a/b" lists at "/notebooks/a%2Fb/shares".
    return QStringLiteral("/notebooks/") + segment(resourceId) + QStringLiteral("/shares");
}

QString NoteSharingService::createPath(const QString& resourceId) const
{
    if (m_kind == Notes)
        return QStringLiteral("/shares/notes/") + segment(resourceId);
    // Notebooks create at the singular "share", unlike their list and remove paths.
    return QStringLiteral("/notebooks/") + segment(resourceId) + QStringLiteral("/share");
}

QString NoteSharingService::removePath(const QString& resourceId, const QString& shareId) const
{
    // For example, note "n1" and share "s 2" give "/shares/notes/n1/s%202".
    if (m_kind == Notes)
        return QStringLiteral("/shares/notes/") + segment(resourceId) + QLatin1Char('/') + segment(shareId);
    return QStringLiteral("/notebooks/") + segment(resourceId) + QStringLiteral("/shares/") + segment(shareId);
}

void NoteSharingService::listMembers(
    const QString& resourceId, std::function<void(QList<ZorvAccount::ShareMember>)> callback)
{
    m_client->get(listPath(resourceId), [callback](bool ok, int, const QJsonObject& reply) {
        QList<ZorvAccount::ShareMember> members;
        // A failed request gives the same empty list as a resource with no shares.
        if (ok) {
            const QJsonArray shares = reply.value(QLatin1String("shares")).toArray();
            for (const QJsonValue& share : shares)
                members.append(shareFromJson(share.toObject()));
        }
        if (callback)
            callback(members);
    });
}

void NoteSharingService::shareWith(const QString& resourceId, const QString& memberId, const QString& permission,
    std::function<void(bool, QString)> callback)
{
    // Edit rights only when asked for by name: anything else shares read-only.
    const QString granted = permission == QLatin1String("edit") ? QStringLiteral("edit") : QStringLiteral("view");
    // The same id goes under both account_id and auth_user_id.
    const QJsonObject body {
        {QLatin1String("account_id"), memberId},
        {QLatin1String("auth_user_id"), memberId},
        {QLatin1String("permission"), granted},
    };
    m_client->post(createPath(resourceId), body, [callback](bool ok, int status, const QJsonObject& reply) {
        if (!callback)
            return;
        if (ok) {
            callback(true, QString());
            return;
        }
        QString error = reply.value(QLatin1String("error")).toString();
        // With no error text in the reply, a status of 403 gives "Share failed (HTTP 403)".
        if (error.isEmpty())
            error = QObject::tr("Share failed (HTTP %1)").arg(status);
        callback(false, error);
    });
}

void NoteSharingService::removeShare(
    const QString& resourceId, const QString& shareId, std::function<void(bool)> callback)
{
    // Only whether the request succeeded reaches the callback; the reply body is ignored.
    m_client->del(removePath(resourceId, shareId), [callback](bool ok, int, const QJsonObject&) {
        if (callback)
            callback(ok);
    });
}

QString NoteSharingService::memberIdFor(const ZorvAccount::GroupMember& member) const
{
    // The auth user id when there is one, else the account id.
    return member.authUserId.isEmpty() ? member.accountId : member.authUserId;
}
