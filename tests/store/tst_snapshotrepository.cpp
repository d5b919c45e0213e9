/*
 * Exercises SnapshotRepository against a fresh temporary store for each test: init creates the
 * store, the repository and two notes, note1 and note2, so snapshots have owners, and cleanup
 * drops the repository before the store. makeSnapshot gives each snapshot a creation time its
 * version's count of seconds after BaseTime, which lets tests check stored times. The tests cover
 * ordering by version, where an insert at a taken version is placed without removing any snapshot,
 * inserts from a second connection, rejected inserts, empty lookups and deletion by note.
 */
#include "TempStore.h"

#include "store/DateUtil.h"
#include "store/SnapshotRepository.h"

#include <QRegularExpression>
#include <QTest>

#include <memory>

namespace {

// Carries 5 milliseconds, so the createdAt comparisons also check that stored times keep their
// milliseconds.
const QDateTime BaseTime(QDate(2026, 1, 5), QTime(12, 0, 0, 5), Qt::UTC);

NoteSnapshot makeSnapshot(const QString& id, const QString& noteId, int version, const QString& body)
{
    NoteSnapshot snapshot;
    snapshot.id = id;
    snapshot.noteId = noteId;
    snapshot.version = version;
    snapshot.body = body;
    // Version 3 gives BaseTime plus 3 seconds, so each snapshot's time is distinct and follows
    // from its version.
    snapshot.createdAt = BaseTime.addSecs(version);
    return snapshot;
}

} // namespace

class TestSnapshotRepository : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void snapshotsComeBackHighestVersionFirst();
    void aSnapshotNeverRemovesAnother_data();
    void aSnapshotNeverRemovesAnother();
    void keptWhileAnotherConnectionWrites();
    void snapshotOfUnknownNoteFailsWithOneWarning();
    void noteWithoutSnapshots();
    void deleteByNoteIdRemovesOnlyThatNote();

private:
    void insertNote(const QString& id);

    std::unique_ptr<TempStore> m_store;
    std::unique_ptr<SnapshotRepository> m_snapshots;
};

void TestSnapshotRepository::init()
{
    // Any warning fails the test unless the test expects it with ignoreMessage, as the
    // unknown-note test does.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    m_store = std::make_unique<TempStore>();
    QVERIFY(m_store->isReady());
    m_snapshots = std::make_unique<SnapshotRepository>(m_store->database(), nullptr);
    insertNote(QStringLiteral("note1"));
    insertNote(QStringLiteral("note2"));
}

void TestSnapshotRepository::cleanup()
{
    // The repository goes first, since it was built on the store's database.
    m_snapshots.reset();
    m_store.reset();
}

void TestSnapshotRepository::insertNote(const QString& id)
{
    const QString time = DateUtil::toIso(BaseTime);
    m_store->exec(QStringLiteral("INSERT INTO notes (id, created_at, updated_at, modified_at) "
                                 "VALUES (?, ?, ?, ?)"),
        {id, time, time, time});
}

void TestSnapshotRepository::snapshotsComeBackHighestVersionFirst()
{
    // Inserted out of order, 3, 1, 2, so the descending result cannot come from insertion order;
    // note2's version 9 checks that the lookup keeps to one note.
    for (int version : {3, 1, 2})
        QVERIFY(m_snapshots->insert(makeSnapshot(QStringLiteral("s%1").arg(version), QStringLiteral("note1"), version,
            QStringLiteral("body %1").arg(version))));
    QVERIFY(m_snapshots->insert(
        makeSnapshot(QStringLiteral("other"), QStringLiteral("note2"), 9, QStringLiteral("other"))));

    const QList<NoteSnapshot> snapshots = m_snapshots->getByNoteId(QStringLiteral("note1"));
    QCOMPARE(snapshots.size(), 3);
    QCOMPARE(snapshots.at(0).version, 3);
    QCOMPARE(snapshots.at(1).version, 2);
    QCOMPARE(snapshots.at(2).version, 1);
    QCOMPARE(snapshots.at(0).id, QStringLiteral("s3"));
    QCOMPARE(snapshots.at(0).noteId, QStringLiteral("note1"));
    QCOMPARE(snapshots.at(0).body, QStringLiteral("body 3"));
    QCOMPARE(snapshots.at(0).createdAt, BaseTime.addSecs(3));
}

