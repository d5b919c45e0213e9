/*
 * Checks AttachmentRepository's rows and files against a fresh temporary store for each test. init
 * builds the store, a repository on its database and the one note row that every attachment points
 * to; cleanup drops the repository before the store. Any warning fails a test unless it is
 * declared with ignoreMessage first, so each expected warning is set up just before the call that
 * logs it. The tests cover field read-back, list order, sync state, how many change signals each
 * write emits, how saveFile replaces a file and keeps the old bytes when writing fails, when
 * deleteById removes a file, and which ids each entry point refuses.
 */
#include "FileSizeLimit.h"
#include "TempStore.h"

#include "store/AttachmentRepository.h"
#include "store/AttachmentStage.h"
#include "store/DateUtil.h"
#include "store/Platform.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QStringList>
#include <QTest>

#include <memory>
#include <sys/stat.h>

namespace {

// Carries milliseconds, so comparing createdAt after a read-back also checks that the store keeps
// sub-second precision.
const QDateTime BaseTime(QDate(2026, 4, 2), QTime(7, 15, 0, 500), Qt::UTC);
// The only note init inserts; an attachment naming any other note is refused by the store.
const QString NoteId = QStringLiteral("note1");

// syncStatus keeps its default, which getPending counts as pending. secondsAfterBase shifts
// createdAt and so decides list order: an attachment made with 10 sorts before one made with 30.
Attachment makeAttachment(const QString& id, int secondsAfterBase = 0)
{
    Attachment attachment;
    attachment.id = id;
    attachment.noteId = NoteId;
    attachment.filename = QStringLiteral("photo.png");
    attachment.mimeType = QStringLiteral("image/png");
    attachment.sizeBytes = 3;
    attachment.createdAt = BaseTime.addSecs(secondsAfterBase);
    return attachment;
}

// Keeps list order, so comparing the result checks order as well as membership.
QStringList idsOf(const QList<Attachment>& attachments)
{
    QStringList ids;
    for (const Attachment& attachment : attachments)
        ids.append(attachment.id);
    return ids;
}

// Anchored at the start and open at the end, so it matches the refusal warning of one operation
// whatever id follows.
QRegularExpression refusedWarning(const char* operation)
{
    return QRegularExpression(
        QStringLiteral("^AttachmentRepository::%1 refused id: ").arg(QString::fromLatin1(operation)));
}

} // namespace

// Each slot runs between init and cleanup on a store of its own, so no test sees another's rows or
// files.
class TestAttachmentRepository : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void insertStoresEveryFieldAndReadsItBack();
    void insertForUnknownNoteFailsWithOneWarning();
    void listsAreOldestFirst();
    void markSyncedTakesAttachmentOutOfPending();
    void filePathNamesFileInAttachmentsDirectory();
    void saveFileReplacesEarlierContent();
    void savedFilesAreTheUsersAlone();
    void saveFileKeepsOldContentWhenWriteFails();
    void saveFileReportsOpenFailure();
    void loadFileOfMissingFileIsEmptyAndQuiet();
    void deleteByIdWithoutFileStillDeletesRow();
    void deleteByIdKeepsFileWhenRowDeleteFails();
    void deleteByIdInATransactionKeepsFileUntilTheCommit_data();
    void deleteByIdInATransactionKeepsFileUntilTheCommit();
    void deleteByNoteIdRemovesAllRowsAndFiles();
    void deleteByNoteIdWithoutAttachments();
    void removedDirectoryIsCreatedAgain();
    void acceptsPlainIds_data();
    void acceptsPlainIds();
    void refusesIdsThatAreNotPlainNames_data();
    void refusesIdsThatAreNotPlainNames();

private:
    // Owns the temporary store and its data directory.
    std::unique_ptr<TempStore> m_store;
    // Holds the store's database, so it must be destroyed before m_store.
    std::unique_ptr<AttachmentRepository> m_attachments;
};

