#pragma once

#include "FakeCloud.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

class FakeAccountService;

// A stateful notes service on a FakeCloud: sync push and pull, notebooks,
// attachment files and shares under one base path, all state in memory, so
// that several installations can sync through one instance. With an account
// service every request needs one of its valid access tokens.
//
// Versions: a pushed note or notebook is taken when its version is above the
// stored one (notebooks: at least the stored one); a note change whose version
// is not above the stored one is answered "conflict". Every accepted change
// gets a server time from a clock that never repeats, and pulls return what
// changed after "since".
class FakeNotesService
{
public:
    // The requests a fault can be aimed at.
    enum class Endpoint {
        Any,
        NotebookPut,
        NotebookCreate,
        NotebookDelete,
        Push,
        Pull,
        NotebookList,
        AttachmentUpload,
        AttachmentList,
        AttachmentDownload,
        Shares,
    };

    enum class Fault {
        // Answered with the status before the request is looked at.
        ServerError, // 500
        Unauthorized, // 401, so the client refreshes its token and asks again
        RequestTimeout, // 408
        TooManyRequests, // 429
        // The request is carried out, then the answer goes wrong.
        Stall, // never answered (until FakeCloud::releaseHeld or dropHeld)
        StallMidBody, // half the body, then nothing (until releaseHeld or dropHeld)
        // The body in 40 pieces 50 ms apart: never idle for long, but about
        // two seconds in all.
        Trickle,
        TruncatedBody, // the connection closes half-way through the body
        MalformedJson, // status 200 with a body that is not JSON
        WrongTypes, // status 200 with every value of the real answer of another type
    };

    struct Note
    {
        Note(const QJsonObject& json = {}, qint64 changedAt = 0)
            : json(json)
            , changedAt(changedAt)
        { }

        QJsonObject json; // the note as a pull returns it
        qint64 changedAt = 0;
        // json written out, kept so that large pulls answer quickly; cleared
        // whenever json changes.
        mutable QByteArray encoded;
    };
    struct Notebook
    {
        QString id;
        QString name;
        bool isDefault = false;
        bool isShared = false;
        int version = 1;
        qint64 createdAt = 0;
        qint64 updatedAt = 0;
        bool deleted = false;
    };
    struct Attachment
    {
        QString id;
        QString noteId;
        QString filename;
        QString mimeType;
        QByteArray bytes;
        qint64 createdAt = 0;
        qint64 changedAt = 0;
    };
    struct Share
    {
        QString id;
        QString accountId;
        QString email;
        QString displayName;
        QString permission;
        qint64 createdAt = 0;
    };

    explicit FakeNotesService(
        FakeCloud& cloud, const FakeAccountService* accounts = nullptr, const QString& basePath = "/notes/v1");

    // The address a REST client is pointed at.
    QUrl baseUrl() const;
    // The full request path of a service path, e.g. "/sync/push".
    QString path(const QString& servicePath) const;

    // Answers the next request to method and service path with reply, ahead of
    // the service's own answer (the request is not carried out).
    void queueReply(const QByteArray& method, const QString& servicePath, const FakeReply& reply);

    void injectFault(Fault fault, Endpoint endpoint = Endpoint::Any, int times = 1);
    void clearFaults();
    int faultsLeft() const;

    // Deterministic sample data: notebooks "nb-0".., notes "note-0".. of about
    // 1 KB, spread over the notebooks.
    void seed(int noteCount, int notebookCount);
    static QJsonObject sampleNote(int index, int notebookCount, qint64 time);
    // Notebooks and notes from {"notebooks": [...], "notes": [...]}, each
    // element as the notebook list and the pull return it.
    void seedFrom(const QJsonObject& seed);
    static QString sampleNotebookId(int index);

    // The next server time; never the same twice.
    qint64 tick();

    QHash<QString, Note> notes;
    QHash<QString, Notebook> notebooks;
    QHash<QString, Attachment> attachments;
    // Shares by "notes/<id>" or "notebooks/<id>".
    QHash<QString, QList<Share>> shares;
    // Accounts that can be shared with, by the id a share names; filled from
    // the account service's group when there is one.
    QHash<QString, QJsonObject> directory;
    int shareSerial = 0;

private:
    struct ArmedFault
    {
        Fault fault;
        Endpoint endpoint;
        int timesLeft;
    };

    FakeReply route(const FakeRequest& request);
    FakeReply dispatch(const FakeRequest& request, const QStringList& segments);
    Endpoint endpointOf(const QByteArray& method, const QStringList& segments) const;
    std::optional<Fault> takeFault(Endpoint endpoint);
    static FakeReply spoil(FakeReply reply, Fault fault);

    FakeReply push(const FakeRequest& request);
    FakeReply pull(const FakeRequest& request) const;
    FakeReply listNotebooks() const;
    FakeReply putNotebook(const QString& id, const FakeRequest& request);
    FakeReply createNotebook(const FakeRequest& request);
    FakeReply deleteNotebook(const QString& id);
    FakeReply uploadAttachment(const FakeRequest& request);
    FakeReply listAttachments(const FakeRequest& request) const;
    FakeReply downloadAttachment(const QString& id) const;
    FakeReply listShares(const QString& key);
    FakeReply createShare(const QString& key, const FakeRequest& request);
    FakeReply removeShare(const QString& key, const QString& shareId);
    bool resourceExists(const QString& key) const;
    void markShared(const QString& key);
    void loadDirectory();

    FakeCloud& cloud;
    const FakeAccountService* accounts;
    QString base;
    QList<ArmedFault> faults;
    QHash<QString, QList<FakeReply>> queued;
    qint64 clock = 0;
};

Q_DECLARE_METATYPE(FakeNotesService::Endpoint)
Q_DECLARE_METATYPE(FakeNotesService::Fault)
