/*
 * Runs Qt Test cases for NotebookRepository against a fresh temporary store that init opens and
 * cleanup closes. init turns every warning into a failure, so a case that expects a failed write
 * first announces its single warning with ignoreMessage. Each case writes through the repository
 * and then checks the result in one of two ways: by reading back through the repository, or by
 * counting rows directly in the store's tables with TempStore. A QSignalSpy on notebooksChanged
 * shows which writes signal and which stay silent. The cases cover field round trips, list order,
 * the trash, sync-status bookkeeping and note counts per notebook.
 */
#include "TempStore.h"

#include "store/NotebookRepository.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <memory>

namespace {

// Fixed UTC instant with a nonzero millisecond part, so exact round-trip comparisons also prove
// that the milliseconds and the UTC time spec survive storage.
const QDateTime BaseTime(QDate(2026, 2, 10), QTime(8, 0, 0, 125), Qt::UTC);

// Builds a live notebook with both timestamps at BaseTime; every other field keeps Notebook's
// defaults, which the tests below treat as not default, not shared, no owner, not deleted and a
// sync status that resetSyncStatus leaves alone.
Notebook makeNotebook(const QString& id, const QString& name)
{
    Notebook notebook;
    notebook.id = id;
    notebook.name = name;
    notebook.createdAt = BaseTime;
    notebook.updatedAt = BaseTime;
    return notebook;
}

// Keeps the list's order, so a QCOMPARE against a QStringList checks the order as well as the
// content.
QStringList namesOf(const QList<Notebook>& notebooks)
{
    QStringList names;
    for (const Notebook& notebook : notebooks)
        names.append(notebook.name);
    return names;
}

} // namespace

class TestNotebookRepository : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void insertStoresEveryFieldAndReadsItBack();
    void insertOfExistingIdFailsWithOneWarning();
    void getAllPutsDefaultFirstThenCodePointOrder();
    void updateKeepsCreationTime();
    void softDeleteHidesAndRestoreBringsBack();
    void writesToMissingIdSucceedAndSignal();
    void resetSyncStatusSkipsTrashedAndPending();
    void countNotesCountsLiveNotesOnly();
    void markSyncedKeepsNotebookEditedDuringPush();
    void emitNotebooksChangedAlwaysSignals();

private:
    // Recreated for every test in init; it must outlive m_notebooks, which was given its database.
    std::unique_ptr<TempStore> m_store;
    std::unique_ptr<NotebookRepository> m_notebooks;
};

void TestNotebookRepository::init()
{
    // Any qWarning during a test fails it from here on; tests that expect a failed write register
    // that exact message with ignoreMessage first.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    m_store = std::make_unique<TempStore>();
    QVERIFY(m_store->isReady());
    m_notebooks = std::make_unique<NotebookRepository>(m_store->database(), nullptr);
}

void TestNotebookRepository::cleanup()
{
    // Reset in reverse order of creation, so the repository never outlives the database it was
    // given.
    m_notebooks.reset();
    m_store.reset();
}

void TestNotebookRepository::insertStoresEveryFieldAndReadsItBack()
{
    Notebook notebook = makeNotebook(QStringLiteral("nb1"), QStringLiteral("Work"));
    notebook.isDefault = true;
    notebook.isShared = true;
    notebook.ownerId = QStringLiteral("owner");
    notebook.updatedAt = BaseTime.addSecs(90);
    // A notebook that is already trashed is stored as it stands: insert writes deletedAt rather
    // than clearing it.
    notebook.deletedAt = BaseTime.addDays(3);
    notebook.version = 5;
    notebook.syncStatus = SyncStatus::Synced;

    // The spy is made after construction, so its count covers this insert alone: one successful
    // insert, one signal.
    QSignalSpy changed(m_notebooks.get(), &NotebookRepository::notebooksChanged);
    QVERIFY(m_notebooks->insert(notebook));
    QCOMPARE(changed.count(), 1);

    const std::optional<Notebook> read = m_notebooks->getById(notebook.id);
    QVERIFY(read);
    QCOMPARE(read->name, notebook.name);
    QCOMPARE(read->isDefault, true);
    QCOMPARE(read->isShared, true);
    QCOMPARE(read->ownerId, notebook.ownerId);
    QCOMPARE(read->createdAt, notebook.createdAt);
    QCOMPARE(read->updatedAt, notebook.updatedAt);
    QCOMPARE(read->deletedAt, notebook.deletedAt);
    QCOMPARE(read->version, 5);
    QCOMPARE(read->syncStatus, SyncStatus::Synced);

    // An empty owner is stored as NULL and reads back empty.
    QVERIFY(m_notebooks->insert(makeNotebook(QStringLiteral("nb2"), QStringLiteral("Home"))));
    // Checks the raw row rather than the read-back: an empty ownerId becomes SQL NULL, and an
    // unset deletedAt is NULL too, not an empty string.
    QCOMPARE(m_store->count(
                 QStringLiteral("notebooks"), QStringLiteral("id = 'nb2' AND owner_id IS NULL AND deleted_at IS NULL")),
        1);
    QVERIFY(m_notebooks->getById(QStringLiteral("nb2"))->ownerId.isEmpty());
    // An unknown id yields an empty optional, not a default-built notebook.
    QVERIFY(!m_notebooks->getById(QStringLiteral("missing")));
}

