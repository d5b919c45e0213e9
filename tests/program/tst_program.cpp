/*
 * Drives the built program end to end on a private X server. Each test builds a fresh Sandbox with
 * its own home and data directory, so no test sees another's store. It runs one or more Program
 * processes in that sandbox and acts on them through xdotool. It then reads the result back from
 * window lists, from the log gathered by output() and from the SQLite store through NotesDatabase,
 * which only queries. Stores that must exist before a start are written with seedStore or runSql.
 * initTestCase starts the one X server that every test shares.
 */
#include "SeededStore.h"

#include <QCryptographicHash>
#include <QStandardPaths>
#include <QTest>

using namespace program;

// The real program under a private X server: what a user sees of start-up,
// the single running instance and the safety of the notes.
class TestProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void firstStartShowsTheWelcomeNotes();
    void secondLaunchHandsOverAndExits_data();
    void secondLaunchHandsOverAndExits();
    void simultaneousLaunchesLeaveOneInstance();
    void staleSocketAfterACrashIsCleanedUp();
    void unusableDataDirectoryShowsDatabaseError_data();
    void unusableDataDirectoryShowsDatabaseError();
    void typedTextIsThereAfterARestart();
    void killWhileTypingLosesAtMostTheLastPause();
    void trayIconSitsInTheTray();
    void startMinimisedWithoutATrayShowsTheWindowMinimised();
    void noteWindowsOfTheLastQuitAreReopened();
    void olderStoreIsUpgradedInAWindowOfItsOwn();

private:
    XServer m_x;
};

namespace {

// SHA-256 of the whole file, used to show that a file came through a run unchanged. It is empty
// when the file cannot be read, so two unreadable files compare equal.
QByteArray fileDigest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Notes enough that rebuilding their search index takes seconds.
const int UpgradedNoteCount = 120000;

// Turns the store into one of schema version 3, whose triggers called a
// function of the program's own, with UpgradedNoteCount notes more.
QStringList versionThreeStatements()
{
    // Drops the current triggers, the full-text table and the view, then adds the notes in one
    // recursive insert. Each body reads quillwort, then bramblewick 40 times (hex of 40 zero bytes
    // is 80 zeros, and each 00 becomes one word), then a bold fennelstone. The index is rebuilt as
    // a contentless fts5 table holding the same three words for every row. Only the insert and
    // delete note triggers come back, so the store has two triggers and no view.
    return {
        QStringLiteral("DROP TRIGGER notes_ai"),
        QStringLiteral("DROP TRIGGER notes_ad"),
        QStringLiteral("DROP TRIGGER notes_au"),
        QStringLiteral("DROP TRIGGER attachments_ai"),
        QStringLiteral("DROP TRIGGER attachments_ad"),
        QStringLiteral("DROP TRIGGER attachments_au"),
        QStringLiteral("DROP TABLE notes_fts"),
        QStringLiteral("DROP VIEW note_search_texts"),
        QStringLiteral(
            "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < %1)"
            " INSERT INTO notes (id, body, created_at, updated_at, modified_at)"
            " SELECT 'older-' || i, '[{\"insert\":\"quillwort ' || replace(hex(zeroblob(40)), '00', 'bramblewick ')"
            " || '\"},{\"attributes\":{\"bold\":true},\"insert\":\"fennelstone\"},{\"insert\":\"\\n\"}]',"
            " '2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z' FROM k")
            .arg(UpgradedNoteCount),
        QStringLiteral("CREATE VIRTUAL TABLE notes_fts USING fts5(text, content='')"),
        QStringLiteral(
            "INSERT INTO notes_fts(rowid, text) SELECT rowid, 'quillwort bramblewick fennelstone' FROM notes"),
        QStringLiteral("CREATE TRIGGER notes_ai AFTER INSERT ON notes BEGIN INSERT INTO notes_fts(rowid, text)"
                       " VALUES (new.rowid, note_search_text(new.body, '[]')); END"),
        QStringLiteral("CREATE TRIGGER notes_ad AFTER DELETE ON notes BEGIN INSERT INTO notes_fts(notes_fts, rowid,"
                       " text) VALUES ('delete', old.rowid, note_search_text(old.body, '[]')); END"),
        QStringLiteral("UPDATE schema_version SET version = 3"),
    };
}

// Number of notes whose rowid has an index entry matching the word, or -1 when the query fails.
// The word is pasted into the SQL as it stands, so it must be a plain token without quotes.
int matchCount(const NotesDatabase& db, const QString& word)
{
    return db
        .column(QStringLiteral("SELECT count(*) FROM notes n JOIN notes_fts f ON f.rowid = n.rowid"
                               " WHERE notes_fts MATCH '%1'")
                    .arg(word))
        .value(0, -1)
        .toInt();
}

QString preference(const NotesDatabase& db, const QString& key)
{
    // Empty when the key is absent or the store is not open. The key is pasted into the SQL, so it
    // must hold no quote.
    return db.column(QStringLiteral("SELECT value FROM preferences WHERE key = '%1'").arg(key)).value(0).toString();
}

} // namespace