void TestAttachmentRepository::init()
{
    // Makes every warning a failure; ignoreMessage calls below exempt exactly the warnings a test
    // expects.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    m_store = std::make_unique<TempStore>();
    QVERIFY(m_store->isReady());
    // No parent object; the unique_ptr alone owns the repository.
    m_attachments = std::make_unique<AttachmentRepository>(m_store->database(), nullptr);
    // The note row has only the required times, which is all an attachment's note reference needs.
    const QString time = DateUtil::toIso(BaseTime);
    m_store->exec(QStringLiteral("INSERT INTO notes (id, created_at, updated_at, modified_at) VALUES (?, ?, ?, ?)"),
        {NoteId, time, time, time});
}

void TestAttachmentRepository::cleanup()
{
    // Repository first: it uses the store's database, which must outlive it.
    m_attachments.reset();
    m_store.reset();
}

void TestAttachmentRepository::insertStoresEveryFieldAndReadsItBack()
{
    Attachment attachment = makeAttachment(QStringLiteral("a1"));
    // 5,000,000,000 is above 2^32 (4,294,967,296), so a size truncated to 32 bits would read back
    // wrong.
    attachment.sizeBytes = 5'000'000'000LL;
    attachment.syncStatus = SyncStatus::Synced;

    // A successful insert emits attachmentsChanged exactly once.
    QSignalSpy changed(m_attachments.get(), &AttachmentRepository::attachmentsChanged);
    QVERIFY(m_attachments->insert(attachment));
    QCOMPARE(changed.count(), 1);

    const std::optional<Attachment> read = m_attachments->getById(attachment.id);
    QVERIFY(read);
    QCOMPARE(read->noteId, NoteId);
    QCOMPARE(read->filename, attachment.filename);
    QCOMPARE(read->mimeType, attachment.mimeType);
    QCOMPARE(read->sizeBytes, 5'000'000'000LL);
    QCOMPARE(read->createdAt, attachment.createdAt);
    QCOMPARE(read->syncStatus, SyncStatus::Synced);
    // An unknown id gives an empty optional and, since warnings fail the test, logs nothing.
    QVERIFY(!m_attachments->getById(QStringLiteral("missing")));
}

void TestAttachmentRepository::insertForUnknownNoteFailsWithOneWarning()
{
    Attachment orphan = makeAttachment(QStringLiteral("a1"));
    orphan.noteId = QStringLiteral("nobody");
    QSignalSpy changed(m_attachments.get(), &AttachmentRepository::attachmentsChanged);
    // The failed statement logs one warning with the error text in quotes; no signal follows and
    // no row is left.
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("^AttachmentRepository::insert failed: \".+\"$")));
    QVERIFY(!m_attachments->insert(orphan));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(m_store->count(QStringLiteral("attachments")), 0);
}

void TestAttachmentRepository::listsAreOldestFirst()
{
    // Inserted at 30, 10 and 20 seconds; every list must come back by createdAt as early, middle,
    // late.
    QVERIFY(m_attachments->insert(makeAttachment(QStringLiteral("late"), 30)));
    QVERIFY(m_attachments->insert(makeAttachment(QStringLiteral("early"), 10)));
    QVERIFY(m_attachments->insert(makeAttachment(QStringLiteral("middle"), 20)));

    const QStringList expected {QStringLiteral("early"), QStringLiteral("middle"), QStringLiteral("late")};
    QCOMPARE(idsOf(m_attachments->getByNoteId(NoteId)), expected);
    QCOMPARE(idsOf(m_attachments->getAll()), expected);
    QCOMPARE(idsOf(m_attachments->getPending()), expected);
    // A note with no attachments gives an empty list, not a failure.
    QVERIFY(m_attachments->getByNoteId(QStringLiteral("other")).isEmpty());
}

