#include "TempStore.h"

#include "store/AttachmentRepository.h"
#include "store/NoteRepository.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

const QDateTime BaseTime(QDate(2026, 3, 1), QTime(9, 30, 15, 250), Qt::UTC);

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
    void saveFilesWritesAllAndReplacesWhole();
    void saveFilesRefusesBadIds();

private:
    std::unique_ptr<TempStore> m_store;
    std::unique_ptr<NoteRepository> m_notes;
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
    m_attachments.reset();
    m_notes.reset();
    m_store.reset();
}

void TestBatchWrites::insertBatchStoresEveryNoteAndIndexesIt()
{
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
    QList<Note> notes = manyNotes(300, QStringLiteral("batch"));
    notes.append(full);

    QSignalSpy changed(m_notes.get(), &NoteRepository::notesChanged);
    QVERIFY(m_notes->insertBatch(notes));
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
    QCOMPARE(m_store->count(
                 QStringLiteral("notes"), QStringLiteral("id = 'batch-0' AND owner_id IS NULL AND notebook_id = ''")),
        1);

    QCOMPARE(m_notes->search(QStringLiteral("word123")).size(), 1);
    QCOMPARE(m_notes->search(QStringLiteral("batch")).size(), 300);
    QCOMPARE(m_store->value(QStringLiteral("INSERT INTO notes_fts(notes_fts) VALUES('integrity-check')")), QVariant());

    // A second batch reuses the staging table and leaves nothing in it.
    QVERIFY(m_notes->insertBatch(manyNotes(5, QStringLiteral("again"))));
    QCOMPARE(m_store->count(QStringLiteral("notes")), 306);
    QCOMPARE(m_store->count(QStringLiteral("temp.note_batch")), 0);
}

void TestBatchWrites::insertBatchIsAllOrNothing()
{
    QVERIFY(m_notes->insert(makeNote(QStringLiteral("taken-3"), QStringLiteral("first"))));
    QSignalSpy changed(m_notes.get(), &NoteRepository::notesChanged);
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("^NoteRepository::insertBatch failed: .*UNIQUE")));
    QVERIFY(!m_notes->insertBatch(manyNotes(10, QStringLiteral("taken"))));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(m_store->count(QStringLiteral("notes")), 1);
    QCOMPARE(m_notes->search(QStringLiteral("word5")).size(), 0);

    // A missing time is refused as a NOT NULL column, for the whole batch.
    QList<Note> notes = manyNotes(3, QStringLiteral("timeless"));
    notes[1].createdAt = QDateTime();
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("^NoteRepository::insertBatch failed: .*NOT NULL")));
    QVERIFY(!m_notes->insertBatch(notes));
    QCOMPARE(m_store->count(QStringLiteral("notes")), 1);
    QVERIFY(m_notes->insertBatch(manyNotes(3, QStringLiteral("fine"))));
    QCOMPARE(m_store->count(QStringLiteral("notes")), 4);
}

void TestBatchWrites::insertBatchFollowsTheCallersTransaction()
{
    QSqlDatabase& db = m_store->database()->db();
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
    QVERIFY(!m_notes->insertBatch({makeNote(QStringLiteral("kept"), QStringLiteral("again"))}));
    QVERIFY(db.commit());
    QCOMPARE(m_store->count(QStringLiteral("notes")), 1);
}

void TestBatchWrites::insertBatchOfNothing()
{
    QSignalSpy changed(m_notes.get(), &NoteRepository::notesChanged);
    QVERIFY(m_notes->insertBatch({}));
    QCOMPARE(changed.count(), 0);
}

void TestBatchWrites::saveFilesWritesAllAndReplacesWhole()
{
    QVERIFY(m_attachments->saveFile(QStringLiteral("old"), QByteArray("old bytes")));
    const QList<std::pair<QString, QByteArray>> files {
        {QStringLiteral("a"), QByteArray("alpha")},
        {QStringLiteral("old"), QByteArray("new bytes")},
        {QStringLiteral("empty"), QByteArray()},
        {QStringLiteral("big"), QByteArray(3 * 1024 * 1024, 'b')},
    };
    QCOMPARE(m_attachments->saveFiles(files), QList<bool>({true, true, true, true}));
    for (const auto& file : files)
        QCOMPARE(m_attachments->loadFile(file.first), file.second);
    // No temporary file is left beside them.
    QCOMPARE(QDir(m_store->dataDir() + QStringLiteral("/attachments")).entryList(QDir::Files | QDir::Hidden).size(), 4);
}

void TestBatchWrites::saveFilesRefusesBadIds()
{
    const QString outside = m_store->dataDir() + QStringLiteral("/escaped");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refused id")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refused id")));
    const QList<bool> saved = m_attachments->saveFiles({{QStringLiteral("../escaped"), QByteArray("x")},
        {QStringLiteral("ok"), QByteArray("y")}, {QString(), QByteArray("z")}});
    QCOMPARE(saved, QList<bool>({false, true, false}));
    QVERIFY(!QFile::exists(outside));
    QCOMPARE(m_attachments->loadFile(QStringLiteral("ok")), QByteArray("y"));
}

QTEST_GUILESS_MAIN(TestBatchWrites)
#include "tst_batchwrites.moc"
