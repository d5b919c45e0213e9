/*
 * Tests a single SyncEngine against the notes service. It checks which requests a run sends and in
 * what order, and how the answers to push, pull, notebook and attachment requests decide sync
 * status, versions and snapshots. It also checks how failures stop or skip steps, and how timers
 * and repeated calls schedule runs. init builds fresh services and one signed-in installation and
 * clears the request log, so each slot's request checks see only its own runs. Slots steer the
 * service by seeding data, queueing replies or injecting faults, then compare logged requests,
 * stored rows, preferences and spied signals.
 */
#include "SyncFixture.h"

#include "store/DateUtil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <atomic>

namespace {

// Preference keys holding the service timestamps that the next notes pull and the next attachment
// list send as since; slots read them to see when a run advanced them and remove them to force a
// full pull.
const QString SyncTimestampKey = "lastSyncTimestampMs";
const QString AttachmentTimestampKey = "lastAttachmentSyncMs";

// Turns each syncProgress emission into "label done/total": an emission of ("Uploading notes", 0,
// 3) becomes "Uploading notes 0/3".
QStringList labelsOf(const QSignalSpy& progress)
{
    QStringList labels;
    for (const QList<QVariant>& args : progress)
        labels.append(QString("%1 %2/%3").arg(args.at(0).toString()).arg(args.at(1).toInt()).arg(args.at(2).toInt()));
    return labels;
}

// Lists the requests under base as "METHOD rest?query" with base cut off: a GET of base +
// "/sync/pull" with since=5 becomes "GET /sync/pull?since=5". Requests outside base are skipped.
QStringList requestLines(const FakeCloud& cloud, const QString& base)
{
    QStringList lines;
    for (const FakeRequest& request : cloud.requests()) {
        if (!request.path.startsWith(base))
            continue;
        QString line = QString::fromLatin1(request.method) + " " + request.path.mid(base.size());
        if (!request.query.isEmpty())
            line += "?" + request.query.toString();
        lines.append(line);
    }
    return lines;
}

// One element of a pull reply in the service's shape: notebook nb-1, a body written by bodyOf, and
// all three times as millisecond numbers.
QJsonObject pulledNote(const QString& id, const QString& text, int version)
{
    return {{"id", id}, {"notebook_id", "nb-1"}, {"body", bodyOf(text)}, {"version", version},
        {"created_at", 1700000000000.0}, {"updated_at", 1700000100000.0}, {"modified_at", 1700000200000.0}};
}

// Wraps the changes and a service timestamp in the reply shape of a pull; the engine stores that
// timestamp, so 5000 here later reads back as "5000".
FakeReply pullReply(const QJsonArray& changes, qint64 timestamp)
{
    return FakeReply::json(QJsonObject {{"changes", changes}, {"timestamp", double(timestamp)}});
}

// Long enough for a run on a loaded machine: every wait ends on its condition.
constexpr int RunMs = 30000;

// The pull's writer opens a connection of its own to the store, on its own
// thread, once it has a reply to write: it says so in the log.
std::atomic_bool pullConnectionOpened = false;
// The handler noticePullConnection forwards to, saved when it is installed and put back after the
// wait.
QtMessageHandler earlierMessageHandler = nullptr;

void noticePullConnection(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Only the log line from a thread other than the application's counts, so the main connection
    // opening is ignored; every message is still forwarded.
    if (message.startsWith("Database opened:") && QThread::currentThread() != QCoreApplication::instance()->thread())
        pullConnectionOpened = true;
    earlierMessageHandler(type, context, message);
}

// Another connection to the store holding its write lock, as another
// program's would.
class WriteLockHolder
{
public:
    // A connection name from a fresh UUID cannot clash with the application's own connections.
    explicit WriteLockHolder(const QString& path)
        : m_name(QUuid::createUuid().toString())
    {
        QSqlDatabase connection = QSqlDatabase::addDatabase("QSQLITE", m_name);
        connection.setDatabaseName(path);
        // BEGIN IMMEDIATE takes SQLite's write lock at once and keeps it until release; m_held is
        // true only if both the open and the begin succeeded.
        m_held = connection.open() && QSqlQuery(connection).exec("BEGIN IMMEDIATE");
    }
    ~WriteLockHolder()
    {
        release();
        // Removed only after release has closed the connection.
        QSqlDatabase::removeDatabase(m_name);
    }
    WriteLockHolder(const WriteLockHolder&) = delete;
    WriteLockHolder& operator=(const WriteLockHolder&) = delete;

    bool isHeld() const { return m_held; }
    void release()
    {
        // Fetched without opening, so a connection that never opened, or was already released, is
        // left alone and release may be called twice.
        QSqlDatabase connection = QSqlDatabase::database(m_name, false);
        if (connection.isOpen()) {
            // The rollback ends the transaction and frees the lock for the application's
            // connections.
            QSqlQuery(connection).exec("ROLLBACK");
            connection.close();
        }
        m_held = false;
    }

private:
    QString m_name;
    bool m_held = false;
};

} // namespace

class TestSyncEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void stateDisplayNames_data();
    void stateDisplayNames();
    void runWithNothingPendingOnlyPulls();
    void laterRunsAskSinceStoredTimestamps();
    void pushSendsPendingNotesInOneRequest();
    void pushAnswersDecideWhatIsSynced_data();
    void pushAnswersDecideWhatIsSynced();
    void changeDuringPushStaysPending_data();
    void changeDuringPushStaysPending();
    void notebookPushCreatesUpdatesAndDeletes();
    void notebookAnswersWithoutVersion();
    void attachmentUploadsAsMultipart();
    void attachmentUploadAnswers_data();
    void attachmentUploadAnswers();
    void missingAttachmentFileIsMarkedSyncedWithoutRequest();
    void pullMergesNotes_data();
    void pullMergesNotes();
    void pullKeepsPendingTextAsSnapshot();
    void pullWritesInOneTransactionWithOneSignal();
    void quitDuringPullLeavesTheRestForTheNextSync();
    void unchangedPullWritesNothing();
    void unreadablePullElementWritesNothing();
    void failedWriteKeepsTimestampForNextPull();
    void pullTimesFromTextAndNumbers();
    void pullMergesNotebooks();
    void attachmentListAndDownloads();
    void failedDownloadIsFetchedAgain();
    void failuresStopTheRun_data();
    void failuresStopTheRun();
    void failedAttachmentListStillCompletes();
    void callsDuringRunCollapseIntoOneMoreRun();
    void periodicAndMutationTimers();
    void stopAutoSyncAlsoDropsWaitingMutationSync();
    void forceResyncWithTimerStopped();
    void forceResyncRestartsPeriodicTimer();
    void rejectedSignInMeansAuthenticationRequired();
    void stalledReplyCountsAsNoAnswer();
    void rejectedSignInDuringRunStartsNoSecondRun();
    void progressOfAFullRun();

private:
    // Prefixes a service path the way the request log records it, so request checks match what was
    // sent.
    QString path(const QString& servicePath) const { return m_services->notes->path(servicePath); }

    std::unique_ptr<FakeServices> m_services;
    std::unique_ptr<Installation> m_app;
};

void TestSyncEngine::init()
{
    m_services = std::make_unique<FakeServices>();
    QVERIFY(m_services->listening);
    m_app = std::make_unique<Installation>(*m_services);
    QVERIFY(m_app->isReady());
    QVERIFY(m_app->signIn());
    // Sign-in traffic is cleared so each slot's request checks see only sync runs.
    m_services->cloud.clearRequests();
}

void TestSyncEngine::cleanup()
{
    m_app.reset();
    // The installation goes before the services it was built on.
    m_services.reset();
}

void TestSyncEngine::stateDisplayNames_data()
{
    // Plain ints rather than SyncState, so that 9, outside the states the other rows name, checks
    // the fallback text.
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    QTest::newRow("idle") << 0 << "Synced";
    QTest::newRow("syncing") << 1 << "Syncing...";
    QTest::newRow("error") << 2 << "Sync error";
    QTest::newRow("offline") << 3 << "Offline";
    QTest::newRow("other") << 9 << "Unknown";
}

void TestSyncEngine::stateDisplayNames()
{
    QFETCH(int, state);
    QFETCH(QString, text);
    QCOMPARE(SyncEngine::stateDisplayName(SyncEngine::SyncState(state)), text);
}

