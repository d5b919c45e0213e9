/*
 * Tests that the lightweight note reads (live stamps, the one-pass stamp reader, batched getByIds
 * and the to-do exclusion set) agree with whole-note reads and with the signals the repository
 * emits. init gives each test function a fresh TempStore and a NoteRepository over its database,
 * and cleanup destroys them in reverse order. The main data-driven test runs apply to make one
 * kind of write to note "n1" between two neighbours. It then checks which signals followed,
 * whether n1 is still listed, whether its stamp reports a body change, and its edit right. The
 * last tests drop tables or use an unopened database, and expect reads to fail quietly with empty
 * results.
 */
#include "StoreNotes.h"
#include "TempStore.h"

#include "store/NoteRepository.h"

#include <QHash>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <memory>

using namespace StoreNotes;

namespace {

// Each value is one kind of write that apply makes to a single note; stampsFollowEveryWrite_data
// pairs each one with the outcome it expects.
enum class Write {
    LocalEdit,
    PulledWithSameVersionAndTime,
    PulledInBatch,
    Trashed,
    Restored,
    Purged,
    PurgedAndInsertedAgain,
    Moved,
    MarkedSynced,
    SharedReadOnly,
    ExcludedFromTodos,
};

} // namespace

// Registering the enum lets it be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(Write)

class TestNoteStamps : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void stampsFollowEveryWrite_data();
    void stampsFollowEveryWrite();
    void stampsListLiveNotesAsGetAllDoes();
    void getByIdsReadsWholeNotesInChunks();
    void excludedIdsAgreeWithIncludeInTodos_data();
    void excludedIdsAgreeWithIncludeInTodos();
    void excludedIdsFollowTheFlag();
    void readsOfBrokenStoreGiveEmptyResults();

private:
    void apply(Write write, const QString& id);

    // Owns the temporary database; m_notes works through m_store->database(), so the store must
    // outlive the repository.
    std::unique_ptr<TempStore> m_store;
    std::unique_ptr<NoteRepository> m_notes;
};

void TestNoteStamps::init()
{
    // The pattern matches every message, so any warning logged during a test fails it, including
    // one from a read that fails.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    m_store = std::make_unique<TempStore>();
    QVERIFY(m_store->isReady());
    m_notes = std::make_unique<NoteRepository>(m_store->database(), nullptr);
}

void TestNoteStamps::cleanup()
{
    // The repository goes first because it was built on the store's database.
    m_notes.reset();
    m_store.reset();
}