void TestAttachmentRepository::markSyncedTakesAttachmentOutOfPending()
{
    QVERIFY(m_attachments->insert(makeAttachment(QStringLiteral("a1"), 1)));
    QVERIFY(m_attachments->insert(makeAttachment(QStringLiteral("a2"), 2)));
    // The spy starts after the inserts, so it counts only what markSynced emits: nothing.
    QSignalSpy changed(m_attachments.get(), &AttachmentRepository::attachmentsChanged);
    QVERIFY(m_attachments->markSynced(QStringLiteral("a1")));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(idsOf(m_attachments->getPending()), QStringList {QStringLiteral("a2")});
    QCOMPARE(m_attachments->getById(QStringLiteral("a1"))->syncStatus, SyncStatus::Synced);
    // Updating no row is still a successful statement.
    QVERIFY(m_attachments->markSynced(QStringLiteral("missing")));
}

void TestAttachmentRepository::filePathNamesFileInAttachmentsDirectory()
{
    // A uuid-shaped id, the usual form.
    const QString id = QStringLiteral("0b6e3c2a-5f7d-4e1b-9a8c-2d4f6a8b0c1e");
    // filePath is static; the path is the temporary store's data directory plus attachments and
    // the id.
    QCOMPARE(AttachmentRepository::filePath(id), m_store->dataDir() + QStringLiteral("/attachments/") + id);
    // The directory already exists although no file has been saved in this test.
    QVERIFY(QDir(m_store->dataDir() + QStringLiteral("/attachments")).exists());
}

void TestAttachmentRepository::saveFileReplacesEarlierContent()
{
    const QString id = QStringLiteral("a1");
    // Longer content first: if the second save wrote over the file in place, the tail of the first
    // would stay after "second".
    QVERIFY(m_attachments->saveFile(id, QByteArrayLiteral("first, longer content")));
    QVERIFY(m_attachments->saveFile(id, QByteArrayLiteral("second")));
    QCOMPARE(m_attachments->loadFile(id), QByteArrayLiteral("second"));
    // Empty content leaves a zero-length file rather than removing it.
    QVERIFY(m_attachments->saveFile(id, QByteArray()));
    QCOMPARE(QFileInfo(m_attachments->filePath(id)).size(), 0);
    // Nothing but the file itself is left in the directory.
    QCOMPARE(QDir(Platform::attachmentsDir()).entryList(QDir::Files | QDir::Hidden), QStringList {id});
}

// Written one by one or as a batch, over a file others could read or not.
void TestAttachmentRepository::savedFilesAreTheUsersAlone()
{
    // The file is opened to group and others (0644) before being rewritten, so the rewrite must
    // not keep those bits.
    const QString earlier = QStringLiteral("earlier");
    QVERIFY(m_attachments->saveFile(earlier, QByteArrayLiteral("old")));
    QVERIFY(QFile::setPermissions(AttachmentRepository::filePath(earlier),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    QVERIFY(m_attachments->saveFile(earlier, QByteArrayLiteral("new")));
    QVERIFY(m_attachments->saveFile(QStringLiteral("single"), QByteArrayLiteral("one")));
    // The batch path through AttachmentStage: add, sync, then publish into the attachments
    // directory.
    AttachmentStage stage;
    QVERIFY(stage.add(QStringLiteral("batched"), QByteArrayLiteral("two")));
    QVERIFY(stage.sync());
    stage.publish();

    for (const char* id : {"earlier", "single", "batched"}) {
        struct stat status
        {
        };
        QCOMPARE(::stat(QFile::encodeName(AttachmentRepository::filePath(QLatin1String(id))).constData(), &status), 0);
        // Only the permission bits are compared: owner read and write, nothing for anyone else.
        QVERIFY2((status.st_mode & 0777) == 0600, id);
    }
    struct stat folder
    {
    };
    QCOMPARE(::stat(QFile::encodeName(Platform::attachmentsDir()).constData(), &folder), 0);
    // The directory itself is open to the owner alone.
    QCOMPARE(int(folder.st_mode & 0777), 0700);
}

void TestAttachmentRepository::saveFileKeepsOldContentWhenWriteFails()
{
    const QString id = QStringLiteral("a1");
    const QByteArray old = QByteArrayLiteral("the bytes that were there");
    QVERIFY(m_attachments->saveFile(id, old));

    {
        // The limit lasts only for this block, far below the 256 KiB written next; the failure may
        // show while writing or at the commit, so either warning is accepted.
        FileSizeLimit limit(4096);
        QVERIFY(limit.isActive());
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("^AttachmentRepository::saveFile (short write|commit failed): ")));
        QVERIFY(!m_attachments->saveFile(id, QByteArray(256 * 1024, 'x')));
    }
    // The earlier bytes survive the failed save, and no partly written file is left beside them.
    QCOMPARE(m_attachments->loadFile(id), old);
    QCOMPARE(QDir(Platform::attachmentsDir()).entryList(QDir::Files | QDir::Hidden), QStringList {id});
}

