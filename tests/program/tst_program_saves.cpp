#include "SeededStore.h"

#include <QTest>
#include <QTimer>

using namespace program;

// The real program when things go wrong around it: the store will not take
// a write, the session ends with a signal, the X server goes away, another
// program has the data directory. Whatever the user typed is stored, or the
// user is asked and the exit status says it was lost.
class TestProgramSaves : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void typingTheStoreRefusedIsStoredWhenItCan();
    void closingWithTypingThatCannotBeStoredAsks();
    void newNoteTheStoreRefusesIsReported();
    void quitSignalStoresTheTyping_data();
    void quitSignalStoresTheTyping();
    void quitSignalAtTheQuestionEndsTheProgram_data();
    void quitSignalAtTheQuestionEndsTheProgram();
    void quitSignalWaitsForAnotherProgramsHold_data();
    void quitSignalWaitsForAnotherProgramsHold();
    void quitSignalGivesUpTypingWhenItsTimeIsUp_data();
    void quitSignalGivesUpTypingWhenItsTimeIsUp();
    void lostDisplayStoresTheTyping_data();
    void lostDisplayStoresTheTyping();
    void typingWithoutAPauseIsStoredBeforeAKill();

    void secondInstanceWithItsOwnRuntimeDirectoryHandsOver();
    void unreachableHolderOfTheDataDirectoryIsReported();
    void launchNeverHandsOverToItself();
    void emptyInstallationIdIsReplaced();

    void requestedNoteIsInFrontOfTheRestoredWindows();
    void noteThatCannotOpenShowsTheMainWindow_data();
    void noteThatCannotOpenShowsTheMainWindow();

private:
    XServer m_x;
};

namespace {

// What the program logs when a save finds the store's write lock taken.
const QLatin1String FailedUpdate("database is locked");
const QString MainWindowTitle = QStringLiteral("^Zorvelidane Notes$");

// Another process writing the database: while it holds the write lock,
// every other writer gets "database is locked".
class WriteLock
{
public:
    explicit WriteLock(const QString& databasePath)
        : m_name(QUuid::createUuid().toString())
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(databasePath);
        m_held = QFileInfo::exists(databasePath) && db.open() && QSqlQuery(db).exec(QStringLiteral("BEGIN IMMEDIATE"));
    }
    ~WriteLock()
    {
        release();
        QSqlDatabase::removeDatabase(m_name);
    }

    bool isHeld() const { return m_held; }

    void release()
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (!db.isOpen())
            return;
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        db.close();
        m_held = false;
    }

private:
    QString m_name;
    bool m_held = false;
};

// Types the text into a new note, then, while another process holds the
// write lock, one "!" more, and waits until the program's autosave has
// failed on it. The last key alone waits to be stored: a single key is taken
// whole before the autosave that follows it. The note window's id.
QString typeWhileTheStoreIsLocked(
    const Sandbox& sandbox, Program& program, std::unique_ptr<WriteLock>& lock, const QString& text)
{
    if (!program.start({QStringLiteral("--new-note")}))
        return {};
    const QString window = program.waitForVisibleWindow();
    if (window.isEmpty())
        return {};
    sandbox.focus(window);
    sandbox.type(text);
    NotesDatabase db(sandbox.databasePath());
    if (!QTest::qWaitFor([&] { return db.anyBodyContains(text); }, 30000))
        return {};
    lock = std::make_unique<WriteLock>(sandbox.databasePath());
    if (!lock->isHeld())
        return {};
    sandbox.key(QStringLiteral("exclam"));
    if (!QTest::qWaitFor([&] { return program.output().contains(FailedUpdate); }, 30000))
        return {};
    return window;
}

// The program with a main window and note windows on a display with a window
// manager, as in a desktop session.
struct Session
{
    XServer display;
    WindowManager windowManager;
    std::unique_ptr<Sandbox> sandbox;
    std::unique_ptr<Program> program;

    bool start()
    {
        if (!display.start() || !windowManager.start(display.display()))
            return false;
        sandbox = std::make_unique<Sandbox>(display.display());
        program = std::make_unique<Program>(*sandbox);
        return true;
    }
};