void TestProgram::initTestCase()
{
    // The path comes from the build; when the binary is missing, the check fails with that path as
    // its message.
    QVERIFY2(QFileInfo::exists(programPath()), qPrintable(programPath()));
    // Skipping here skips every test of the case, since all of them need the display.
    if (!m_x.start())
        QSKIP("no X display can be started (is Xvfb installed?)");
}

void TestProgram::cleanupTestCase()
{
    m_x.stop();
}

void TestProgram::firstStartShowsTheWelcomeNotes()
{
    Sandbox sandbox(m_x.display());
    // A plain-http service address outside this machine is refused.
    sandbox.setVariable(QStringLiteral("SYNC_API_URL"), QStringLiteral("http://notes.zorvelidane.example/v1"));
    Program program(sandbox);
    QVERIFY(program.start());
    QVERIFY(!program.waitForVisibleWindow().isEmpty());
    // output() keeps everything the program has written so far, so polling it catches the refusal
    // whenever it comes. The next check shows the program fell back to its built-in sync address.
    QTRY_VERIFY(program.output().contains(QLatin1String("ignoring SYNC_API_URL")));
    QVERIFY(program.output().contains(QLatin1String("Sync: https://api.zorvelidane.example/notes/v1")));

    // databasePath reads the client_id file the program wrote, so it only names the store once the
    // program has created it; the visible window is waited for first.
    NotesDatabase db(sandbox.databasePath());
    QVERIFY(db.isOpen());
    QVERIFY(db.sampleNoteCount() > 0);
    // On a first start, every live note is a sample note.
    QCOMPARE(db.liveNoteCount(), db.sampleNoteCount());
    // The release notes are offered once for this version, and the update
    // check runs shortly after start (its host cannot be reached here).
    QTRY_COMPARE(preference(db, QStringLiteral("last_whats_new_version")), QStringLiteral("1.0.4"));
    // The longer wait covers the delay before the check and the failed request.
    QTRY_VERIFY_WITH_TIMEOUT(program.output().contains(QLatin1String("update check failed:")), 60000);
}

void TestProgram::secondLaunchHandsOverAndExits_data()
{
    QTest::addColumn<QStringList>("arguments");
    // How many notes and windows the running instance must gain from the second launch.
    QTest::addColumn<int>("newNotes");
    QTest::addColumn<int>("newWindows");
    QTest::newRow("no arguments") << QStringList() << 0 << 0;
    QTest::newRow("new note") << QStringList {QStringLiteral("--new-note")} << 1 << 1;
    // "<note>" stands for the id of a note in the running instance's store.
    QTest::newRow("note id") << QStringList {QStringLiteral("--note"), QStringLiteral("<note>")} << 0 << 1;
    // --note without an id behaves like no arguments: nothing is created or opened.
    QTest::newRow("trailing --note is ignored") << QStringList {QStringLiteral("--note")} << 0 << 0;
}