// With nothing pending a run only reads: three GETs, one completion and no dataChanged.
void TestSyncEngine::runWithNothingPendingOnlyPulls()
{
    QSignalSpy states(m_app->engine.get(), &SyncEngine::stateChanged);
    QSignalSpy progress(m_app->engine.get(), &SyncEngine::syncProgress);
    QSignalSpy completed(m_app->engine.get(), &SyncEngine::syncCompleted);
    QSignalSpy data(m_app->engine.get(), &SyncEngine::dataChanged);

    QCOMPARE(m_app->engine->state(), SyncEngine::Idle);
    QCOMPARE(m_app->sync(), SyncEngine::Idle);

    // Exactly these three GETs, in this order; no notebook, note or attachment upload is sent when
    // nothing is pending.
    QCOMPARE(requestLines(m_services->cloud, path("")),
        QStringList({"GET /sync/pull", "GET /notebooks", "GET /attachments"}));
    QCOMPARE(labelsOf(progress),
        QStringList({"Downloading notes 0/0", "Downloading notebooks 0/0", "Checking attachments 0/0"}));
    // Two state changes, Syncing then Idle, and no dataChanged, since the empty pull wrote
    // nothing.
    QCOMPARE(states.size(), 2);
    QCOMPARE(states.at(0).first().value<SyncEngine::SyncState>(), SyncEngine::Syncing);
    QCOMPARE(states.at(1).first().value<SyncEngine::SyncState>(), SyncEngine::Idle);
    QCOMPARE(completed.size(), 1);
    QCOMPARE(data.size(), 0);
}

void TestSyncEngine::laterRunsAskSinceStoredTimestamps()
{
    // Seeded data gives the first run something to pull, so both stored timestamps become
    // positive.
    m_services->notes->seed(2, 1);
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    const QString notesSince = m_app->preferences->get(SyncTimestampKey, QString());
    const QString attachmentsSince = m_app->preferences->get(AttachmentTimestampKey, QString());
    QVERIFY(notesSince.toLongLong() > 0);
    QVERIFY(attachmentsSince.toLongLong() > 0);

    m_services->cloud.clearRequests();
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    const QList<FakeRequest> pulls = m_services->cloud.requests("GET", path("/sync/pull"));
    QCOMPARE(pulls.size(), 1);
    // The second run sends each stored value back verbatim as since.
    QCOMPARE(pulls.first().query.toString(), "since=" + notesSince);
    QCOMPARE(
        m_services->cloud.requests("GET", path("/attachments")).first().query.toString(), "since=" + attachmentsSince);
}

void TestSyncEngine::pushSendsPendingNotesInOneRequest()
{
    // One note in notebook nb-1, one in none, and one trashed: three pending changes.
    const Note filed = m_app->addNote("Filed", "nb-1");
    const Note loose = m_app->addNote("Loose");
    const Note trashed = m_app->addNote("Trashed");
    QVERIFY(m_app->notes->softDelete(trashed.id));
    QSignalSpy progress(m_app->engine.get(), &SyncEngine::syncProgress);

    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    const QList<FakeRequest> pushes = m_services->cloud.requests("POST", path("/sync/push"));
    // All three go in a single POST, and the first progress emission announces a total of 3.
    QCOMPARE(pushes.size(), 1);
    QCOMPARE(progress.first().at(0).toString(), "Uploading notes");
    QCOMPARE(progress.first().at(2).toInt(), 3);

    QHash<QString, QJsonObject> sent;
    for (const QJsonValue& change : pushes.first().json().value("changes").toArray())
        sent.insert(change["entity_id"].toString(), change.toObject());
    QCOMPARE(sent.size(), 3);

    const QJsonObject first = sent.value(filed.id);
    // QJsonObject keys come back sorted, so these lists fix the exact field set of a change and of
    // its data.
    QCOMPARE(first.keys(), QStringList({"action", "data", "entity_id", "entity_type", "version"}));
    QCOMPARE(first["entity_type"].toString(), "note");
    // A live note is sent as an update even though the service has never seen it.
    QCOMPARE(first["action"].toString(), "update");
    QCOMPARE(first["version"].toInt(), 1);
    const QJsonObject data = first["data"].toObject();
    QCOMPARE(data.keys(), QStringList({"body", "created_at", "modified_at", "notebook_id", "updated_at"}));
    QCOMPARE(data["body"].toString(), filed.body);
    QCOMPARE(data["notebook_id"].toString(), "nb-1");
    // Times travel as numbers of milliseconds since the epoch, equal to the stored ones.
    QVERIFY(data["created_at"].isDouble());
    QCOMPARE(qint64(data["created_at"].toDouble()), filed.createdAt.toMSecsSinceEpoch());
    QCOMPARE(qint64(data["modified_at"].toDouble()), filed.modifiedAt.toMSecsSinceEpoch());

    // A note in no notebook leaves notebook_id out instead of sending it empty.
    QVERIFY(!sent.value(loose.id)["data"].toObject().contains("notebook_id"));
    const QJsonObject deletion = sent.value(trashed.id);
    // A trashed note becomes a delete whose data carries its deleted_at.
    QCOMPARE(deletion["action"].toString(), "delete");
    QCOMPARE(qint64(deletion["data"]["deleted_at"].toDouble()),
        m_app->notes->getById(trashed.id)->deletedAt->toMSecsSinceEpoch());

    // Every note the service accepted is marked synced.
    for (const QString& id : {filed.id, loose.id, trashed.id})
        QCOMPARE(m_app->notes->getById(id)->syncStatus, SyncStatus::Synced);
    QVERIFY(m_app->notes->getPending().isEmpty());
}

void TestSyncEngine::pushAnswersDecideWhatIsSynced_data()
{
    QTest::addColumn<QJsonObject>("entry");
    QTest::addColumn<bool>("synced");
    QTest::addColumn<int>("version");

    // Only ok with version 7 adopts that number; ok without a version or with 0 keeps the 2 that
    // was sent, and conflict, any other status or no entry at all leave the note pending at 2.
    QTest::newRow("ok with version") << QJsonObject {{"status", "ok"}, {"version", 7}} << true << 7;
    // Without a usable answer the note keeps the version it sent, so its next
    // edit is newer than what the service holds and is never a conflict.
    QTest::newRow("ok without version") << QJsonObject {{"status", "ok"}} << true << 2;
    QTest::newRow("ok with version 0") << QJsonObject {{"status", "ok"}, {"version", 0}} << true << 2;
    QTest::newRow("conflict") << QJsonObject {{"status", "conflict"}, {"message", "stale"}} << false << 2;
    QTest::newRow("other status") << QJsonObject {{"status", "queued"}, {"version", 9}} << false << 2;
    QTest::newRow("not mentioned") << QJsonObject() << false << 2;
}

void TestSyncEngine::pushAnswersDecideWhatIsSynced()
{
    QFETCH(QJsonObject, entry);
    QFETCH(bool, synced);
    QFETCH(int, version);

    // Created and then edited once, so the note is pending at version 2 when the queued push reply
    // arrives.
    const Note note = m_app->addNote("Draft");
    m_app->editNote(note.id, "Second draft");
    QJsonArray results;
    // An empty entry stands for a reply that leaves the note out of its results.
    if (!entry.isEmpty()) {
        entry.insert("entity_id", note.id);
        results.append(entry);
    }
    // The push answer comes from this queued reply instead of the service's own handling.
    m_services->notes->queueReply("POST", "/sync/push", FakeReply::json(QJsonObject {{"results", results}}));
    if (entry.value("status") == "conflict")
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("note conflict .* \"stale\""));

    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    const Note read = *m_app->notes->getById(note.id);
    QCOMPARE(read.syncStatus == SyncStatus::Synced, synced);
    QCOMPARE(read.version, version);
    // The body is never touched by a push answer.
    QCOMPARE(read.body, bodyOf("Second draft"));
}

void TestSyncEngine::changeDuringPushStaysPending_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("edit") << "edit";
    QTest::newRow("trash") << "trash";
    QTest::newRow("move") << "move";
}

