/*
 * Runs Qt Test cases for NoteRepository, each on a fresh temporary store, where any warning not
 * announced beforehand fails the test. Test helpers build the notes (makeNote, makeTrashedNote,
 * idsOf), refuse writes, cap the file size so a commit fails, and let a second connection try to
 * write in the middle of a repository call, which reaches paths that ordinary calls cannot. The
 * cases cover field round trips, the writes and the order of their signals, list and count
 * queries, full-text search and how it follows bodies and attachment names, the version rules of
 * markSynced, and hard deletes with their attachment files, both alone and inside a caller's
 * transaction.
 */
#include "FileSizeLimit.h"
#include "InterleavedPull.h"
#include "StoreFaults.h"
#include "StoreNotes.h"
#include "TempStore.h"

#include "store/AttachmentRepository.h"
#include "store/DateUtil.h"
#include "store/NoteRepository.h"
#include "store/SnapshotRepository.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTest>

#include <memory>

using namespace StoreNotes;

class TestNoteRepository : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void insertStoresEveryFieldAndReadsItBack();
    void insertOfExistingIdFailsWithOneWarning();
    void updateKeepsCreationTime();
    void modifyKeepsThePullOutBetweenReadAndWrite();
    void modifyOutcomes_data();
    void modifyOutcomes();
    void writesToMissingIdSucceedAndSignal_data();
    void writesToMissingIdSucceedAndSignal();
    void softDeleteStampsAndSignalsInOrder();
    void restoreBringsNoteBack();
    void moveToNotebookTouchesOnlyPlacement();
    void listsFilterAndOrder();
    void notebookFilterTellsEmptyFromNull();
    void listEntriesHashTheBodysBeginning_data();
    void listEntriesHashTheBodysBeginning();
    void pendingIncludesTrashAndForceResyncSkipsIt();
    void countByNotebookTotalsUnderEmptyKey();
    void countByNotebookOfEmptyStore();
    void searchFindsPrefixesInAnyCase();
    void searchBlankQueryListsAll();
    void searchKeepsFtsSyntax();
    void searchRetriesRejectedSyntaxAsWords_data();
    void searchRetriesRejectedSyntaxAsWords();
    void searchOfOddInputIsHarmless_data();
    void searchOfOddInputIsHarmless();
    void searchIgnoresNulCharacters_data();
    void searchIgnoresNulCharacters();
    void searchFindsWhatNotesShow_data();
    void searchFindsWhatNotesShow();
    void searchFollowsAttachmentNames();
    void searchFindsWhatAPlainSqliteClientWrote_data();
    void searchFindsWhatAPlainSqliteClientWrote();
    void includeInTodosDefaultsToTrueAndStoresSilently();
    void markSyncedKeepsNoteEditedDuringPush();
    void existingIdsReadsWholeBatches();
    void textWrittenOnOnePathIsFoundOnTheOther();
    void markSyncedStoresAnsweredVersion();
    void pushAnswerMarksOnlyUnchangedNotes_data();
    void pushAnswerMarksOnlyUnchangedNotes();
    void hardDeleteRemovesEverythingReferringToNote();
    void hardDeleteOfPlainNote();
    void hardDeleteInsideCallersTransaction_data();
    void hardDeleteInsideCallersTransaction();
    void failedHardDeleteKeepsCallersTransaction();
    void hardDeleteLeavesFilesOutsideAttachmentsAlone();
    void hardDeleteKeepsANoteOutOfTheTrash_data();
    void hardDeleteKeepsANoteOutOfTheTrash();
    void purgeNeverSavedTakesOnlyANoteNeverSaved_data();
    void purgeNeverSavedTakesOnlyANoteNeverSaved();
    void hardDeleteKeepsTheFilesWhenTheCommitFails_data();
    void hardDeleteKeepsTheFilesWhenTheCommitFails();
    void emitNotesChangedAlwaysSignals();
    void readsOfBrokenStoreGiveEmptyResults();
    void readsOfUnopenedStoreGiveEmptyResults();

private:
    // A version, a to-do setting and an attachment with its file; the path.
    QString addDependents(const QString& noteId);

    std::unique_ptr<TempStore> m_store;
    // Given the store's database; cleanup destroys it before the store.
    std::unique_ptr<NoteRepository> m_notes;
};

void TestNoteRepository::init()
{
    // Every warning fails the test unless ignoreMessage announced it first.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    m_store = std::make_unique<TempStore>();
    QVERIFY(m_store->isReady());
    m_notes = std::make_unique<NoteRepository>(m_store->database(), nullptr);
}

void TestNoteRepository::cleanup()
{
    m_notes.reset();
    m_store.reset();
}

void TestNoteRepository::insertStoresEveryFieldAndReadsItBack()
{
    Note note = makeNote(QStringLiteral("n1"), QStringLiteral("Hello"));
    note.notebookId = QStringLiteral("nb1");
    note.deletedAt = BaseTime.addDays(1);
    note.version = 7;
    note.opVersion = 3;
    // Every field is set away from its default, so a column lost between write and read shows up.
    note.syncStatus = SyncStatus::Conflict;
    note.isSample = true;
    note.ownerId = QStringLiteral("owner-9");
    note.isShared = true;
    note.permission = QStringLiteral("edit");

    QSignalSpy changed(m_notes.get(), &NoteRepository::notesChanged);
    QVERIFY(m_notes->insert(note));
    // One signal per successful insert.
    QCOMPARE(changed.count(), 1);

    const std::optional<Note> read = m_notes->getById(note.id);
    QVERIFY(read);
    QCOMPARE(read->id, note.id);
    QCOMPARE(read->notebookId, note.notebookId);
    QCOMPARE(read->body, note.body);
    QCOMPARE(read->createdAt, note.createdAt);
    QCOMPARE(read->updatedAt, note.updatedAt);
    QCOMPARE(read->modifiedAt, note.modifiedAt);
    QCOMPARE(read->deletedAt, note.deletedAt);
    QCOMPARE(read->version, 7);
    QCOMPARE(read->opVersion, 3);
    QCOMPARE(read->syncStatus, SyncStatus::Conflict);
    QCOMPARE(read->isSample, true);
    QCOMPARE(read->ownerId, note.ownerId);
    QCOMPARE(read->isShared, true);
    QCOMPARE(read->permission, note.permission);

    // The raw columns hold text: the timestamp in ISO form with three millisecond digits and a Z,
    // and the status as its lower-case word.
    QCOMPARE(m_store->value(QStringLiteral("SELECT created_at FROM notes")).toString(),
        QStringLiteral("2026-03-01T09:30:15.250Z"));
    QCOMPARE(m_store->value(QStringLiteral("SELECT sync_status FROM notes")).toString(), QStringLiteral("conflict"));

    // Empty owner and permission are NULL; a null notebook id is stored as ''.
    Note own = makeNote(QStringLiteral("n2"), QStringLiteral("Mine"));
    // A null notebook id is stored as '' rather than NULL and read back as an empty but non-null
    // QString.
    own.notebookId = QString();
    QVERIFY(m_notes->insert(own));
    QCOMPARE(m_store->count(QStringLiteral("notes"),
                 QStringLiteral("id = 'n2' AND owner_id IS NULL AND permission IS NULL "
                                "AND notebook_id = '' AND deleted_at IS NULL")),
        1);
    const std::optional<Note> ownRead = m_notes->getById(own.id);
    QVERIFY(ownRead);
    QVERIFY(ownRead->notebookId.isEmpty());
    QVERIFY(!ownRead->notebookId.isNull());
    QVERIFY(ownRead->ownerId.isEmpty());
    QVERIFY(ownRead->permission.isEmpty());
    QVERIFY(!ownRead->deletedAt);

    QVERIFY(!m_notes->getById(QStringLiteral("missing")));
}

void TestNoteRepository::insertOfExistingIdFailsWithOneWarning()
{
    QVERIFY(m_notes->insert(makeNote(QStringLiteral("n1"), QStringLiteral("First"))));
    QSignalSpy changed(m_notes.get(), &NoteRepository::notesChanged);

    // Duplicate id: exactly one warning of this form, false, no signal, and the first body stays.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^NoteRepository::insert failed: \".+\"$")));
    QVERIFY(!m_notes->insert(makeNote(QStringLiteral("n1"), QStringLiteral("Second"))));
    QCOMPARE(changed.count(), 0);
    QVERIFY(m_notes->getById(QStringLiteral("n1"))->body.contains(QLatin1String("First")));

    // A NOT NULL column bound as NULL fails the same way, through update too.
    Note invalid = makeNote(QStringLiteral("n1"), QStringLiteral("Third"));
    // An invalid QDateTime binds as NULL in a NOT NULL column, so update fails the same way insert
    // did.
    invalid.updatedAt = QDateTime();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^NoteRepository::update failed: \".+\"$")));
    QVERIFY(!m_notes->update(invalid));
    QCOMPARE(changed.count(), 0);
}

void TestNoteRepository::updateKeepsCreationTime()
{
    Note note = makeNote(QStringLiteral("n1"), QStringLiteral("Before"));
    QVERIFY(m_notes->insert(note));

    // The new createdAt must be ignored by update; the body, the notebook, the owner and the
    // version must all be written.
    note.createdAt = BaseTime.addYears(-3);
    note.body = QStringLiteral("[{\"insert\":\"After\\n\"}]");
    note.notebookId = QString();
    note.ownerId = QStringLiteral("someone");
    note.version = 2;
    QSignalSpy changed(m_notes.get(), &NoteRepository::notesChanged);
    QVERIFY(m_notes->update(note));
    QCOMPARE(changed.count(), 1);

    const Note read = *m_notes->getById(note.id);
    QCOMPARE(read.createdAt, BaseTime);
    QCOMPARE(read.body, note.body);
    QCOMPARE(read.ownerId, QStringLiteral("someone"));
    QCOMPARE(read.version, 2);
    // A null notebook id becomes '' on update as well.
    QCOMPARE(read.notebookId, QString(QLatin1String("")));
}