void TestProgram::secondLaunchHandsOverAndExits()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, newNotes);
    QFETCH(int, newWindows);

    Sandbox sandbox(m_x.display());
    Program first(sandbox);
    QVERIFY(first.start());
    QVERIFY(!first.waitForVisibleWindow().isEmpty());
    NotesDatabase db(sandbox.databasePath());
    const int before = db.liveNoteCount();
    // Takes the note with the smallest id and puts it in place of the <note> marker in the
    // arguments.
    const QString noteId = db.column(QStringLiteral("SELECT id FROM notes ORDER BY id LIMIT 1")).value(0).toString();
    arguments.replaceInStrings(QStringLiteral("<note>"), noteId);
    // The first instance's window count before the hand-over, to compare with afterwards.
    const int windows = int(sandbox.visibleWindows(first.pid()).size());

    Program second(sandbox);
    QVERIFY(second.start(arguments));
    QVERIFY(second.waitForExit());
    QCOMPARE(second.exitCode(), 0);
    // This line in the second launch's log would show it had touched the store before handing
    // over.
    QVERIFY2(!second.output().contains(QLatin1String("Opening database")), "the second launch must not open the store");

    // The running instance acts on the forwarded message in its own time, so both counts are
    // polled.
    QTRY_COMPARE_WITH_TIMEOUT(db.liveNoteCount(), before + newNotes, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(int(sandbox.visibleWindows(first.pid()).size()), windows + newWindows, 15000);
    QVERIFY(first.isRunning());
}

void TestProgram::simultaneousLaunchesLeaveOneInstance()
{
    Sandbox sandbox(m_x.display());
    Program a(sandbox);
    Program b(sandbox);
    // Both start together in one sandbox, so they race for the same single-instance socket.
    QVERIFY(a.start());
    QVERIFY(b.start());

    // Waits until one of them has quit; the other must go on running.
    QTRY_VERIFY_WITH_TIMEOUT(!a.isRunning() || !b.isRunning(), 30000);
    // Whichever has stopped is the one that lost the race.
    Program& gone = a.isRunning() ? b : a;
    Program& running = a.isRunning() ? a : b;
    QVERIFY(gone.waitForExit());
    QCOMPARE(gone.exitCode(), 0);
    QVERIFY(!running.waitForVisibleWindow().isEmpty());
    QVERIFY(running.isRunning());

    // The survivor is the instance later launches hand over to.
    Program later(sandbox);
    QVERIFY(later.start());
    QVERIFY(later.waitForExit());
    QCOMPARE(later.exitCode(), 0);
    QVERIFY(running.isRunning());
}

void TestProgram::staleSocketAfterACrashIsCleanedUp()
{
    Sandbox sandbox(m_x.display());
    {
        // The inner scope ends this Program before the restart; its destructor has nothing left to
        // kill.
        Program crashed(sandbox);
        QVERIFY(crashed.start());
        QVERIFY(!crashed.waitForVisibleWindow().isEmpty());
        // SIGKILL gives the program no chance to remove its socket file, as the next check
        // confirms.
        crashed.kill();
    }
    QVERIFY2(QFileInfo::exists(sandbox.socketPath()), "a killed instance leaves its socket file behind");

    // The restart must take over despite the socket file left behind.
    Program restarted(sandbox);
    QVERIFY(restarted.start());
    QVERIFY(!restarted.waitForVisibleWindow().isEmpty());

    Program later(sandbox);
    // This launch exits 0 after handing over, which shows the restarted copy is listening on the
    // socket path again.
    QVERIFY(later.start({QStringLiteral("--new-note")}));
    QVERIFY(later.waitForExit());
    QCOMPARE(later.exitCode(), 0);
    QVERIFY(restarted.isRunning());
}