// The push is held open by a stall while the note changes, then released; the answer to the held
// push must not mark the later change synced.
void TestSyncEngine::changeDuringPushStaysPending()
{
    QFETCH(QString, change);
    const Note note = m_app->addNote("Before");
    m_services->notes->injectFault(FakeNotesService::Fault::Stall, FakeNotesService::Endpoint::Push);
    // 60 s keeps the held push from timing out while the test changes the note.
    m_app->client->api()->setTransferTimeout(60000);

    QSignalSpy completed(m_app->engine.get(), &SyncEngine::syncCompleted);
    m_app->engine->syncNow();
    // Waits until the service holds the push, so the change falls between sending and answer.
    QVERIFY(QTest::qWaitFor([&] { return m_services->cloud.heldCount() == 1; }, RunMs));
    if (change == "edit")
        m_app->editNote(note.id, "Typed during the push");
    else if (change == "trash")
        QVERIFY(m_app->notes->softDelete(note.id));
    else
        QVERIFY(m_app->notes->moveToNotebook(note.id, "nb-2"));
    m_services->cloud.releaseHeld();
    QVERIFY(QTest::qWaitFor([&] { return completed.size() == 1; }, RunMs));

    Note read = *m_app->notes->getById(note.id);
    QCOMPARE(read.syncStatus, SyncStatus::Pending);
    // Each kind of change raises the version from 1 to 2.
    QCOMPARE(read.version, 2);
    QCOMPARE(read.isDeleted(), change == "trash");

    // The service's copy of the first version came back with the pull and did
    // not undo the change; the next run sends it.
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    read = *m_app->notes->getById(note.id);
    QCOMPARE(read.syncStatus, SyncStatus::Synced);
    QCOMPARE(read.isDeleted(), change == "trash");
    // The next run sends the change, and the service then holds version 2.
    QCOMPARE(m_services->notes->notes.value(note.id).json.value("version").toInt(), 2);
    if (change == "edit")
        QCOMPARE(
            m_services->notes->notes.value(note.id).json.value("body").toString(), bodyOf("Typed during the push"));
    if (change == "move")
        QCOMPARE(read.notebookId, "nb-2");
}

// Four notebooks, one per case: fresh is unknown to the service, known and trashed are on it, and
// gone was never on it and is deleted locally.
void TestSyncEngine::notebookPushCreatesUpdatesAndDeletes()
{
    const Notebook fresh = m_app->addNotebook("Fresh");
    Notebook known = m_app->addNotebook("Known");
    // Put into the service's notebook map directly, so known is on the service under its old name.
    m_services->notes->notebooks.insert(known.id, {known.id, "Old name", false, false, 1, 1, 1, false});
    known.name = "Renamed";
    known.version = 3;
    QVERIFY(m_app->notebooks->update(known));
    const Notebook trashed = m_app->addNotebook("Trashed");
    m_services->notes->notebooks.insert(trashed.id, {trashed.id, "Trashed", false, false, 1, 1, 1, false});
    QVERIFY(m_app->notebooks->softDelete(trashed.id));
    const Notebook gone = m_app->addNotebook("Gone everywhere");
    QVERIFY(m_app->notebooks->softDelete(gone.id));

    QSignalSpy progress(m_app->engine.get(), &SyncEngine::syncProgress);
    QSignalSpy changed(m_app->notebooks.get(), &NotebookRepository::notebooksChanged);
    QCOMPARE(m_app->sync(), SyncEngine::Idle);

    QCOMPARE(progress.first().at(0).toString(), "Uploading notebooks");
    // Four notebooks to upload.
    QCOMPARE(progress.first().at(2).toInt(), 4);
    // The test requires one PUT for fresh and then a POST that creates it with only its id and
    // name.
    QCOMPARE(m_services->cloud.requestCount("PUT", path("/notebooks/" + fresh.id)), 1);
    QCOMPARE(m_services->cloud.requests("POST", path("/notebooks")).first().json(),
        QJsonObject({{"id", fresh.id}, {"name", "Fresh"}}));
    // An update PUT sends the name and the local version.
    QCOMPARE(m_services->cloud.requests("PUT", path("/notebooks/" + known.id)).first().json(),
        QJsonObject({{"name", "Renamed"}, {"version", 3}}));
    QCOMPARE(m_services->cloud.requestCount("DELETE", path("/notebooks/" + trashed.id)), 1);
    // Deletes carry no body.
    QCOMPARE(m_services->cloud.requests("DELETE", path("/notebooks/" + trashed.id)).first().body, QByteArray());
    // gone gets a DELETE too, though the service never had it.
    QCOMPARE(m_services->cloud.requestCount("DELETE", path("/notebooks/" + gone.id)), 1);

    QCOMPARE(m_services->notes->notebooks.value(known.id).name, "Renamed");
    QVERIFY(m_services->notes->notebooks.value(trashed.id).deleted);
    for (const QString& id : {fresh.id, known.id, trashed.id, gone.id})
        QCOMPARE(m_app->notebooks->getById(id)->syncStatus, SyncStatus::Synced);
    // fresh keeps version 1 and known its local 3.
    QCOMPARE(m_app->notebooks->getById(fresh.id)->version, 1);
    QCOMPARE(m_app->notebooks->getById(known.id)->version, 3);
    QVERIFY(m_app->notebooks->getById(gone.id)->isDeleted());
    // At least four notebooksChanged; the exact count is left open.
    QVERIFY(changed.size() >= 4);
}

// Notebook answers without a version leave the local version, and a failed PUT leaves the notebook
// pending.
void TestSyncEngine::notebookAnswersWithoutVersion()
{
    Notebook kept = m_app->addNotebook("Kept version");
    kept.version = 4;
    QVERIFY(m_app->notebooks->update(kept));
    const Notebook created = m_app->addNotebook("Created");
    // An empty answer to the PUT: kept keeps version 4 and ends synced.
    m_services->notes->queueReply("PUT", "/notebooks/" + kept.id, FakeReply::json(QJsonObject()));
    // 404 to the PUT of created, then a POST answered with just its id: it ends synced at version
    // 1.
    m_services->notes->queueReply("PUT", "/notebooks/" + created.id, FakeReply::json(QJsonObject(), 404));
    m_services->notes->queueReply("POST", "/notebooks", FakeReply::json(QJsonObject {{"id", created.id}}));
    const Notebook failing = m_app->addNotebook("Failing");
    // A 500 keeps failing pending and logs the warning expected below.
    m_services->notes->queueReply("PUT", "/notebooks/" + failing.id, FakeReply::json(QJsonObject(), 500));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("notebook put failed .* 500"));

    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    QCOMPARE(m_app->notebooks->getById(kept.id)->version, 4);
    QCOMPARE(m_app->notebooks->getById(kept.id)->syncStatus, SyncStatus::Synced);
    QCOMPARE(m_app->notebooks->getById(created.id)->version, 1);
    QCOMPARE(m_app->notebooks->getById(created.id)->syncStatus, SyncStatus::Synced);
    QCOMPARE(m_app->notebooks->getById(failing.id)->syncStatus, SyncStatus::Pending);
}

void TestSyncEngine::attachmentUploadsAsMultipart()
{
    const Note note = m_app->addNote("With files");
    // i * 31 % 256 runs through all 256 byte values, since 31 and 256 share no factor, so any text
    // handling of the bytes would show.
    QByteArray bytes(70000, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 31 % 256);
    // A filename with quotes, and below one with a backslash and a CR LF, test the escaping in the
    // part header.
    const Attachment photo = m_app->addAttachment(note.id, bytes, "photo \"one\".png", "image/png");
    const Attachment odd = m_app->addAttachment(note.id, "plain", "a\\b\r\nc.txt", "");

    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    const QList<FakeRequest> uploads = m_services->cloud.requests("POST", path("/attachments"));
    QCOMPARE(uploads.size(), 2);
    // A multipart form whose content type names its boundary.
    QVERIFY(uploads.first().header("content-type").startsWith("multipart/form-data; boundary="));
    const QByteArray& body = uploads.first().body;
    const qsizetype noteAt = body.indexOf("name=\"note_id\"");
    const qsizetype idAt = body.indexOf("name=\"id\"");
    const qsizetype fileAt = body.indexOf("name=\"file\"");
    // The parts come as note_id, id, file; a missing part gives -1 from indexOf and fails the
    // check.
    QVERIFY(noteAt >= 0 && noteAt < idAt && idAt < fileAt);
    // Quotes in the filename are escaped with a backslash in the part header.
    QVERIFY(body.contains("filename=\"photo \\\"one\\\".png\""));

    const FakeNotesService::Attachment stored = m_services->notes->attachments.value(photo.id);
    QCOMPARE(stored.noteId, note.id);
    QCOMPARE(stored.filename, "photo \"one\".png");
    QCOMPARE(stored.mimeType, "image/png");
    QCOMPARE(stored.bytes, bytes);

    // No line break may reach the part's headers, and no type means raw bytes.
    const FakeNotesService::Attachment plain = m_services->notes->attachments.value(odd.id);
    // CR and LF are removed and the backslash is kept.
    QCOMPARE(plain.filename, "a\\bc.txt");
    QCOMPARE(plain.mimeType, "application/octet-stream");
    QCOMPARE(plain.bytes, QByteArray("plain"));
    QCOMPARE(m_app->attachments->getById(photo.id)->syncStatus, SyncStatus::Synced);
    QCOMPARE(m_app->attachments->getById(odd.id)->syncStatus, SyncStatus::Synced);
}

