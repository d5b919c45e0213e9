/*
 * Tests the bulk write paths: NoteRepository::insertBatch, NoteStage, which gathers notes in a
 * temporary table of its own and moves them into notes later, and AttachmentStage, which writes
 * files into a hidden staging folder and shows them only on publish. Each test gets a fresh
 * temporary store with a note and an attachment repository on its database, and any unexpected
 * warning fails it. The tests check that a batch is one all-or-nothing step that follows the
 * caller's transaction, that a stage shows nothing and holds up no other writer until it is moved,
 * and that settleAbandoned sorts out what a killed run left behind.
 */
#include "TempStore.h"

#include "store/AttachmentRepository.h"
#include "store/AttachmentStage.h"
#include "store/NoteRepository.h"
#include "store/NoteStage.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <sqlite3.h>

#include <memory>

namespace {

// Carries milliseconds, so comparing times after a read-back checks that sub-second precision
// survives.
const QDateTime BaseTime(QDate(2026, 3, 1), QTime(9, 30, 15, 250), Qt::UTC);

// updatedAt and modifiedAt are one minute after createdAt.
Note makeNote(const QString& id, const QString& text)
{
    Note note;
    note.id = id;
    note.body = QStringLiteral("[{\"insert\":\"%1\\n\"}]").arg(text);
    note.createdAt = BaseTime;
    note.updatedAt = BaseTime.addSecs(60);
    note.modifiedAt = note.updatedAt;
    return note;
}

// Ids "prefix-i" with body "prefix wordi": manyNotes(2, "a") gives a-0 with "a word0" and a-1 with
// "a word1".
QList<Note> manyNotes(int count, const QString& prefix)
{
    QList<Note> notes;
    for (int i = 0; i < count; ++i)
        notes.append(
            makeNote(QStringLiteral("%1-%2").arg(prefix).arg(i), QStringLiteral("%1 word%2").arg(prefix).arg(i)));
    return notes;
}

} // namespace

class TestBatchWrites : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void insertBatchStoresEveryNoteAndIndexesIt();
    void insertBatchIsAllOrNothing();
    void insertBatchFollowsTheCallersTransaction();
    void insertBatchOfNothing();
    void noteStageShowsNothingUntilMoved();
    void noteStagesKeepTablesOfTheirOwn();
    void noteStageRefusedWholeGoesNoteByNote();
    void noteStageTakesNoLockOfTheStore();
    void attachmentStageShowsFilesOnlyOnceCommitted();
    void attachmentStageRefusesBadIds();
    void abandonedStagesAreSettled();

private:
    // Owns the temporary store; both repositories use its database.
    std::unique_ptr<TempStore> m_store;
    std::unique_ptr<NoteRepository> m_notes;
    // Reset before the store, like m_notes.
    std::unique_ptr<AttachmentRepository> m_attachments;
};

void TestBatchWrites::init()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    m_store = std::make_unique<TempStore>();
    QVERIFY(m_store->isReady());
    m_notes = std::make_unique<NoteRepository>(m_store->database(), nullptr);
    m_attachments = std::make_unique<AttachmentRepository>(m_store->database(), nullptr);
}

void TestBatchWrites::cleanup()
{
    // Repositories first: both use the store's database, which must outlive them.
    m_attachments.reset();
    m_notes.reset();
    m_store.reset();
}