// Opens a window with an editor and types the text into it: the main
// window's editor (a new note there) or a new note window. The window's id.
QString typeIntoNewWindow(const Session& session, bool mainWindow, const QString& text)
{
    const Sandbox& sandbox = *session.sandbox;
    const qint64 pid = session.program->pid();
    const QString main = sandbox.visibleWindows(pid, MainWindowTitle).value(0);
    if (main.isEmpty())
        return {};
    sandbox.focus(main);
    QString window = main;
    if (mainWindow) {
        sandbox.key(QStringLiteral("ctrl+n"));
    } else {
        const QStringList before = sandbox.visibleWindows(pid);
        sandbox.key(QStringLiteral("ctrl+shift+n"));
        window.clear();
        (void)QTest::qWaitFor(
            [&] {
                for (const QString& shown : sandbox.visibleWindows(pid)) {
                    if (!before.contains(shown))
                        window = shown;
                }
                return !window.isEmpty();
            },
            30000);
        if (window.isEmpty())
            return {};
    }
    sandbox.focus(window);
    sandbox.type(text);
    return window;
}

// Opens the windows, types a text into each and waits until it is stored;
// then, while another process holds the write lock, types one word more
// into each, the last about 0.3 s before the session would end. The words,
// or none when a step failed.
QStringList typeIntoWindowsWhileTheStoreIsLocked(
    Session& session, std::unique_ptr<WriteLock>& lock, bool mainWindow, int noteWindows)
{
    const Sandbox& sandbox = *session.sandbox;
    if (!seedStore(sandbox, {{QStringLiteral("has_seen_welcome"), QStringLiteral("1")}}) || !session.program->start())
        return {};
    const qint64 pid = session.program->pid();
    if (!QTest::qWaitFor([&] { return !sandbox.visibleWindows(pid, MainWindowTitle).isEmpty(); }, 30000))
        return {};
    QStringList windows;
    QStringList texts;
    for (int index = 0; index < noteWindows + (mainWindow ? 1 : 0); ++index) {
        const bool inMainWindow = mainWindow && index == noteWindows;
        texts.append(QStringLiteral("Typed into window %1 as the day began").arg(index));
        windows.append(typeIntoNewWindow(session, inMainWindow, texts.last()));
        if (windows.last().isEmpty())
            return {};
    }
    NotesDatabase db(sandbox.databasePath());
    for (const QString& text : texts) {
        if (!QTest::qWaitFor([&] { return db.anyBodyContains(text); }, 30000))
            return {};
    }
    lock = std::make_unique<WriteLock>(sandbox.databasePath());
    if (!lock->isHeld())
        return {};
    QStringList words;
    for (int index = 0; index < windows.size(); ++index) {
        words.append(QStringLiteral("lateword%1").arg(index));
        sandbox.focus(windows.at(index));
        sandbox.type(QLatin1Char(' ') + words.last());
    }
    QTest::qWait(300);
    return words;
}

} // namespace

void TestProgramSaves::initTestCase()
{
    QVERIFY2(QFileInfo::exists(programPath()), qPrintable(programPath()));
    if (!m_x.start())
        QSKIP("no X display can be started (is Xvfb installed?)");
}

void TestProgramSaves::cleanupTestCase()
{
    m_x.stop();
}

void TestProgramSaves::typingTheStoreRefusedIsStoredWhenItCan()
{
    Sandbox sandbox(m_x.display());
    Program program(sandbox);
    std::unique_ptr<WriteLock> lock;
    const QString text = QStringLiteral("Typed before the store was locked");
    const QString window = typeWhileTheStoreIsLocked(sandbox, program, lock, text);
    QVERIFY2(!window.isEmpty(), qPrintable(program.output()));
    NotesDatabase db(sandbox.databasePath());
    QVERIFY(!db.anyBodyContains(text + QLatin1Char('!')));

    // The lock goes: the program tries again by itself.
    lock->release();
    QTRY_VERIFY_WITH_TIMEOUT(db.anyBodyContains(text + QLatin1Char('!')), 30000);

    sandbox.focus(window);
    sandbox.key(QStringLiteral("ctrl+w"));
    QVERIFY(program.waitForExit());
    QCOMPARE(program.exitCode(), 0);
}