void TestSyncEngine::attachmentUploadAnswers_data()
{
    // 201 is success; 413 and 400 are given up and marked synced so they are not sent again; 401,
    // 403, 408, 429, 500 and 503 stay pending for a later run.
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("synced");
    QTest::newRow("201") << 201 << true;
    QTest::newRow("413 given up") << 413 << true;
    QTest::newRow("400 given up") << 400 << true;
    QTest::newRow("401 kept") << 401 << false;
    QTest::newRow("403 kept") << 403 << false;
    QTest::newRow("408 kept") << 408 << false;
    QTest::newRow("429 kept") << 429 << false;
    QTest::newRow("503 kept") << 503 << false;
    QTest::newRow("500 kept") << 500 << false;
}

void TestSyncEngine::attachmentUploadAnswers()
{
    QFETCH(int, status);
    QFETCH(bool, synced);
    const Note note = m_app->addNote("Attached");
    const Attachment attachment = m_app->addAttachment(note.id, "bytes");
    m_services->notes->queueReply("POST", "/attachments", FakeReply::json(QJsonObject(), status));
    // Every answer of 300 or above logs the upload warning.
    if (status >= 300)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("attachment upload failed.*"));

    QSignalSpy data(m_app->engine.get(), &SyncEngine::dataChanged);
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    QCOMPARE(m_app->attachments->getById(attachment.id)->syncStatus == SyncStatus::Synced, synced);
    // The pending list agrees with the status: empty when synced, the one attachment when kept.
    QCOMPARE(m_app->attachments->getPending().size(), synced ? 0 : 1);
}

void TestSyncEngine::missingAttachmentFileIsMarkedSyncedWithoutRequest()
{
    const Note note = m_app->addNote("Attached");
    const Attachment present = m_app->addAttachment(note.id, "here");
    const Attachment missing = m_app->addAttachment(note.id, "gone");
    // The file is removed from disk while its row stays pending.
    QVERIFY(QFile::remove(m_app->attachmentPath(missing.id)));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("attachment upload skipped, file missing:.*"));
    QSignalSpy progress(m_app->engine.get(), &SyncEngine::syncProgress);

    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    // Only the file still present is uploaded.
    QCOMPARE(m_services->cloud.requestCount("POST", path("/attachments")), 1);
    // The row of the missing file is marked synced anyway, so it is not tried again.
    QCOMPARE(m_app->attachments->getById(missing.id)->syncStatus, SyncStatus::Synced);
    QCOMPARE(m_app->attachments->getById(present.id)->syncStatus, SyncStatus::Synced);
    const QStringList labels = labelsOf(progress);
    // Progress still counts both attachments, from 0/2 to 2/2.
    QCOMPARE(labels.filter("Uploading attachments"),
        QStringList({"Uploading attachments 0/2", "Uploading attachments 1/2", "Uploading attachments 2/2"}));
}

void TestSyncEngine::pullMergesNotes_data()
{
    QTest::addColumn<int>("localVersion");
    QTest::addColumn<bool>("localPending");
    QTest::addColumn<int>("pulledVersion");
    QTest::addColumn<bool>("replaced");
    // The text kept as a version of the note, and its version; none when empty.
    QTest::addColumn<QString>("kept");
    QTest::addColumn<int>("keptVersion");
    // The local text was kept as a version before the pull (as a window keeps
    // it when it leaves the note).
    QTest::addColumn<bool>("keptBefore");

    // A synced text may hold words that the device that wrote the pulled
    // version never saw: it stays as a version too.
    QTest::newRow("newer replaces synced, the local text kept")
        << 2 << false << 3 << true << QStringLiteral("Local text") << 2 << false;
    // An equal version replaces too, pending or not; the local text is kept as a version under its
    // own number 2.
    QTest::newRow("equal replaces synced, the local text kept")
        << 2 << false << 2 << true << QStringLiteral("Local text") << 2 << false;
    QTest::newRow("equal replaces pending, the local text kept")
        << 2 << true << 2 << true << QStringLiteral("Local text") << 2 << false;
    // keptBefore first stores the local text as version 2; the pull must not add a second copy.
    QTest::newRow("newer replaces synced, the text already kept is not kept twice")
        << 2 << false << 3 << true << QStringLiteral("Local text") << 2 << true;
    // An older pulled version leaves the note as it is; the pulled text is stored as version 2.
    QTest::newRow("older is kept as a version")
        << 3 << false << 2 << false << QStringLiteral("Pulled text") << 2 << false;
    // Saved twice here, edited once elsewhere: the next push writes over the
    // service's copy, whose words stay in the version history.
    QTest::newRow("older is kept as a version when pending")
        << 3 << true << 2 << false << QStringLiteral("Pulled text") << 2 << false;
}

// Sets the note's version and status directly with update, optionally stores its text as a
// snapshot first, then queues a pull carrying this note at pulledVersion and a brand-new note.
void TestSyncEngine::pullMergesNotes()
{
    QFETCH(int, localVersion);
    QFETCH(bool, localPending);
    QFETCH(int, pulledVersion);
    QFETCH(bool, replaced);
    QFETCH(QString, kept);
    QFETCH(int, keptVersion);
    QFETCH(bool, keptBefore);

    Note local = m_app->addNote("Local text");
    local.version = localVersion;
    local.syncStatus = localPending ? SyncStatus::Pending : SyncStatus::Synced;
    QVERIFY(m_app->notes->update(local));
    if (keptBefore) {
        NoteSnapshot before;
        before.id = UuidGenerator::create();
        before.noteId = local.id;
        before.version = local.version;
        before.body = local.body;
        before.createdAt = QDateTime::currentDateTimeUtc();
        QVERIFY(m_app->snapshots->insert(before));
    }
    // Only the pull is looked at here: the push answers that nothing was taken.
    m_services->notes->queueReply("POST", "/sync/push", FakeReply::json(QJsonObject {{"results", QJsonArray()}}));
    m_services->notes->queueReply("GET", "/sync/pull",
        pullReply({pulledNote(local.id, "Pulled text", pulledVersion), pulledNote("brand-new", "New", 1)}, 5000));
    QSignalSpy notesChanged(m_app->notes.get(), &NoteRepository::notesChanged);

    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    const Note read = *m_app->notes->getById(local.id);
    QCOMPARE(read.body, bodyOf(replaced ? "Pulled text" : "Local text"));
    QCOMPARE(read.version, replaced ? pulledVersion : localVersion);
    if (replaced) {
        QCOMPARE(read.syncStatus, SyncStatus::Synced);
        QCOMPARE(read.notebookId, "nb-1");
        // The creation time stays the local one.
        QCOMPARE(read.createdAt, local.createdAt);
        QCOMPARE(read.modifiedAt, QDateTime::fromMSecsSinceEpoch(1700000200000, Qt::UTC));
    }
    // The unknown id is inserted as a new note.
    QCOMPARE(m_app->notes->getById("brand-new")->body, bodyOf("New"));
    // Both notes written, one notesChanged.
    QCOMPARE(notesChanged.size(), 1);
    // The reply's timestamp is stored as text.
    QCOMPARE(m_app->preferences->get(SyncTimestampKey, QString()), "5000");
    QStringList versions;
    for (const NoteSnapshot& snapshot : m_app->snapshots->getByNoteId(local.id))
        versions.append(QString("v%1 %2").arg(snapshot.version).arg(snapshot.body));
    // Exactly the one expected snapshot, or none when kept is empty.
    QCOMPARE(
        versions, kept.isEmpty() ? QStringList() : QStringList {QString("v%1 %2").arg(keptVersion).arg(bodyOf(kept))});
}

// The push is answered with a conflict, then the pull brings the same version 1 with another text.
// The service's text wins and the offline text is kept as a snapshot at version 1.
void TestSyncEngine::pullKeepsPendingTextAsSnapshot()
{
    const Note local = m_app->addNote("Written offline");
    m_services->notes->queueReply("POST", "/sync/push",
        FakeReply::json(
            QJsonObject {{"results", QJsonArray {QJsonObject {{"entity_id", local.id}, {"status", "conflict"}}}}}));
    m_services->notes->queueReply("GET", "/sync/pull", pullReply({pulledNote(local.id, "Written elsewhere", 1)}, 6000));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("note conflict.*"));

    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    QCOMPARE(m_app->notes->getById(local.id)->body, bodyOf("Written elsewhere"));
    const QList<NoteSnapshot> snapshots = m_app->snapshots->getByNoteId(local.id);
    QCOMPARE(snapshots.size(), 1);
    QCOMPARE(snapshots.first().body, bodyOf("Written offline"));
    QCOMPARE(snapshots.first().version, 1);
}