void TestBatchWrites::insertBatchStoresEveryNoteAndIndexesIt()
{
    // Every optional field is set, so a column the batch path leaves out would show in the
    // comparisons below.
    Note full = makeNote(QStringLiteral("full"), QStringLiteral("Everything set"));
    full.notebookId = QStringLiteral("nb");
    full.deletedAt = BaseTime.addDays(1);
    full.version = 4;
    full.opVersion = 2;
    full.syncStatus = SyncStatus::Synced;
    full.isSample = true;
    full.ownerId = QStringLiteral("owner");
    full.isShared = true;
    full.permission = QStringLiteral("edit");
    // 300 generated notes plus the full one make the 301 counted below.
    QList<Note> notes = manyNotes(300, QStringLiteral("batch"));
    notes.append(full);

    QSignalSpy changed(m_notes.get(), &NoteRepository::notesChanged);
    QVERIFY(m_notes->insertBatch(notes));
    // The whole batch emits notesChanged once, not once for each note.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(m_store->count(QStringLiteral("notes")), 301);

    const Note read = *m_notes->getById(QStringLiteral("full"));
    QCOMPARE(read.notebookId, full.notebookId);
    QCOMPARE(read.body, full.body);
    QCOMPARE(read.createdAt, full.createdAt);
    QCOMPARE(read.updatedAt, full.updatedAt);
    QCOMPARE(read.deletedAt, full.deletedAt);
    QCOMPARE(read.version, 4);
    QCOMPARE(read.opVersion, 2);
    QCOMPARE(read.syncStatus, SyncStatus::Synced);
    QVERIFY(read.isSample);
    QCOMPARE(read.ownerId, full.ownerId);
    QVERIFY(read.isShared);
    QCOMPARE(read.permission, full.permission);
    // A note with nothing set stores no owner as NULL and no notebook as an empty string.
    QCOMPARE(m_store->count(
                 QStringLiteral("notes"), QStringLiteral("id = 'batch-0' AND owner_id IS NULL AND notebook_id = ''")),
        1);

    // Searches reach batched notes: word123 is only in batch-123's body, and the word batch is in
    // all 300 generated bodies but not in the full one.
    QCOMPARE(m_notes->search(QStringLiteral("word123")).size(), 1);
    QCOMPARE(m_notes->search(QStringLiteral("batch")).size(), 300);
    // The full-text integrity check fails if index and content differ; an empty result means they
    // agree.
    QCOMPARE(m_store->value(QStringLiteral("INSERT INTO notes_fts(notes_fts) VALUES('integrity-check')")), QVariant());

    // A second batch reuses the staging table and leaves nothing in it.
    QVERIFY(m_notes->insertBatch(manyNotes(5, QStringLiteral("again"))));
    // 301 earlier plus 5 gives 306.
    QCOMPARE(m_store->count(QStringLiteral("notes")), 306);
    QCOMPARE(m_store->count(QStringLiteral("temp.note_batch")), 0);
}

void TestBatchWrites::insertBatchIsAllOrNothing()
{
    // The fourth note of manyNotes(10, "taken") has this id, so the batch hits the UNIQUE
    // constraint partway.
    QVERIFY(m_notes->insert(makeNote(QStringLiteral("taken-3"), QStringLiteral("first"))));
    QSignalSpy changed(m_notes.get(), &NoteRepository::notesChanged);
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("^NoteRepository::insertBatch failed: .*UNIQUE")));
    QVERIFY(!m_notes->insertBatch(manyNotes(10, QStringLiteral("taken"))));
    // No signal, only the earlier note in the table, and nothing from the batch in the index, not
    // even notes before the duplicate.
    QCOMPARE(changed.count(), 0);
    QCOMPARE(m_store->count(QStringLiteral("notes")), 1);
    QCOMPARE(m_notes->search(QStringLiteral("word5")).size(), 0);

    // A missing time is refused as a NOT NULL column, for the whole batch.
    QList<Note> notes = manyNotes(3, QStringLiteral("timeless"));
    // An invalid time on the middle note of three.
    notes[1].createdAt = QDateTime();
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("^NoteRepository::insertBatch failed: .*NOT NULL")));
    QVERIFY(!m_notes->insertBatch(notes));
    QCOMPARE(m_store->count(QStringLiteral("notes")), 1);
    // Refused batches leave nothing behind that blocks the next one.
    QVERIFY(m_notes->insertBatch(manyNotes(3, QStringLiteral("fine"))));
    QCOMPARE(m_store->count(QStringLiteral("notes")), 4);
}

void TestBatchWrites::insertBatchFollowsTheCallersTransaction()
{
    QSqlDatabase& db = m_store->database()->db();
    // The batch joins the open transaction instead of committing its own: its notes are visible
    // inside it and gone, index included, after the rollback.
    QVERIFY(db.transaction());
    QVERIFY(m_notes->insertBatch(manyNotes(20, QStringLiteral("rolled"))));
    QCOMPARE(m_store->count(QStringLiteral("notes")), 20);
    QVERIFY(db.rollback());
    QCOMPARE(m_store->count(QStringLiteral("notes")), 0);
    QCOMPARE(m_notes->search(QStringLiteral("rolled")).size(), 0);

    // A refused batch inside a transaction leaves the transaction usable.
    QVERIFY(db.transaction());
    QVERIFY(m_notes->insert(makeNote(QStringLiteral("kept"), QStringLiteral("kept"))));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^NoteRepository::insertBatch failed:")));
    // Reuses the id just inserted, so the batch is refused.
    QVERIFY(!m_notes->insertBatch({makeNote(QStringLiteral("kept"), QStringLiteral("again"))}));
    // The commit still works and keeps the insert made before the refused batch.
    QVERIFY(db.commit());
    QCOMPARE(m_store->count(QStringLiteral("notes")), 1);
}