void TestNotebookRepository::insertOfExistingIdFailsWithOneWarning()
{
    QVERIFY(m_notebooks->insert(makeNotebook(QStringLiteral("nb1"), QStringLiteral("One"))));
    QSignalSpy changed(m_notebooks.get(), &NotebookRepository::notebooksChanged);

    // The pattern pins the whole message, the method name and then the quoted driver error; a
    // second warning, or one of another form, still fails through failOnWarning.
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("^NotebookRepository::insert failed: \".+\"$")));
    // The duplicate primary key makes insert return false and emit nothing, and the first row
    // stays.
    QVERIFY(!m_notebooks->insert(makeNotebook(QStringLiteral("nb1"), QStringLiteral("Two"))));
    QCOMPARE(changed.count(), 0);

    // A null name violates NOT NULL.
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("^NotebookRepository::update failed: \".+\"$")));
    // A null QString binds as SQL NULL, unlike an empty one, so this update fails on the name
    // column and leaves the stored name as "One".
    QVERIFY(!m_notebooks->update(makeNotebook(QStringLiteral("nb1"), QString())));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(m_notebooks->getById(QStringLiteral("nb1"))->name, QStringLiteral("One"));
}

void TestNotebookRepository::getAllPutsDefaultFirstThenCodePointOrder()
{
    // Names chosen so each ordering rule shows: "Zeta" before "alpha" and "Ärger" last is
    // code-point order, not case-insensitive or locale order.
    QVERIFY(m_notebooks->insert(makeNotebook(QStringLiteral("1"), QStringLiteral("alpha"))));
    QVERIFY(m_notebooks->insert(makeNotebook(QStringLiteral("2"), QStringLiteral("Zeta"))));
    QVERIFY(m_notebooks->insert(makeNotebook(QStringLiteral("3"), QStringLiteral("Ärger"))));
    Notebook standard = makeNotebook(QStringLiteral("4"), QStringLiteral("zz default"));
    standard.isDefault = true;
    QVERIFY(m_notebooks->insert(standard));
    Notebook trashed = makeNotebook(QStringLiteral("5"), QStringLiteral("Aaa trashed"));
    trashed.deletedAt = BaseTime;
    QVERIFY(m_notebooks->insert(trashed));

    // The default notebook leads although "zz default" would sort last; the trashed "Aaa trashed"
    // would sort first but is left out.
    QCOMPARE(namesOf(m_notebooks->getAll()),
        (QStringList {
            QStringLiteral("zz default"), QStringLiteral("Zeta"), QStringLiteral("alpha"), QStringLiteral("Ärger")}));
    QCOMPARE(m_notebooks->getDefault()->id, QStringLiteral("4"));
    // getDefault only finds a live default: once it is trashed there is none, and no other
    // notebook takes its place.
    QVERIFY(m_notebooks->softDelete(QStringLiteral("4")));
    QVERIFY(!m_notebooks->getDefault());
}

void TestNotebookRepository::updateKeepsCreationTime()
{
    Notebook notebook = makeNotebook(QStringLiteral("nb1"), QStringLiteral("Before"));
    notebook.ownerId = QStringLiteral("owner");
    QVERIFY(m_notebooks->insert(notebook));

    notebook.name = QStringLiteral("After");
    // createdAt is changed in memory only; update must not write it, while the name, updatedAt,
    // owner and version must be written.
    notebook.createdAt = BaseTime.addYears(-1);
    notebook.updatedAt = BaseTime.addDays(1);
    notebook.ownerId.clear();
    notebook.version = 2;
    QSignalSpy changed(m_notebooks.get(), &NotebookRepository::notebooksChanged);
    QVERIFY(m_notebooks->update(notebook));
    QCOMPARE(changed.count(), 1);

    const Notebook read = *m_notebooks->getById(notebook.id);
    QCOMPARE(read.name, QStringLiteral("After"));
    QCOMPARE(read.createdAt, BaseTime);
    QCOMPARE(read.updatedAt, notebook.updatedAt);
    QCOMPARE(read.version, 2);
    // Clearing ownerId stores NULL on update just as on insert.
    QCOMPARE(m_store->count(QStringLiteral("notebooks"), QStringLiteral("owner_id IS NULL")), 1);
}