void TestNoteRepository::modifyKeepsThePullOutBetweenReadAndWrite()
{
    QVERIFY(m_notes->insert(makeNote(QStringLiteral("n1"), QStringLiteral("Before"))));
    const QString pulledBody = makeNote(QString(), QStringLiteral("Pulled")).body;
    // Armed to make a second write to n1 when the repository's UPDATE on notes runs, inside
    // modify.
    InterleavedPull pull(m_store->database(), "UPDATE notes", QStringLiteral("n1"), pulledBody);
    QVERIFY(pull.isReady());

    QString read;
    // The callback sees the stored body, replaces it, raises the version from 1 to 2 and returns
    // true to have it written.
    const NoteRepository::Modified modified = m_notes->modify(QStringLiteral("n1"), [&read](Note& note) {
        read = note.body;
        note.body = QStringLiteral("[{\"insert\":\"Mine\\n\"}]");
        note.version += 1;
        return true;
    });
    QCOMPARE(modified, NoteRepository::Modified::Written);
    QVERIFY(pull.fired());
    // The other write was tried during modify but kept out, so it cannot land between modify's
    // read and its write.
    QVERIFY(!pull.landed());
    QCOMPARE(read, makeNote(QString(), QStringLiteral("Before")).body);
    QCOMPARE(m_notes->getById(QStringLiteral("n1"))->version, 2);
    // The lock is given back with the commit.
    QVERIFY(pull.write());
    QCOMPARE(m_notes->getById(QStringLiteral("n1"))->body, pulledBody);
    QCOMPARE(m_notes->getById(QStringLiteral("n1"))->version, 3);
}

void TestNoteRepository::modifyOutcomes_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("change");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<NoteRepository::Modified>("modified");
    QTest::addColumn<QString>("storedText");
    QTest::addColumn<int>("versions");
    // Each row gives the id to modify, what the callback returns, whether writes are refused, the
    // expected outcome, the body left stored and the snapshot rows left.
    QTest::newRow("written") << QStringLiteral("n1") << true << false << NoteRepository::Modified::Written
                             << QStringLiteral("After") << 1;
    QTest::newRow("left as it is") << QStringLiteral("n1") << false << false << NoteRepository::Modified::Unchanged
                                   << QStringLiteral("Before") << 1;
    // An unknown id never reaches the callback, so no snapshot is written either.
    QTest::newRow("missing") << QStringLiteral("other") << true << false << NoteRepository::Modified::Missing
                             << QStringLiteral("Before") << 0;
    // The version the change kept stays: it only adds a copy of the stored text.
    QTest::newRow("refused") << QStringLiteral("n1") << true << true << NoteRepository::Modified::Failed
                             << QStringLiteral("Before") << 1;
}

void TestNoteRepository::modifyOutcomes()
{
    QFETCH(QString, id);
    QFETCH(bool, change);
    QFETCH(bool, refused);
    QFETCH(NoteRepository::Modified, modified);
    QFETCH(QString, storedText);
    QFETCH(int, versions);
    QVERIFY(m_notes->insert(makeNote(QStringLiteral("n1"), QStringLiteral("Before"))));
    SnapshotRepository snapshots(m_store->database());
    std::unique_ptr<storefaults::StoreFault> fault;
    if (refused) {
        // With the fault in place the note's update fails with the one announced warning, while
        // the snapshot written in the callback stays.
        fault = storefaults::makeStoreFault(QStringLiteral("refused"), m_store->database()->db());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^NoteRepository::update failed:")));
    }
    QSignalSpy changed(m_notes.get(), &NoteRepository::noteChanged);

    // The callback saves a snapshot of the note as read, then changes the body; a false return,
    // from the snapshot or from change, must leave the stored body alone.
    const NoteRepository::Modified outcome = m_notes->modify(id, [&](Note& note) {
        NoteSnapshot version;
        version.id = QStringLiteral("v-") + note.id;
        version.noteId = note.id;
        version.version = note.version;
        version.body = note.body;
        version.createdAt = BaseTime;
        if (!snapshots.insert(version))
            return false;
        note.body = makeNote(QString(), QStringLiteral("After")).body;
        return change;
    });
    QCOMPARE(outcome, modified);
    // noteChanged fires only when the note was written.
    QCOMPARE(changed.count(), modified == NoteRepository::Modified::Written ? 1 : 0);
    QCOMPARE(m_notes->getById(QStringLiteral("n1"))->body, makeNote(QString(), storedText).body);
    QCOMPARE(m_store->count(QStringLiteral("note_snapshots")), versions);
    // Nothing is left open: the next write stands on its own.
    QVERIFY(m_store->database()->db().transaction());
    QVERIFY(m_store->database()->db().rollback());
}

void TestNoteRepository::writesToMissingIdSucceedAndSignal_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("deletedSignals");
    QTest::newRow("update") << QStringLiteral("update") << 0;
    // Only softDelete also emits noteDeleted, and it does so even when no row matched.
    QTest::newRow("softDelete") << QStringLiteral("softDelete") << 1;
    QTest::newRow("restore") << QStringLiteral("restore") << 0;
    QTest::newRow("moveToNotebook") << QStringLiteral("moveToNotebook") << 0;
}

void TestNoteRepository::writesToMissingIdSucceedAndSignal()
{
    QFETCH(QString, operation);
    QFETCH(int, deletedSignals);
    const QString id = QStringLiteral("missing");
    QSignalSpy changed(m_notes.get(), &NoteRepository::notesChanged);
    QSignalSpy deleted(m_notes.get(), &NoteRepository::noteDeleted);

    bool result = false;
    if (operation == QLatin1String("update"))
        result = m_notes->update(makeNote(id, QStringLiteral("x")));
    else if (operation == QLatin1String("softDelete"))
        result = m_notes->softDelete(id);
    else if (operation == QLatin1String("restore"))
        result = m_notes->restore(id);
    else
        result = m_notes->moveToNotebook(id, QStringLiteral("nb"));

    // Each write to an absent id reports success and emits notesChanged once, and no row appears.
    QVERIFY(result);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(deleted.count(), deletedSignals);
    QCOMPARE(m_store->count(QStringLiteral("notes")), 0);
}

void TestNoteRepository::softDeleteStampsAndSignalsInOrder()
{
    Note note = makeNote(QStringLiteral("n1"), QStringLiteral("Trash me"));
    note.syncStatus = SyncStatus::Synced;
    QVERIFY(m_notes->insert(note));

    QStringList order;
    // Direct connections on this thread run as each signal is emitted, so the list records the
    // order in which the repository emitted.
    connect(m_notes.get(), &NoteRepository::noteDeleted, this,
        [&order](const QString& id) { order << QStringLiteral("noteDeleted:") + id; });
    connect(m_notes.get(), &NoteRepository::notesChanged, this, [&order] { order << QStringLiteral("notesChanged"); });
    QSignalSpy deleted(m_notes.get(), &NoteRepository::noteDeleted);

    const QDateTime before = QDateTime::currentDateTimeUtc();
    QVERIFY(m_notes->softDelete(note.id));
    const QDateTime after = QDateTime::currentDateTimeUtc();

    // noteDeleted with the id comes first, then notesChanged.
    QCOMPARE(order, (QStringList {QStringLiteral("noteDeleted:n1"), QStringLiteral("notesChanged")}));
    QCOMPARE(deleted.count(), 1);
    QCOMPARE(deleted.first().first().toString(), note.id);

    const QString stamp = m_store->value(QStringLiteral("SELECT deleted_at FROM notes")).toString();
    // The stored stamp is ISO text with exactly three millisecond digits and a trailing Z.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"))
                 .match(stamp)
                 .hasMatch(),
        qPrintable(stamp));
    const Note read = *m_notes->getById(note.id);
    QVERIFY(read.isDeleted());
    // The stamp lies between the times taken around the call, allowing 1 ms before because it
    // keeps only whole milliseconds.
    QVERIFY(*read.deletedAt >= before.addMSecs(-1) && *read.deletedAt <= after);
    // Trashing sets Pending and raises the version by one, but leaves updatedAt.
    QCOMPARE(read.syncStatus, SyncStatus::Pending);
    QCOMPARE(read.version, note.version + 1);
    QCOMPARE(read.updatedAt, note.updatedAt);
    QVERIFY(m_notes->getAll().isEmpty());
}

void TestNoteRepository::restoreBringsNoteBack()
{
    Note note = makeNote(QStringLiteral("n1"), QStringLiteral("Back"));
    note.deletedAt = BaseTime;
    note.version = 6;
    note.syncStatus = SyncStatus::Synced;
    QVERIFY(m_notes->insert(note));

    QSignalSpy changed(m_notes.get(), &NoteRepository::notesChanged);
    // Restoring clears deletedAt, sets Pending, raises the version from 6 to 7, keeps updatedAt
    // and signals once.
    QVERIFY(m_notes->restore(note.id));
    QCOMPARE(changed.count(), 1);
    const Note read = *m_notes->getById(note.id);
    QVERIFY(!read.deletedAt);
    QCOMPARE(read.syncStatus, SyncStatus::Pending);
    QCOMPARE(read.version, 7);
    QCOMPARE(read.updatedAt, note.updatedAt);
    QCOMPARE(idsOf(m_notes->getAll()), QStringList {note.id});
}