void TestAttachmentRepository::saveFileReportsOpenFailure()
{
    const QString id = QStringLiteral("a1");
    // A directory stands where the file would go, so saveFile cannot open it for writing.
    QVERIFY(QDir().mkpath(Platform::attachmentsDir() + QStringLiteral("/") + id));
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("^AttachmentRepository::saveFile open failed: \".+\"$")));
    QVERIFY(!m_attachments->saveFile(id, QByteArrayLiteral("data")));
}

void TestAttachmentRepository::loadFileOfMissingFileIsEmptyAndQuiet()
{
    // No file means empty bytes and no warning.
    QVERIFY(m_attachments->loadFile(QStringLiteral("never-saved")).isEmpty());
}

void TestAttachmentRepository::deleteByIdWithoutFileStillDeletesRow()
{
    QVERIFY(m_attachments->insert(makeAttachment(QStringLiteral("a1"))));
    QSignalSpy changed(m_attachments.get(), &AttachmentRepository::attachmentsChanged);
    // The row goes and the signal fires even though no file was ever saved.
    QVERIFY(m_attachments->deleteById(QStringLiteral("a1")));
    QCOMPARE(changed.count(), 1);
    QVERIFY(!m_attachments->getById(QStringLiteral("a1")));

    // No row either: still a successful statement.
    QVERIFY(m_attachments->deleteById(QStringLiteral("a1")));
    // Deleting a row that is already gone still succeeds and still emits.
    QCOMPARE(changed.count(), 2);
}

void TestAttachmentRepository::deleteByIdKeepsFileWhenRowDeleteFails()
{
    const QString id = QStringLiteral("a1");
    QVERIFY(m_attachments->insert(makeAttachment(id)));
    QVERIFY(m_attachments->saveFile(id, QByteArrayLiteral("abc")));
    // Aborts every delete on attachments with the message 'kept', forcing the row delete to fail.
    m_store->exec(QStringLiteral("CREATE TRIGGER keep_attachments BEFORE DELETE ON attachments "
                                 "BEGIN SELECT RAISE(ABORT, 'kept'); END"));

    QSignalSpy changed(m_attachments.get(), &AttachmentRepository::attachmentsChanged);
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("^AttachmentRepository::deleteById failed: \".*kept.*\"$")));
    // The row delete failed, so no signal is sent and both row and file stay: the file goes only
    // after its row.
    QVERIFY(!m_attachments->deleteById(id));
    QCOMPARE(changed.count(), 0);
    QVERIFY(m_attachments->getById(id));
    QCOMPARE(m_attachments->loadFile(id), QByteArrayLiteral("abc"));
}

void TestAttachmentRepository::deleteByIdInATransactionKeepsFileUntilTheCommit_data()
{
    // How the transaction ends: a commit, a rollback, or a commit that cannot be written.
    QTest::addColumn<QString>("end");
    QTest::newRow("committed") << "commit";
    QTest::newRow("rolled back") << "rollback";
    QTest::newRow("commit on a full disk") << "full disk";
}