void TestProgramSaves::closingWithTypingThatCannotBeStoredAsks()
{
    Sandbox sandbox(m_x.display());
    Program program(sandbox);
    std::unique_ptr<WriteLock> lock;
    const QString text = QStringLiteral("Words that find no room");
    const QString window = typeWhileTheStoreIsLocked(sandbox, program, lock, text);
    QVERIFY2(!window.isEmpty(), qPrintable(program.output()));

    // Kept: the window stays, with its text.
    sandbox.focus(window);
    sandbox.key(QStringLiteral("ctrl+w"));
    QString question = sandbox.waitForWindow(QStringLiteral("^Changes Not Saved$"), 30000);
    QVERIFY2(!question.isEmpty(), qPrintable(program.output()));
    sandbox.focus(question);
    sandbox.key(QStringLiteral("Escape"));
    QTRY_VERIFY(sandbox.visibleWindows(program.pid(), QStringLiteral("^Changes Not Saved$")).isEmpty());
    QVERIFY(program.isRunning());
    QCOMPARE(sandbox.visibleWindows(program.pid()), QStringList {window});

    // Given up: the program ends, and its exit status says an edit was lost.
    sandbox.focus(window);
    sandbox.key(QStringLiteral("ctrl+w"));
    question = sandbox.waitForWindow(QStringLiteral("^Changes Not Saved$"), 30000);
    QVERIFY(!question.isEmpty());
    sandbox.focus(question);
    sandbox.key(QStringLiteral("alt+d"));
    QVERIFY(program.waitForExit(60000));
    QCOMPARE(program.exitCode(), 1);
    lock->release();
    NotesDatabase db(sandbox.databasePath());
    QVERIFY(db.anyBodyContains(text));
    QVERIFY(!db.anyBodyContains(text + QLatin1Char('!')));
}

void TestProgramSaves::newNoteTheStoreRefusesIsReported()
{
    Sandbox sandbox(m_x.display());
    Program program(sandbox);
    QVERIFY(program.start());
    const QString window = program.waitForVisibleWindow();
    QVERIFY(!window.isEmpty());
    NotesDatabase db(sandbox.databasePath());
    const int notes = db.liveNoteCount();
    WriteLock lock(sandbox.databasePath());
    QVERIFY(lock.isHeld());

    sandbox.focus(window);
    sandbox.key(QStringLiteral("ctrl+n"));
    const QString box = sandbox.waitForWindow(QStringLiteral("^New Note$"), 30000);
    QVERIFY2(!box.isEmpty(), qPrintable(program.output()));
    lock.release();
    QCOMPARE(db.liveNoteCount(), notes);
}

void TestProgramSaves::quitSignalStoresTheTyping_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
    QTest::newRow("SIGINT") << SIGINT;
}

void TestProgramSaves::quitSignalStoresTheTyping()
{
    QFETCH(int, signalNumber);
    Sandbox sandbox(m_x.display());
    Program program(sandbox);
    std::unique_ptr<WriteLock> lock;
    // The failed autosave keeps the last key pending until the signal comes.
    const QString text = QStringLiteral("Typed just before the session ended");
    QVERIFY2(!typeWhileTheStoreIsLocked(sandbox, program, lock, text).isEmpty(), qPrintable(program.output()));
    lock->release();

    QCOMPARE(::kill(pid_t(program.pid()), signalNumber), 0);
    QVERIFY2(program.waitForExit(), "the program must end on its own");
    QCOMPARE(program.exitCode(), 0);
    NotesDatabase db(sandbox.databasePath());
    QVERIFY(db.anyBodyContains(text + QLatin1Char('!')));
}

void TestProgramSaves::quitSignalAtTheQuestionEndsTheProgram_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
}

// Nobody answers the question once the session ends: the typing it asked
// about is given up, and the exit status says so.
void TestProgramSaves::quitSignalAtTheQuestionEndsTheProgram()
{
    QFETCH(int, signalNumber);
    Sandbox sandbox(m_x.display());
    Program program(sandbox);
    std::unique_ptr<WriteLock> lock;
    const QString text = QStringLiteral("Asked about as the session ended");
    const QString window = typeWhileTheStoreIsLocked(sandbox, program, lock, text);
    QVERIFY2(!window.isEmpty(), qPrintable(program.output()));
    sandbox.focus(window);
    sandbox.key(QStringLiteral("ctrl+w"));
    QVERIFY(!sandbox.waitForWindow(QStringLiteral("^Changes Not Saved$"), 30000).isEmpty());

    QCOMPARE(::kill(pid_t(program.pid()), signalNumber), 0);
    QVERIFY2(program.waitForExit(60000), "the program must end on its own");
    QCOMPARE(program.exitCode(), 1);
    lock->release();
    NotesDatabase db(sandbox.databasePath());
    QVERIFY(db.anyBodyContains(text));
}