void TestNoteStamps::apply(Write write, const QString& id)
{
    // getById's result is dereferenced without a check, so the note must already exist; every
    // caller inserts it first.
    Note note = *m_notes->getById(id);
    switch (write) {
    case Write::LocalEdit:
        note.body = QStringLiteral("[{\"insert\":\"Edited here\\n\"}]");
        note.updatedAt = QDateTime::currentDateTimeUtc();
        note.version += 1;
        QVERIFY(m_notes->update(note));
        break;
    case Write::PulledWithSameVersionAndTime:
        // Another device's text under the stamps this one already holds.
        note.body = QStringLiteral("[{\"insert\":\"Edited there\\n\"}]");
        // Version and updatedAt stay as they were, so only the body can show the stamp that
        // something changed.
        note.syncStatus = SyncStatus::Synced;
        QVERIFY(m_notes->update(note));
        break;
    case Write::PulledInBatch: {
        QVERIFY(m_store->database()->db().transaction());
        {
            // Blocks the repository's own signals for the write, so the one notesChanged sent
            // after commit is the only announcement ("unnamed").
            const QSignalBlocker blocker(m_notes.get());
            // "Edit3d" has the same length as "Edited", so bodyBytes alone cannot reveal this
            // change, yet the row still expects bodyChanged.
            note.body = QStringLiteral("[{\"insert\":\"Edit3d\\n\"}]");
            QVERIFY(m_notes->update(note));
        }
        QVERIFY(m_store->database()->db().commit());
        m_notes->emitNotesChanged();
        break;
    }
    case Write::Trashed:
        QVERIFY(m_notes->softDelete(id));
        break;
    case Write::Restored:
        // The note ends live with its body untouched, which matches the row's listed=true,
        // bodyChanged=false; the two writes give two n1/"*" pairs.
        QVERIFY(m_notes->softDelete(id));
        QVERIFY(m_notes->restore(id));
        break;
    case Write::Purged:
        // Clearing the flag first adds no signal, because the excluded-from-to-dos row is
        // "silent", so only the purge is heard.
        QVERIFY(m_notes->setIncludeInTodos(id, false));
        QVERIFY(m_notes->purgeNeverSaved(id));
        break;
    case Write::PurgedAndInsertedAgain:
        // Purging and re-inserting the same id leaves n1 listed with a new body.
        QVERIFY(m_notes->purgeNeverSaved(id));
        note.body = QStringLiteral("[{\"insert\":\"Back again\\n\"}]");
        QVERIFY(m_notes->insert(note));
        break;
    case Write::Moved:
        QVERIFY(m_notes->moveToNotebook(id, QStringLiteral("nb-2")));
        break;
    case Write::MarkedSynced:
        // The row expects no signal and no body change from this.
        QVERIFY(m_notes->markSynced(id, note.version, note.version + 4));
        break;
    case Write::SharedReadOnly:
        // Another owner with "view" permission; the row expects canEdit() to be false for n1
        // afterwards.
        note.ownerId = QStringLiteral("owner-2");
        note.permission = QStringLiteral("view");
        QVERIFY(m_notes->update(note));
        break;
    case Write::ExcludedFromTodos:
        QVERIFY(m_notes->setIncludeInTodos(id, false));
        break;
    }
}

void TestNoteStamps::stampsFollowEveryWrite_data()
{
    QTest::addColumn<Write>("write");
    // listed: n1 is among the live stamps after the write; bodyChanged: its stamp no longer
    // matches the earlier one by sameBody; editable: its expected canEdit().
    QTest::addColumn<bool>("listed");
    QTest::addColumn<bool>("bodyChanged");
    QTest::addColumn<bool>("editable");
    // The signals that follow: "named" is the note's id and then
    // notesChanged for each write, "unnamed" notesChanged alone, "silent" none.
    QTest::addColumn<QString>("announced");

    QTest::newRow("edited") << Write::LocalEdit << true << true << true << "named";
    QTest::newRow("pulled with the same version and time")
        << Write::PulledWithSameVersionAndTime << true << true << true << "named";
    QTest::newRow("pulled in a batch, same length") << Write::PulledInBatch << true << true << true << "unnamed";
    QTest::newRow("trashed") << Write::Trashed << false << false << true << "named";
    QTest::newRow("restored") << Write::Restored << true << false << true << "named";
    QTest::newRow("purged") << Write::Purged << false << false << true << "named";
    QTest::newRow("purged and inserted again") << Write::PurgedAndInsertedAgain << true << true << true << "named";
    QTest::newRow("moved") << Write::Moved << true << false << true << "named";
    QTest::newRow("marked synced") << Write::MarkedSynced << true << false << true << "silent";
    QTest::newRow("shared read-only") << Write::SharedReadOnly << true << false << false << "named";
    QTest::newRow("excluded from to-dos") << Write::ExcludedFromTodos << true << false << true << "silent";
}