// 50 notes and 3 notebooks from one run give exactly one of each change signal, so listeners
// refresh once per run and not per row.
void TestSyncEngine::pullWritesInOneTransactionWithOneSignal()
{
    m_services->notes->seed(50, 3);
    QSignalSpy notesChanged(m_app->notes.get(), &NoteRepository::notesChanged);
    QSignalSpy notebooksChanged(m_app->notebooks.get(), &NotebookRepository::notebooksChanged);
    QSignalSpy data(m_app->engine.get(), &SyncEngine::dataChanged);
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    QCOMPARE(m_app->notes->getAll().size(), 50);
    QCOMPARE(m_app->notebooks->getAll().size(), 3);
    QCOMPARE(notesChanged.size(), 1);
    QCOMPARE(notebooksChanged.size(), 1);
    QCOMPARE(data.size(), 1);
}

// Blocks the pull's write with an outside lock and destroys the engine while the pull waits. It
// then requires an empty, intact database with no stored timestamp, and a rebuilt engine must
// bring all the notes.
void TestSyncEngine::quitDuringPullLeavesTheRestForTheNextSync()
{
    const int count = 4000;
    // Enough notes that the pull has a large reply to write.
    m_services->notes->seed(count, 2);
    // Counts notes through the application's own connection; -1 if the query fails.
    const auto stored = [this] {
        QSqlQuery query(m_app->database.db());
        return query.exec("SELECT COUNT(*) FROM notes") && query.next() ? query.value(0).toInt() : -1;
    };
    // Another connection holds the write lock: once the pull has its reply,
    // it waits to write it, however long the reply took to come.
    WriteLockHolder other(m_app->database.db().databaseName());
    QVERIFY(other.isHeld());
    // Reset before the handler goes in, so only this run's pull can set it.
    pullConnectionOpened = false;
    earlierMessageHandler = qInstallMessageHandler(noticePullConnection);
    m_app->activate();
    m_app->engine->syncNow();
    // Up to RunMs for the log line; once it appears the pull is blocked on the held lock.
    const bool writing = QTest::qWaitFor([] { return pullConnectionOpened.load(); }, RunMs);
    // Restored before the QVERIFY, so a failure there does not leave the handler installed.
    qInstallMessageHandler(earlierMessageHandler);
    QVERIFY(writing);

    // The program quits while the pull waits to write: the pull stops
    // waiting, and nothing is written once it is gone.
    m_app->engine.reset();
    // With the engine gone the lock is freed; nothing may be written after this.
    other.release();
    const int written = stored();
    QCOMPARE(written, 0);
    QSqlQuery check(m_app->database.db());
    // SQLite's integrity_check answers a single row "ok" when the file is sound.
    QVERIFY(check.exec("PRAGMA integrity_check") && check.next());
    QCOMPARE(check.value(0).toString(), "ok");
    // The full-text table's integrity-check command fails the statement if the index disagrees
    // with its content.
    QVERIFY(check.exec("INSERT INTO notes_fts(notes_fts) VALUES('integrity-check')"));
    // No timestamp was stored, so the next pull asks from the start.
    QVERIFY(m_app->preferences->get(SyncTimestampKey, QString()).isEmpty());
    // Waits to catch any write that arrives late.
    QTest::qWait(200);
    QCOMPARE(stored(), written);

    // Started again, the next sync brings the rest.
    m_app->engine = std::make_unique<SyncEngine>(m_app->client->api(), m_app->notes.get(), m_app->notebooks.get(),
        m_app->attachments.get(), m_app->preferences.get(), m_app->snapshots.get());
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    // All 4000 notes arrive and nothing is pending.
    QCOMPARE(stored(), count);
    QVERIFY(m_app->notes->getPending().isEmpty());
    QVERIFY(!m_app->preferences->get(SyncTimestampKey, QString()).isEmpty());
}

void TestSyncEngine::unchangedPullWritesNothing()
{
    m_services->notes->seed(5, 2);
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    // The same notes and notebooks again, as a service that answers "since"
    // inclusively would send them: nothing differs, so nothing is written and
    // no further run is brought about.
    m_app->preferences->remove(SyncTimestampKey);
    // Spies are set up after the first run, so only the repeated pull is counted.
    QSignalSpy notesChanged(m_app->notes.get(), &NoteRepository::notesChanged);
    QSignalSpy notebooksChanged(m_app->notebooks.get(), &NotebookRepository::notebooksChanged);
    QSignalSpy data(m_app->engine.get(), &SyncEngine::dataChanged);
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    QCOMPARE(notesChanged.size(), 0);
    QCOMPARE(notebooksChanged.size(), 0);
    QCOMPARE(data.size(), 0);

    const QString before = m_app->preferences->get(SyncTimestampKey, QString());
    // An empty pull whose timestamp is 0 must leave the stored timestamp as it was.
    m_services->notes->queueReply("GET", "/sync/pull", pullReply({}, 0));
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    QCOMPARE(notesChanged.size(), 0);
    QCOMPARE(m_app->preferences->get(SyncTimestampKey, QString()), before);
}

// A version given as the text "2" makes the second element unreadable; the whole reply is refused,
// the valid first note included.
void TestSyncEngine::unreadablePullElementWritesNothing()
{
    QJsonObject wrong = pulledNote("second", "Second", 1);
    wrong.insert("version", "2");
    m_services->notes->queueReply("GET", "/sync/pull", pullReply({pulledNote("first", "First", 1), wrong}, 9000));
    QSignalSpy notesChanged(m_app->notes.get(), &NoteRepository::notesChanged);

    // The run ends in Error with this message, no row, no signal and no timestamp.
    QCOMPARE(m_app->sync(), SyncEngine::Error);
    QCOMPARE(m_app->lastError, "Pull failed (invalid reply)");
    QVERIFY(!m_app->notes->getById("first"));
    QCOMPARE(notesChanged.size(), 0);
    QVERIFY(m_app->preferences->get(SyncTimestampKey, QString()).isEmpty());
}