void TestProgramSaves::quitSignalWaitsForAnotherProgramsHold_data()
{
    QTest::addColumn<bool>("mainWindow");
    QTest::addColumn<int>("noteWindows");
    // How long the other program still holds the lock once the signal came.
    QTest::addColumn<int>("freeAfterSignalMs");
    QTest::newRow("note window, held 1.5 s") << false << 1 << 700;
    QTest::newRow("note window, held 3 s") << false << 1 << 2200;
    QTest::newRow("main window, held 3 s") << true << 0 << 2200;
    QTest::newRow("main window and two note windows, held 3 s") << true << 2 << 2200;
}

// At the end of a session another program holds the store for a while: the
// typing waits for it, and is stored as soon as the lock comes.
void TestProgramSaves::quitSignalWaitsForAnotherProgramsHold()
{
    QFETCH(bool, mainWindow);
    QFETCH(int, noteWindows);
    QFETCH(int, freeAfterSignalMs);
    Session session;
    if (!session.start())
        QSKIP("no X display with openbox can be started");
    Program& program = *session.program;
    std::unique_ptr<WriteLock> lock;
    const QStringList words = typeIntoWindowsWhileTheStoreIsLocked(session, lock, mainWindow, noteWindows);
    QVERIFY2(!words.isEmpty(), qPrintable(program.output()));

    QTimer release;
    release.setSingleShot(true);
    QObject::connect(&release, &QTimer::timeout, [&lock] { lock->release(); });
    QCOMPARE(::kill(pid_t(program.pid()), SIGTERM), 0);
    release.start(freeAfterSignalMs);
    QVERIFY2(program.waitForExit(60000), "the program must end on its own");
    QVERIFY2(!lock->isHeld(), "the program ended before the lock was free");
    QVERIFY2(program.exitCode() == 0, qPrintable(program.output()));
    NotesDatabase db(session.sandbox->databasePath());
    for (const QString& word : words)
        QVERIFY2(db.anyBodyContains(word), qPrintable(word));
}

void TestProgramSaves::quitSignalGivesUpTypingWhenItsTimeIsUp_data()
{
    QTest::addColumn<bool>("mainWindow");
    QTest::addColumn<int>("noteWindows");
    QTest::newRow("note window") << false << 1;
    QTest::newRow("main window and three note windows") << true << 3;
}

// The other program holds the store past what a session's end allows: the
// program ends all the same, well before a wait per window would, and its
// exit status says the typing was lost.
void TestProgramSaves::quitSignalGivesUpTypingWhenItsTimeIsUp()
{
    QFETCH(bool, mainWindow);
    QFETCH(int, noteWindows);
    Session session;
    if (!session.start())
        QSKIP("no X display with openbox can be started");
    Program& program = *session.program;
    std::unique_ptr<WriteLock> lock;
    const QStringList words = typeIntoWindowsWhileTheStoreIsLocked(session, lock, mainWindow, noteWindows);
    QVERIFY2(!words.isEmpty(), qPrintable(program.output()));

    QCOMPARE(::kill(pid_t(program.pid()), SIGTERM), 0);
    // The quit's five seconds for all windows together, and a margin; a wait
    // of that length per window or per write would take several times as long.
    QVERIFY2(program.waitForExit(20000), "the program must end on its own while the lock is held");
    QVERIFY(lock->isHeld());
    lock->release();
    QCOMPARE(program.exitCode(), 1);
    QCOMPARE(int(program.output().count(QLatin1String("could not be stored and were discarded"))), int(words.size()));
    NotesDatabase db(session.sandbox->databasePath());
    for (const QString& word : words)
        QVERIFY2(!db.anyBodyContains(word), qPrintable(word));
}

void TestProgramSaves::lostDisplayStoresTheTyping_data()
{
    // How long the other program still holds the lock once the display went.
    QTest::addColumn<int>("freeAfterDisplayMs");
    QTest::newRow("lock free before") << -1;
    QTest::newRow("lock held 1.5 s more") << 1500;
}