void TestBatchWrites::insertBatchOfNothing()
{
    QSignalSpy changed(m_notes.get(), &NoteRepository::notesChanged);
    // An empty list succeeds and emits nothing.
    QVERIFY(m_notes->insertBatch({}));
    QCOMPARE(changed.count(), 0);
}

void TestBatchWrites::noteStageShowsNothingUntilMoved()
{
    NoteStage stage(m_notes.get());
    QSignalSpy changed(m_notes.get(), &NoteRepository::notesChanged);
    for (int batch = 0; batch < 3; ++batch)
        QVERIFY(stage.add(manyNotes(100, QStringLiteral("staged%1").arg(batch))));
    QCOMPARE(stage.count(), 300);
    QCOMPARE(m_store->count(QStringLiteral("notes")), 0);
    QCOMPARE(m_notes->search(QStringLiteral("staged1")).size(), 0);
    // Gathering left no transaction open.
    QVERIFY(m_store->database()->db().transaction());
    QVERIFY(m_store->database()->db().rollback());
    QCOMPARE(stage.count(), 300);

    QStringList refused;
    // Notes the store refuses are named in refused; it stays empty when all go in.
    QVERIFY(stage.moveIntoStore(&refused));
    QCOMPARE(refused, QStringList());
    QCOMPARE(stage.count(), 0);
    // The move emits notesChanged once for all 300.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(m_store->count(QStringLiteral("notes")), 300);
    QCOMPARE(m_notes->search(QStringLiteral("staged1")).size(), 100);
    QCOMPARE(m_store->value(QStringLiteral("INSERT INTO notes_fts(notes_fts) VALUES('integrity-check')")), QVariant());
    // Moving an empty stage does nothing.
    QVERIFY(stage.moveIntoStore(&refused));
    // Still one: the empty move emitted nothing.
    QCOMPARE(changed.count(), 1);
}

void TestBatchWrites::noteStagesKeepTablesOfTheirOwn()
{
    // On the heap so it can be destroyed partway through the test.
    auto first = std::make_unique<NoteStage>(m_notes.get());
    NoteStage second(m_notes.get());
    QVERIFY(first->add(manyNotes(4, QStringLiteral("first"))));
    QVERIFY(second.add(manyNotes(6, QStringLiteral("second"))));
    // A batch insert meanwhile, as a sync pull would make, leaves both alone.
    QVERIFY(m_notes->insertBatch(manyNotes(2, QStringLiteral("pulled"))));
    // Destroying a stage drops what it gathered; its four notes never reach the store.
    first.reset();
    QStringList refused;
    QVERIFY(second.moveIntoStore(&refused));
    // 6 moved plus 2 pulled gives 8.
    QCOMPARE(m_store->count(QStringLiteral("notes")), 8);
    QCOMPARE(m_store->count(QStringLiteral("notes"), QStringLiteral("id LIKE 'first%'")), 0);
    // One stage table is left, the second stage's; the first was dropped with its stage.
    QCOMPARE(m_store->count(QStringLiteral("sqlite_temp_master"), QStringLiteral("name LIKE 'note_stage%'")), 1);
}

