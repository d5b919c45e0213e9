/*
 * Runs as two kinds of process from one binary. As a child, it opens a store in a given data
 * directory, takes its tokens from the command line, syncs once against the fake notes service and
 * prints each progress label. As the test, it hosts the fake services, starts children and kills
 * some of them at timed points during the note pull. It then reads each SQLite file directly. A
 * first run without a kill measures the span from the service's pull answer to the notebook step,
 * and kill delays are shares of that span.
 */
#include "FakeAccountService.h"
#include "FakeCloud.h"
#include "FakeNotesService.h"

#include "services/SyncEngine.h"
#include "store/AttachmentRepository.h"
#include "store/Database.h"
#include "store/NoteRepository.h"
#include "store/NotebookRepository.h"
#include "store/PreferencesRepository.h"
#include "store/SnapshotRepository.h"

#include <ZorvAccount/ApiClient.h>
#include <ZorvAccount/TokenManager.h>
#include <ZorvAccount/TokenStore.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// Number of notes the fake service is seeded with; after every complete run, checkDatabase expects
// exactly this many pulled notes.
constexpr int NoteCount = 3000;
// Marks a child run only as the first of exactly six arguments: the flag, the data directory, the
// service base URL, the access token and the refresh token.
const char ChildFlag[] = "--pull-child";

// Tokens handed over on the command line, kept in memory.
class HandedTokens : public ZorvAccount::TokenStore
{
public:
    std::optional<QString> read(const QString& key) override { return m_values.value(key); }
    bool write(const QString& key, const QString& value) override
    {
        m_values.insert(key, value);
        return true;
    }
    // Reports false when the key was not held.
    bool remove(const QString& key) override { return m_values.remove(key) > 0; }

private:
    QHash<QString, QString> m_values;
};

// The child: one sync into the data directory, telling each progress step on
// standard output as it happens.
int runPullChild(int argc, char* argv[])
{
    // The child needs its own event loop for the engine's requests; main has already checked the
    // argv layout used below.
    QCoreApplication app(argc, argv);
    const QString dataDir = QString::fromLocal8Bit(argv[2]);
    qputenv("NOTES_DATA_DIR", dataDir.toLocal8Bit());
    Database database;
    // Exit code 3 separates a store that could not be opened or migrated from a failed sync (1)
    // and a completed one (0).
    if (!database.open(dataDir + "/notes.db") || !database.runMigrations())
        return 3;
    NoteRepository notes(&database);
    NotebookRepository notebooks(&database);
    AttachmentRepository attachments(&database);
    PreferencesRepository preferences(&database);
    SnapshotRepository snapshots(&database);
    ZorvAccount::TokenManager tokens(std::make_unique<HandedTokens>());
    // The token pair the parent got from the fake account service for this child, so the child
    // never signs in itself.
    tokens.store(QString::fromLatin1(argv[4]), QString::fromLatin1(argv[5]));
    ZorvAccount::ApiClient api(&tokens);
    api.setBaseUrl(QUrl(QString::fromLatin1(argv[3])));
    SyncEngine engine(&api, &notes, &notebooks, &attachments, &preferences, &snapshots);

    // Each label is flushed at once because the parent reads lines as they arrive, and output
    // still buffered at a kill would be lost. The parent takes the line "Downloading notebooks" to
    // mean the note pull finished.
    QObject::connect(&engine, &SyncEngine::syncProgress, [](const QString& label, int, int) {
        std::fprintf(stdout, "%s\n", qPrintable(label));
        std::fflush(stdout);
    });
    // The child's exit status is 0 on syncCompleted and 1 on syncFailed, returned through
    // app.exec().
    QObject::connect(&engine, &SyncEngine::syncCompleted, &app, [] { QCoreApplication::exit(0); });
    QObject::connect(&engine, &SyncEngine::syncFailed, &app, [] { QCoreApplication::exit(1); });
    engine.syncNow();
    return app.exec();
}

// Fields left at -1 and an empty integrity string mean the file could not be opened or queried.
// Either way the comparisons with "ok", NoteCount and 0 fail.
struct DatabaseCheck
{
    QString integrity;
    int pulledNotes = -1;
    // Pulled notes whose body is not the one the service holds.
    int brokenNotes = -1;
};

// Uses its own connection, named after the path, so each file gets a distinct one. Only ids
// starting with "note-" count as pulled. A row whose id the service does not hold is compared with
// an empty body.
DatabaseCheck checkDatabase(const QString& path, const FakeNotesService& service)
{
    DatabaseCheck check;
    const QString name = "check-" + path;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec("PRAGMA integrity_check") && query.next())
                check.integrity = query.value(0).toString();
            if (query.exec("SELECT id, body FROM notes WHERE id LIKE 'note-%'")) {
                check.pulledNotes = 0;
                check.brokenNotes = 0;
                while (query.next()) {
                    ++check.pulledNotes;
                    const QString served = service.notes.value(query.value(0).toString()).json.value("body").toString();
                    if (query.value(1).toString() != served)
                        ++check.brokenNotes;
                }
            }
        }
    }
    // The connection object and the query left scope with the block above, so nothing still uses
    // the connection when it is removed.
    QSqlDatabase::removeDatabase(name);
    return check;
}

} // namespace

// A process killed while a pull writes leaves a sound database in which every
// pulled note is whole (the reply is written in slices, each a transaction),
// and the next sync completes with all of them.
class TestSyncKill : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void killDuringPullKeepsTransactionsWhole();