void TestNoteRepository::moveToNotebookTouchesOnlyPlacement()
{
    Note note = makeNote(QStringLiteral("n1"), QStringLiteral("Move"));
    note.notebookId = QStringLiteral("nb1");
    note.version = 4;
    note.syncStatus = SyncStatus::Synced;
    QVERIFY(m_notes->insert(note));

    QVERIFY(m_notes->moveToNotebook(note.id, QStringLiteral("nb2")));
    Note read = *m_notes->getById(note.id);
    QCOMPARE(read.notebookId, QStringLiteral("nb2"));
    QCOMPARE(read.version, 5);
    QCOMPARE(read.updatedAt, note.updatedAt);
    // A move changes modifiedAt but not updatedAt, raises the version from 4 to 5, sets Pending
    // and leaves the body alone.
    QVERIFY(read.modifiedAt > note.modifiedAt);
    QCOMPARE(read.syncStatus, SyncStatus::Pending);
    QCOMPARE(read.body, note.body);

    // A null notebook id means no notebook and must not violate NOT NULL.
    QVERIFY(m_notes->moveToNotebook(note.id, QString()));
    read = *m_notes->getById(note.id);
    QVERIFY(read.notebookId.isEmpty());
    QCOMPARE(read.version, 6);
    // The unfiled note is found under '' by getByNotebook.
    QCOMPARE(idsOf(m_notes->getByNotebook(QStringLiteral(""))), QStringList {note.id});
}

void TestNoteRepository::listsFilterAndOrder()
{
    // The third argument orders recency: recent 5, theirs 4, middle 3 and old 1 give the getAll
    // order below.
    Note old = makeNote(QStringLiteral("old"), QStringLiteral("a"), 1);
    Note recent = makeNote(QStringLiteral("recent"), QStringLiteral("b"), 5);
    Note middle = makeNote(QStringLiteral("middle"), QStringLiteral("c"), 3);
    middle.isShared = true;
    Note sharedWithMe = makeNote(QStringLiteral("theirs"), QStringLiteral("d"), 4);
    sharedWithMe.ownerId = QStringLiteral("friend");
    sharedWithMe.permission = QStringLiteral("view");
    sharedWithMe.isShared = true;
    Note trashedFirst = makeNote(QStringLiteral("trashed1"), QStringLiteral("e"), 9);
    trashedFirst.deletedAt = BaseTime.addDays(1);
    trashedFirst.isShared = true;
    Note trashedLater = makeNote(QStringLiteral("trashed2"), QStringLiteral("f"), 0);
    // trashedLater was trashed a day after trashedFirst and is listed first, although its recency
    // argument is 0 against 9, so the trash is ordered by deletion time, newest first.
    trashedLater.deletedAt = BaseTime.addDays(2);
    for (const Note& note : {old, recent, middle, sharedWithMe, trashedFirst, trashedLater})
        QVERIFY(m_notes->insert(note));

    QCOMPARE(idsOf(m_notes->getAll()),
        (QStringList {
            QStringLiteral("recent"), QStringLiteral("theirs"), QStringLiteral("middle"), QStringLiteral("old")}));
    QCOMPARE(idsOf(m_notes->getDeleted()), (QStringList {QStringLiteral("trashed2"), QStringLiteral("trashed1")}));
    // Shared with me means shared with another owner, and shared by me means shared with no owner;
    // trashedFirst is shared but trashed, so neither list shows it.
    QCOMPARE(idsOf(m_notes->getSharedWithMe()), QStringList {QStringLiteral("theirs")});
    QCOMPARE(idsOf(m_notes->getSharedByMe()), QStringList {QStringLiteral("middle")});
    // listAll gives the same notes in the same order as getAll.
    QCOMPARE(idsOf(m_notes->listAll()), idsOf(m_notes->getAll()));
    QCOMPARE(m_notes->countDeleted(), 2);
}

void TestNoteRepository::notebookFilterTellsEmptyFromNull()
{
    Note loose = makeNote(QStringLiteral("loose"), QStringLiteral("a"), 1);
    Note filedOld = makeNote(QStringLiteral("filedOld"), QStringLiteral("b"), 2);
    filedOld.notebookId = QStringLiteral("nb");
    Note filedNew = makeNote(QStringLiteral("filedNew"), QStringLiteral("c"), 3);
    filedNew.notebookId = QStringLiteral("nb");
    Note filedTrashed = makeNote(QStringLiteral("filedTrashed"), QStringLiteral("d"), 4);
    filedTrashed.notebookId = QStringLiteral("nb");
    filedTrashed.deletedAt = BaseTime;
    for (const Note& note : {loose, filedOld, filedNew, filedTrashed})
        QVERIFY(m_notes->insert(note));

    QCOMPARE(idsOf(m_notes->getByNotebook(QStringLiteral("nb"))),
        (QStringList {QStringLiteral("filedNew"), QStringLiteral("filedOld")}));
    QCOMPARE(idsOf(m_notes->getByNotebook(QStringLiteral(""))), QStringList {QStringLiteral("loose")});
    // A null id matches nothing, while an empty one finds the unfiled notes; getByNotebook and
    // listByNotebook agree on each.
    QVERIFY(m_notes->getByNotebook(QString()).isEmpty());
    QCOMPARE(idsOf(m_notes->listByNotebook(QStringLiteral("nb"))),
        (QStringList {QStringLiteral("filedNew"), QStringLiteral("filedOld")}));
    QCOMPARE(idsOf(m_notes->listByNotebook(QStringLiteral(""))), QStringList {QStringLiteral("loose")});
    QVERIFY(m_notes->listByNotebook(QString()).isEmpty());
}

void TestNoteRepository::listEntriesHashTheBodysBeginning_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("expectedStart");
    QTest::addColumn<bool>("cut");

    // Each row pairs a body with the start that should be hashed, the first BodyStartLength
    // characters, and whether anything past them was cut.
    const int length = NoteListEntry::BodyStartLength;
    const QString full(length, QLatin1Char('a'));
    QTest::newRow("short") << QStringLiteral("[{\"insert\":\"Short\\n\"}]")
                           << QStringLiteral("[{\"insert\":\"Short\\n\"}]") << false;
    QTest::newRow("empty") << QStringLiteral("") << QString() << false;
    QTest::newRow("exactly the length") << full << full << false;
    QTest::newRow("one longer") << full + QLatin1Char('b') << full << true;
    // Characters are counted, not UTF-16 units or bytes: a pair of surrogates is one.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x93\x9D");
    // length−1 two-byte characters plus one four-byte character, stored as two UTF-16 units, make
    // exactly length characters; "rest" is what gets cut.
    const QString wide = QString(length - 1, QChar(0x00E9)) + emoji;
    QTest::newRow("wide characters up to the cut") << wide + QStringLiteral("rest") << wide << true;
}

void TestNoteRepository::listEntriesHashTheBodysBeginning()
{
    QFETCH(QString, body);
    QFETCH(QString, expectedStart);
    QFETCH(bool, cut);
    // Recency and non-default fields are set so the entry's other columns are checked as well.
    Note note = makeNote(QStringLiteral("n"), QString(), 7);
    note.body = body;
    note.notebookId = QStringLiteral("nb");
    note.syncStatus = SyncStatus::Conflict;
    note.isShared = true;
    QVERIFY(m_notes->insert(note));

    const QList<NoteListEntry> entries = m_notes->listAll();
    QCOMPARE(entries.size(), 1);
    const NoteListEntry& entry = entries.first();
    QCOMPARE(entry.id, note.id);
    QCOMPARE(entry.notebookId, note.notebookId);
    QCOMPARE(entry.updatedAt, note.updatedAt);
    QCOMPARE(entry.syncStatus, SyncStatus::Conflict);
    QVERIFY(entry.isShared);
    QCOMPARE(entry.bodyHash, NoteListEntry::bodyHashOf(expectedStart.toUtf8(), cut));
    // A row made from the note in hand is known as the same body.
    QCOMPARE(NoteListEntry::fromNote(note).bodyHash, entry.bodyHash);
}

void TestNoteRepository::pendingIncludesTrashAndForceResyncSkipsIt()
{
    Note livePending = makeNote(QStringLiteral("livePending"), QStringLiteral("a"));
    Note liveSynced = makeNote(QStringLiteral("liveSynced"), QStringLiteral("b"));
    liveSynced.syncStatus = SyncStatus::Synced;
    Note liveConflict = makeNote(QStringLiteral("liveConflict"), QStringLiteral("c"));
    liveConflict.syncStatus = SyncStatus::Conflict;
    Note trashedPending = makeNote(QStringLiteral("trashedPending"), QStringLiteral("d"));
    trashedPending.deletedAt = BaseTime;
    Note trashedSynced = makeNote(QStringLiteral("trashedSynced"), QStringLiteral("e"));
    trashedSynced.deletedAt = BaseTime;
    trashedSynced.syncStatus = SyncStatus::Synced;
    for (const Note& note : {livePending, liveSynced, liveConflict, trashedPending, trashedSynced})
        QVERIFY(m_notes->insert(note));

    // getPending returns the pending notes whether trashed or not; the ids are sorted because
    // their order is not checked.
    QStringList pending = idsOf(m_notes->getPending());
    pending.sort();
    QCOMPARE(pending, (QStringList {QStringLiteral("livePending"), QStringLiteral("trashedPending")}));

    QSignalSpy changed(m_notes.get(), &NoteRepository::notesChanged);
    // forceResync resets only the live notes that are not yet pending (liveSynced and
    // liveConflict), returns 2 and emits nothing.
    QCOMPARE(m_notes->forceResync(), 2);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(m_notes->getById(QStringLiteral("liveSynced"))->syncStatus, SyncStatus::Pending);
    QCOMPARE(m_notes->getById(QStringLiteral("liveConflict"))->syncStatus, SyncStatus::Pending);
    QCOMPARE(m_notes->getById(QStringLiteral("trashedSynced"))->syncStatus, SyncStatus::Synced);
    // A second call finds nothing left.
    QCOMPARE(m_notes->forceResync(), 0);
}

