/*
 * Runs the note repository's writes while a second SQLite connection to the same database file
 * also writes, and checks that both changes end up in the store. Each test gets a fresh TempStore
 * holding two notes, "pulled" and a trashed "gone". The rival writer is either an InterleavedPull
 * keyed on a statement of the write, or a raw sqlite3 connection on its own thread that takes the
 * lock with BEGIN IMMEDIATE. The tests that hand the database's LockWait to that thread use it to
 * see when a write has begun waiting, or to give a write a deadline. Every test joins the thread
 * before it checks rows, so the checks see committed data.
 */
#include "InterleavedPull.h"
#include "StoreNotes.h"
#include "TempStore.h"

#include "store/LockWait.h"
#include "store/NoteRepository.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace StoreNotes;

// The store's multi-statement writes while the sync's pull writes through a
// connection of its own.
class TestInterleavedWrites : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void writesThatReadFirstLetThePullInAfterThem_data();
    void writesThatReadFirstLetThePullInAfterThem();
    void hardDeleteWaitsForAWriteInProgress();
    void writesWaitOutASliceOfThePull_data();
    void writesWaitOutASliceOfThePull();
    void writesWaitForTheLockUntilADeadline_data();
    void writesWaitForTheLockUntilADeadline();

private:
    bool runWrite(const QString& write);

    // Owns the temporary database; cleanup resets m_notes first, so the repository never outlives
    // the database it was given.
    std::unique_ptr<TempStore> m_store;
    std::unique_ptr<NoteRepository> m_notes;
};

void TestInterleavedWrites::init()
{
    m_store = std::make_unique<TempStore>();
    QVERIFY(m_store->isReady());
    m_notes = std::make_unique<NoteRepository>(m_store->database(), nullptr);
    // The rival connections in later tests change this note, and those tests check the result by
    // its version.
    QVERIFY(m_notes->insert(makeNote(QStringLiteral("pulled"), QStringLiteral("Before the pull"))));
    // "gone" is the target of most writes under test, and it starts in the trash.
    QVERIFY(m_notes->insert(makeTrashedNote(QStringLiteral("gone"), QStringLiteral("To be deleted"))));
}

void TestInterleavedWrites::cleanup()
{
    m_notes.reset();
    m_store.reset();
}

// Any name other than "hardDelete" runs the two-note batch insert, so a misspelt row name quietly
// tests the insert.
bool TestInterleavedWrites::runWrite(const QString& write)
{
    if (write == QLatin1String("hardDelete"))
        return m_notes->hardDelete(QStringLiteral("gone"));
    return m_notes->insertBatch({makeNote(QStringLiteral("new-1"), QStringLiteral("One")),
        makeNote(QStringLiteral("new-2"), QStringLiteral("Two"))});
}

void TestInterleavedWrites::writesThatReadFirstLetThePullInAfterThem_data()
{
    QTest::addColumn<QString>("write");
    // The statement of the write that follows its first read.
    QTest::addColumn<QByteArray>("firstWrite");
    QTest::newRow("hard delete") << QStringLiteral("hardDelete") << QByteArray("DELETE FROM note_task_settings");
    QTest::newRow("batch insert") << QStringLiteral("insertBatch") << QByteArray("INSERT INTO notes (");
}

