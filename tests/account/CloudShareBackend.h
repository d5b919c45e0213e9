/*
 * Implements the library's sharing backend over the REST client, and in the same object serves the
 * matching notes-service endpoints on the fake cloud. Each call the backend makes therefore lands
 * in handlers that read and change the public shares table. The constructor points the client's
 * base URL at /notes/v1 on the cloud and registers the GET, POST and DELETE handlers, so it must
 * run before any backend call. Tests seed shares with addShare or read the table directly, and
 * listAnswers counts list replies.
 */
#pragma once

#include "FakeCloud.h"

#include <ZorvAccount/ApiClient.h>
#include <ZorvAccount/SharingBackend.h>

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

// A sharing backend as the program builds one: note shares on a notes service,
// here a stand-in on the fake cloud under /notes/v1, reached through the
// library's REST client.
class CloudShareBackend : public ZorvAccount::SharingBackend
{
    Q_OBJECT

public:
    static constexpr const char* Base = "/notes/v1";

    CloudShareBackend(ZorvAccount::ApiClient* api, FakeCloud& cloud)
        : api(api)
    {
        api->setBaseUrl(cloud.url(QString::fromLatin1(Base)));
        // The handlers capture this and work on shares through it. GET answers with the array
        // stored under the last path segment, or an empty array when that resource has none.
        cloud.setHandler("GET", path("*"), [this](const FakeRequest& request) {
            return FakeReply::json(QJsonObject {{"shares", shares.value(request.path.section('/', -1))}});
        });
        // POST appends a share with a fresh id (share-1, share-2 and so on) and takes account and
        // permission from the body. The created_at value is the same fixed number for every share.
        // The 201 answer does not echo the share.
        cloud.setHandler("POST", path("*"), [this](const FakeRequest& request) {
            const QString resource = request.path.section('/', -1);
            const QJsonObject body = request.json();
            QJsonArray list = shares.value(resource);
            list.append(QJsonObject {{"id", QStringLiteral("share-%1").arg(++serial)},
                {"shared_with_account_id", body.value("account_id")}, {"permission", body.value("permission")},
                {"created_at", QJsonValue(qint64(1735689600000))}});
            shares.insert(resource, list);
            return FakeReply::json(QJsonObject {{"ok", true}}, 201);
        });
        // DELETE expects .../notes/<resource>/<share id>: the resource is the second-to-last
        // segment and the share id is the last. Only the first share with that id is removed,
        // giving 204; no match gives 404.
        cloud.setHandler("DELETE", path("*"), [this](const FakeRequest& request) {
            const QString resource = request.path.section('/', -2, -2);
            QJsonArray list = shares.value(resource);
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (list.at(i)["id"].toString() == request.path.section('/', -1)) {
                    list.removeAt(i);
                    shares.insert(resource, list);
                    return FakeReply::bytes({}, 204);
                }
            }
            return FakeReply::json(QJsonObject {{"error", "not found"}}, 404);
        });
    }

    // Full path on the cloud. Callers going through the REST client strip Base again because the
    // base URL already ends in it. For example, path("n1") is /notes/v1/shares/notes/n1, and
    // mid(9) leaves /shares/notes/n1.
    static QString path(const QString& rest) { return QString::fromLatin1(Base) + "/shares/notes/" + rest; }

    // A share as the notes service lists it.
    void addShare(const QString& resource, const QString& id, const QString& accountId, const QString& permission,
        const QString& email = {}, const QString& displayName = {})
    {
        // Unlike POST, seeded shares carry email and display name and no created_at. The id is
        // taken as given, so it may repeat one the POST counter hands out.
        QJsonArray list = shares.value(resource);
        list.append(QJsonObject {{"id", id}, {"shared_with_account_id", accountId}, {"shared_with_email", email},
            {"shared_with_display_name", displayName}, {"permission", permission}});
        shares.insert(resource, list);
    }

    // Any failed reply gives the callback an empty list, and listAnswers rises for failures too.
    // The last member field is always left empty.
    void listMembers(const QString& resourceId, std::function<void(QList<ZorvAccount::ShareMember>)> callback) override
    {
        api->get(path(resourceId).mid(qstrlen(Base)), [this, callback](bool ok, int, const QJsonObject& reply) {
            QList<ZorvAccount::ShareMember> members;
            for (const QJsonValue& value : reply.value("shares").toArray()) {
                members.append({value["id"].toString(), value["shared_with_account_id"].toString(),
                    value["shared_with_email"].toString(), value["shared_with_display_name"].toString(),
                    value["permission"].toString(), QString()});
            }
            ++listAnswers;
            callback(ok ? members : QList<ZorvAccount::ShareMember>());
        });
    }

    void shareWith(const QString& resourceId, const QString& memberId, const QString& permission,
        std::function<void(bool, QString)> callback) override
    {
        // The member id goes out under both account_id and auth_user_id; the fake POST handler
        // reads only account_id.
        const QJsonObject body {{"account_id", memberId}, {"auth_user_id", memberId}, {"permission", permission}};
        // On failure the message comes from the reply's error field, or is empty when the reply
        // has none.
        api->post(path(resourceId).mid(qstrlen(Base)), body, [callback](bool ok, int, const QJsonObject& reply) {
            callback(ok, ok ? QString() : reply.value("error").toString());
        });
    }

    void removeShare(const QString& resourceId, const QString& shareId, std::function<void(bool)> callback) override
    {
        api->del(path(resourceId + '/' + shareId).mid(qstrlen(Base)),
            [callback](bool ok, int, const QJsonObject&) { callback(ok); });
    }

    QString memberIdFor(const ZorvAccount::GroupMember& member) const override
    {
        // Prefers the auth user id and falls back to the account id when it is empty.
        return member.authUserId.isEmpty() ? member.accountId : member.authUserId;
    }

    QHash<QString, QJsonArray> shares;
    // Counts answered listMembers calls, so a test can wait for a reply.
    int listAnswers = 0;

private:
    ZorvAccount::ApiClient* api;
    // One counter serves every resource, so share ids made by POST are unique across resources.
    int serial = 0;
};