// The row comes back with a rollback or a commit that could not be written:
// its file must still be there.
void TestAttachmentRepository::deleteByIdInATransactionKeepsFileUntilTheCommit()
{
    QFETCH(QString, end);
    const QString id = QStringLiteral("a1");
    QVERIFY(m_attachments->insert(makeAttachment(id)));
    QVERIFY(m_attachments->saveFile(id, QByteArrayLiteral("abc")));
    // The connection the repository uses, so its delete joins this transaction.
    QSqlDatabase& db = m_store->database()->db();

    QVERIFY(db.transaction());
    QVERIFY(m_attachments->deleteById(id));
    // Inside the transaction the row is deleted but the file is still on disk.
    QVERIFY(QFile::exists(m_attachments->filePath(id)));
    if (end == QLatin1String("full disk")) {
        // A limit of zero lets the commit write nothing, so it fails; the rollback then brings the
        // row back.
        const FileSizeLimit fullDisk(0);
        QVERIFY(fullDisk.isActive());
        QVERIFY(!db.commit());
        db.rollback();
    } else {
        QVERIFY(end == QLatin1String("commit") ? db.commit() : db.rollback());
    }
    // Only a commit that succeeded removes the row and, with it, the file.
    const bool deleted = end == QLatin1String("commit");
    QCOMPARE(m_attachments->getById(id).has_value(), !deleted);
    QCOMPARE(QFile::exists(m_attachments->filePath(id)), !deleted);
}