void TestSyncEngine::failedWriteKeepsTimestampForNextPull()
{
    QSqlQuery trigger(m_app->database.db());
    // A trigger that aborts only the insert of id "refused", so one note of the pull fails to
    // write.
    QVERIFY(trigger.exec("CREATE TRIGGER refuse BEFORE INSERT ON notes WHEN NEW.id = 'refused' "
                         "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // Both notes are put straight into the service's map with fresh ticks.
    m_services->notes->notes.insert("kept", {pulledNote("kept", "Kept", 1), m_services->notes->tick()});
    m_services->notes->notes.insert("refused", {pulledNote("refused", "Refused", 1), m_services->notes->tick()});
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("NoteRepository::insert failed:.*refused.*"));

    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    // The other note is still written and the run ends Idle.
    QVERIFY(m_app->notes->getById("kept"));
    QVERIFY(!m_app->notes->getById("refused"));
    // The reply was not written whole, so the next pull asks from the same point.
    QVERIFY(m_app->preferences->get(SyncTimestampKey, QString()).isEmpty());

    // Without the trigger, the same pull now writes the refused note and stores a timestamp.
    QVERIFY(trigger.exec("DROP TRIGGER refuse"));
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    QCOMPARE(m_app->notes->getById("refused")->body, bodyOf("Refused"));
    QVERIFY(!m_app->preferences->get(SyncTimestampKey, QString()).isEmpty());
}

// Pull elements with times as numbers, as text with and without a zone, as empty text or missing,
// and one element holding only an id.
void TestSyncEngine::pullTimesFromTextAndNumbers()
{
    QJsonObject numbers = pulledNote("numbers", "Numbers", 1);
    // A null deleted_at means not deleted.
    numbers.insert("deleted_at", QJsonValue::Null);
    QJsonObject text = pulledNote("text", "Text", 1);
    // Text times the test expects to equal the numbers pulledNote gives; the last one has no zone.
    text.insert("created_at", "2023-11-14T22:13:20.000Z");
    text.insert("updated_at", "2023-11-14T22:15:00Z");
    text.insert("modified_at", "2023-11-14T22:16:40.000");
    QJsonObject gaps = pulledNote("gaps", "Gaps", 1);
    // created_at empty and updated_at missing.
    gaps.insert("created_at", "");
    gaps.remove("updated_at");
    QJsonObject none = pulledNote("none", "None", 1);
    for (const char* key : {"created_at", "updated_at", "modified_at"})
        none.remove(key);
    QJsonObject trashed = pulledNote("trashed", "Trashed", 1);
    trashed.insert("deleted_at", 1700000300000.0);
    // Nothing but an id.
    QJsonObject bare {{"id", "bare"}};
    m_services->notes->queueReply("GET", "/sync/pull", pullReply({numbers, text, gaps, none, trashed, bare}, 10));

    // Taken before the run, to bound the current time used when every time is missing.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    const Note fromNumbers = *m_app->notes->getById("numbers");
    const Note fromText = *m_app->notes->getById("text");
    QCOMPARE(fromText.createdAt, fromNumbers.createdAt);
    QCOMPARE(fromText.updatedAt, fromNumbers.updatedAt);
    // A text without a zone is the service's UTC.
    QCOMPARE(fromText.modifiedAt, fromNumbers.modifiedAt);
    QVERIFY(!fromNumbers.deletedAt);

    // Missing times fall back to the note's other times, then to now.
    const Note fromGaps = *m_app->notes->getById("gaps");
    QCOMPARE(fromGaps.createdAt, fromNumbers.modifiedAt);
    QCOMPARE(fromGaps.updatedAt, fromNumbers.modifiedAt);
    const Note fromNone = *m_app->notes->getById("none");
    // Created no earlier than before, with 1 ms of slack.
    QVERIFY(fromNone.createdAt >= before.addMSecs(-1));
    QCOMPARE(fromNone.updatedAt, fromNone.createdAt);

    QCOMPARE(m_app->notes->getById("trashed")->deletedAt, QDateTime::fromMSecsSinceEpoch(1700000300000, Qt::UTC));
    // Only the element with a number in deleted_at is trashed.
    QVERIFY(m_app->notes->getDeleted().size() == 1);

    // Missing text keys are stored as empty text, not refused as NULL.
    const Note fromBare = *m_app->notes->getById("bare");
    QCOMPARE(fromBare.body, QString(""));
    // A missing version reads as 0.
    QCOMPARE(fromBare.version, 0);
    // The reply's timestamp 10 is stored.
    QCOMPARE(m_app->preferences->get(SyncTimestampKey, QString()), "10");
}

// A pending notebook keeps its local copy, a synced one takes the service's, and an unknown one is
// added, with defaults for fields that are missing or unreadable.
void TestSyncEngine::pullMergesNotebooks()
{
    Notebook pending = m_app->addNotebook("Local pending");
    Notebook synced = m_app->addNotebook("Local synced");
    synced.syncStatus = SyncStatus::Synced;
    // ownerId is set locally so the test can see the service's copy clear it.
    synced.ownerId = "someone";
    QVERIFY(m_app->notebooks->update(synced));
    // Keep the pending one pending through the push.
    m_services->notes->queueReply("PUT", "/notebooks/" + pending.id, FakeReply::json(QJsonObject(), 503));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("notebook put failed.*"));
    // new-nb has no version and an unreadable updated_at.
    const QJsonArray list {
        QJsonObject {
            {"id", pending.id}, {"name", "Service name"}, {"version", 5}, {"created_at", 1.0}, {"updated_at", 2.0}},
        QJsonObject {{"id", synced.id}, {"name", "Service name"}, {"version", 5}, {"is_shared", true},
            {"created_at", 1.0}, {"updated_at", 2.0}},
        QJsonObject {{"id", "new-nb"}, {"name", "New"}, {"is_default", true}, {"updated_at", "soon"}},
    };
    m_services->notes->queueReply("GET", "/notebooks", FakeReply::json(QJsonObject {{"notebooks", list}}));
    QSignalSpy changed(m_app->notebooks.get(), &NotebookRepository::notebooksChanged);

    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    // The pending notebook keeps its local name against the service's version 5.
    QCOMPARE(m_app->notebooks->getById(pending.id)->name, "Local pending");
    const Notebook replaced = *m_app->notebooks->getById(synced.id);
    QCOMPARE(replaced.name, "Service name");
    QCOMPARE(replaced.version, 5);
    QVERIFY(replaced.isShared);
    QVERIFY(replaced.ownerId.isEmpty());
    // updated_at 2.0 is read as 2 milliseconds.
    QCOMPARE(replaced.updatedAt, QDateTime::fromMSecsSinceEpoch(2, Qt::UTC));
    const Notebook added = *m_app->notebooks->getById("new-nb");
    QVERIFY(added.isDefault);
    // The missing version reads as 0 and the unreadable time as the epoch.
    QCOMPARE(added.version, 0);
    QCOMPARE(added.updatedAt, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    // One notebooksChanged for the whole list.
    QCOMPARE(changed.size(), 1);
}

// Five attachments on the service cover the list's cases: row and file both present, row without
// file, new, note missing, and empty bytes.
void TestSyncEngine::attachmentListAndDownloads()
{
    const Note note = m_app->addNote("Holder");
    // The service holds the note too, so its attachments are not orphans.
    m_services->notes->notes.insert(note.id, {pulledNote(note.id, "Holder", 1), 1});
    const Attachment both = m_app->addAttachment(note.id, "both here");
    // both has its row and file locally and is synced.
    QVERIFY(m_app->attachments->markSynced(both.id));
    const Attachment rowOnly = m_app->addAttachment(note.id, "row only");
    QVERIFY(m_app->attachments->markSynced(rowOnly.id));
    // rowOnly keeps a synced row but loses its file.
    QVERIFY(QFile::remove(m_app->attachmentPath(rowOnly.id)));
    // Puts one attachment into the service's map with a fresh tick; its filename is the id plus
    // ".bin".
    auto serve = [&](const QString& id, const QString& noteId, const QByteArray& bytes) {
        m_services->notes->attachments.insert(
            id, {id, noteId, id + ".bin", "application/octet-stream", bytes, 1700000000000, m_services->notes->tick()});
    };
    serve(both.id, note.id, "both here");
    serve(rowOnly.id, note.id, "row only");
    serve("fresh", note.id, "fresh bytes");
    // An attachment for a note that neither side holds.
    serve("orphan", "no-such-note", "orphan bytes");
    // Empty bytes: its download answers 200 and still counts as failed.
    serve("empty", note.id, "");

    QSignalSpy order(m_app->engine.get(), &SyncEngine::attachmentsChanged);
    QStringList events;
    // Records the order of the two signals.
    connect(m_app->engine.get(), &SyncEngine::attachmentsChanged, [&] { events << "attachmentsChanged"; });
    connect(m_app->engine.get(), &SyncEngine::syncCompleted, [&] { events << "syncCompleted"; });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("attachment download failed \"empty\" 200"));
    QCOMPARE(m_app->sync(), SyncEngine::Idle);

    // Nothing is downloaded when row and file are both present, or when the attachment's note is
    // missing.
    QCOMPARE(m_services->cloud.requestCount("GET", path("/attachments/" + both.id)), 0);
    QCOMPARE(m_services->cloud.requestCount("GET", path("/attachments/orphan")), 0);
    // A synced row without its file is downloaded again.
    QCOMPARE(m_app->attachmentBytes(rowOnly.id), QByteArray("row only"));
    // Three rows under the note: both, rowOnly and fresh.
    QCOMPARE(m_app->attachments->getByNoteId(note.id).size(), 3);
    const Attachment fresh = *m_app->attachments->getById("fresh");
    QCOMPARE(fresh.syncStatus, SyncStatus::Synced);
    QCOMPARE(fresh.filename, "fresh.bin");
    // sizeBytes is the 11 bytes of "fresh bytes".
    QCOMPARE(fresh.sizeBytes, 11);
    QCOMPARE(m_app->attachmentBytes("fresh"), QByteArray("fresh bytes"));
    // Neither the empty download nor the orphan gets a row.
    QVERIFY(!m_app->attachments->getById("empty"));
    QVERIFY(!m_app->attachments->getById("orphan"));
    // attachmentsChanged comes once, before syncCompleted.
    QCOMPARE(events, QStringList({"attachmentsChanged", "syncCompleted"}));

    // Nothing new: no download, no signal.
    events.clear();
    // Nothing new in the list: no download and no attachmentsChanged.
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    QCOMPARE(events, QStringList({"syncCompleted"}));
}

// A download that fails does not advance the attachment timestamp, so the next run's list reports
// the file again and it arrives.
void TestSyncEngine::failedDownloadIsFetchedAgain()
{
    const Note note = m_app->addNote("Holder");
    m_services->notes->notes.insert(note.id, {pulledNote(note.id, "Holder", 1), 1});
    m_services->notes->attachments.insert(
        "late", {"late", note.id, "late.txt", "text/plain", "arrives later", 1, m_services->notes->tick()});
    // The download of late fails once with 500.
    m_services->notes->injectFault(
        FakeNotesService::Fault::ServerError, FakeNotesService::Endpoint::AttachmentDownload);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("attachment download failed \"late\" 500"));

    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    // No row for a file that did not arrive.
    QVERIFY(!m_app->attachments->getById("late"));
    // The list is asked for from the same point again, so the file still comes.
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    QCOMPARE(m_app->attachmentBytes("late"), QByteArray("arrives later"));
    // The attachment timestamp is stored once the file has arrived.
    QVERIFY(m_app->preferences->get(AttachmentTimestampKey, QString()).toLongLong() > 0);
}

