#include "TempStore.h"

#include "store/DateUtil.h"
#include "store/SnapshotRepository.h"

#include <QRegularExpression>
#include <QTest>

#include <memory>

namespace {

const QDateTime BaseTime(QDate(2026, 1, 5), QTime(12, 0, 0, 5), Qt::UTC);

NoteSnapshot makeSnapshot(const QString& id, const QString& noteId, int version, const QString& body)
{
    NoteSnapshot snapshot;
    snapshot.id = id;
    snapshot.noteId = noteId;
    snapshot.version = version;
    snapshot.body = body;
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
    void sameNoteAndVersionIsReplaced();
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
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    m_store = std::make_unique<TempStore>();
    QVERIFY(m_store->isReady());
    m_snapshots = std::make_unique<SnapshotRepository>(m_store->database(), nullptr);
    insertNote(QStringLiteral("note1"));
    insertNote(QStringLiteral("note2"));
}

void TestSnapshotRepository::cleanup()
{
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

void TestSnapshotRepository::sameNoteAndVersionIsReplaced()
{
    QVERIFY(m_snapshots->insert(
        makeSnapshot(QStringLiteral("first"), QStringLiteral("note1"), 4, QStringLiteral("old body"))));
    NoteSnapshot second
        = makeSnapshot(QStringLiteral("second"), QStringLiteral("note1"), 4, QStringLiteral("new body"));
    second.createdAt = BaseTime.addDays(1);
    QVERIFY(m_snapshots->insert(second));

    QCOMPARE(m_store->count(QStringLiteral("note_snapshots")), 1);
    QVERIFY(!m_snapshots->getById(QStringLiteral("first")));
    const std::optional<NoteSnapshot> read = m_snapshots->getById(QStringLiteral("second"));
    QVERIFY(read);
    QCOMPARE(read->body, QStringLiteral("new body"));
    QCOMPARE(read->createdAt, second.createdAt);
}

void TestSnapshotRepository::snapshotOfUnknownNoteFailsWithOneWarning()
{
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("^SnapshotRepository::insert failed: \".+\"$")));
    QVERIFY(
        !m_snapshots->insert(makeSnapshot(QStringLiteral("s"), QStringLiteral("nobody"), 1, QStringLiteral("body"))));

    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("^SnapshotRepository::insert failed: \".+\"$")));
    QVERIFY(!m_snapshots->insert(makeSnapshot(QStringLiteral("s"), QStringLiteral("note1"), 1, QString())));
    QCOMPARE(m_store->count(QStringLiteral("note_snapshots")), 0);
}

void TestSnapshotRepository::noteWithoutSnapshots()
{
    QVERIFY(m_snapshots->getByNoteId(QStringLiteral("note1")).isEmpty());
    QVERIFY(!m_snapshots->getById(QStringLiteral("missing")));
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
    QVERIFY(m_snapshots->deleteByNoteId(QStringLiteral("note1")));
    QVERIFY(m_snapshots->getByNoteId(QStringLiteral("note1")).isEmpty());
    QCOMPARE(m_snapshots->getByNoteId(QStringLiteral("note2")).size(), 2);
}

QTEST_GUILESS_MAIN(TestSnapshotRepository)
#include "tst_snapshotrepository.moc"