void TestAttachmentRepository::deleteByNoteIdRemovesAllRowsAndFiles()
{
    // Three attachments a1 to a3 for the same note, each with a file.
    for (int i = 1; i <= 3; ++i) {
        const QString id = QStringLiteral("a%1").arg(i);
        QVERIFY(m_attachments->insert(makeAttachment(id, i)));
        QVERIFY(m_attachments->saveFile(id, QByteArrayLiteral("abc")));
    }
    QSignalSpy changed(m_attachments.get(), &AttachmentRepository::attachmentsChanged);
    QVERIFY(m_attachments->deleteByNoteId(NoteId));
    // One signal for each attachment deleted: three here.
    QCOMPARE(changed.count(), 3);
    QCOMPARE(m_store->count(QStringLiteral("attachments")), 0);
    // Hidden entries are listed too, so no leftover file of any kind may remain.
    QVERIFY(QDir(Platform::attachmentsDir()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

void TestAttachmentRepository::deleteByNoteIdWithoutAttachments()
{
    QSignalSpy changed(m_attachments.get(), &AttachmentRepository::attachmentsChanged);
    QVERIFY(m_attachments->deleteByNoteId(NoteId));
    // A note without attachments succeeds and emits nothing.
    QCOMPARE(changed.count(), 0);
}

void TestAttachmentRepository::removedDirectoryIsCreatedAgain()
{
    QVERIFY(m_attachments->saveFile(QStringLiteral("a1"), QByteArrayLiteral("abc")));
    // Removes the whole directory after a first save; the next save must create it again.
    QVERIFY(QDir(Platform::attachmentsDir()).removeRecursively());
    QVERIFY(m_attachments->saveFile(QStringLiteral("a2"), QByteArrayLiteral("def")));
    QCOMPARE(m_attachments->loadFile(QStringLiteral("a2")), QByteArrayLiteral("def"));
}

void TestAttachmentRepository::acceptsPlainIds_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("uuid") << QStringLiteral("0b6e3c2a-5f7d-4e1b-9a8c-2d4f6a8b0c1e");
    // Ids made only of underscores and hyphens pass.
    QTest::newRow("underscore and hyphen") << QStringLiteral("_-_");
    QTest::newRow("one character") << QStringLiteral("Z");
    // 64 characters is the longest accepted; 65 is refused below.
    QTest::newRow("64 characters") << QString(64, QLatin1Char('a'));
}

void TestAttachmentRepository::acceptsPlainIds()
{
    QFETCH(QString, id);
    // The check, then a whole cycle under that id: row, file, read, delete.
    QVERIFY(AttachmentRepository::isValidId(id));
    QVERIFY(m_attachments->insert(makeAttachment(id)));
    QVERIFY(m_attachments->saveFile(id, QByteArrayLiteral("abc")));
    QCOMPARE(m_attachments->loadFile(id), QByteArrayLiteral("abc"));
    QVERIFY(m_attachments->deleteById(id));
    // Without an open transaction the delete removes the file at once.
    QVERIFY(!QFile::exists(m_attachments->filePath(id)));
}

void TestAttachmentRepository::refusesIdsThatAreNotPlainNames_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("parent") << QStringLiteral("..");
    QTest::newRow("current") << QStringLiteral(".");
    QTest::newRow("climbs out") << QStringLiteral("../escaped");
    QTest::newRow("absolute") << QStringLiteral("/tmp/escaped");
    QTest::newRow("subdirectory") << QStringLiteral("sub/file");
    QTest::newRow("backslash") << QStringLiteral("a\\b");
    // A null QString, the empty case.
    QTest::newRow("empty") << QString();
    QTest::newRow("65 characters") << QString(65, QLatin1Char('a'));
    QTest::newRow("blank") << QStringLiteral("a b");
    // A dot is refused even between plain characters.
    QTest::newRow("dot inside") << QStringLiteral("photo.png");
    QTest::newRow("non-ASCII") << QStringLiteral("ä");
    QTest::newRow("line end") << QStringLiteral("abc\n");
}

void TestAttachmentRepository::refusesIdsThatAreNotPlainNames()
{
    QFETCH(QString, id);
    QVERIFY(!AttachmentRepository::isValidId(id));
    // Where "../escaped" would land: attachments/../escaped is the data directory's escaped.
    const QString outside = m_store->dataDir() + QStringLiteral("/escaped");

    // Each refusal logs a warning naming its operation.
    QTest::ignoreMessage(QtWarningMsg, refusedWarning("insert"));
    QVERIFY(!m_attachments->insert(makeAttachment(id)));
    QCOMPARE(m_store->count(QStringLiteral("attachments")), 0);

    QTest::ignoreMessage(QtWarningMsg, refusedWarning("saveFile"));
    QVERIFY(!m_attachments->saveFile(id, QByteArrayLiteral("abc")));
    QVERIFY(!QFile::exists(outside));

    QTest::ignoreMessage(QtWarningMsg, refusedWarning("filePath"));
    // A refused id gets an empty path rather than one outside the directory.
    QVERIFY(m_attachments->filePath(id).isEmpty());

    // A file where the escaping id would point, so loadFile reading it would show up as non-empty
    // bytes.
    QFile precious(outside);
    QVERIFY(precious.open(QIODevice::WriteOnly));
    precious.write("precious");
    precious.close();
    QTest::ignoreMessage(QtWarningMsg, refusedWarning("loadFile"));
    QVERIFY(m_attachments->loadFile(id).isEmpty());

    // A row stored earlier under such an id can still be deleted; its "file" is left alone.
    const QString time = DateUtil::toIso(BaseTime);
    // Inserts the row with plain SQL, past the id check. A null QString would bind as SQL NULL, so
    // the empty case stores an empty string instead.
    m_store->exec(QStringLiteral("INSERT INTO attachments (id, note_id, filename, mime_type, size_bytes, "
                                 "created_at) VALUES (?, ?, 'f', 'text/plain', 1, ?)"),
        {id.isNull() ? QString(QLatin1String("")) : id, NoteId, time});
    // deleteById warns about the id but still deletes the row and succeeds.
    QTest::ignoreMessage(QtWarningMsg, refusedWarning("deleteById"));
    QVERIFY(m_attachments->deleteById(id.isNull() ? QString(QLatin1String("")) : id));
    QCOMPARE(m_store->count(QStringLiteral("attachments")), 0);
    // The file outside the directory is untouched.
    QVERIFY(QFile::exists(outside));
}

QTEST_GUILESS_MAIN(TestAttachmentRepository)
#include "tst_attachmentrepository.moc"