void TestProgram::unusableDataDirectoryShowsDatabaseError_data()
{
    QTest::addColumn<QString>("damage");
    // Text the log must contain. An empty text matches any log, so those cases rely on the box
    // alone.
    QTest::addColumn<QString>("logged");
    QTest::newRow("data directory is a file") << QStringLiteral("file") << QString();
    QTest::newRow("database is not a database") << QStringLiteral("corrupt") << "file is not a database";
    QTest::newRow("installation id is not an id") << QStringLiteral("client_id") << QString();
    QTest::newRow("database of a newer version") << QStringLiteral("newer") << "is newer than this program's";
    QTest::newRow("database of another program") << QStringLiteral("foreign") << "belongs to another program";
    QTest::newRow("database that cannot be written") << QStringLiteral("read-only") << "cannot be written";
}

void TestProgram::unusableDataDirectoryShowsDatabaseError()
{
    QFETCH(QString, damage);
    QFETCH(QString, logged);
    Sandbox sandbox(m_x.display());
    QStringList launcher;
    QString kept; // the file that must survive untouched
    if (damage == QLatin1String("file")) {
        // Points the data directory at a regular file, whose content must come through unchanged.
        kept = sandbox.path("data") + QStringLiteral("/not-a-directory");
        QVERIFY(writeFile(kept, "someone else's file\n"));
        sandbox.setDataDir(kept);
    } else if (damage == QLatin1String("corrupt")) {
        // client_id is written first, because databasePath builds the store's file name from it.
        QVERIFY(writeFile(sandbox.dataDir() + QStringLiteral("/client_id"), "0b6f3c1e-8a52-4d1f-9e3a-7c2b5d8e1f40\n"));
        kept = sandbox.databasePath();
        // 64 KiB of x carries no SQLite header.
        QVERIFY(writeFile(kept, QByteArray(64 * 1024, 'x')));
    } else if (damage == QLatin1String("client_id")) {
        kept = sandbox.dataDir() + QStringLiteral("/client_id");
        // Here the file kept unchanged is client_id itself, holding text that is not an id.
        QVERIFY(writeFile(kept, "not an id\n"));
    } else if (damage == QLatin1String("foreign")) {
        QVERIFY(writeFile(sandbox.dataDir() + QStringLiteral("/client_id"), "0b6f3c1e-8a52-4d1f-9e3a-7c2b5d8e1f40\n"));
        kept = sandbox.databasePath();
        // A valid SQLite file whose only table is one the program does not know.
        QVERIFY(runSql(kept,
            {QStringLiteral("CREATE TABLE recipes (name TEXT)"),
                QStringLiteral("INSERT INTO recipes VALUES ('bread')")}));
    } else {
        // The last two cases start from a real store, made by the program's own repository code
        // with one note.
        QVERIFY(seedStore(sandbox, {}, {QStringLiteral("kept-note")}));
        kept = sandbox.databasePath();
        if (damage == QLatin1String("newer")) {
            // A schema version far above 5, the version an upgraded store reaches in the upgrade
            // test.
            QVERIFY(runSql(kept, {QStringLiteral("UPDATE schema_version SET version = 99")}));
        } else {
            QVERIFY(QFile::setPermissions(kept, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
            // Root writes whatever a file's mode says; the program must meet the mode as a user does.
            if (::geteuid() == 0) {
                const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
                if (setpriv.isEmpty())
                    QSKIP("running as root without setpriv to take away root's way past file modes");
                // setpriv drops both capabilities from the bounding set before running the
                // program, so the read-only mode binds even as root.
                launcher
                    = {setpriv, QStringLiteral("--bounding-set"), QStringLiteral("-dac_override,-dac_read_search")};
            }
        }
    }
    // Digest and file list are taken after the damage is done and before the program starts.
    const QByteArray digest = fileDigest(kept);
    const QStringList filesBefore = QDir(sandbox.dataDir()).entryList(QDir::Files);

    Program program(sandbox);
    program.setLauncher(launcher);
    QVERIFY(program.start());
    // Waits for a window titled exactly Database Error. On failure, the program's log becomes the
    // message.
    const QString box = sandbox.waitForWindow(QStringLiteral("^Database Error$"));
    QVERIFY2(!box.isEmpty(), qPrintable(program.output()));
    // The program must still be running while the box is up, waiting on the user.
    QVERIFY(program.isRunning());
    // Focus comes first, so the Return key reaches the box.
    sandbox.focus(box);
    sandbox.key(QStringLiteral("Return"));
    QVERIFY(program.waitForExit());
    // Leaving through the error box ends the program with exit code 1.
    QCOMPARE(program.exitCode(), 1);

    QCOMPARE(fileDigest(kept), digest);
    // SQLite keeps its log files beside a store it could only read.
    if (damage != QLatin1String("file") && damage != QLatin1String("read-only"))
        QCOMPARE(QDir(sandbox.dataDir()).entryList(QDir::Files), filesBefore);
    // The log, like the box, says what is wrong with the store.
    QVERIFY2(program.output().contains(logged), qPrintable(program.output()));
}

// Opens a new note window in a fresh program and types into it.
static QString typeIntoNewNote(const Sandbox& sandbox, Program& program, const QString& text)
{
    // --new-note makes the first visible window the new note's.
    if (!program.start({QStringLiteral("--new-note")}))
        return {};
    const QString window = program.waitForVisibleWindow();
    if (window.isEmpty())
        return {};
    // xdotool types into the focused window, so focus comes first. Typing runs with a 20 ms delay
    // between keys.
    sandbox.focus(window);
    sandbox.type(text);
    return window;
}

void TestProgram::typedTextIsThereAfterARestart()
{
    Sandbox sandbox(m_x.display());
    const QString text = QStringLiteral("Groceries for Sunday");
    {
        Program program(sandbox);
        const QString window = typeIntoNewNote(sandbox, program, text);
        QVERIFY(!window.isEmpty());

        // Closing the only window saves the note and ends the program.
        sandbox.focus(window);
        sandbox.key(QStringLiteral("ctrl+w"));
        // A clean exit with 0 means the program ended by itself after the last window closed.
        QVERIFY(program.waitForExit());
        QCOMPARE(program.exitCode(), 0);
    }

    Program again(sandbox);
    QVERIFY(again.start());
    QVERIFY(!again.waitForVisibleWindow().isEmpty());
    // The store is read after the second start, so it holds what the first run saved.
    NotesDatabase db(sandbox.databasePath());
    QVERIFY(db.anyBodyContains(text));
}

void TestProgram::killWhileTypingLosesAtMostTheLastPause()
{
    Sandbox sandbox(m_x.display());
    const QString saved = QStringLiteral("Saved after a pause");
    {
        Program program(sandbox);
        const QString window = typeIntoNewNote(sandbox, program, saved);
        QVERIFY(!window.isEmpty());
        NotesDatabase db(sandbox.databasePath());
        // Polls the store for up to 20 s until the autosave has written the first text.
        QTRY_VERIFY_WITH_TIMEOUT(db.anyBodyContains(saved), 20000);

        // Killed while still typing, before the next autosave.
        sandbox.type(QStringLiteral(" and then some more words"));
        // The kill comes straight after typing, so the added words need not reach the store.
        program.kill();
    }

    Program again(sandbox);
    QVERIFY(again.start());
    QVERIFY(!again.waitForVisibleWindow().isEmpty());
    NotesDatabase db(sandbox.databasePath());
    // A kill must not leave the SQLite file damaged.
    QCOMPARE(db.integrityCheck(), QStringLiteral("ok"));
    // Only the text saved before the kill is required; the words typed afterwards are not checked.
    QVERIFY(db.anyBodyContains(saved));
}

// How many windows the tray panel holds: one more for each embedded icon.
static int trayDescendants(const Sandbox& sandbox, const QString& panel)
{
    const QString tree = runTool(
        QStringLiteral("xwininfo"), {QStringLiteral("-tree"), QStringLiteral("-id"), panel}, sandbox.environment());
    // Counts the lines of xwininfo's tree indented at least five spaces, which covers windows
    // below the panel at any depth. Only the difference from the empty panel's count is used.
    return int(tree.count(QStringLiteral("\n     ")));
}

void TestProgram::trayIconSitsInTheTray()
{
    Sandbox sandbox(m_x.display());
    QProcess trayer;
    trayer.setProcessEnvironment(sandbox.environment());
    trayer.setStandardOutputFile(QProcess::nullDevice());
    trayer.setStandardErrorFile(QProcess::nullDevice());
    // trayer provides a system tray 24 pixels high on the top edge; without it the test is
    // skipped.
    trayer.start(QStringLiteral("trayer"),
        {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
            QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"),
            QStringLiteral("24")});
    if (!trayer.waitForStarted(5000))
        QSKIP("trayer is not installed");
    // Kills trayer however the test ends, failed checks included.
    auto stopTrayer = qScopeGuard([&] {
        trayer.kill();
        trayer.waitForFinished(3000);
    });
    // trayer's own window carries the title panel.
    const QString panel = sandbox.waitForWindow(QStringLiteral("^panel$"));
    QVERIFY(!panel.isEmpty());
    // Baseline count before the program's icon embeds.
    const int empty = trayDescendants(sandbox, panel);

    // Started minimised to the tray: only the icon shows, until a second
    // launch asks for the window.
    QVERIFY(seedStore(sandbox, {{QStringLiteral("start_minimized"), QStringLiteral("1")}}));
    Program program(sandbox);
    QVERIFY(program.start());
    // The panel gains windows once the icon has embedded.
    QTRY_VERIFY_WITH_TIMEOUT(trayDescendants(sandbox, panel) > empty, 30000);
    const QString mainWindowTitle = QStringLiteral("^Zorvelidane Notes$");
    // The main window is matched by its exact title; it must not be shown yet.
    QVERIFY(sandbox.visibleWindows(program.pid(), mainWindowTitle).isEmpty());

    Program second(sandbox);
    // A second launch with no arguments asks the running copy for its window.
    QVERIFY(second.start());
    QVERIFY(second.waitForExit());
    QCOMPARE(second.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(sandbox.visibleWindows(program.pid(), mainWindowTitle).size(), 1, 20000);
}

void TestProgram::startMinimisedWithoutATrayShowsTheWindowMinimised()
{
    // With no tray to bring it back from, a hidden window would be out of reach.
    Sandbox sandbox(m_x.display());
    // The same preference as in the tray test, but no tray runs on this display.
    QVERIFY(seedStore(sandbox, {{QStringLiteral("start_minimized"), QStringLiteral("1")}}));
    Program program(sandbox);
    QVERIFY(program.start());
    const QString mainWindowTitle = QStringLiteral("^Zorvelidane Notes$");
    QTRY_COMPARE_WITH_TIMEOUT(sandbox.visibleWindows(program.pid(), mainWindowTitle).size(), 1, 30000);
    const QString window = sandbox.visibleWindows(program.pid(), mainWindowTitle).first();
    // The window must be mapped and carry the Iconic state in its WM_HINTS.
    const QString hints = runTool(
        QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_HINTS")}, sandbox.environment());
    QVERIFY2(hints.contains(QLatin1String("Iconic")), qPrintable(hints));
}

void TestProgram::noteWindowsOfTheLastQuitAreReopened()
{
    Sandbox sandbox(m_x.display());
    // The preference lists ids separated by commas; its empty entries must open nothing, and
    // third-note is absent from it. Each seeded note's body is its id.
    QVERIFY(seedStore(sandbox,
        {{QStringLiteral("restore_note_windows"), QStringLiteral("first-note,,second-note,")},
            {QStringLiteral("has_seen_welcome"), QStringLiteral("1")}},
        {QStringLiteral("first-note"), QStringLiteral("second-note"), QStringLiteral("third-note")}));
    Program program(sandbox);
    QVERIFY(program.start());
    // Note windows are matched by a title that begins with the note's text, which here is its id.
    QTRY_COMPARE_WITH_TIMEOUT(sandbox.visibleWindows(program.pid(), QStringLiteral("^first-note")).size(), 1, 30000);
    QTRY_COMPARE(sandbox.visibleWindows(program.pid(), QStringLiteral("^second-note")).size(), 1);
    QVERIFY(sandbox.visibleWindows(program.pid(), QStringLiteral("^third-note")).isEmpty());

    // Read once: the key is gone, so the next start opens only the main window.
    NotesDatabase db(sandbox.databasePath());
    QTRY_VERIFY(db.column(QStringLiteral("SELECT COUNT(*) FROM preferences WHERE key = 'restore_note_windows'"))
                    .value(0)
                    .toInt()
        == 0);
}

// An older store is upgraded at the first start: a window says so while
// it runs, a kill on the way leaves the store as it was, and then the
// program starts as usual with every note findable.
void TestProgram::olderStoreIsUpgradedInAWindowOfItsOwn()
{
    Sandbox sandbox(m_x.display());
    // A current store is made first with the program's own code, then rewritten to version 3.
    QVERIFY(seedStore(sandbox, {{QStringLiteral("has_seen_welcome"), QStringLiteral("1")}}));
    // Adds the 120000 notes before the program starts.
    QVERIFY(runSql(sandbox.databasePath(), versionThreeStatements()));

    const QString upgrading = QStringLiteral("Upgrading Notes");
    {
        Program program(sandbox);
        QVERIFY(program.start());
        // The upgrade window must appear within 60 s; the kill then lands while the upgrade runs.
        QTRY_VERIFY_WITH_TIMEOUT(!sandbox.visibleWindows(program.pid(), upgrading).isEmpty(), 60000);
        program.kill();
    }
    {
        NotesDatabase db(sandbox.databasePath());
        QCOMPARE(db.integrityCheck(), QStringLiteral("ok"));
        // Still version 3, with the fts table and two triggers exactly as runSql left them: the
        // upgrade interrupted by the kill left nothing behind.
        QCOMPARE(db.column(QStringLiteral("SELECT version FROM schema_version")).value(0).toInt(), 3);
        QCOMPARE(
            db.column(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'notes_fts'")).value(0).toString(),
            QStringLiteral("CREATE VIRTUAL TABLE notes_fts USING fts5(text, content='')"));
        QCOMPARE(db.column(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type IN ('trigger', 'view')"))
                     .value(0)
                     .toInt(),
            2);
    }

    Program program(sandbox);
    QVERIFY(program.start());
    // The next start runs the whole upgrade again from version 3.
    QTRY_VERIFY_WITH_TIMEOUT(!sandbox.visibleWindows(program.pid(), upgrading).isEmpty(), 60000);
    // Up to 120 s for the main window, since the index of 120000 notes is rebuilt first.
    QTRY_VERIFY_WITH_TIMEOUT(
        !sandbox.visibleWindows(program.pid(), QStringLiteral("Zorvelidane Notes")).isEmpty(), 120000);
    // The upgrade window must close once the main window shows.
    QTRY_VERIFY_WITH_TIMEOUT(sandbox.visibleWindows(program.pid(), upgrading).isEmpty(), 10000);

    NotesDatabase db(sandbox.databasePath());
    QCOMPARE(db.column(QStringLiteral("SELECT version FROM schema_version")).value(0).toInt(), 5);
    // Each of the three words must match exactly UpgradedNoteCount notes.
    for (const QString& word :
        {QStringLiteral("quillwort"), QStringLiteral("bramblewick"), QStringLiteral("fennelstone")})
        QCOMPARE(matchCount(db, word), UpgradedNoteCount);
    // insert occurs only as a key in the bodies' JSON, so no match shows the rebuilt index holds
    // note text and not raw JSON.
    QCOMPARE(matchCount(db, QStringLiteral("insert")), 0);
}

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
