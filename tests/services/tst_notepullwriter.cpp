#include "ServiceStore.h"

#include "services/NotePullWriter.h"
#include "services/StoreTransaction.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>

#include <memory>

class TestNotePullWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void longPullLetsTheLogBeCopiedBackBetweenSlices();
    void pullWritesWhileTheCallingThreadIsBusy();
    void noteSavedDuringPullKeepsBothTexts_data();
    void noteSavedDuringPullKeepsBothTexts();
    void batchThatReadsFirstGoesInWhileThePullWrites();
    void pullPausesOnlyForAWriteThatWaits();
    void trashMoveAndRestoreWaitTheirTurnDuringAPull();
};

namespace {

// SQLite's page and the header of its frame in the log.
constexpr qint64 LogFrameBytes = 4096 + 24;
// The log length at which a commit copies the log back itself.
constexpr qint64 WritersLimitPages = 8000;

// A reply of `count` new notes of about `bodyBytes` each, then `last`; most
// of each body is a value of the body format, which the search index leaves out.
std::unique_ptr<QFile> pullReply(int count, int bodyBytes, const QJsonArray& last = {})
{
    const QString filler(bodyBytes, QLatin1Char('x'));
    QJsonArray changes;
    for (int i = 0; i < count; ++i) {
        const QJsonArray ops {QJsonObject {
            {"insert", QStringLiteral("note %1\n").arg(i)}, {"attributes", QJsonObject {{"filler", filler}}}}};
        changes.append(QJsonObject {{"id", QStringLiteral("pulled-%1").arg(i)}, {"notebook_id", ""},
            {"body", QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact))}, {"version", 1},
            {"created_at", 1760000000000.0}, {"updated_at", 1760000000000.0}, {"modified_at", 1760000000000.0},
            {"deleted_at", QJsonValue::Null}});
    }
    for (const QJsonValue& note : last)
        changes.append(note);
    auto file = std::make_unique<QTemporaryFile>();
    if (!file->open())
        return nullptr;
    const QByteArray json = QJsonDocument(QJsonObject {{"changes", changes}, {"timestamp", 1760000000001.0}})
                                .toJson(QJsonDocument::Compact);
    if (file->write(json) != json.size() || !file->flush())
        return nullptr;
    return file;
}

QString textBody(const QString& text)
{
    const QJsonArray ops {QJsonObject {{"insert", QString(text + "\n")}}};
    return QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
}

// Starts the pull of `count` notes of 200 bytes' text; `done` is set once
// they are written.
bool startPull(NotePullWriter& writer, int count, bool& done)
{
    std::unique_ptr<QFile> reply = pullReply(count, 200);
    if (!reply)
        return false;
    writer.start(std::move(reply), [&done](const SyncMerge::Outcome&, qint64) { done = true; });
    return true;
}

// A note of this device, written now.
Note localNote(const QString& id, const QString& text)
{
    Note note;
    note.id = id;
    note.body = textBody(text);
    note.createdAt = QDateTime::currentDateTimeUtc();
    note.updatedAt = note.createdAt;
    note.modifiedAt = note.createdAt;
    return note;
}

QJsonObject pulledNote(const QString& id, const QString& text, int version)
{
    return {{"id", id}, {"notebook_id", ""}, {"body", textBody(text)}, {"version", version},
        {"created_at", 1760000000000.0}, {"updated_at", 1760000000000.0}, {"modified_at", 1760000000000.0},
        {"deleted_at", QJsonValue::Null}};
}

// Waits without running events, as a thread busy with its own work would.
bool waitWithoutEvents(const std::function<bool()>& condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 30000)
            return false;
        QThread::msleep(5);
    }
    return true;
}

} // namespace