void TestNotebookRepository::softDeleteHidesAndRestoreBringsBack()
{
    Notebook notebook = makeNotebook(QStringLiteral("nb1"), QStringLiteral("Trash"));
    notebook.syncStatus = SyncStatus::Synced;
    notebook.version = 3;
    QVERIFY(m_notebooks->insert(notebook));

    QSignalSpy changed(m_notebooks.get(), &NotebookRepository::notebooksChanged);
    // Taken before the call; the stamp is allowed 1 ms before it because the stored time keeps
    // only whole milliseconds.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    QVERIFY(m_notebooks->softDelete(notebook.id));
    QCOMPARE(changed.count(), 1);
    QVERIFY(m_notebooks->getAll().isEmpty());
    Notebook read = *m_notebooks->getById(notebook.id);
    QVERIFY(read.isDeleted());
    QCOMPARE(read.deletedAt->timeSpec(), Qt::UTC);
    QVERIFY(*read.deletedAt >= before.addMSecs(-1));
    // Trashing marks the notebook for the next push: Pending, version 3 raised to 4, and updatedAt
    // left at BaseTime.
    QCOMPARE(read.syncStatus, SyncStatus::Pending);
    QCOMPARE(read.version, 4);
    QCOMPARE(read.updatedAt, BaseTime);
    QCOMPARE(m_notebooks->getDeleted().size(), 1);

    // Sent version 4 matches and the answer carries no version (0), so the row is Synced at 4;
    // restore must then set Pending again and raise the version to 5.
    QVERIFY(m_notebooks->markSynced(notebook.id, 4, 0));
    QVERIFY(m_notebooks->restore(notebook.id));
    // markSynced emitted nothing: the two signals are softDelete's and restore's.
    QCOMPARE(changed.count(), 2);
    read = *m_notebooks->getById(notebook.id);
    QVERIFY(!read.deletedAt);
    QCOMPARE(read.syncStatus, SyncStatus::Pending);
    QCOMPARE(read.version, 5);
    QCOMPARE(read.updatedAt, BaseTime);
    QVERIFY(m_notebooks->getDeleted().isEmpty());
    QCOMPARE(namesOf(m_notebooks->getAll()), QStringList {QStringLiteral("Trash")});
}

void TestNotebookRepository::writesToMissingIdSucceedAndSignal()
{
    QSignalSpy changed(m_notebooks.get(), &NotebookRepository::notebooksChanged);
    // Writes to an id with no row are not errors: each returns true and signals, and none of them
    // creates a row.
    QVERIFY(m_notebooks->update(makeNotebook(QStringLiteral("missing"), QStringLiteral("x"))));
    QVERIFY(m_notebooks->softDelete(QStringLiteral("missing")));
    QVERIFY(m_notebooks->restore(QStringLiteral("missing")));
    QCOMPARE(changed.count(), 3);
    QCOMPARE(m_store->count(QStringLiteral("notebooks")), 0);
}

void TestNotebookRepository::resetSyncStatusSkipsTrashedAndPending()
{
    Notebook synced = makeNotebook(QStringLiteral("1"), QStringLiteral("synced"));
    synced.syncStatus = SyncStatus::Synced;
    Notebook conflict = makeNotebook(QStringLiteral("2"), QStringLiteral("conflict"));
    conflict.syncStatus = SyncStatus::Conflict;
    Notebook pending = makeNotebook(QStringLiteral("3"), QStringLiteral("pending"));
    Notebook trashed = makeNotebook(QStringLiteral("4"), QStringLiteral("trashed"));
    trashed.syncStatus = SyncStatus::Synced;
    trashed.deletedAt = BaseTime;
    // Only the live synced and conflict notebooks should be reset; the pending one already is, and
    // the trashed one is out of reach.
    for (const Notebook& notebook : {synced, conflict, pending, trashed})
        QVERIFY(m_notebooks->insert(notebook));

    QSignalSpy changed(m_notebooks.get(), &NotebookRepository::notebooksChanged);
    // Returns the number of rows it changed: 2 here, for synced and conflict.
    QCOMPARE(m_notebooks->resetSyncStatus(), 2);
    // Resetting is silent: no notebooksChanged is emitted.
    QCOMPARE(changed.count(), 0);
    QCOMPARE(m_notebooks->getById(QStringLiteral("1"))->syncStatus, SyncStatus::Pending);
    QCOMPARE(m_notebooks->getById(QStringLiteral("2"))->syncStatus, SyncStatus::Pending);
    QCOMPARE(m_notebooks->getById(QStringLiteral("4"))->syncStatus, SyncStatus::Synced);
    // A second call finds nothing left to reset.
    QCOMPARE(m_notebooks->resetSyncStatus(), 0);
}