void TestNoteStamps::stampsFollowEveryWrite()
{
    QFETCH(Write, write);
    QFETCH(bool, listed);
    QFETCH(bool, bodyChanged);
    QFETCH(bool, editable);
    QFETCH(QString, announced);

    // Neighbours on both sides must keep matching bodies, so a write that touched other rows would
    // fail the sameBody check.
    QVERIFY(m_notes->insert(makeNote(QStringLiteral("before"), QStringLiteral("Before"), 1)));
    QVERIFY(m_notes->insert(makeNote(QStringLiteral("n1"), QStringLiteral("Edited"), 2)));
    QVERIFY(m_notes->insert(makeNote(QStringLiteral("after"), QStringLiteral("After"), 3)));
    // The snapshot and the connections come after the inserts, so signals from setup are not
    // recorded.
    const QList<NoteStamp> before = m_notes->getLiveStamps();
    QStringList signalsSeen;
    // The note's id and "*" are recorded in arrival order, so the check below sees the order of
    // the two signals as well as their count.
    connect(m_notes.get(), &NoteRepository::noteChanged, this,
        [&signalsSeen](const QString& id) { signalsSeen.append(id); });
    connect(m_notes.get(), &NoteRepository::notesChanged, this,
        [&signalsSeen] { signalsSeen.append(QStringLiteral("*")); });

    apply(write, QStringLiteral("n1"));

    if (announced == QLatin1String("named")) {
        // Restored, for example, must give exactly n1,*,n1,*; a missing or reordered signal breaks
        // the pairing.
        QVERIFY(!signalsSeen.isEmpty() && signalsSeen.size() % 2 == 0);
        for (qsizetype i = 0; i < signalsSeen.size(); i += 2)
            QCOMPARE(signalsSeen.mid(i, 2), QStringList({"n1", "*"}));
    } else {
        QCOMPARE(signalsSeen, announced == QLatin1String("unnamed") ? QStringList({"*"}) : QStringList());
    }

    const QList<NoteStamp> after = m_notes->getLiveStamps();
    const QList<Note> live = m_notes->getAll();
    // Equal id lists in equal order let index i pair each stamp with its whole note below.
    QCOMPARE(idsOf(after), idsOf(live));
    QCOMPARE(idsOf(after).contains(QStringLiteral("n1")), listed);
    for (qsizetype i = 0; i < after.size(); ++i) {
        const NoteStamp& stamp = after.at(i);
        const Note& note = live.at(i);
        QCOMPARE(stamp.updatedAt, note.updatedAt);
        QCOMPARE(stamp.ownerId, note.ownerId);
        QCOMPARE(stamp.permission, note.permission);
        QCOMPARE(stamp.canEdit(), note.canEdit());
        const auto earlier = std::find_if(
            before.cbegin(), before.cend(), [&stamp](const NoteStamp& old) { return old.id == stamp.id; });
        // Every listed id must have existed before the write, even n1 after a purge and re-insert.
        QVERIFY(earlier != before.cend());
        const bool expectChange = stamp.id == QLatin1String("n1") && bodyChanged;
        // sameBody must fail exactly for n1 when the row says its body changed; the failing id is
        // printed.
        QVERIFY2(stamp.sameBody(*earlier) != expectChange, qPrintable(stamp.id));
        // What a reader that took the note whole derives agrees with the read.
        const NoteStamp derived = NoteStamp::of(note);
        QVERIFY(derived.sameBody(stamp));
        QCOMPARE(derived.updatedAt, stamp.updatedAt);
        QCOMPARE(derived.canEdit(), stamp.canEdit());
        if (stamp.id == QLatin1String("n1"))
            QCOMPARE(stamp.canEdit(), editable);
    }
}