void TestSyncEngine::failuresStopTheRun_data()
{
    QTest::addColumn<FakeNotesService::Endpoint>("endpoint");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("notAsked");

    // Each row lists requests that must not appear once the endpoint fails: a failed push skips
    // the attachment upload and the pull, a failed pull skips both lists, and a failed notebook
    // list skips the attachment list.
    QTest::newRow("note push") << FakeNotesService::Endpoint::Push << "Note push failed (HTTP 500)"
                               << QStringList({"POST /attachments", "GET /sync/pull"});
    QTest::newRow("note pull") << FakeNotesService::Endpoint::Pull << "Pull failed (HTTP 500)"
                               << QStringList({"GET /notebooks", "GET /attachments"});
    QTest::newRow("notebook list") << FakeNotesService::Endpoint::NotebookList << "Notebook list failed (HTTP 500)"
                                   << QStringList({"GET /attachments"});
}

void TestSyncEngine::failuresStopTheRun()
{
    QFETCH(FakeNotesService::Endpoint, endpoint);
    QFETCH(QString, message);
    QFETCH(QStringList, notAsked);
    // A note and a file, so every step of the run has work.
    const Note note = m_app->addNote("Kept");
    m_app->addAttachment(note.id, "file");
    m_services->notes->injectFault(FakeNotesService::Fault::ServerError, endpoint);
    QSignalSpy completed(m_app->engine.get(), &SyncEngine::syncCompleted);
    QSignalSpy data(m_app->engine.get(), &SyncEngine::dataChanged);

    QCOMPARE(m_app->sync(), SyncEngine::Error);
    QCOMPARE(m_app->lastError, message);
    // No completion and no dataChanged after a failure.
    QCOMPARE(completed.size(), 0);
    QCOMPARE(data.size(), 0);
    const QStringList asked = requestLines(m_services->cloud, path(""));
    for (const QString& line : notAsked)
        QVERIFY2(!asked.contains(line), qPrintable(line));
    // A failed push leaves the note pending.
    if (endpoint == FakeNotesService::Endpoint::Push)
        QCOMPARE(m_app->notes->getById(note.id)->syncStatus, SyncStatus::Pending);

    // A run starts from the error state and completes.
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    // After the recovery run nothing is pending.
    QVERIFY(m_app->notes->getPending().isEmpty());
    QVERIFY(m_app->attachments->getPending().isEmpty());
}

// A failed attachment list only warns: the run ends Idle and completes, and the notes timestamp is
// stored but the attachment one is not, so the next list asks from the same point.
void TestSyncEngine::failedAttachmentListStillCompletes()
{
    m_services->notes->seed(1, 0);
    m_services->notes->injectFault(FakeNotesService::Fault::ServerError, FakeNotesService::Endpoint::AttachmentList);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("attachment list failed 500"));
    QSignalSpy completed(m_app->engine.get(), &SyncEngine::syncCompleted);
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    QCOMPARE(completed.size(), 1);
    QVERIFY(m_app->preferences->get(AttachmentTimestampKey, QString()).isEmpty());
    QVERIFY(!m_app->preferences->get(SyncTimestampKey, QString()).isEmpty());
}

// Calls made while a run is under way start no request of their own; together they lead to exactly
// one more run afterwards.
void TestSyncEngine::callsDuringRunCollapseIntoOneMoreRun()
{
    // The stalled pull holds the first run open.
    m_services->notes->injectFault(FakeNotesService::Fault::Stall, FakeNotesService::Endpoint::Pull);
    QSignalSpy completed(m_app->engine.get(), &SyncEngine::syncCompleted);
    QSignalSpy states(m_app->engine.get(), &SyncEngine::stateChanged);
    m_app->client->api()->setTransferTimeout(60000);
    m_app->engine->syncNow();
    QVERIFY(QTest::qWaitFor([&] { return m_services->cloud.heldCount() == 1; }, RunMs));
    // Three calls while the pull is held; still one pull request.
    m_app->engine->syncNow();
    m_app->engine->syncNow();
    m_app->engine->syncNow();
    QCOMPARE(m_services->cloud.requestCount("GET", path("/sync/pull")), 1);

    m_services->cloud.releaseHeld();
    // Exactly one more run follows: two completions and two pulls.
    QVERIFY(QTest::qWaitFor([&] { return completed.size() == 2; }, RunMs));
    // Waits to show that no third run starts.
    QTest::qWait(200);
    QCOMPARE(completed.size(), 2);
    QCOMPARE(m_services->cloud.requestCount("GET", path("/sync/pull")), 2);
    QList<SyncEngine::SyncState> seen;
    for (const QList<QVariant>& args : states)
        seen.append(args.first().value<SyncEngine::SyncState>());
    // Syncing and Idle twice, once per run.
    QCOMPARE(seen,
        QList<SyncEngine::SyncState>({SyncEngine::Syncing, SyncEngine::Idle, SyncEngine::Syncing, SyncEngine::Idle}));
}

void TestSyncEngine::periodicAndMutationTimers()
{
    QSignalSpy completed(m_app->engine.get(), &SyncEngine::syncCompleted);
    // A 400 ms period; three completions show that the timer repeats.
    m_app->engine->startAutoSync(400);
    QVERIFY(QTest::qWaitFor([&] { return completed.size() >= 3; }, RunMs));
    // Stopping does not cancel the run under way.
    m_app->engine->stopAutoSync();
    // A run under way goes on to its end.
    QVERIFY(QTest::qWaitFor([&] { return m_app->engine->state() != SyncEngine::Syncing; }, RunMs));
    const int afterStop = completed.size();
    // 900 ms, more than two periods, with no further run.
    QTest::qWait(900);
    QCOMPARE(completed.size(), afterStop);

    QElapsedTimer clock;
    clock.start();
    // One call, a 500 ms wait, then two more calls; the test requires a single run, timed from the
    // last call.
    m_app->engine->scheduleMutationSync();
    QTest::qWait(500);
    m_app->engine->scheduleMutationSync();
    m_app->engine->scheduleMutationSync();
    QVERIFY(QTest::qWaitFor([&] { return completed.size() == afterStop + 1; }, RunMs));
    // 2000 ms after the last call, 500 ms or more after the first: a coarse
    // timer may fire up to 5 % early, and a loaded machine only adds to it.
    QVERIFY2(clock.elapsed() >= 500 + 1900, qPrintable(QString::number(clock.elapsed())));
    // 2500 ms more shows that the waiting calls brought no second run.
    QTest::qWait(2500);
    QCOMPARE(completed.size(), afterStop + 1);
}

// stopAutoSync also cancels a waiting mutation sync: 2600 ms is past the 2000 ms delay, yet no run
// completes and no request is sent.
void TestSyncEngine::stopAutoSyncAlsoDropsWaitingMutationSync()
{
    QSignalSpy completed(m_app->engine.get(), &SyncEngine::syncCompleted);
    m_app->engine->scheduleMutationSync();
    m_app->engine->stopAutoSync();
    QTest::qWait(2600);
    QCOMPARE(completed.size(), 0);
    QVERIFY(requestLines(m_services->cloud, path("")).isEmpty());
}

void TestSyncEngine::forceResyncWithTimerStopped()
{
    // Three seeded notes plus Local, all synced, then one trashed note synced too.
    m_services->notes->seed(3, 1);
    const Note local = m_app->addNote("Local");
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    const Note trashed = m_app->addNote("Trashed");
    QVERIFY(m_app->notes->softDelete(trashed.id));
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    QVERIFY(m_app->notes->getPending().isEmpty());
    m_services->cloud.clearRequests();

    QSignalSpy completed(m_app->engine.get(), &SyncEngine::syncCompleted);
    QCOMPARE(m_app->engine->forceResync(), 4); // the live notes only
    // Both timestamps are cleared as soon as forceResync returns.
    QVERIFY(m_app->preferences->get(SyncTimestampKey, QString()).isEmpty());
    QVERIFY(m_app->preferences->get(AttachmentTimestampKey, QString()).isEmpty());
    QVERIFY(QTest::qWaitFor([&] { return completed.size() == 1; }, RunMs));
    const QList<FakeRequest> pushes = m_services->cloud.requests("POST", path("/sync/push"));
    QCOMPARE(pushes.size(), 1);
    // The one push carries the four live notes.
    QCOMPARE(pushes.first().json().value("changes").toArray().size(), 4);
    // Both lists are asked for with no since.
    QVERIFY(m_services->cloud.requests("GET", path("/sync/pull")).first().query.isEmpty());
    QVERIFY(m_services->cloud.requests("GET", path("/attachments")).first().query.isEmpty());
    Q_UNUSED(local);
    // No second run follows.
    QTest::qWait(300);
    QCOMPARE(completed.size(), 1);
}