void TestBatchWrites::noteStageRefusedWholeGoesNoteByNote()
{
    // The id that a staged note will collide with.
    QVERIFY(m_notes->insert(makeNote(QStringLiteral("taken"), QStringLiteral("first"))));
    QList<Note> notes = manyNotes(5, QStringLiteral("ok"));
    // Eight staged in all: five fine, the duplicate at index 2, one with no updatedAt and one in
    // notebook gone.
    notes.insert(2, makeNote(QStringLiteral("taken"), QStringLiteral("again")));
    Note timeless = makeNote(QStringLiteral("timeless"), QStringLiteral("no time"));
    timeless.updatedAt = QDateTime();
    notes.append(timeless);
    Note moved = makeNote(QStringLiteral("moved"), QStringLiteral("in a notebook"));
    moved.notebookId = QStringLiteral("gone");
    notes.append(moved);

    NoteStage stage(m_notes.get());
    QVERIFY(stage.add(notes));
    // Empties the notebook of staged notes that name gone, as the read-back at the end shows.
    QVERIFY(stage.clearNotebook(QStringLiteral("gone")));
    QStringList refused;
    // Note by note only inside the caller's transaction: alone, each note
    // would stand on its own.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^NoteStage: the store refused the notes:")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^NoteStage: the move failed:.*UNIQUE")));
    // Outside a transaction the move is refused whole: nothing is added, all 8 stay staged and
    // errorText keeps the reason.
    QVERIFY(!stage.moveIntoStore(&refused));
    QCOMPARE(m_store->count(QStringLiteral("notes")), 1);
    QCOMPARE(stage.count(), 8);
    QVERIFY(stage.errorText().contains(QLatin1String("UNIQUE")));

    // Inside the caller's transaction the move falls back to one note at a time and warns about
    // each refusal.
    QVERIFY(m_store->database()->db().transaction());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^NoteStage: the store refused the notes:")));
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("^NoteStage: the store refused a note:.*UNIQUE")));
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("^NoteStage: the store refused a note:.*NOT NULL")));
    QVERIFY(stage.moveIntoStore(&refused));
    QVERIFY(m_store->database()->db().commit());
    // Refused ids in staged order; the other 6 join the 1 already stored for 7.
    QCOMPARE(refused, QStringList({QStringLiteral("taken"), QStringLiteral("timeless")}));
    QCOMPARE(m_store->count(QStringLiteral("notes")), 7);
    // The stored note keeps its first body; the duplicate did not replace it.
    QCOMPARE(m_notes->getById(QStringLiteral("taken"))->body, makeNote(QString(), QStringLiteral("first")).body);
    QCOMPARE(m_notes->getById(QStringLiteral("moved"))->notebookId, QString());
}

// The stage is the connection's own: another connection holding the store's
// write lock holds up only the move.
void TestBatchWrites::noteStageTakesNoLockOfTheStore()
{
    // A second raw connection to the same file, outside Qt.
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(m_store->database()->db().databaseName()).constData(), &other), SQLITE_OK);
    // Closes the connection on every exit, including a failed QVERIFY.
    auto closeOther = qScopeGuard([other] { sqlite3_close(other); });
    // BEGIN IMMEDIATE and the insert leave this connection holding the store's write lock.
    QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    QCOMPARE(sqlite3_exec(
                 other, "INSERT INTO preferences (key, value) VALUES ('other', 'writer')", nullptr, nullptr, nullptr),
        SQLITE_OK);

    NoteStage stage(m_notes.get());
    // These adds run while the other connection holds the write lock.
    for (int batch = 0; batch < 3; ++batch)
        QVERIFY(stage.add(manyNotes(50, QStringLiteral("held%1").arg(batch))));
    QCOMPARE(stage.count(), 150);

    // The lock is released before the move, which does write to the store.
    QCOMPARE(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    QVERIFY(m_store->database()->db().transaction());
    QStringList refused;
    QVERIFY(stage.moveIntoStore(&refused));
    QVERIFY(m_store->database()->db().commit());
    QCOMPARE(m_store->count(QStringLiteral("notes")), 150);
}