void TestNotePullWriter::longPullLetsTheLogBeCopiedBackBetweenSlices()
{
    ServiceStore store;
    QVERIFY(store.isReady());
    // About 11,000 pages: more than the writer's limit.
    const int count = 450;
    std::unique_ptr<QFile> reply = pullReply(count, 100000);
    QVERIFY(reply);

    NotePullWriter writer(&store.notes(), nullptr);
    bool done = false;
    SyncMerge::Outcome outcome;
    qint64 timestamp = 0;
    writer.start(std::move(reply), [&](const SyncMerge::Outcome& result, qint64 replyTimestamp) {
        outcome = result;
        timestamp = replyTimestamp;
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, 120000);

    QVERIFY(outcome.readable);
    QVERIFY(outcome.complete);
    QCOMPARE(outcome.written, count);
    QCOMPARE(timestamp, qint64(1760000000001));
    QCOMPARE(store.count(QStringLiteral("notes")), count);
    QCOMPARE(store.integrityCheck(), QStringLiteral("ok"));
    // The log file keeps the longest the log ever was: it started over well
    // before a commit had to copy it back on the writing thread.
    const QFileInfo log(store.dataDir() + QStringLiteral("/notes.db-wal"));
    QVERIFY(log.exists());
    QCOMPARE_LT(log.size(), WritersLimitPages * LogFrameBytes);
}

void TestNotePullWriter::pullWritesWhileTheCallingThreadIsBusy()
{
    ServiceStore store;
    QVERIFY(store.isReady());
    const int count = 2000;
    std::unique_ptr<QFile> reply = pullReply(count, 200);
    QVERIFY(reply);

    NotePullWriter writer(&store.notes(), nullptr);
    QSignalSpy notesChanged(&store.notes(), &NoteRepository::notesChanged);
    bool done = false;
    writer.start(std::move(reply), [&](const SyncMerge::Outcome&, qint64) { done = true; });
    // The thread that started the pull never gets back to its events here,
    // yet every note arrives: the writing goes on elsewhere.
    QVERIFY(waitWithoutEvents([&] { return store.count(QStringLiteral("notes")) == count; }));
    QVERIFY(!done);
    QCOMPARE(notesChanged.size(), 0);

    // What the pull wrote is told on this thread, once, among its events.
    QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
    QCOMPARE(notesChanged.size(), 1);
}

void TestNotePullWriter::noteSavedDuringPullKeepsBothTexts_data()
{
    QTest::addColumn<int>("pulledVersion");
    QTest::addColumn<QString>("expectedBody");
    QTest::addColumn<QString>("expectedSnapshot");
    QTest::addColumn<bool>("expectedPending");

    // The saved edit has version 2.
    QTest::newRow("pulled version higher: the pulled text, the saved one kept as a version") << 3 << "Written elsewhere"
                                                                                             << "Typed here" << false;
    QTest::newRow("pulled version the same: the pulled text, the saved one kept as a version")
        << 2 << "Written elsewhere"
        << "Typed here" << false;
    QTest::newRow("pulled version lower: the saved text stays, to be pushed, the pulled one kept as a version")
        << 1 << "Typed here"
        << "Written elsewhere" << true;
}

void TestNotePullWriter::noteSavedDuringPullKeepsBothTexts()
{
    QFETCH(int, pulledVersion);
    QFETCH(QString, expectedBody);
    QFETCH(QString, expectedSnapshot);
    QFETCH(bool, expectedPending);

    ServiceStore store;
    QVERIFY(store.isReady());
    SnapshotRepository snapshots(store.database());
    Note local = localNote(QStringLiteral("edited"), QStringLiteral("As synced"));
    local.syncStatus = SyncStatus::Synced;
    QVERIFY(store.notes().insert(local));

    // The edited note comes last, long after the save below.
    const int count = 3000;
    std::unique_ptr<QFile> reply
        = pullReply(count, 200, {pulledNote(local.id, QStringLiteral("Written elsewhere"), pulledVersion)});
    QVERIFY(reply);
    NotePullWriter writer(&store.notes(), &snapshots);
    bool done = false;
    SyncMerge::Outcome outcome;
    {
        // Saved as the editor saves, with the pull under way: its slices wait
        // for the save's transaction, whenever they come.
        StoreTransaction save(store.database());
        QVERIFY(save.isActive());
        writer.start(std::move(reply), [&](const SyncMerge::Outcome& result, qint64) {
            outcome = result;
            done = true;
        });
        Note edited = *store.notes().getById(local.id);
        edited.body = textBody(QStringLiteral("Typed here"));
        edited.updatedAt = QDateTime::currentDateTimeUtc();
        edited.modifiedAt = edited.updatedAt;
        ++edited.version;
        edited.syncStatus = SyncStatus::Pending;
        QVERIFY(store.notes().update(edited));
        QVERIFY(save.commit());
    }
    QTRY_VERIFY_WITH_TIMEOUT(done, 60000);

    QVERIFY(outcome.complete);
    QCOMPARE(store.count(QStringLiteral("notes")), count + 1);
    const Note stored = *store.notes().getById(local.id);
    QCOMPARE(stored.body, textBody(expectedBody));
    QCOMPARE(stored.syncStatus == SyncStatus::Pending, expectedPending);
    QStringList kept;
    for (const NoteSnapshot& snapshot : snapshots.getByNoteId(local.id))
        kept.append(snapshot.body);
    QCOMPARE(kept, expectedSnapshot.isEmpty() ? QStringList() : QStringList {textBody(expectedSnapshot)});
}

void TestNotePullWriter::batchThatReadsFirstGoesInWhileThePullWrites()
{
    ServiceStore store;
    QVERIFY(store.isReady());
    Note moved = localNote(QStringLiteral("moved"), QStringLiteral("Moved"));
    QVERIFY(store.notes().insert(moved));

    const int count = 3000;
    NotePullWriter writer(&store.notes(), nullptr);
    bool done = false;
    QVERIFY(startPull(writer, count, done));

    // As a notebook's deletion moves its notes: read, then write, in one
    // transaction, again and again while the pull writes its slices.
    QVERIFY(waitWithoutEvents([&] { return store.count(QStringLiteral("notes")) > 1; }));
    int batches = 0;
    int failedBatch = -1;
    const bool pulled = waitWithoutEvents([&] {
        StoreTransaction transaction(store.database());
        const std::optional<Note> note = store.notes().getById(moved.id);
        if (!transaction.isActive() || !note || !store.notes().moveToNotebook(note->id, QString::number(batches))
            || !transaction.commit()) {
            failedBatch = batches;
            return true;
        }
        ++batches;
        return store.count(QStringLiteral("notes")) == count + 1;
    });
    QCOMPARE(failedBatch, -1);
    QVERIFY(pulled);
    QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
    QCOMPARE(store.notes().getById(moved.id)->notebookId, QString::number(batches - 1));
}

// With nobody waiting for the write lock, one slice follows the other; a
// write waiting on the store's connection holds the next slice back.
void TestNotePullWriter::pullPausesOnlyForAWriteThatWaits()
{
    ServiceStore store;
    QVERIFY(store.isReady());
    const int count = 3000;
    NotePullWriter writer(&store.notes(), nullptr);
    bool done = false;
    QVERIFY(startPull(writer, count, done));
    // Without events, the store's connection writes nothing meanwhile.
    QVERIFY(waitWithoutEvents([&] { return store.count(QStringLiteral("notes")) == count; }));
    QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
    QCOMPARE_GT(writer.lastPace().slices, 1);
    QCOMPARE(writer.lastPace().pauses, 0);
}

// The window's trash, move and restore-from-trash are single statements on
// the store's connection: each waits for the slice under way, and the next
// slice waits for it.
void TestNotePullWriter::trashMoveAndRestoreWaitTheirTurnDuringAPull()
{
    ServiceStore store;
    QVERIFY(store.isReady());
    Note local = localNote(QStringLiteral("local"), QStringLiteral("Local"));
    QVERIFY(store.notes().insert(local));

    const int count = 6000;
    NotePullWriter writer(&store.notes(), nullptr);
    bool done = false;
    QVERIFY(startPull(writer, count, done));

    QVERIFY(waitWithoutEvents([&] { return store.count(QStringLiteral("notes")) > 1; }));
    int commands = 0;
    QString refused;
    const bool pulled = waitWithoutEvents([&] {
        NoteRepository& notes = store.notes();
        const QString notebook = QString::number(commands);
        if (!notes.moveToNotebook(local.id, notebook))
            refused = QStringLiteral("move ") + notebook;
        else if (!notes.softDelete(local.id))
            refused = QStringLiteral("trash ") + notebook;
        else if (!notes.restore(local.id))
            refused = QStringLiteral("restore ") + notebook;
        if (!refused.isEmpty())
            return true;
        ++commands;
        return store.count(QStringLiteral("notes")) == count + 1;
    });
    QVERIFY2(refused.isEmpty(), qPrintable(refused));
    QVERIFY(pulled);
    QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
    const Note read = *store.notes().getById(local.id);
    QCOMPARE(read.notebookId, QString::number(commands - 1));
    QVERIFY(!read.isDeleted());
    QCOMPARE(read.version, 1 + 3 * commands);
    // The pull held its slices back only for writes that waited.
    QCOMPARE_LE(writer.lastPace().pauses, 3 * commands);
}

QTEST_GUILESS_MAIN(TestNotePullWriter)
#include "tst_notepullwriter.moc"