void TestNotebookRepository::countNotesCountsLiveNotesOnly()
{
    const QString time = QStringLiteral("2026-02-10T08:00:00.000Z");
    // Notes are written in raw SQL, not through a note repository; one ISO string fills every
    // timestamp, and only note c also gets it as deleted_at.
    const QString insertNote
        = QStringLiteral("INSERT INTO notes (id, notebook_id, created_at, updated_at, modified_at, deleted_at) "
                         "VALUES (?, ?, ?, ?, ?, ?)");
    m_store->exec(insertNote, {QStringLiteral("a"), QStringLiteral("nb1"), time, time, time, QVariant()});
    m_store->exec(insertNote, {QStringLiteral("b"), QStringLiteral("nb1"), time, time, time, QVariant()});
    m_store->exec(insertNote, {QStringLiteral("c"), QStringLiteral("nb1"), time, time, time, time});
    m_store->exec(insertNote, {QStringLiteral("d"), QStringLiteral("nb2"), time, time, time, QVariant()});

    // nb1 has three notes, but c is trashed, which leaves 2; an id with no notes counts 0 rather
    // than failing.
    QCOMPARE(m_notebooks->countNotes(QStringLiteral("nb1")), 2);
    QCOMPARE(m_notebooks->countNotes(QStringLiteral("nb2")), 1);
    QCOMPARE(m_notebooks->countNotes(QStringLiteral("nobody")), 0);
}

void TestNotebookRepository::markSyncedKeepsNotebookEditedDuringPush()
{
    Notebook notebook = makeNotebook(QStringLiteral("nb1"), QStringLiteral("Draft"));
    notebook.version = 2;
    QVERIFY(m_notebooks->insert(notebook));
    // The version a push would have sent.
    const int pushedVersion = notebook.version;

    // Renamed while the push is under way.
    notebook.name = QStringLiteral("Renamed");
    notebook.version = 3;
    QVERIFY(m_notebooks->update(notebook));

    QSignalSpy changed(m_notebooks.get(), &NotebookRepository::notebooksChanged);
    // The stored version is now 3 and the sent one was 2, so the answer belongs to an older state:
    // the row stays Pending at 3 and the answered version is dropped.
    QVERIFY(m_notebooks->markSynced(notebook.id, pushedVersion, pushedVersion));
    Notebook read = *m_notebooks->getById(notebook.id);
    QCOMPARE(read.syncStatus, SyncStatus::Pending);
    QCOMPARE(read.version, 3);

    // Sent version 3 matches the stored one: status becomes Synced and the version takes the
    // answered 7.
    QVERIFY(m_notebooks->markSynced(notebook.id, 3, 7));
    read = *m_notebooks->getById(notebook.id);
    QCOMPARE(read.syncStatus, SyncStatus::Synced);
    QCOMPARE(read.version, 7);
    // None of the markSynced calls signalled.
    QCOMPARE(changed.count(), 0);

    // Trashed during the next push: the answer to the earlier state is not taken.
    QVERIFY(m_notebooks->update(read));
    QVERIFY(m_notebooks->softDelete(notebook.id));
    // Sent 7 no longer matches the stored 8, so the answer is refused; the 8 read back comes from
    // softDelete, not from the answer.
    QVERIFY(m_notebooks->markSynced(notebook.id, 7, 8));
    read = *m_notebooks->getById(notebook.id);
    QCOMPARE(read.syncStatus, SyncStatus::Pending);
    QCOMPARE(read.version, 8);

    // An answer without a version keeps the version sent.
    QVERIFY(m_notebooks->markSynced(notebook.id, 8, 0));
    read = *m_notebooks->getById(notebook.id);
    QCOMPARE(read.syncStatus, SyncStatus::Synced);
    QCOMPARE(read.version, 8);
}

void TestNotebookRepository::emitNotebooksChangedAlwaysSignals()
{
    QSignalSpy changed(m_notebooks.get(), &NotebookRepository::notebooksChanged);
    // Emits even though no write happened.
    m_notebooks->emitNotebooksChanged();
    QCOMPARE(changed.count(), 1);
}

// Runs without a GUI application; the moc include is needed because the Q_OBJECT test class is
// declared in this .cpp.
QTEST_GUILESS_MAIN(TestNotebookRepository)
#include "tst_notebookrepository.moc"