// At a logout the display may go first, while another program holds the
// store: the typing waits for the lock as on a quit signal.
void TestProgramSaves::lostDisplayStoresTheTyping()
{
    QFETCH(int, freeAfterDisplayMs);
    XServer display;
    if (!display.start())
        QSKIP("no second X display can be started");
    Sandbox sandbox(display.display());
    Program program(sandbox);
    std::unique_ptr<WriteLock> lock;
    const QString text = QStringLiteral("Typed before the display went away");
    QVERIFY2(!typeWhileTheStoreIsLocked(sandbox, program, lock, text).isEmpty(), qPrintable(program.output()));
    QTimer release;
    release.setSingleShot(true);
    QObject::connect(&release, &QTimer::timeout, [&lock] { lock->release(); });
    if (freeAfterDisplayMs < 0)
        lock->release();

    display.stop();
    if (freeAfterDisplayMs >= 0)
        release.start(freeAfterDisplayMs);
    QTRY_VERIFY_WITH_TIMEOUT(!program.isRunning(), 30000);
    QVERIFY2(!lock->isHeld(), "the program ended before the lock was free");
    NotesDatabase db(sandbox.databasePath());
    QVERIFY2(db.anyBodyContains(text + QLatin1Char('!')), qPrintable(program.output()));
}

// Keys come faster than the autosave's pause: the typing is stored all the
// same, a few seconds after it began.
void TestProgramSaves::typingWithoutAPauseIsStoredBeforeAKill()
{
    Sandbox sandbox(m_x.display());
    Program program(sandbox);
    QVERIFY(program.start({QStringLiteral("--new-note")}));
    const QString window = program.waitForVisibleWindow();
    QVERIFY(!window.isEmpty());
    sandbox.focus(window);
    const QString text = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
    sandbox.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("300"), text});
    program.kill();
    NotesDatabase db(sandbox.databasePath());
    QVERIFY(db.anyBodyContains(text.left(10)));
}