using VersionBodies = QList<QPair<int, QString>>;

void TestSnapshotRepository::aSnapshotNeverRemovesAnother_data()
{
    // The note's snapshots before, the one inserted, and what is kept after,
    // highest version first.
    QTest::addColumn<VersionBodies>("before");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("body");
    QTest::addColumn<VersionBodies>("after");

    QTest::newRow("a free version") << VersionBodies {{2, "two"}} << 4 << "four"
                                    << VersionBodies {{4, "four"}, {2, "two"}};
    // Same version and same body: no second row appears, and the existing one takes the new
    // creation time.
    QTest::newRow("the same body at that version is kept once")
        << VersionBodies {{4, "four"}} << 4 << "four" << VersionBodies {{4, "four"}};
    // Version 4 holds a different body, so the pulled text takes the first free version below it,
    // 3; version 2 stays.
    QTest::newRow("another body at that version goes below it") << VersionBodies {
        {4, "typed here"}, {2, "two"}} << 4 << "pulled" << VersionBodies {{4, "typed here"}, {3, "pulled"}, {2, "two"}};
    // Versions 4 and 3 are taken, so the search passes 3 and lands on 2, the first free version
    // below 4.
    QTest::newRow("past the taken versions below") << VersionBodies {{4, "typed here"}, {3, "three"},
        {1, "one"}} << 4 << "pulled" << VersionBodies {{4, "typed here"}, {3, "three"}, {2, "pulled"}, {1, "one"}};
    QTest::newRow("the same body where it went before is kept once") << VersionBodies {
        {4, "typed here"}, {3, "pulled"}} << 4 << "pulled" << VersionBodies {{4, "typed here"}, {3, "pulled"}};
    // Versions 2 and 1 are taken and nothing below 2 is free, so the insert goes to 3, the first
    // free version above, under the existing 5.
    QTest::newRow("above it when every version below is taken") << VersionBodies {{2, "typed here"}, {1, "one"},
        {5, "five"}} << 2 << "pulled" << VersionBodies {{5, "five"}, {3, "pulled"}, {2, "typed here"}, {1, "one"}};
}

void TestSnapshotRepository::aSnapshotNeverRemovesAnother()
{
    QFETCH(VersionBodies, before);
    QFETCH(int, version);
    QFETCH(QString, body);
    QFETCH(VersionBodies, after);
    QStringList earlierIds;
    for (const auto& [earlierVersion, earlierBody] : before) {
        const QString id = QStringLiteral("s%1").arg(earlierVersion);
        QVERIFY(m_snapshots->insert(makeSnapshot(id, QStringLiteral("note1"), earlierVersion, earlierBody)));
        earlierIds.append(id);
    }
    NoteSnapshot added = makeSnapshot(QStringLiteral("added"), QStringLiteral("note1"), version, body);
    // A day later than any earlier snapshot, so the createdAt check below can tell that this
    // insert refreshed the kept row.
    added.createdAt = BaseTime.addDays(1);
    QVERIFY(m_snapshots->insert(added));

    VersionBodies kept;
    const QList<NoteSnapshot> snapshots = m_snapshots->getByNoteId(QStringLiteral("note1"));
    for (const NoteSnapshot& snapshot : snapshots)
        kept.append({snapshot.version, snapshot.body});
    QCOMPARE(kept, after);
    // Every earlier snapshot still resolves by its id.
    for (const QString& id : std::as_const(earlierIds))
        QVERIFY2(m_snapshots->getById(id), qPrintable(id));
    // The text that was there already shows when it was kept last.
    for (const NoteSnapshot& snapshot : snapshots) {
        if (snapshot.body == body)
            QCOMPARE(snapshot.createdAt, added.createdAt);
    }
}