void TestSyncEngine::forceResyncRestartsPeriodicTimer()
{
    QSignalSpy completed(m_app->engine.get(), &SyncEngine::syncCompleted);
    // The user's interval, not the five minutes a schedule starts with.
    m_app->engine->startAutoSync(60000);
    QVERIFY(QTest::qWaitFor([&] { return completed.size() == 1; }, RunMs));
    m_app->engine->forceResync();
    QVERIFY(QTest::qWaitFor([&] { return completed.size() == 2; }, RunMs));
    // Among the engine's timers, an active repeating one with the 60000 ms interval must remain
    // after the forced run.
    const QList<QTimer*> timers = m_app->engine->findChildren<QTimer*>();
    const bool periodic = std::any_of(timers.cbegin(), timers.cend(),
        [](const QTimer* timer) { return timer->isActive() && !timer->isSingleShot() && timer->interval() == 60000; });
    QVERIFY(periodic);
    QVERIFY(m_app->engine->isAutoSyncRunning());
}

// Revoked tokens make the push's refresh fail. The run reports the sign-in error and the push
// error, keeps the edit pending and leaves the periodic timer running.
void TestSyncEngine::rejectedSignInMeansAuthenticationRequired()
{
    const Note note = m_app->addNote("Waiting");
    QSignalSpy completed(m_app->engine.get(), &SyncEngine::syncCompleted);
    m_app->engine->startAutoSync(60000);
    // One run completes under the 60000 ms timer before the tokens are revoked.
    QVERIFY(QTest::qWaitFor([&] { return completed.size() == 1; }, RunMs));
    m_app->editNote(note.id, "Edited later");

    // The service forgets every token: the refresh after the 401 is rejected.
    m_services->accounts->revokeAll();
    QSignalSpy failed(m_app->engine.get(), &SyncEngine::syncFailed);
    QSignalSpy states(m_app->engine.get(), &SyncEngine::stateChanged);
    QCOMPARE(m_app->sync(), SyncEngine::Error);
    // Two failures in order: the sign-in first, then the push that met it.
    QCOMPARE(failed.size(), 2);
    QCOMPARE(failed.at(0).first().toString(), "Authentication required");
    QCOMPARE(failed.at(1).first().toString(), "Note push failed (HTTP 401)");
    // Error after Error is announced once.
    QCOMPARE(states.size(), 2);
    QCOMPARE(states.last().first().value<SyncEngine::SyncState>(), SyncEngine::Error);

    // The client still counts as signed in.
    QVERIFY(m_app->client->isAuthenticated());
    // The edit stays pending and unchanged.
    QCOMPARE(m_app->notes->getById(note.id)->syncStatus, SyncStatus::Pending);
    QCOMPARE(m_app->notes->getById(note.id)->body, bodyOf("Edited later"));
    const QList<QTimer*> timers = m_app->engine->findChildren<QTimer*>();
    QVERIFY(std::any_of(timers.cbegin(), timers.cend(),
        [](const QTimer* timer) { return timer->isActive() && timer->interval() == 60000; }));
}

// A push that stalls past the timeout fails as HTTP 0, and its connection is closed. The note
// stays pending, and the next run settles it through a conflict and a pull.
void TestSyncEngine::stalledReplyCountsAsNoAnswer()
{
    const Note note = m_app->addNote("Stalled");
    // 500 ms lets the stalled push end as a failure within the run.
    m_app->client->api()->setTransferTimeout(500);
    m_services->notes->injectFault(FakeNotesService::Fault::Stall, FakeNotesService::Endpoint::Push);
    QCOMPARE(m_app->sync(), SyncEngine::Error);
    // A request that was given up reports HTTP 0.
    QCOMPARE(m_app->lastError, "Note push failed (HTTP 0)");

    // The request given up was aborted: its connection is closed, so no late
    // answer can arrive.
    QTRY_COMPARE_WITH_TIMEOUT(m_services->cloud.heldOpenCount(), 0, RunMs);
    m_services->cloud.releaseHeld();
    // The note stays pending, and the engine stays in Error until the next run.
    QCOMPARE(m_app->notes->getById(note.id)->syncStatus, SyncStatus::Pending);
    QCOMPARE(m_app->engine->state(), SyncEngine::Error);

    // The service took the note before it stalled: the next run hears a
    // conflict, then pulls the service's copy of the same text.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("note conflict.*"));
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    QCOMPARE(m_app->notes->getById(note.id)->syncStatus, SyncStatus::Synced);
    QCOMPARE(m_app->notes->getById(note.id)->body, note.body);
}

// While the run's pull is held, another request on the same REST client has its refresh rejected.
// The engine shows Error, but its run goes on, and a syncNow at that point starts no second run.
void TestSyncEngine::rejectedSignInDuringRunStartsNoSecondRun()
{
    m_services->notes->injectFault(FakeNotesService::Fault::Stall, FakeNotesService::Endpoint::Pull);
    m_app->client->api()->setTransferTimeout(60000);
    QSignalSpy completed(m_app->engine.get(), &SyncEngine::syncCompleted);
    m_app->engine->syncNow();
    QVERIFY(QTest::qWaitFor([&] { return m_services->cloud.heldCount() == 1; }, RunMs));

    // Another request on the same REST client meets a rejected refresh: the
    // engine shows the error, but its run is still under way.
    m_services->accounts->revokeAll();
    bool answered = false;
    // The answer only matters as a sign that the request has finished.
    m_app->client->api()->get("/shares/notes/x", [&](bool, int, const QJsonObject&) { answered = true; });
    QVERIFY(QTest::qWaitFor([&] { return answered; }, RunMs));
    QCOMPARE(m_app->engine->state(), SyncEngine::Error);

    m_app->engine->syncNow();
    QTest::qWait(200);
    // Still one pull after the call made during the run.
    QCOMPARE(m_services->cloud.requestCount("GET", path("/sync/pull")), 1);

    // The held pull is answered (its token was good when it went out); the
    // run goes on to the notebook list, which meets the rejected sign-in too.
    QSignalSpy failed(m_app->engine.get(), &SyncEngine::syncFailed);
    m_services->cloud.releaseHeld();
    QVERIFY(QTest::qWaitFor(
        [&] { return !failed.isEmpty() && failed.last().first().toString() == "Notebook list failed (HTTP 401)"; },
        RunMs));
    QTest::qWait(200);
    // The run ends at the failed list: no second pull and no completion.
    QCOMPARE(m_services->cloud.requestCount("GET", path("/sync/pull")), 1);
    QCOMPARE(completed.size(), 0);
}

// Two notebooks, two notes and two files locally, plus a remote note with one file on the service,
// so every step of a run reports progress.
void TestSyncEngine::progressOfAFullRun()
{
    m_app->addNotebook("One");
    m_app->addNotebook("Two");
    const Note first = m_app->addNote("First");
    m_app->addNote("Second");
    m_app->addAttachment(first.id, "a");
    m_app->addAttachment(first.id, "b");
    m_services->notes->notes.insert("remote", {pulledNote("remote", "Remote", 1), m_services->notes->tick()});
    // r1 belongs to the remote note that the same run's pull brings in, so it is downloaded.
    m_services->notes->attachments.insert(
        "r1", {"r1", "remote", "r1", "text/plain", "r1", 1, m_services->notes->tick()});
    QSignalSpy progress(m_app->engine.get(), &SyncEngine::syncProgress);
    QCOMPARE(m_app->sync(), SyncEngine::Idle);
    // Notebooks and notes each report one start label, uploaded files one label per file, and the
    // download of r1 counts 0/1 then 1/1.
    QCOMPARE(labelsOf(progress),
        QStringList(
            {"Uploading notebooks 0/2", "Uploading notes 0/2", "Uploading attachments 0/2", "Uploading attachments 1/2",
                "Uploading attachments 2/2", "Downloading notes 0/0", "Downloading notebooks 0/0",
                "Checking attachments 0/0", "Downloading attachments 0/1", "Downloading attachments 1/1"}));
}

QTEST_GUILESS_MAIN(TestSyncEngine)
#include "tst_syncengine.moc"