private:
    // finished is false if the child still ran after the 120 s wait; exitCode is -1 for a crash or
    // kill, so only a normal exit gives 0, 1 or 3.
    struct ChildRun
    {
        bool finished = false;
        bool killed = false;
        bool notesCommitted = false;
        // Milliseconds from the cloud receiving the pull request to the child printing the
        // notebook step; -1 if that line never came.
        qint64 pullToCommitMs = -1;
        int exitCode = -1;
    };
    // Runs the child on dataDir; with killAfterMs >= 0 kills it that long after
    // the service answered the note pull.
    ChildRun runChild(const QString& dataDir, qint64 killAfterMs);

    FakeCloud m_cloud;
    std::unique_ptr<FakeAccountService> m_accounts;
    std::unique_ptr<FakeNotesService> m_notes;
};

void TestSyncKill::initTestCase()
{
    QVERIFY(m_cloud.listen());
    m_accounts = std::make_unique<FakeAccountService>(m_cloud);
    m_notes = std::make_unique<FakeNotesService>(m_cloud, m_accounts.get());
    // Seeded once for the whole test case, so every child pulls the same notes, and checkDatabase
    // compares their bodies with these.
    m_notes->seed(NoteCount, 4);
}

TestSyncKill::ChildRun TestSyncKill::runChild(const QString& dataDir, qint64 killAfterMs)
{
    ChildRun run;
    QProcess child;
    const auto [access, refresh] = m_accounts->issueTokens();
    QElapsedTimer sincePull;
    const QString pullPath = m_notes->path("/sync/pull");
    // Timing starts when the cloud sees the pull, not at process start, so startup and earlier
    // requests do not shift the kill. The kill timer has child as its context, so it cannot fire
    // once child is gone.
    QMetaObject::Connection served
        = connect(&m_cloud, &FakeCloud::requestReceived, this, [&](const FakeRequest& request) {
              if (request.path != pullPath)
                  return;
              sincePull.start();
              if (killAfterMs >= 0) {
                  QTimer::singleShot(killAfterMs, &child, [&] {
                      // A child that had already exited is not counted as killed.
                      if (child.state() == QProcess::Running) {
                          run.killed = true;
                          child.kill();
                      }
                  });
              }
          });
    connect(&child, &QProcess::readyReadStandardOutput, this, [&] {
        while (child.canReadLine()) {
            if (child.readLine().trimmed() == "Downloading notebooks" && !run.notesCommitted) {
                run.notesCommitted = true;
                run.pullToCommitMs = sincePull.elapsed();
            }
        }
    });
    // The child's stderr goes straight to the test's, which leaves stdout for the progress labels.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(
        QCoreApplication::applicationFilePath(), {ChildFlag, dataDir, m_notes->baseUrl().toString(), access, refresh});
    // qWaitFor keeps the event loop turning, which the fake cloud, the reader and the kill timer
    // all need.
    run.finished = QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 120000);
    // Disconnected so that a later child's pull cannot reach this lambda, whose captured locals
    // end with this call.
    disconnect(served);
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    return run;
}

void TestSyncKill::killDuringPullKeepsTransactionsWhole()
{
    // The calibration run must finish normally with every note whole; its commit time becomes the
    // first span.
    QTemporaryDir calibration;
    const ChildRun whole = runChild(calibration.path(), -1);
    QVERIFY(whole.finished);
    QCOMPARE(whole.exitCode, 0);
    QVERIFY(whole.notesCommitted);
    const DatabaseCheck complete = checkDatabase(calibration.path() + "/notes.db", *m_notes);
    QCOMPARE(complete.integrity, "ok");
    QCOMPARE(complete.pulledNotes, NoteCount);
    QCOMPARE(complete.brokenNotes, 0);
    // How long a pull takes to commit moves with the machine's load: each
    // kill is timed from the last complete run, and shares that missed the
    // pull are tried again at its middle.
    qint64 span = whole.pullToCommitMs;
    QVERIFY(span > 0);

    int killedMidPull = 0;
    // Kill delays as shares of span: 0 kills as the answer arrives, and 1.2 kills after the commit
    // the span predicts. Each run not killed before its commit appends 0.5, until three mid-pull
    // kills are seen or the list holds 16 entries. The loop therefore runs 8 to 16 times.
    QList<double> shares {0.0, 0.15, 0.3, 0.45, 0.6, 0.75, 0.9, 1.2};
    for (int attempt = 0; attempt < shares.size(); ++attempt) {
        QTemporaryDir dir;
        const ChildRun run = runChild(dir.path(), qint64(span * shares.at(attempt)));
        QVERIFY(run.finished);
        const DatabaseCheck check = checkDatabase(dir.path() + "/notes.db", *m_notes);
        QCOMPARE(check.integrity, "ok");
        QCOMPARE(check.brokenNotes, 0);
        // A mid-pull kill is one that came after the pull request but before the notebook step was
        // printed.
        if (run.killed && !run.notesCommitted)
            ++killedMidPull;
        else if (killedMidPull < 3 && shares.size() < 16)
            shares.append(0.5);

        // The next sync on the same data completes.
        const ChildRun next = runChild(dir.path(), -1);
        // This run reuses the directory the killed run left, so it must cope with whatever that
        // run wrote.
        QCOMPARE(next.exitCode, 0);
        const DatabaseCheck after = checkDatabase(dir.path() + "/notes.db", *m_notes);
        QCOMPARE(after.pulledNotes, NoteCount);
        QCOMPARE(after.brokenNotes, 0);
        // A whole pull again only when the killed run had not committed one.
        if (!run.notesCommitted && next.pullToCommitMs > 0)
            span = next.pullToCommitMs;
    }
    // The count of mid-pull kills is shown if there were fewer than three.
    QVERIFY2(killedMidPull >= 3, qPrintable(QString::number(killedMidPull)));
}

// The child branch returns before QTest sees the arguments.
int main(int argc, char* argv[])
{
    if (argc == 6 && qstrcmp(argv[1], ChildFlag) == 0)
        return runPullChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestSyncKill test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_synckill.moc"