// The sync's pull keeps versions through a connection of its own: a version
// number is found free and taken in one write transaction.
void TestSnapshotRepository::keptWhileAnotherConnectionWrites()
{
    // A second Database on the same file plays the sync's own connection; each insert at version 4
    // must see the rows the other connection committed.
    Database other;
    QVERIFY(other.open(m_store->database()->db().databaseName()));
    SnapshotRepository otherSnapshots(&other);
    QVERIFY(m_snapshots->insert(
        makeSnapshot(QStringLiteral("typed"), QStringLiteral("note1"), 4, QStringLiteral("typed here"))));
    QVERIFY(otherSnapshots.insert(
        makeSnapshot(QStringLiteral("pulled"), QStringLiteral("note1"), 4, QStringLiteral("pulled"))));
    // Versions 4 and 3 are now taken, one by each connection, so this insert must land on 2.
    QVERIFY(m_snapshots->insert(
        makeSnapshot(QStringLiteral("restored"), QStringLiteral("note1"), 4, QStringLiteral("before a restore"))));

    QStringList bodies;
    for (const NoteSnapshot& snapshot : m_snapshots->getByNoteId(QStringLiteral("note1")))
        bodies.append(QString::number(snapshot.version) + QLatin1Char(' ') + snapshot.body);
    QCOMPARE(bodies, QStringList({"4 typed here", "3 pulled", "2 before a restore"}));
}

void TestSnapshotRepository::snapshotOfUnknownNoteFailsWithOneWarning()
{
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("^SnapshotRepository::insert failed: \".+\"$")));
    // Rejected with exactly one warning, matched by the ignoreMessage above; a second warning
    // would trip failOnWarning.
    QVERIFY(
        !m_snapshots->insert(makeSnapshot(QStringLiteral("s"), QStringLiteral("nobody"), 1, QStringLiteral("body"))));

    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("^SnapshotRepository::insert failed: \".+\"$")));
    // An empty body is refused too, and neither failed insert leaves a row behind.
    QVERIFY(!m_snapshots->insert(makeSnapshot(QStringLiteral("s"), QStringLiteral("note1"), 1, QString())));
    QCOMPARE(m_store->count(QStringLiteral("note_snapshots")), 0);
}

void TestSnapshotRepository::noteWithoutSnapshots()
{
    QVERIFY(m_snapshots->getByNoteId(QStringLiteral("note1")).isEmpty());
    QVERIFY(!m_snapshots->getById(QStringLiteral("missing")));
    // Deleting for a note with no snapshots still reports success.
    QVERIFY(m_snapshots->deleteByNoteId(QStringLiteral("note1")));
}

void TestSnapshotRepository::deleteByNoteIdRemovesOnlyThatNote()
{
    for (int version = 1; version <= 2; ++version) {
        QVERIFY(m_snapshots->insert(
            makeSnapshot(QStringLiteral("a%1").arg(version), QStringLiteral("note1"), version, QStringLiteral("a"))));
        QVERIFY(m_snapshots->insert(
            makeSnapshot(QStringLiteral("b%1").arg(version), QStringLiteral("note2"), version, QStringLiteral("b"))));
    }
    // Each note holds versions 1 and 2, so only note1's two rows should go.
    QVERIFY(m_snapshots->deleteByNoteId(QStringLiteral("note1")));
    QVERIFY(m_snapshots->getByNoteId(QStringLiteral("note1")).isEmpty());
    QCOMPARE(m_snapshots->getByNoteId(QStringLiteral("note2")).size(), 2);
}

QTEST_GUILESS_MAIN(TestSnapshotRepository)
#include "tst_snapshotrepository.moc"