void TestProgramSaves::secondInstanceWithItsOwnRuntimeDirectoryHandsOver()
{
    Sandbox sandbox(m_x.display());
    Program first(sandbox);
    QVERIFY(first.start());
    QVERIFY(!first.waitForVisibleWindow().isEmpty());
    NotesDatabase db(sandbox.databasePath());
    const int notes = db.liveNoteCount();
    const int windows = int(sandbox.visibleWindows(first.pid()).size());

    Sandbox elsewhere(m_x.display());
    elsewhere.setDataDir(sandbox.dataDir());
    Program second(elsewhere);
    QVERIFY(second.start({QStringLiteral("--new-note")}));
    QVERIFY(second.waitForExit());
    QCOMPARE(second.exitCode(), 0);
    QVERIFY2(!second.output().contains(QLatin1String("Opening database")), "the second launch must not open the store");

    QTRY_COMPARE_WITH_TIMEOUT(db.liveNoteCount(), notes + 1, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(int(sandbox.visibleWindows(first.pid()).size()), windows + 1, 15000);
    QVERIFY(first.isRunning());
}

void TestProgramSaves::unreachableHolderOfTheDataDirectoryIsReported()
{
    // The first program cannot listen: its socket path is a directory.
    Sandbox sandbox(m_x.display());
    QVERIFY(QDir().mkpath(sandbox.socketPath()));
    Program first(sandbox);
    QVERIFY(first.start());
    QVERIFY(!first.waitForVisibleWindow().isEmpty());

    Sandbox elsewhere(m_x.display());
    elsewhere.setDataDir(sandbox.dataDir());
    Program second(elsewhere);
    QVERIFY(second.start());
    const QString box = elsewhere.waitForWindow(QStringLiteral("^Notes Already Open$"));
    QVERIFY2(!box.isEmpty(), qPrintable(second.output()));
    QVERIFY(!second.output().contains(QLatin1String("Opening database")));
    elsewhere.focus(box);
    elsewhere.key(QStringLiteral("Return"));
    QVERIFY(second.waitForExit());
    QCOMPARE(second.exitCode(), 1);
    QVERIFY(first.isRunning());
}

// The running program's socket file is gone: a new launch listens on that
// path itself, and must not take the path recorded for the running one for
// somebody else to hand its request to.
void TestProgramSaves::launchNeverHandsOverToItself()
{
    Sandbox sandbox(m_x.display());
    Program first(sandbox);
    QVERIFY(first.start());
    QVERIFY(!first.waitForVisibleWindow().isEmpty());
    NotesDatabase db(sandbox.databasePath());
    const int notes = db.liveNoteCount();
    QVERIFY(QFile::remove(sandbox.socketPath()));

    Program second(sandbox);
    QVERIFY(second.start({QStringLiteral("--new-note")}));
    const QString box = sandbox.waitForWindow(QStringLiteral("^Notes Already Open$"));
    QVERIFY2(!box.isEmpty(), qPrintable(second.output()));
    sandbox.focus(box);
    sandbox.key(QStringLiteral("Return"));
    QVERIFY(second.waitForExit());
    QCOMPARE(second.exitCode(), 1);
    QVERIFY(first.isRunning());
    QCOMPARE(db.liveNoteCount(), notes);
}

void TestProgramSaves::emptyInstallationIdIsReplaced()
{
    // What a first start on a full disk left behind.
    Sandbox sandbox(m_x.display());
    QVERIFY(writeFile(sandbox.dataDir() + QStringLiteral("/client_id"), QByteArray()));
    Program program(sandbox);
    QVERIFY(program.start());
    QTRY_COMPARE_WITH_TIMEOUT(
        sandbox.visibleWindows(program.pid(), QStringLiteral("^Zorvelidane Notes$")).size(), 1, 30000);
    QVERIFY(sandbox.visibleWindows(program.pid(), QStringLiteral("^Database Error$")).isEmpty());
    NotesDatabase db(sandbox.databasePath());
    QVERIFY(db.isOpen());
    QVERIFY(db.sampleNoteCount() > 0);
}

void TestProgramSaves::requestedNoteIsInFrontOfTheRestoredWindows()
{
    Sandbox sandbox(m_x.display());
    QVERIFY(seedStore(sandbox,
        {{QStringLiteral("restore_note_windows"), QStringLiteral("kept-open")},
            {QStringLiteral("restore_todos_window"), QStringLiteral("1")},
            {QStringLiteral("has_seen_welcome"), QStringLiteral("1")}},
        {QStringLiteral("kept-open")}));
    Program program(sandbox);
    QVERIFY(program.start({QStringLiteral("--new-note")}));
    QTRY_COMPARE_WITH_TIMEOUT(sandbox.visibleWindows(program.pid(), QStringLiteral("^To-Dos")).size(), 1, 30000);
    QTRY_COMPARE(sandbox.visibleWindows(program.pid(), QStringLiteral("^kept-open")).size(), 1);
    QTRY_COMPARE(sandbox.visibleWindows(program.pid(), QStringLiteral("^Untitled")).size(), 1);

    // Typed straight away, without picking a window: it lands in the new note.
    const QString text = QStringLiteral("Straight into the new note");
    sandbox.type(text);
    NotesDatabase db(sandbox.databasePath());
    QTRY_VERIFY_WITH_TIMEOUT(db.anyBodyContains(text), 20000);
    QCOMPARE(db.column(QStringLiteral("SELECT body FROM notes WHERE id = 'kept-open'")).value(0).toString(),
        QStringLiteral("[{\"insert\":\"kept-open\\n\"}]"));
}

void TestProgramSaves::noteThatCannotOpenShowsTheMainWindow_data()
{
    QTest::addColumn<QString>("note");
    QTest::newRow("missing note") << QStringLiteral("no-such-note");
    QTest::newRow("note in the trash") << QStringLiteral("binned");
}

void TestProgramSaves::noteThatCannotOpenShowsTheMainWindow()
{
    QFETCH(QString, note);
    Sandbox sandbox(m_x.display());
    QVERIFY(
        seedStore(sandbox, {{QStringLiteral("has_seen_welcome"), QStringLiteral("1")}}, {QStringLiteral("binned")}));
    QVERIFY(runSql(sandbox.databasePath(),
        {QStringLiteral("UPDATE notes SET deleted_at = '2024-01-01T00:00:00.000Z' WHERE id = 'binned'")}));
    Program program(sandbox);
    QVERIFY(program.start({QStringLiteral("--note"), note}));
    QTRY_COMPARE_WITH_TIMEOUT(
        sandbox.visibleWindows(program.pid(), QStringLiteral("^Zorvelidane Notes$")).size(), 1, 30000);
    QVERIFY(program.isRunning());
}

QTEST_GUILESS_MAIN(TestProgramSaves)
#include "tst_program_saves.moc"