void TestNoteRepository::countByNotebookTotalsUnderEmptyKey()
{
    // n runs across both loops, so the ids stay unique.
    int n = 0;
    for (int i = 0; i < 3; ++i) {
        Note note = makeNote(QStringLiteral("a%1").arg(++n), QStringLiteral("x"));
        note.notebookId = QStringLiteral("A");
        QVERIFY(m_notes->insert(note));
    }
    for (int i = 0; i < 2; ++i)
        QVERIFY(m_notes->insert(makeNote(QStringLiteral("loose%1").arg(++n), QStringLiteral("x"))));
    Note trashed = makeNote(QStringLiteral("trashed"), QStringLiteral("x"));
    trashed.notebookId = QStringLiteral("A");
    trashed.deletedAt = BaseTime;
    QVERIFY(m_notes->insert(trashed));
    Note onlyTrashed = makeNote(QStringLiteral("onlyTrashed"), QStringLiteral("x"));
    onlyTrashed.notebookId = QStringLiteral("B");
    onlyTrashed.deletedAt = BaseTime;
    QVERIFY(m_notes->insert(onlyTrashed));

    // Only live notes count: A has 3 of its 4. The empty key holds the total of all live notes (3
    // + 2 = 5), not just the 2 unfiled ones, and B, with only a trashed note, has no key.
    const QHash<QString, int> counts = m_notes->countByNotebook();
    QCOMPARE(counts.size(), 2);
    QCOMPARE(counts.value(QStringLiteral("A")), 3);
    QCOMPARE(counts.value(QString()), 5);
    QVERIFY(!counts.contains(QStringLiteral("B")));
}

void TestNoteRepository::countByNotebookOfEmptyStore()
{
    const QHash<QString, int> counts = m_notes->countByNotebook();
    // Even an empty store gets the total key with 0; the -1 default would show if the key were
    // missing.
    QCOMPARE(counts.size(), 1);
    QCOMPARE(counts.value(QString(), -1), 0);
}

void TestNoteRepository::searchFindsPrefixesInAnyCase()
{
    QVERIFY(m_notes->insert(makeNote(QStringLiteral("n1"), QStringLiteral("Photosynthesis notes"))));
    QVERIFY(m_notes->insert(makeNote(QStringLiteral("n2"), QStringLiteral("Shopping list"))));
    Note trashed = makeNote(QStringLiteral("n3"), QStringLiteral("photosynthesis again"));
    trashed.deletedAt = BaseTime;
    QVERIFY(m_notes->insert(trashed));

    // Each word is matched as a prefix in any case, and every word must match, so "shopping photo"
    // finds nothing; the trashed n3 is never returned.
    QCOMPARE(idsOf(m_notes->search(QStringLiteral("photo"))), QStringList {QStringLiteral("n1")});
    QCOMPARE(idsOf(m_notes->search(QStringLiteral("PHOTOSYN"))), QStringList {QStringLiteral("n1")});
    QCOMPARE(idsOf(m_notes->search(QStringLiteral("shopping li"))), QStringList {QStringLiteral("n2")});
    QVERIFY(m_notes->search(QStringLiteral("shopping photo")).isEmpty());
    QVERIFY(m_notes->search(QStringLiteral("zebra")).isEmpty());
}

void TestNoteRepository::searchBlankQueryListsAll()
{
    QVERIFY(m_notes->insert(makeNote(QStringLiteral("n1"), QStringLiteral("One"), 1)));
    QVERIFY(m_notes->insert(makeNote(QStringLiteral("n2"), QStringLiteral("Two"), 2)));
    const QStringList all = idsOf(m_notes->getAll());
    // An empty or whitespace-only query returns getAll's notes in getAll's order.
    QCOMPARE(idsOf(m_notes->search(QString())), all);
    QCOMPARE(idsOf(m_notes->search(QStringLiteral(" \t "))), all);
}

void TestNoteRepository::searchKeepsFtsSyntax()
{
    QVERIFY(m_notes->insert(makeNote(QStringLiteral("n1"), QStringLiteral("alpha beta"))));
    QVERIFY(m_notes->insert(makeNote(QStringLiteral("n2"), QStringLiteral("beta gamma"))));
    QVERIFY(m_notes->insert(makeNote(QStringLiteral("n3"), QStringLiteral("delta"))));

    // OR, NOT and quoted phrases keep their full-text meaning, and "delt" shows that a term inside
    // OR still matches as a prefix.
    QStringList either = idsOf(m_notes->search(QStringLiteral("alpha OR delt")));
    either.sort();
    QCOMPARE(either, (QStringList {QStringLiteral("n1"), QStringLiteral("n3")}));
    QCOMPARE(idsOf(m_notes->search(QStringLiteral("beta NOT alpha"))), QStringList {QStringLiteral("n2")});
    QCOMPARE(idsOf(m_notes->search(QStringLiteral("\"alpha beta\""))), QStringList {QStringLiteral("n1")});
}

void TestNoteRepository::searchRetriesRejectedSyntaxAsWords_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("query");
    // Each query is rejected by the full-text syntax; the repository must retry it as plain words
    // and still find only the hit note.
    QTest::newRow("apostrophe") << QStringLiteral("I don't know") << QStringLiteral("don't");
    QTest::newRow("hyphen") << QStringLiteral("send the e-mail today") << QStringLiteral("e-mail");
    QTest::newRow("full stop") << QStringLiteral("version 1.0.4 released") << QStringLiteral("1.0.4");
    // "10:3" still finds "10:30", so the last word keeps prefix matching after the retry.
    QTest::newRow("colon") << QStringLiteral("meeting at 10:30 sharp") << QStringLiteral("at 10:3");
    QTest::newRow("unbalanced quote") << QStringLiteral("the \"quoted\" word") << QStringLiteral("\"quoted");
    QTest::newRow("parenthesis") << QStringLiteral("call (maybe) later") << QStringLiteral("(maybe");
    // A bare AND is an incomplete operator; as a plain word it matches "and".
    QTest::newRow("operator alone") << QStringLiteral("salt and pepper") << QStringLiteral("AND");
    QTest::newRow("last word prefix") << QStringLiteral("don't forget") << QStringLiteral("don't forg");
}

void TestNoteRepository::searchRetriesRejectedSyntaxAsWords()
{
    QFETCH(QString, text);
    QFETCH(QString, query);
    QVERIFY(m_notes->insert(makeNote(QStringLiteral("hit"), text)));
    QVERIFY(m_notes->insert(makeNote(QStringLiteral("miss"), QStringLiteral("nothing relevant here"))));

    QCOMPARE(idsOf(m_notes->search(query)), QStringList {QStringLiteral("hit")});
}

void TestNoteRepository::searchOfOddInputIsHarmless_data()
{
    QTest::addColumn<QString>("query");
    // Syntax characters alone and in fragments.
    for (const char* text : {"\"", "'", "*", "(", ")", "-", ":", "^", "\"\"\"", "NEAR(", "a:"})
        QTest::newRow(text) << QString::fromLatin1(text);
    // Oversized queries and control characters; whatever comes back may only be the one note that
    // exists.
    QTest::newRow("long word") << QString(100000, QLatin1Char('w'));
    QTest::newRow("many words") << QStringLiteral("plain ").repeated(5000);
    QTest::newRow("many quotes") << QString(5001, QLatin1Char('"'));
    QTest::newRow("control characters") << QStringLiteral("plain\x01\x02\t\n");
}

void TestNoteRepository::searchOfOddInputIsHarmless()
{
    QFETCH(QString, query);
    QVERIFY(m_notes->insert(makeNote(QStringLiteral("n1"), QStringLiteral("plain words only"))));
    // No result is required: the case passes as long as search returns without a warning and
    // returns nothing but n1.
    const QList<Note> found = m_notes->search(query);
    for (const Note& note : found)
        QCOMPARE(note.id, QStringLiteral("n1"));
}

void TestNoteRepository::searchIgnoresNulCharacters_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");
    const QChar nul(u'\0');
    const QStringList first {QStringLiteral("n1")};
    // NULs are dropped wherever they stand, so each row behaves like its text without them, the
    // rejected-syntax retry included.
    QTest::newRow("after the prefix") << QString(QStringLiteral("photo") + nul) << first;
    QTest::newRow("before the prefix") << QString(nul + QStringLiteral("photo")) << first;
    QTest::newRow("inside a word") << QString(QStringLiteral("pho") + nul + QStringLiteral("to")) << first;
    QTest::newRow("between words") << QString(QStringLiteral("shopping") + nul + QStringLiteral(" li"))
                                   << QStringList {QStringLiteral("n2")};
    QTest::newRow("rejected syntax") << QString(QStringLiteral("don't") + nul) << QStringList {QStringLiteral("n3")};
    // Only NULs leave a blank query, so every note comes back newest first (n3 has the highest
    // recency).
    QTest::newRow("nothing else") << QString(3, nul)
                                  << QStringList {QStringLiteral("n3"), QStringLiteral("n2"), QStringLiteral("n1")};
}

void TestNoteRepository::searchIgnoresNulCharacters()
{
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    QVERIFY(m_notes->insert(makeNote(QStringLiteral("n1"), QStringLiteral("Photosynthesis notes"), 1)));
    QVERIFY(m_notes->insert(makeNote(QStringLiteral("n2"), QStringLiteral("Shopping list"), 2)));
    QVERIFY(m_notes->insert(makeNote(QStringLiteral("n3"), QStringLiteral("I don't know"), 3)));

    QCOMPARE(idsOf(m_notes->search(query)), expected);
}