void TestNoteStamps::stampsListLiveNotesAsGetAllDoes()
{
    QVERIFY(m_notes->getLiveStamps().isEmpty());
    // 7 and 30 share no factor, so (i*7)%30 gives every value 0..29 once, e.g. i=1→7, i=5→5. Ids
    // 0,5,…,25 are trashed, leaving 24 live notes with mixed owner and permission values.
    for (int i = 0; i < 30; ++i) {
        Note note = makeNote(QStringLiteral("n%1").arg(i), QStringLiteral("Note %1").arg(i), (i * 7) % 30);
        note.ownerId = i % 4 == 0 ? QStringLiteral("owner") : QString();
        note.permission = i % 8 == 0 ? QStringLiteral("edit") : QString();
        if (i % 5 == 0)
            note.deletedAt = BaseTime;
        QVERIFY(m_notes->insert(note));
    }
    const QList<NoteStamp> stamps = m_notes->getLiveStamps();
    const QList<Note> live = m_notes->getAll();
    QCOMPARE(idsOf(stamps), idsOf(live));
    QList<Note> visited;
    // The test does not rely on this walk's order, so both id lists are sorted before comparing.
    QVERIFY(m_notes->forEachLiveNote([&visited](const Note& note) { visited.append(note); }));
    QStringList unsorted = idsOf(visited);
    QStringList sorted = idsOf(live);
    unsorted.sort();
    sorted.sort();
    QCOMPARE(unsorted, sorted);
    for (qsizetype i = 0; i < stamps.size(); ++i) {
        QCOMPARE(stamps.at(i).updatedAt, live.at(i).updatedAt);
        QCOMPARE(stamps.at(i).canEdit(), live.at(i).canEdit());
        // bodyBytes counts the body's UTF-8 bytes, not its characters.
        QCOMPARE(stamps.at(i).bodyBytes, live.at(i).body.toUtf8().size());
    }

    // One pass hands each live note's stamp over with its body as stored.
    QHash<QString, Note> byId;
    for (const Note& note : live)
        byId.insert(note.id, note);
    QStringList passed;
    QVERIFY(m_notes->reader().forEachLiveStamp([&](const NoteStamp& stamp, QByteArrayView bodyUtf8) {
        passed.append(stamp.id);
        const Note note = byId.value(stamp.id);
        QCOMPARE(bodyUtf8, note.body.toUtf8());
        QVERIFY(NoteStamp::of(note).sameBody(stamp));
        QCOMPARE(stamp.updatedAt, note.updatedAt);
        QCOMPARE(stamp.canEdit(), note.canEdit());
    }));
    passed.sort();
    QCOMPARE(passed, sorted);
}

void TestNoteStamps::getByIdsReadsWholeNotesInChunks()
{
    QStringList asked;
    QStringList expected;
    // One transaction wraps all 800 inserts.
    QVERIFY(m_store->database()->db().transaction());
    for (int i = 0; i < 1200; ++i) {
        const QString id = QStringLiteral("n%1").arg(i);
        asked.append(id);
        // Every third id is never stored, so 400 of the 1200 asked-for ids are missing.
        if (i % 3 == 0)
            continue;
        Note note = makeNote(id, QStringLiteral("Body %1").arg(i));
        // Stored ids that are multiples of 7, such as n7 (n21 is skipped), are trashed yet still
        // expected: getByIds returns trashed notes too.
        if (i % 7 == 0)
            note.deletedAt = BaseTime;
        QVERIFY(m_notes->insert(note));
        expected.append(id);
    }
    QVERIFY(m_store->database()->db().commit());
    // The quotes and SQL in this id must be taken as a value: it matches nothing, and the table
    // still holds its 800 rows at the end.
    asked.append(QStringLiteral("x'); DROP TABLE notes; --"));

    const QList<Note> read = m_notes->getByIds(asked);
    QStringList readIds = idsOf(read);
    readIds.sort();
    expected.sort();
    QCOMPARE(readIds, expected);
    for (const Note& note : read) {
        const Note stored = *m_notes->getById(note.id);
        QCOMPARE(note.body, stored.body);
        QCOMPARE(note.updatedAt, stored.updatedAt);
        QCOMPARE(note.deletedAt, stored.deletedAt);
    }
    // No ids give no notes, and a repeated id gives one note.
    QVERIFY(m_notes->getByIds({}).isEmpty());
    QCOMPARE(idsOf(m_notes->getByIds({QStringLiteral("n1"), QStringLiteral("n1")})), QStringList({"n1"}));
    QCOMPARE(m_store->count(QStringLiteral("notes")), 800);
}

void TestNoteStamps::excludedIdsAgreeWithIncludeInTodos_data()
{
    // A QVariant lets the stored flag be an integer, a real or text.
    QTest::addColumn<QVariant>("stored");

    QTest::newRow("off") << QVariant(0);
    QTest::newRow("on") << QVariant(1);
    QTest::newRow("other number") << QVariant(7);
    QTest::newRow("fraction") << QVariant(0.5);
    QTest::newRow("zero as text") << QVariant(QStringLiteral("0"));
    QTest::newRow("word") << QVariant(QStringLiteral("yes"));
}