void TestBatchWrites::attachmentStageShowsFilesOnlyOnceCommitted()
{
    // A file already in place under an id the stage will also add.
    QVERIFY(m_attachments->saveFile(QStringLiteral("old"), QByteArray("old bytes")));
    const QString folder = m_store->dataDir() + QStringLiteral("/attachments");
    {
        AttachmentStage stage;
        QVERIFY(stage.add(QStringLiteral("a"), QByteArray("alpha")));
        // Staged over the existing "old"; the result below shows publish leaves the earlier file
        // as it was.
        QVERIFY(stage.add(QStringLiteral("old"), QByteArray("new bytes")));
        QVERIFY(stage.add(QStringLiteral("empty"), QByteArray()));
        // The writer form: three 1 MiB chunks of 'b', 'c' and 'd', returning false on any short
        // write.
        QVERIFY(stage.add(QStringLiteral("big"), [](QFileDevice& file) {
            for (int i = 0; i < 3; ++i) {
                if (file.write(QByteArray(1024 * 1024, char('b' + i))) != 1024 * 1024)
                    return false;
            }
            return true;
        }));
        QVERIFY(stage.add(QStringLiteral("dropped"), QByteArray("row refused")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^AttachmentStage cannot write")));
        // A writer that returns false makes add fail with a warning and keeps nothing of it.
        QVERIFY(!stage.add(QStringLiteral("failed"), [](QFileDevice&) { return false; }));
        // Drops a staged file before publish.
        stage.discard(QStringLiteral("dropped"));
        QVERIFY(stage.contains(QStringLiteral("a")));
        QVERIFY(!stage.contains(QStringLiteral("dropped")));
        // Nothing of it is in the folder yet but its own hidden one.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList({QStringLiteral("old")}));
        // sync, then publish moves the staged files into the folder.
        QVERIFY(stage.sync());
        stage.publish();
    }
    // a, big, empty and the old file; nothing of dropped or failed, and no staging folder left.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList({QStringLiteral("a"), QStringLiteral("big"), QStringLiteral("empty"), QStringLiteral("old")}));
    QCOMPARE(m_attachments->loadFile(QStringLiteral("a")), QByteArray("alpha"));
    QCOMPARE(m_attachments->loadFile(QStringLiteral("big")).size(), 3 * 1024 * 1024);
    // A file already there keeps its bytes.
    QCOMPARE(m_attachments->loadFile(QStringLiteral("old")), QByteArray("old bytes"));

    // A stage that is never published leaves nothing.
    {
        AttachmentStage stage;
        QVERIFY(stage.add(QStringLiteral("never"), QByteArray("x")));
    }
    // Still the same 4 entries after the unpublished stage is destroyed.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 4);
}

void TestBatchWrites::attachmentStageRefusesBadIds()
{
    // One warning for each refused add.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refused id")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refused id")));
    AttachmentStage stage;
    QVERIFY(!stage.add(QStringLiteral("../escaped"), QByteArray("x")));
    QVERIFY(!stage.add(QString(), QByteArray("z")));
    QVERIFY(stage.add(QStringLiteral("ok"), QByteArray("y")));
    // The valid file is published; the refused ones were never staged.
    stage.publish();
    // The escaping id wrote nothing outside the folder.
    QVERIFY(!QFile::exists(m_store->dataDir() + QStringLiteral("/escaped")));
    QCOMPARE(m_attachments->loadFile(QStringLiteral("ok")), QByteArray("y"));
}

void TestBatchWrites::abandonedStagesAreSettled()
{
    const QString folder = m_store->dataDir() + QStringLiteral("/attachments");
    // Rows committed and placed for note n; only placed gets a file, and loose gets a file but no
    // row.
    QVERIFY(m_notes->insert(makeNote(QStringLiteral("n"), QStringLiteral("with files"))));
    for (const char* id : {"committed", "placed"}) {
        Attachment attachment;
        attachment.id = QString::fromLatin1(id);
        attachment.noteId = QStringLiteral("n");
        attachment.filename = QStringLiteral("f");
        attachment.mimeType = QStringLiteral("text/plain");
        attachment.createdAt = BaseTime;
        QVERIFY(m_attachments->insert(attachment));
    }
    QVERIFY(m_attachments->saveFile(QStringLiteral("placed"), QByteArray("in place")));
    QVERIFY(m_attachments->saveFile(QStringLiteral("loose"), QByteArray("no row, kept")));
    // What a run killed between the commit and the move leaves, and what one
    // killed before the commit leaves.
    const QString stage = folder + QStringLiteral("/.staging-Ab12Cd");
    QVERIFY(QDir().mkpath(stage));
    // Staged copies: committed has a row but no file, placed has both, uncommitted has neither.
    for (const char* name : {"committed", "placed", "uncommitted"}) {
        QFile file(stage + QLatin1Char('/') + QString::fromLatin1(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("staged");
    }
    // Two loose files in the folder itself, treated differently by the settling.
    for (const char* name : {"unfinished.Xy12Z9", "note.txt"}) {
        QFile file(folder + QLatin1Char('/') + QString::fromLatin1(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    // The staged file with a row and no placed file moves in; a placed file keeps its bytes; the
    // uncommitted copy, the staging folder and unfinished.Xy12Z9 go; loose and note.txt stay.
    AttachmentStage::settleAbandoned(*m_attachments);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList({QStringLiteral("committed"), QStringLiteral("loose"), QStringLiteral("note.txt"),
            QStringLiteral("placed")}));
    QCOMPARE(m_attachments->loadFile(QStringLiteral("committed")), QByteArray("staged"));
    QCOMPARE(m_attachments->loadFile(QStringLiteral("placed")), QByteArray("in place"));
}

QTEST_GUILESS_MAIN(TestBatchWrites)
#include "tst_batchwrites.moc"