void TestNoteRepository::searchFindsWhatNotesShow_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("found");
    QTest::newRow("a word of the text") << "harvest" << true;
    QTest::newRow("bold text") << "sturdy" << true;
    QTest::newRow("a word in a table cell") << "turnips" << true;
    QTest::newRow("formatted text in a table cell") << "radishes" << true;
    QTest::newRow("an attachment's file name") << "quarterly" << true;
    QTest::newRow("its extension") << "pdf" << true;
    // Words that occur only in the body's JSON keys, attribute values or embed names must not
    // match.
    for (const char* word : {"insert", "attributes", "header", "list", "bullet", "bold", "checked", "cells",
             "hasHeader", "divider", "hr", "table", "attachment", "zorvelidane"})
        QTest::newRow(word) << QString::fromLatin1(word) << false;
}

// The words the note shows are found, and nothing of the body format that holds them.
void TestNoteRepository::searchFindsWhatNotesShow()
{
    QFETCH(QString, query);
    QFETCH(bool, found);
    Note note = makeNote(QStringLiteral("rich"), QString());
    // A rich body: a header, bold text, checklist and bullet lines, a divider, a table whose cells
    // are JSON inside a string, and an attachment embed.
    note.body = QStringLiteral(
        R"([{"insert":"Harvest plan"},{"insert":"\n","attributes":{"header":1}},)"
        R"({"attributes":{"bold":true},"insert":"sturdy"},{"insert":" crates"},)"
        R"({"insert":"\n","attributes":{"list":"checked"}},{"insert":"rows"},)"
        R"({"insert":"\n","attributes":{"list":"bullet"}},{"insert":{"divider":"hr"}},{"insert":"\n"},)"
        R"({"insert":{"table":"{\"cells\":[[\"turnips\",[{\"attributes\":{\"bold\":true},\"insert\":\"radishes\"}]]],)"
        R"(\"hasHeader\":true}"}},{"insert":"\n"},)"
        R"({"insert":{"zorvelidane-notes-attachment":"zorvelidane-notes://attachment/att-1"}},{"insert":"\n"}])");
    QVERIFY(m_notes->insert(note));
    AttachmentRepository attachments(m_store->database());
    Attachment attachment;
    attachment.id = QStringLiteral("att-1");
    attachment.noteId = note.id;
    attachment.filename = QStringLiteral("quarterly-figures.pdf");
    attachment.mimeType = QStringLiteral("application/pdf");
    attachment.createdAt = BaseTime;
    // The file name of the attachment the note embeds becomes searchable through the note, by
    // "quarterly" and by "pdf".
    QVERIFY(attachments.insert(attachment));
    // A note of plain words only, which every search of the format's words used to find too.
    QVERIFY(m_notes->insert(makeNote(QStringLiteral("plain"), QStringLiteral("nothing else"))));

    QCOMPARE(idsOf(m_notes->search(query)), found ? QStringList {note.id} : QStringList());
}

// An attachment's name is found while the note shows the attachment, under
// its current name; a name the note does not show is not.
void TestNoteRepository::searchFollowsAttachmentNames()
{
    Note note = makeNote(QStringLiteral("n1"), QString());
    // One attachment is embedded by id alone and one as an image link; att-3 belongs to the note,
    // but the body does not show it.
    note.body = QStringLiteral(R"([{"insert":"Trip\n"},{"insert":{"zorvelidane-notes-attachment":"att-1"}},)"
                               R"({"insert":"\n"},{"insert":{"image":"zorvelidane-notes://attachment/att-2"}},)"
                               R"({"insert":"\n"}])");
    QVERIFY(m_notes->insert(note));
    AttachmentRepository attachments(m_store->database());
    Attachment ticket;
    ticket.id = QStringLiteral("att-1");
    ticket.noteId = note.id;
    ticket.filename = QStringLiteral("boarding-pass.pdf");
    ticket.mimeType = QStringLiteral("application/pdf");
    ticket.createdAt = BaseTime;
    Attachment photo = ticket;
    photo.id = QStringLiteral("att-2");
    photo.filename = QStringLiteral("lighthouse.jpg");
    Attachment unshown = ticket;
    unshown.id = QStringLiteral("att-3");
    unshown.filename = QStringLiteral("forgotten.txt");
    for (const Attachment& attachment : {ticket, photo, unshown})
        QVERIFY(attachments.insert(attachment));
    QCOMPARE(idsOf(m_notes->search(QStringLiteral("boarding"))), QStringList {note.id});
    QCOMPARE(idsOf(m_notes->search(QStringLiteral("lighthouse"))), QStringList {note.id});
    QVERIFY(m_notes->search(QStringLiteral("forgotten")).isEmpty());

    // Renamed in raw SQL without the repository: search must still give the new name and forget
    // the old one.
    m_store->exec(QStringLiteral("UPDATE attachments SET filename = 'seaside.jpg' WHERE id = 'att-2'"));
    QVERIFY(m_notes->search(QStringLiteral("lighthouse")).isEmpty());
    QCOMPARE(idsOf(m_notes->search(QStringLiteral("seaside"))), QStringList {note.id});

    // Deleting the attachment row removes its name from the note's search text.
    QVERIFY(attachments.deleteById(ticket.id));
    QVERIFY(m_notes->search(QStringLiteral("boarding")).isEmpty());
    // The body is saved again with its words changed; the names stay searchable.
    note.body.replace(QStringLiteral("Trip"), QStringLiteral("Voyage"));
    // Only the body changes here; the index must still hold the remaining attachment's name.
    QVERIFY(m_notes->update(note));
    QCOMPARE(idsOf(m_notes->search(QStringLiteral("voyage seaside"))), QStringList {note.id});
    // Runs FTS5's integrity-check command on the index; the store is expected to give back an
    // empty QVariant.
    QCOMPARE(m_store->value(QStringLiteral("INSERT INTO notes_fts(notes_fts) VALUES('integrity-check')")), QVariant());

    QVERIFY(attachments.deleteByNoteId(note.id));
    QVERIFY(m_notes->softDelete(note.id));
    QVERIFY(m_notes->hardDelete(note.id));
    QVERIFY(m_notes->search(QStringLiteral("voyage")).isEmpty());
    // Once the attachments and the note are gone, notes_fts holds no rows at all.
    QCOMPARE(m_store->value(QStringLiteral("SELECT count(*) FROM notes_fts")).toInt(), 0);
}

void TestNoteRepository::searchFindsWhatAPlainSqliteClientWrote_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("an inserted note") << "cobalt" << QStringList {QStringLiteral("added")};
    QTest::newRow("an updated body") << "dunes" << QStringList {QStringLiteral("kept")};
    QTest::newRow("a renamed attachment") << "harbour" << QStringList {QStringLiteral("kept")};
    // Words found only in the deleted note, the old body, the old file name or the JSON keys must
    // no longer match.
    for (const char* gone : {"orchard", "apple", "bramble", "thicket", "meadow", "insert"})
        QTest::newRow(gone) << QString::fromLatin1(gone) << QStringList();
}

// Another SQLite client (a shell, a script) writes notes and attachments
// without any function of the program's; the program then finds exactly the
// words it wrote.
void TestNoteRepository::searchFindsWhatAPlainSqliteClientWrote()
{
    QFETCH(QString, query);
    QFETCH(QStringList, found);
    Note kept = makeNote(QStringLiteral("kept"), QStringLiteral("orchard apple"));
    kept.body = QStringLiteral(R"([{"insert":"orchard apple\n"},)"
                               R"({"insert":{"zorvelidane-notes-attachment":"zorvelidane-notes://attachment/att-1"}},)"
                               R"({"insert":"\n"}])");
    QVERIFY(m_notes->insert(kept));
    QVERIFY(m_notes->insert(makeNote(QStringLiteral("gone"), QStringLiteral("bramble thicket"))));
    Attachment map;
    map.id = QStringLiteral("att-1");
    map.noteId = kept.id;
    map.filename = QStringLiteral("meadow-map.pdf");
    map.mimeType = QStringLiteral("application/pdf");
    map.createdAt = BaseTime;
    QVERIFY(AttachmentRepository(m_store->database()).insert(map));

    const QString connection = QStringLiteral("plain client");
    {
        // A separately named connection to the same file. It lives in its own scope, because
        // removeDatabase warns while a copy still exists and any warning fails the test.
        QSqlDatabase plain = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        plain.setDatabaseName(m_store->database()->db().databaseName());
        QVERIFY(plain.open());
        for (const char* statement : {
                 R"(INSERT INTO notes (id, body, created_at, updated_at, modified_at) VALUES)"
                 R"( ('added', '[{"insert":"cobalt lagoon\n"}]', 't', 't', 't'))",
                 R"(UPDATE notes SET body = '[{"insert":"dunes at dusk\n"},)"
                 R"({"insert":{"zorvelidane-notes-attachment":"zorvelidane-notes://attachment/att-1"}},)"
                 R"({"insert":"\n"}]' WHERE id = 'kept')",
                 "DELETE FROM notes WHERE id = 'gone'",
                 "UPDATE attachments SET filename = 'harbour-map.pdf' WHERE id = 'att-1'",
             }) {
            QSqlQuery write(plain);
            QVERIFY2(write.exec(QString::fromUtf8(statement)), qPrintable(write.lastError().text()));
        }
        plain.close();
    }
    QSqlDatabase::removeDatabase(connection);

    // The insert, the body update, the delete and the rename all reached search without any
    // repository call.
    QCOMPARE(idsOf(m_notes->search(query)), found);
    QCOMPARE(m_store->value(QStringLiteral("INSERT INTO notes_fts(notes_fts) VALUES('integrity-check')")), QVariant());
}