void TestNoteStamps::excludedIdsAgreeWithIncludeInTodos()
{
    QFETCH(QVariant, stored);
    QVERIFY(m_notes->insert(makeNote(QStringLiteral("n1"), QStringLiteral("Odd flag"))));
    // Written past setIncludeInTodos, so the column holds values the setter never writes; the test
    // asks only that the two reads agree.
    m_store->exec(QStringLiteral("INSERT INTO note_task_settings (note_id, include_in_todos) VALUES (?, ?)"),
        {QStringLiteral("n1"), stored});
    QCOMPARE(
        m_notes->idsExcludedFromTodos().contains(QStringLiteral("n1")), !m_notes->includeInTodos(QStringLiteral("n1")));
}

void TestNoteStamps::excludedIdsFollowTheFlag()
{
    for (const char* id : {"never", "off", "back", "trashed", "purged"})
        QVERIFY(m_notes->insert(makeNote(QString::fromLatin1(id), QStringLiteral("Note"))));
    // No flag has been set yet, so no note is excluded.
    QVERIFY(m_notes->idsExcludedFromTodos().isEmpty());

    QSignalSpy changed(m_notes.get(), &NoteRepository::notesChanged);
    // Trace: "back" is turned on again, "never" only ever on, "trashed" stays off after soft
    // delete, "purged" disappears, leaving {off, trashed}.
    for (const char* id : {"off", "back", "trashed", "purged"})
        QVERIFY(m_notes->setIncludeInTodos(QString::fromLatin1(id), false));
    QVERIFY(m_notes->setIncludeInTodos(QStringLiteral("back"), true));
    QVERIFY(m_notes->setIncludeInTodos(QStringLiteral("never"), true));
    QVERIFY(m_notes->softDelete(QStringLiteral("trashed")));
    QVERIFY(m_notes->purgeNeverSaved(QStringLiteral("purged")));

    QCOMPARE(m_notes->idsExcludedFromTodos(), QSet<QString>({"off", "trashed"}));
    // Both signals come from the soft delete and the purge; the flag setters emit no notesChanged.
    QCOMPARE(changed.count(), 2);
}

void TestNoteStamps::readsOfBrokenStoreGiveEmptyResults()
{
    QVERIFY(m_notes->insert(makeNote(QStringLiteral("n1"), QStringLiteral("Gone soon"))));
    QVERIFY(m_notes->setIncludeInTodos(QStringLiteral("n1"), false));
    // With its table gone, the exclusion read must give an empty set without logging a warning,
    // since init fails tests on any warning.
    m_store->exec(QStringLiteral("DROP TABLE note_task_settings"));
    QVERIFY(m_notes->idsExcludedFromTodos().isEmpty());

    m_store->exec(QStringLiteral("DROP TABLE notes_fts"));
    m_store->exec(QStringLiteral("DROP TABLE notes"));
    QVERIFY(m_notes->getLiveStamps().isEmpty());
    QVERIFY(m_notes->getByIds({QStringLiteral("n1")}).isEmpty());
    bool visited = false;
    // A failed walk returns false and never calls the callback.
    QVERIFY(!m_notes->forEachLiveNote([&visited](const Note&) { visited = true; }));
    QVERIFY(!m_notes->reader().forEachLiveStamp([&visited](const NoteStamp&, QByteArrayView) { visited = true; }));
    QVERIFY(!visited);

    // A default-constructed Database that is never opened; the const repository shows these reads
    // are const.
    Database unopened;
    const NoteRepository notes(&unopened, nullptr);
    QVERIFY(notes.getLiveStamps().isEmpty());
    QVERIFY(notes.getByIds({QStringLiteral("n1")}).isEmpty());
    QVERIFY(notes.idsExcludedFromTodos().isEmpty());
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestNoteStamps)
#include "tst_notestamps.moc"
