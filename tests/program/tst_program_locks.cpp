#include "ProgramHarness.h"

#include <QTest>

using namespace program;

// The real program's locks on its data directory and on its start-up: a lock
// file that no running process holds keeps nobody out, however it was left
// behind, while the lock of a running program still does.
class TestProgramLocks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void emptyLockFilesKeepNobodyOut();
    void lockOfARunningProgramKeepsOthersOutUntilItIsKilled();

private:
    XServer m_x;
};

namespace {

const QString MainWindowTitle = QStringLiteral("^Zorvelidane Notes$");
const QString InUseTitle = QStringLiteral("^Notes Already Open$");
// How long a step may take on a loaded machine; each wait ends as soon as it is done.
const int StepMs = 60000;

bool showsMainWindow(const Sandbox& sandbox, const Program& program)
{
    return QTest::qWaitFor([&] { return !sandbox.visibleWindows(program.pid(), MainWindowTitle).isEmpty(); }, StepMs);
}

bool writeEmptyFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// A runtime directory of its own: a launch started with it does not find the
// running program's socket there, only its lock on the data directory.
QString otherRuntimeDirectory(const Sandbox& sandbox)
{
    const QString path = sandbox.path("home") + QStringLiteral("/other-runtime");
    QDir().mkpath(path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

void TestProgramLocks::initTestCase()
{
    QVERIFY2(QFileInfo::exists(programPath()), qPrintable(programPath()));
    if (!m_x.start())
        QSKIP("no X display can be started (is Xvfb installed?)");
}

void TestProgramLocks::cleanupTestCase()
{
    m_x.stop();
}

// As a launch killed in the moment its lock files appear leaves them.
void TestProgramLocks::emptyLockFilesKeepNobodyOut()
{
    Sandbox sandbox(m_x.display());
    QVERIFY(writeEmptyFile(sandbox.dataDir() + QStringLiteral("/zorvelidane-notes.lock")));
    QVERIFY(writeEmptyFile(sandbox.socketPath() + QStringLiteral(".lock")));

    Program program(sandbox);
    QVERIFY(program.start());
    QVERIFY(QTest::qWaitFor(
        [&] {
            return !sandbox.visibleWindows(program.pid(), MainWindowTitle).isEmpty() || !program.isRunning()
                || !sandbox.visibleWindows(program.pid(), InUseTitle).isEmpty();
        },
        StepMs));
    QVERIFY2(sandbox.visibleWindows(program.pid(), InUseTitle).isEmpty(), "no program holds the data directory");
    QVERIFY2(program.isRunning(), qPrintable(program.output()));

    // The later launch hands its request over as usual.
    Program later(sandbox);
    QVERIFY(later.start({QStringLiteral("--new-note")}));
    QVERIFY(later.waitForExit(StepMs));
    QCOMPARE(later.exitCode(), 0);
    QVERIFY(program.isRunning());
}

void TestProgramLocks::lockOfARunningProgramKeepsOthersOutUntilItIsKilled()
{
    Sandbox sandbox(m_x.display());
    Program running(sandbox);
    QVERIFY(running.start());
    QVERIFY2(showsMainWindow(sandbox, running), qPrintable(running.output()));
    // It cannot be reached either: only its lock is left to keep the launch out.
    QVERIFY(QFile::remove(sandbox.dataDir() + QStringLiteral("/zorvelidane-notes.socket")));

    sandbox.setVariable(QStringLiteral("XDG_RUNTIME_DIR"), otherRuntimeDirectory(sandbox));
    Program blocked(sandbox);
    QVERIFY(blocked.start());
    const QString box = sandbox.waitForWindow(InUseTitle, StepMs);
    QVERIFY2(!box.isEmpty(), qPrintable(blocked.output()));
    sandbox.focus(box);
    sandbox.key(QStringLiteral("Return"));
    QVERIFY(blocked.waitForExit(StepMs));
    QCOMPARE(blocked.exitCode(), 1);
    QVERIFY(running.isRunning());

    // The system drops the lock of a program that was killed.
    running.kill();
    Program next(sandbox);
    QVERIFY(next.start());
    QVERIFY2(showsMainWindow(sandbox, next), qPrintable(next.output()));
}

QTEST_GUILESS_MAIN(TestProgramLocks)
#include "tst_program_locks.moc"