void TestNoteRepository::includeInTodosDefaultsToTrueAndStoresSilently()
{
    const QString id = QStringLiteral("n1");
    QVERIFY(m_notes->insert(makeNote(id, QStringLiteral("Tasks"))));
    // A note with no setting written is included by default.
    QVERIFY(m_notes->includeInTodos(id));

    QSignalSpy changed(m_notes.get(), &NoteRepository::notesChanged);
    QVERIFY(m_notes->setIncludeInTodos(id, false));
    QVERIFY(!m_notes->includeInTodos(id));
    QVERIFY(m_notes->setIncludeInTodos(id, true));
    QVERIFY(m_notes->includeInTodos(id));
    // Neither call signals, and the table keeps one row for the note, so the second write replaced
    // the first.
    QCOMPARE(changed.count(), 0);
    QCOMPARE(m_store->count(QStringLiteral("note_task_settings")), 1);
}

void TestNoteRepository::markSyncedKeepsNoteEditedDuringPush()
{
    Note note = makeNote(QStringLiteral("n1"), QStringLiteral("Draft"));
    note.version = 2;
    QVERIFY(m_notes->insert(note));
    // The version getPending hands out, as a push would send it.
    const int pushedVersion = m_notes->getPending().first().version;

    // The user edits while the push is under way.
    note.body = QStringLiteral("[{\"insert\":\"Edited during push\\n\"}]");
    note.version = 3;
    QVERIFY(m_notes->update(note));

    QSignalSpy changed(m_notes.get(), &NoteRepository::notesChanged);
    // The stored version 3 differs from the sent 2: the note stays Pending and in getPending, and
    // nothing is signalled.
    QVERIFY(m_notes->markSynced(note.id, pushedVersion, pushedVersion));
    QCOMPARE(changed.count(), 0);
    Note read = *m_notes->getById(note.id);
    QCOMPARE(read.syncStatus, SyncStatus::Pending);
    QCOMPARE(read.version, 3);
    QCOMPARE(idsOf(m_notes->getPending()), QStringList {note.id});

    // Sent and stored versions now agree, so the note becomes Synced.
    QVERIFY(m_notes->markSynced(note.id, 3, 3));
    read = *m_notes->getById(note.id);
    QCOMPARE(read.syncStatus, SyncStatus::Synced);
    QCOMPARE(read.version, 3);
}

void TestNoteRepository::markSyncedStoresAnsweredVersion()
{
    Note note = makeNote(QStringLiteral("n1"), QStringLiteral("Draft"));
    note.version = 4;
    QVERIFY(m_notes->insert(note));

    // Sent version 5 does not match the stored 4, so nothing changes although 9 is answered.
    QVERIFY(m_notes->markSynced(note.id, 5, 9));
    QCOMPARE(m_notes->getById(note.id)->syncStatus, SyncStatus::Pending);

    // With the match, the note is Synced and takes the answered 9.
    QVERIFY(m_notes->markSynced(note.id, 4, 9));
    const Note read = *m_notes->getById(note.id);
    QCOMPARE(read.syncStatus, SyncStatus::Synced);
    QCOMPARE(read.version, 9);
}

void TestNoteRepository::existingIdsReadsWholeBatches()
{
    QStringList asked;
    QSet<QString> expected;
    // One transaction around the 800 inserts, committed below.
    m_store->database()->db().transaction();
    for (int i = 0; i < 1200; ++i) {
        const QString id = QStringLiteral("n%1").arg(i);
        asked.append(id);
        // Every third id is never inserted, so the answer must leave it out; every seventh
        // inserted one is trashed and must still be reported.
        if (i % 3 == 0)
            continue;
        Note note = makeNote(id, QStringLiteral("Body"));
        if (i % 7 == 0)
            note.deletedAt = BaseTime;
        QVERIFY(m_notes->insert(note));
        expected.insert(id);
    }
    m_store->database()->db().commit();
    // An id that holds SQL text must be bound as a value and simply not found.
    asked.append(QStringLiteral("x'); DROP TABLE notes; --"));

    // All 1201 ids in one call; the answer must be exactly the 800 inserted, trashed ones
    // included.
    QCOMPARE(m_notes->existingIds(asked), expected);
    QVERIFY(m_notes->existingIds({}).isEmpty());
    // An empty list gives an empty set, and a repeated id appears once.
    QCOMPARE(m_notes->existingIds({QStringLiteral("n1"), QStringLiteral("n1")}), QSet<QString>({QStringLiteral("n1")}));
}

void TestNoteRepository::textWrittenOnOnePathIsFoundOnTheOther()
{
    // Text that is not valid UTF-16 is stored as the driver bound it; every
    // read binds it the same way and finds the row again.
    const QString id = QStringLiteral("lone") + QChar(0xd800) + QStringLiteral("surrogate");
    Note note = makeNote(id, QStringLiteral("Body"));
    // The notebook id carries a lone low surrogate, so the notebook filter is checked the same
    // way.
    note.notebookId = QStringLiteral("nb") + QChar(0xdc00);
    QVERIFY(m_notes->insert(note));
    QVERIFY(m_notes->getById(id));
    QCOMPARE(m_notes->existingIds({id}).size(), 1);
    QCOMPARE(m_notes->getByIds({id}).size(), 1);
    QCOMPARE(m_notes->getByNotebook(note.notebookId).size(), 1);
}

void TestNoteRepository::pushAnswerMarksOnlyUnchangedNotes_data()
{
    QTest::addColumn<QString>("changeDuringPush");
    QTest::addColumn<int>("answeredVersion");
    QTest::addColumn<bool>("synced");
    QTest::addColumn<int>("version");
    // The service answers without a version: the note is synced at the version sent.
    QTest::newRow("answer without version") << QString() << 0 << true << 3;
    QTest::newRow("answer with version") << QString() << 8 << true << 8;
    // Each change made during the push raises the version, so the sent 3 no longer matches and the
    // note stays Pending at 4.
    QTest::newRow("edited") << QStringLiteral("update") << 8 << false << 4;
    QTest::newRow("trashed") << QStringLiteral("softDelete") << 8 << false << 4;
    QTest::newRow("moved") << QStringLiteral("moveToNotebook") << 8 << false << 4;
    // Trashing and restoring raise the version twice, to 5; the answer for 3 is refused.
    QTest::newRow("trashed and restored") << QStringLiteral("restore") << 0 << false << 5;
}

// The sync engine's side of a push: remember the version of each pending note
// sent, then mark each note the service accepted.
void TestNoteRepository::pushAnswerMarksOnlyUnchangedNotes()
{
    QFETCH(QString, changeDuringPush);
    QFETCH(int, answeredVersion);
    QFETCH(bool, synced);
    QFETCH(int, version);
    Note note = makeNote(QStringLiteral("n1"), QStringLiteral("Draft"));
    note.version = 3;
    QVERIFY(m_notes->insert(note));

    // Records each pending note's version as sent, before any change.
    QHash<QString, int> sentVersions;
    for (const Note& pending : m_notes->getPending())
        sentVersions.insert(pending.id, pending.version);
    QCOMPARE(sentVersions.value(note.id), 3);

    if (changeDuringPush == QLatin1String("update")) {
        note.body = QStringLiteral("[{\"insert\":\"Edited during push\\n\"}]");
        note.version += 1;
        QVERIFY(m_notes->update(note));
    } else if (changeDuringPush == QLatin1String("softDelete")) {
        QVERIFY(m_notes->softDelete(note.id));
    } else if (changeDuringPush == QLatin1String("moveToNotebook")) {
        QVERIFY(m_notes->moveToNotebook(note.id, QStringLiteral("nb")));
    } else if (changeDuringPush == QLatin1String("restore")) {
        QVERIFY(m_notes->softDelete(note.id));
        QVERIFY(m_notes->restore(note.id));
    }

    QVERIFY(m_notes->markSynced(note.id, sentVersions.value(note.id), answeredVersion));
    const Note read = *m_notes->getById(note.id);
    QCOMPARE(read.syncStatus, synced ? SyncStatus::Synced : SyncStatus::Pending);
    QCOMPARE(read.version, version);
    // A synced note drops out of getPending; one still pending stays in it.
    QCOMPARE(m_notes->getPending().isEmpty(), synced);
}