// A write that read before the pull committed could not write afterwards: the
// lock is taken before the read, and the pull writes once it is given back.
void TestInterleavedWrites::writesThatReadFirstLetThePullInAfterThem()
{
    QFETCH(QString, write);
    QFETCH(QByteArray, firstWrite);
    const QString pulledBody = makeNote(QString(), QStringLiteral("From another device")).body;
    // The pull writes pulledBody into "pulled" through its own connection when the store's write
    // reaches firstWrite.
    InterleavedPull pull(m_store->database(), firstWrite, QStringLiteral("pulled"), pulledBody);
    QVERIFY(pull.isReady());

    QVERIFY2(runWrite(write), "the write failed when the pull wrote in the middle of it");
    QVERIFY(pull.fired());
    // write() is called only when the pull did not land during the store's write, and then it must
    // succeed.
    QVERIFY(pull.landed() || pull.write());
    // The pulled body must survive, so the store's write did not overwrite the pull's change.
    QCOMPARE(m_notes->getById(QStringLiteral("pulled"))->body, pulledBody);
    // "gone" disappears only in the hard-delete row; the batch insert leaves it alone.
    QCOMPARE(m_notes->getById(QStringLiteral("gone")).has_value(), write != QLatin1String("hardDelete"));
}

// Another connection holding the write lock for a moment is waited for.
void TestInterleavedWrites::hardDeleteWaitsForAWriteInProgress()
{
    const QByteArray path = m_store->database()->db().databaseName().toUtf8();
    // The main thread spins on this flag so hardDelete starts only once the other connection holds
    // the write lock and has changed a row.
    std::atomic_bool holding = false;
    std::thread other([&path, &holding] {
        sqlite3* connection = nullptr;
        sqlite3_open_v2(path.constData(), &connection, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(connection, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_exec(connection, "UPDATE notes SET version=version+1 WHERE id='pulled'", nullptr, nullptr, nullptr);
        holding = true;
        // Well inside the store's busy time-out.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sqlite3_exec(connection, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close_v2(connection);
    });
    while (!holding)
        std::this_thread::yield();
    // This blocks on the lock and succeeds only after the other connection commits, about 50 ms
    // later.
    const bool deleted = m_notes->hardDelete(QStringLiteral("gone"));
    other.join();
    QVERIFY(deleted);
    QVERIFY(!m_notes->getById(QStringLiteral("gone")));
    // Version 2 shows the other connection's committed update was kept, not undone by the delete.
    QCOMPARE(m_notes->getById(QStringLiteral("pulled"))->version, 2);
}

void TestInterleavedWrites::writesWaitOutASliceOfThePull_data()
{
    QTest::addColumn<QString>("write");
    QTest::newRow("trash") << QStringLiteral("softDelete");
    QTest::newRow("restore from the trash") << QStringLiteral("restore");
    QTest::newRow("move") << QStringLiteral("moveToNotebook");
    QTest::newRow("delete for good") << QStringLiteral("hardDelete");
}

// A slice of the sync's pull that holds the lock longer than a write of the
// store's connection would wait otherwise (a loaded machine) is waited out:
// the pull gives way once the slice ends.
void TestInterleavedWrites::writesWaitOutASliceOfThePull()
{
    QFETCH(QString, write);
    // The pull thread shares this object with the store's connection, so each can see the other's
    // state.
    const std::shared_ptr<LockWait> waits = m_store->database()->lockWait();
    const QByteArray path = m_store->database()->db().databaseName().toUtf8();
    std::atomic_bool holding = false;
    std::thread pull([&] {
        sqlite3* connection = nullptr;
        sqlite3_open_v2(path.constData(), &connection, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(connection, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        // Marks a pull slice as under way before the row changes.
        waits->sliceStarted();
        sqlite3_exec(connection, "UPDATE notes SET version=version+1 WHERE id='pulled'", nullptr, nullptr, nullptr);
        holding = true;
        // Past the write's own limit, counted from when it began to wait.
        QElapsedTimer waited;
        // Timing starts only once the store's write is actually waiting, not when the thread
        // began.
        while (waits->waitUnderWay() == 0)
            std::this_thread::yield();
        waited.start();
        // With a limit of 1000 ms, the commit comes 1050 ms into the write's wait, past its usual
        // limit.
        while (waited.elapsed() <= waits->limitMs() + 50)
            std::this_thread::yield();
        sqlite3_exec(connection, "COMMIT", nullptr, nullptr, nullptr);
        // The slice is ended after COMMIT, so the lock is free by the time the write may go on.
        waits->sliceEnded();
        sqlite3_close_v2(connection);
    });
    while (!holding)
        std::this_thread::yield();
    const QString id = QStringLiteral("gone");
    bool written = false;
    // Any unmatched row name falls through to hardDelete.
    if (write == QLatin1String("softDelete")) {
        written = m_notes->softDelete(id);
    } else if (write == QLatin1String("restore")) {
        written = m_notes->restore(id);
    } else if (write == QLatin1String("moveToNotebook")) {
        written = m_notes->moveToNotebook(id, QStringLiteral("elsewhere"));
    } else {
        written = m_notes->hardDelete(id);
    }
    pull.join();
    QVERIFY(written);
    QCOMPARE(m_notes->getById(QStringLiteral("pulled"))->version, 2);
    const std::optional<Note> note = m_notes->getById(id);
    QCOMPARE(note.has_value(), write != QLatin1String("hardDelete"));
    // A version of 2 on the kept note shows the write was applied.
    if (note)
        QCOMPARE(note->version, 2);
}

void TestInterleavedWrites::writesWaitForTheLockUntilADeadline_data()
{
    QTest::addColumn<bool>("freedBeforeTheDeadline");
    QTest::newRow("lock freed past the usual limit") << true;
    QTest::newRow("lock held past the deadline") << false;
}

// As the program quits, a write waits for another connection's lock past its
// usual limit, up to a deadline: it is stored once the lock comes, and given
// up when the deadline passes first.
void TestInterleavedWrites::writesWaitForTheLockUntilADeadline()
{
    QFETCH(bool, freedBeforeTheDeadline);
    const std::shared_ptr<LockWait> waits = m_store->database()->lockWait();
    const int limitMs = waits->limitMs();
    const QByteArray path = m_store->database()->db().databaseName().toUtf8();
    std::atomic_bool holding = false;
    std::atomic_bool writeReturned = false;
    std::thread other([&] {
        sqlite3* connection = nullptr;
        sqlite3_open_v2(path.constData(), &connection, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(connection, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        holding = true;
        // Also stops when the write has already returned, so the thread cannot spin forever if no
        // wait ever starts.
        while (waits->waitUnderWay() == 0 && !writeReturned)
            std::this_thread::yield();
        QElapsedTimer waited;
        waited.start();
        // In the freed case, the lock is held for three limits from the start of the wait (3000 ms
        // for a 1000 ms limit), well under the 60 s deadline. In the held case, it is held until
        // the write has given up.
        while (freedBeforeTheDeadline ? waited.elapsed() <= 3 * limitMs : !writeReturned)
            std::this_thread::yield();
        // ROLLBACK leaves the data untouched, so the only version change can come from the store's
        // own write.
        sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(connection);
    });
    while (!holding)
        std::this_thread::yield();
    const int versionBefore = m_notes->getById(QStringLiteral("pulled"))->version;
    // A 60 s deadline lets the write outlast the held lock. A deadline of three limits runs out
    // while the lock is still held, because that lock is freed only after the write returns.
    waits->waitUntil(QDeadlineTimer(freedBeforeTheDeadline ? 60000 : 3 * limitMs));
    const bool written = m_notes->softDelete(QStringLiteral("pulled"));
    // This flag releases the other thread in the held case and ends its first loop if the write
    // never waited.
    writeReturned = true;
    other.join();
    QCOMPARE(written, freedBeforeTheDeadline);
    const Note note = *m_notes->getById(QStringLiteral("pulled"));
    QCOMPARE(note.isDeleted(), freedBeforeTheDeadline);
    // The version rises by one only when the soft delete was stored.
    QCOMPARE(note.version, versionBefore + (freedBeforeTheDeadline ? 1 : 0));
}

QTEST_GUILESS_MAIN(TestInterleavedWrites)
#include "tst_interleavedwrites.moc"