void TestNoteRepository::hardDeleteRemovesEverythingReferringToNote()
{
    const QString id = QStringLiteral("doomed");
    const QString keptId = QStringLiteral("kept");
    // Only a trashed note is hard-deleted; the live kept note gets the same dependents, and all of
    // them must survive.
    QVERIFY(m_notes->insert(makeTrashedNote(id, QStringLiteral("Doomed"))));
    QVERIFY(m_notes->insert(makeNote(keptId, QStringLiteral("Kept"))));
    const QString created = DateUtil::toIso(BaseTime);

    // Each note gets a to-do setting, a snapshot, an operation, a task, and two attachments, each
    // with a file on disk.
    for (const QString& noteId : {id, keptId}) {
        QVERIFY(m_notes->setIncludeInTodos(noteId, false));
        m_store->exec(QStringLiteral("INSERT INTO note_snapshots (id, note_id, version, body, created_at) "
                                     "VALUES (?, ?, 1, 'old', ?)"),
            {QString(QStringLiteral("snap-") + noteId), noteId, created});
        m_store->exec(QStringLiteral("INSERT INTO note_operations (id, note_id, base_version, "
                                     "result_version, operation, created_at) VALUES (?, ?, 1, 2, 'op', ?)"),
            {QString(QStringLiteral("op-") + noteId), noteId, created});
        m_store->exec(QStringLiteral("INSERT INTO tasks (id, note_id, text, source, line_index, "
                                     "char_offset, extracted_at, note_updated_at) "
                                     "VALUES (?, ?, 'task', 'checklist', 0, 0, ?, ?)"),
            {QString(QStringLiteral("task-") + noteId), noteId, created, created});
        for (int i = 1; i <= 2; ++i) {
            const QString attachmentId = QStringLiteral("att-%1-%2").arg(noteId).arg(i);
            m_store->exec(QStringLiteral("INSERT INTO attachments (id, note_id, filename, mime_type, "
                                         "size_bytes, created_at) VALUES (?, ?, 'f.txt', 'text/plain', 3, ?)"),
                {attachmentId, noteId, created});
            QFile file(AttachmentRepository::filePath(attachmentId));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("abc");
        }
    }

    QStringList order;
    connect(m_notes.get(), &NoteRepository::notePurged, this,
        [&order](const QString& purged) { order << QStringLiteral("notePurged:") + purged; });
    connect(m_notes.get(), &NoteRepository::notesChanged, this, [&order] { order << QStringLiteral("notesChanged"); });
    // Listeners run after the files are gone.
    bool filesGoneWhenPurged = false;
    connect(m_notes.get(), &NoteRepository::notePurged, this, [&filesGoneWhenPurged, &id] {
        filesGoneWhenPurged = !QFile::exists(AttachmentRepository::filePath(QStringLiteral("att-%1-1").arg(id)));
    });

    QVERIFY(m_notes->hardDelete(id));
    // notePurged with the id comes before notesChanged.
    QCOMPARE(order, (QStringList {QStringLiteral("notePurged:doomed"), QStringLiteral("notesChanged")}));
    QVERIFY(filesGoneWhenPurged);

    QVERIFY(!m_notes->getById(id));
    // Every dependent table loses the doomed note's rows and keeps the kept note's: two
    // attachments and one row of everything else.
    for (const QString& table : {QStringLiteral("note_task_settings"), QStringLiteral("note_snapshots"),
             QStringLiteral("note_operations"), QStringLiteral("tasks"), QStringLiteral("attachments")}) {
        QCOMPARE(m_store->count(table, QStringLiteral("note_id = ?"), {id}), 0);
        QCOMPARE(m_store->count(table, QStringLiteral("note_id = ?"), {keptId}),
            table == QLatin1String("attachments") ? 2 : 1);
    }
    for (int i = 1; i <= 2; ++i) {
        QVERIFY(!QFile::exists(AttachmentRepository::filePath(QStringLiteral("att-%1-%2").arg(id).arg(i))));
        QVERIFY(QFile::exists(AttachmentRepository::filePath(QStringLiteral("att-%1-%2").arg(keptId).arg(i))));
    }
    QVERIFY(m_notes->getById(keptId));
    // The purged note is gone from search too.
    QCOMPARE(idsOf(m_notes->search(QStringLiteral("doomed"))), QStringList());
}

void TestNoteRepository::hardDeleteOfPlainNote()
{
    QVERIFY(m_notes->insert(makeTrashedNote(QStringLiteral("n1"), QStringLiteral("Plain"))));
    QSignalSpy purged(m_notes.get(), &NoteRepository::notePurged);
    // One notePurged per successful hard delete.
    QVERIFY(m_notes->hardDelete(QStringLiteral("n1")));
    QCOMPARE(purged.count(), 1);
    QCOMPARE(m_store->count(QStringLiteral("notes")), 0);

    // Like every write, a missing id still succeeds and signals.
    QVERIFY(m_notes->hardDelete(QStringLiteral("n1")));
    QCOMPARE(purged.count(), 2);
}

void TestNoteRepository::hardDeleteInsideCallersTransaction_data()
{
    QTest::addColumn<bool>("commit");
    QTest::newRow("committed") << true;
    QTest::newRow("rolled back") << false;
}

// A batch (empty trash, a sync pull) deletes inside its own transaction.
void TestNoteRepository::hardDeleteInsideCallersTransaction()
{
    QFETCH(bool, commit);
    const QString attachmentPath = AttachmentRepository::filePath(QStringLiteral("att-1"));
    QVERIFY(m_notes->insert(makeTrashedNote(QStringLiteral("n1"), QStringLiteral("One"))));
    QVERIFY(m_notes->insert(makeTrashedNote(QStringLiteral("n2"), QStringLiteral("Two"))));
    QVERIFY(m_notes->setIncludeInTodos(QStringLiteral("n1"), false));
    m_store->exec(QStringLiteral("INSERT INTO attachments (id, note_id, filename, mime_type, size_bytes, "
                                 "created_at) VALUES ('att-1', 'n1', 'f.txt', 'text/plain', 3, ?)"),
        {DateUtil::toIso(BaseTime)});
    QFile file(attachmentPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("abc");
    file.close();

    QStringList order;
    connect(m_notes.get(), &NoteRepository::notePurged, this,
        [&order](const QString& purged) { order << QStringLiteral("notePurged:") + purged; });
    connect(m_notes.get(), &NoteRepository::notesChanged, this, [&order] { order << QStringLiteral("notesChanged"); });

    QSqlDatabase& db = m_store->database()->db();
    QVERIFY(db.transaction());
    QVERIFY(m_notes->hardDelete(QStringLiteral("n1")));
    QVERIFY(m_notes->hardDelete(QStringLiteral("n2")));
    // Each delete signals at once, inside the open transaction, before anything is committed.
    QCOMPARE(order,
        (QStringList {QStringLiteral("notePurged:n1"), QStringLiteral("notesChanged"), QStringLiteral("notePurged:n2"),
            QStringLiteral("notesChanged")}));
    QCOMPARE(m_store->count(QStringLiteral("notes")), 0);
    // The caller may still roll back: the file stays until the rows are gone for good.
    QVERIFY(QFile::exists(attachmentPath));

    // A commit removes the rows and the file; a rollback brings back both notes, the attachment
    // row and the setting, and leaves the file.
    QVERIFY(commit ? db.commit() : db.rollback());
    QCOMPARE(m_store->count(QStringLiteral("notes")), commit ? 0 : 2);
    QCOMPARE(m_store->count(QStringLiteral("attachments")), commit ? 0 : 1);
    QCOMPARE(m_store->count(QStringLiteral("note_task_settings")), commit ? 0 : 1);
    QCOMPARE(QFile::exists(attachmentPath), !commit);

    // A later transaction does not act on files of the rolled-back one.
    QVERIFY(db.transaction());
    // An empty transaction commits, and the file of the rolled-back delete is still there.
    QVERIFY(db.commit());
    QCOMPARE(QFile::exists(attachmentPath), !commit);
}

void TestNoteRepository::failedHardDeleteKeepsCallersTransaction()
{
    QVERIFY(m_notes->insert(makeTrashedNote(QStringLiteral("n1"), QStringLiteral("One"))));
    QVERIFY(m_notes->insert(makeTrashedNote(QStringLiteral("n2"), QStringLiteral("Two"))));
    // A reference the delete does not know about makes the note's own delete fail.
    m_store->exec(QStringLiteral("CREATE TABLE pins (note_id TEXT NOT NULL REFERENCES notes(id))"));
    // n2 is pinned so its own row cannot be deleted once its dependents are gone.
    m_store->exec(QStringLiteral("INSERT INTO pins VALUES ('n2')"));
    QVERIFY(m_notes->setIncludeInTodos(QStringLiteral("n2"), false));
    QSignalSpy purged(m_notes.get(), &NoteRepository::notePurged);

    QSqlDatabase& db = m_store->database()->db();
    QVERIFY(db.transaction());
    // n1's delete is kept inside the outer transaction; n2's failure is undone on its own, and
    // n1's delete survives to the commit.
    QVERIFY(m_notes->hardDelete(QStringLiteral("n1")));
    QVERIFY(!m_notes->hardDelete(QStringLiteral("n2")));
    QCOMPARE(purged.count(), 1);
    // Only the failed delete was undone, its dependent rows included.
    QCOMPARE(m_store->count(QStringLiteral("note_task_settings")), 1);
    QVERIFY(db.commit());
    QVERIFY(!m_notes->getById(QStringLiteral("n1")));
    QVERIFY(m_notes->getById(QStringLiteral("n2")));

    // Alone, a failure leaves no transaction open.
    QVERIFY(!m_notes->hardDelete(QStringLiteral("n2")));
    // A transaction can be opened again, so none was left open.
    QVERIFY(db.transaction());
    QVERIFY(db.rollback());
}

void TestNoteRepository::hardDeleteLeavesFilesOutsideAttachmentsAlone()
{
    const QString id = QStringLiteral("n1");
    QVERIFY(m_notes->insert(makeTrashedNote(id, QStringLiteral("Old row"))));
    // A row written before ids were checked, naming a file outside the attachments directory.
    const QString outside = m_store->dataDir() + QStringLiteral("/precious");
    QFile file(outside);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("keep");
    file.close();
    // An attachment id that reaches outside the attachments directory when used as a path.
    m_store->exec(QStringLiteral("INSERT INTO attachments (id, note_id, filename, mime_type, size_bytes, "
                                 "created_at) VALUES ('../precious', ?, 'p', 'text/plain', 4, ?)"),
        {id, DateUtil::toIso(BaseTime)});

    // filePath refuses the id with one warning; the delete still succeeds and removes the row, but
    // the file outside stays.
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("^AttachmentRepository::filePath refused id: ")));
    QVERIFY(m_notes->hardDelete(id));
    QVERIFY(QFile::exists(outside));
    QCOMPARE(m_store->count(QStringLiteral("attachments")), 0);
}

QString TestNoteRepository::addDependents(const QString& noteId)
{
    const QString created = DateUtil::toIso(BaseTime);
    m_store->exec(QStringLiteral("INSERT INTO note_snapshots (id, note_id, version, body, created_at) "
                                 "VALUES (?, ?, 1, 'old', ?)"),
        {QString(QStringLiteral("snap-") + noteId), noteId, created});
    m_store->exec(QStringLiteral("INSERT INTO note_task_settings (note_id, include_in_todos) VALUES (?, 0)"), {noteId});
    const QString attachmentId = QStringLiteral("att-") + noteId;
    m_store->exec(QStringLiteral("INSERT INTO attachments (id, note_id, filename, mime_type, size_bytes, "
                                 "created_at) VALUES (?, ?, 'f.txt', 'text/plain', 3, ?)"),
        {attachmentId, noteId, created});
    const QString path = AttachmentRepository::filePath(attachmentId);
    QFile file(path);
    // qFatal because QVERIFY returns void from the function it sits in, which this QString helper
    // cannot do.
    if (!file.open(QIODevice::WriteOnly) || file.write("abc") != 3)
        qFatal("test attachment file not written");
    return path;
}

void TestNoteRepository::hardDeleteKeepsANoteOutOfTheTrash_data()
{
    QTest::addColumn<bool>("trashedFirst");
    QTest::newRow("never in the trash") << false;
    QTest::newRow("taken out by another program") << true;
}

// The trash screen lists the trash, asks, and deletes what it listed: a note
// taken out of the trash in between (a sync, another program) is a live note,
// which the delete leaves whole.
void TestNoteRepository::hardDeleteKeepsANoteOutOfTheTrash()
{
    QFETCH(bool, trashedFirst);
    const QString id = QStringLiteral("n1");
    QVERIFY(m_notes->insert(
        trashedFirst ? makeTrashedNote(id, QStringLiteral("Back")) : makeNote(id, QStringLiteral("Live"))));
    const QString file = addDependents(id);
    if (trashedFirst) {
        const QString other = QStringLiteral("other-program");
        {
            QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), other);
            connection.setDatabaseName(m_store->database()->db().databaseName());
            QVERIFY(connection.open());
            QSqlQuery restore(connection);
            QVERIFY(restore.exec(QStringLiteral(
                "UPDATE notes SET deleted_at = NULL, version = version + 1, sync_status = 'synced' WHERE id = 'n1'")));
            connection.close();
        }
        QSqlDatabase::removeDatabase(other);
    }
    QSignalSpy purged(m_notes.get(), &NoteRepository::notePurged);
    QSignalSpy changed(m_notes.get(), &NoteRepository::notesChanged);

    // hardDelete refuses a live note: false, no signal, and the note, its dependents and its file
    // all stay.
    QVERIFY(!m_notes->hardDelete(id));
    QCOMPARE(purged.count(), 0);
    QCOMPARE(changed.count(), 0);
    const std::optional<Note> note = m_notes->getById(id);
    QVERIFY(note && !note->isDeleted());
    for (const QString& table :
        {QStringLiteral("note_snapshots"), QStringLiteral("note_task_settings"), QStringLiteral("attachments")})
        QCOMPARE(m_store->count(table, QStringLiteral("note_id = ?"), {id}), 1);
    QVERIFY(QFile::exists(file));
    // The trash still empties as before.
    QVERIFY(m_notes->softDelete(id));
    // After a softDelete the same call goes through and removes the file.
    QVERIFY(m_notes->hardDelete(id));
    QVERIFY(!m_notes->getById(id));
    QVERIFY(!QFile::exists(file));
}

void TestNoteRepository::purgeNeverSavedTakesOnlyANoteNeverSaved_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("trashed");
    QTest::addColumn<bool>("purged");
    // Never saved means version 1 and pending, trashed or not; a later version or a synced status
    // keeps the note.
    QTest::newRow("never saved") << 1 << "pending" << false << true;
    QTest::newRow("never saved, in the trash") << 1 << "pending" << true << true;
    QTest::newRow("saved since") << 2 << "pending" << false << false;
    QTest::newRow("synced") << 1 << "synced" << false << false;
}

// A note window closed on an empty note drops it outright only while no
// save has touched it: checked in the delete's own transaction.
void TestNoteRepository::purgeNeverSavedTakesOnlyANoteNeverSaved()
{
    QFETCH(int, version);
    QFETCH(QString, status);
    QFETCH(bool, trashed);
    QFETCH(bool, purged);
    const QString id = QStringLiteral("n1");
    QVERIFY(m_notes->insert(trashed ? makeTrashedNote(id, QString()) : makeNote(id, QString())));
    const QString file = addDependents(id);
    // Version and status are set in raw SQL after the dependents, so these two columns are all
    // that differs between rows.
    m_store->exec(QStringLiteral("UPDATE notes SET version = ?, sync_status = ? WHERE id = ?"), {version, status, id});
    QSignalSpy signalled(m_notes.get(), &NoteRepository::notePurged);

    // The result, the signal, the row, its snapshot and the file agree: either everything goes or
    // everything stays.
    QCOMPARE(m_notes->purgeNeverSaved(id), purged);
    QCOMPARE(signalled.count(), purged ? 1 : 0);
    QCOMPARE(m_notes->getById(id).has_value(), !purged);
    QCOMPARE(m_store->count(QStringLiteral("note_snapshots")), purged ? 0 : 1);
    QCOMPARE(QFile::exists(file), !purged);
}

void TestNoteRepository::hardDeleteKeepsTheFilesWhenTheCommitFails_data()
{
    QTest::addColumn<bool>("inCallersTransaction");
    QTest::newRow("alone") << false;
    QTest::newRow("in the caller's transaction") << true;
}

// SQLite runs its commit hook before it writes the commit, which a full disk
// can still refuse: the note then stays, and so must its files.
void TestNoteRepository::hardDeleteKeepsTheFilesWhenTheCommitFails()
{
    QFETCH(bool, inCallersTransaction);
    const QString id = QStringLiteral("n1");
    QVERIFY(m_notes->insert(makeTrashedNote(id, QStringLiteral("Doomed"))));
    const QString file = addDependents(id);
    QSqlDatabase& db = m_store->database()->db();
    if (inCallersTransaction) {
        QVERIFY(db.transaction());
        QVERIFY(m_notes->hardDelete(id));
        // While this limit is active, the database file cannot grow, so the caller's commit is
        // refused.
        const FileSizeLimit fullDisk(0);
        QVERIFY(fullDisk.isActive());
        QVERIFY(!db.commit());
        // The failed commit leaves the rollback to the caller.
        db.rollback();
    } else {
        // Alone, the delete holds no savepoint: nothing is written before its commit.
        const FileSizeLimit fullDisk(0);
        // The delete's own commit is refused with one warning, and it returns false.
        QVERIFY(fullDisk.isActive());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^WriteScope: \"COMMIT\" failed: ")));
        QVERIFY(!m_notes->hardDelete(id));
    }
    // Either way the note, its attachment row and its file remain.
    QVERIFY(m_notes->getById(id));
    QCOMPARE(m_store->count(QStringLiteral("attachments")), 1);
    QVERIFY(QFile::exists(file));
    // Nothing of the failed commit is left to act on a later one.
    QVERIFY(m_notes->insert(makeNote(QStringLiteral("n2"), QStringLiteral("Later"))));
    // A later successful commit must not delete the file of the failed one.
    QVERIFY(QFile::exists(file));

    // With room again, the delete goes through, the file with it.
    QVERIFY(m_notes->hardDelete(id));
    // The limit has gone out of scope, so the retry commits and removes the file.
    QVERIFY(!m_notes->getById(id));
    QVERIFY(!QFile::exists(file));
}

void TestNoteRepository::emitNotesChangedAlwaysSignals()
{
    QSignalSpy changed(m_notes.get(), &NoteRepository::notesChanged);
    // Emits even though no write happened.
    m_notes->emitNotesChanged();
    QCOMPARE(changed.count(), 1);
}

void TestNoteRepository::readsOfBrokenStoreGiveEmptyResults()
{
    QVERIFY(m_notes->insert(makeNote(QStringLiteral("n1"), QStringLiteral("Gone soon"))));
    m_store->exec(QStringLiteral("DROP TABLE note_task_settings"));
    m_store->exec(QStringLiteral("DROP TABLE notes_fts"));
    // With its table gone, includeInTodos falls back to true, and search without its index finds
    // nothing; neither warns, or failOnWarning would end the test.
    QVERIFY(m_notes->includeInTodos(QStringLiteral("n1")));
    QVERIFY(m_notes->search(QStringLiteral("gone")).isEmpty());

    m_store->exec(QStringLiteral("DROP TABLE notes"));
    // With notes dropped every read gives an empty or zero result and the writes return false, all
    // without a warning.
    QVERIFY(m_notes->getAll().isEmpty());
    QVERIFY(m_notes->getByNotebook(QString(QLatin1String(""))).isEmpty());
    QVERIFY(m_notes->listAll().isEmpty());
    QVERIFY(m_notes->listByNotebook(QString(QLatin1String(""))).isEmpty());
    QCOMPARE(m_notes->countDeleted(), 0);
    QVERIFY(m_notes->getPending().isEmpty());
    QVERIFY(!m_notes->getById(QStringLiteral("n1")));
    // Unlike the empty store, whose result holds the total key, a failed countByNotebook is empty.
    QVERIFY(m_notes->countByNotebook().isEmpty());
    QCOMPARE(m_notes->forceResync(), 0);
    QVERIFY(!m_notes->softDelete(QStringLiteral("n1")));
    QVERIFY(!m_notes->hardDelete(QStringLiteral("n1")));
}

void TestNoteRepository::readsOfUnopenedStoreGiveEmptyResults()
{
    // A Database that was never opened: reads give empty results, and includeInTodos gives its
    // default, true.
    Database unopened;
    // A const repository: these reads need no write access.
    const NoteRepository notes(&unopened, nullptr);
    QVERIFY(notes.getAll().isEmpty());
    QVERIFY(!notes.getById(QStringLiteral("n1")));
    QVERIFY(notes.search(QStringLiteral("word")).isEmpty());
    QVERIFY(notes.countByNotebook().isEmpty());
    QVERIFY(notes.includeInTodos(QStringLiteral("n1")));
}

QTEST_GUILESS_MAIN(TestNoteRepository)
#include "tst_noterepository.moc"
