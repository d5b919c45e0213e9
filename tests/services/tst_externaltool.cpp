/*
 * Checks ExternalTool::run, which starts a program with arguments in a working directory under a
 * time-out in milliseconds and returns a ToolRun whose succeeded flag and errorText report the
 * outcome. Most cases run a POSIX sh so that the exit, signal, output and waiting behaviour is set
 * exactly. The last case checks that NoteStationImportService::import ends quickly on a
 * password-protected zip archive made with the zip program.
 */
#include "services/ExternalTool.h"
#include "services/NoteStationImportService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestExternalTool : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void succeedsOnlyWithExitCodeZero();
    void reportsWhatTheProgramSaid();
    void missingProgramFails();
    void slowProgramIsKilledAtTheTimeOut();
    void neverWaitsForInput();
    void encryptedArchiveFailsAtOnce();
};

void TestExternalTool::succeedsOnlyWithExitCodeZero()
{
    QTemporaryDir dir;
    const ToolRun ok = ExternalTool::run("sh", {"-c", "pwd > where"}, dir.path(), 10000);
    QVERIFY(ok.succeeded);
    QCOMPARE(ok.errorText, QString());
    QFile where(dir.filePath("where"));
    QVERIFY(where.open(QIODevice::ReadOnly));
    // The child writes pwd into a file in the given directory. The canonical path is compared so
    // that a symbolic link inside the temporary path cannot make the same directory look
    // different.
    QCOMPARE(QString::fromUtf8(where.readAll()).trimmed(), QDir(dir.path()).canonicalPath());

    const ToolRun failed = ExternalTool::run("sh", {"-c", "exit 3"}, dir.path(), 10000);
    QVERIFY(!failed.succeeded);
    // Any non-zero exit fails, and the message is built from the program name and the code, here
    // exit 3.
    QCOMPARE(failed.errorText, QStringLiteral("sh failed with exit code 3"));

    // The shell sends itself a segmentation signal, so it ends without an exit code of its own;
    // only a non-empty message is required.
    const ToolRun crashed = ExternalTool::run("sh", {"-c", "kill -SEGV $$"}, dir.path(), 10000);
    QVERIFY(!crashed.succeeded);
    QVERIFY(!crashed.errorText.isEmpty());
}

void TestExternalTool::reportsWhatTheProgramSaid()
{
    const ToolRun run = ExternalTool::run(
        "sh", {"-c", "echo out; echo 'zip error: Nothing to do!' >&2; exit 12"}, QDir::tempPath(), 10000);
    QVERIFY(!run.succeeded);
    // The line on standard output is left out: errorText is what the program wrote to standard
    // error, without its trailing newline.
    QCOMPARE(run.errorText, QStringLiteral("zip error: Nothing to do!"));
}

void TestExternalTool::missingProgramFails()
{
    const ToolRun run = ExternalTool::run("no-such-program-zorv", {}, QDir::tempPath(), 1000);
    QVERIFY(!run.succeeded);
    // A program that cannot be started gives an "is not installed" message instead of an exit
    // code.
    QCOMPARE(run.errorText, QStringLiteral("no-such-program-zorv is not installed"));
}

void TestExternalTool::slowProgramIsKilledAtTheTimeOut()
{
    QTemporaryDir dir;
    QElapsedTimer timer;
    timer.start();
    // The child writes its process id, so the test can see that it is gone.
    const ToolRun run = ExternalTool::run("sh", {"-c", "echo $$ > pid; exec sleep 30"}, dir.path(), 300);
    // exec makes sleep take over the shell's process, so the id in the file is the one that must
    // be killed; run has to return long before sleep's 30 seconds.
    QVERIFY(timer.elapsed() < 10000);
    QVERIFY(!run.succeeded);
    // The time-out is reported in whole seconds, so 300 ms becomes 0.
    QCOMPARE(run.errorText, QStringLiteral("sh did not finish within 0 seconds"));
    QFile pidFile(dir.filePath("pid"));
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const QString pid = QString::fromLatin1(pidFile.readAll().trimmed());
    QVERIFY(!pid.isEmpty());
    // No /proc entry for the id means the child was killed and collected after the time-out, not
    // left running.
    QVERIFY(!QFileInfo::exists("/proc/" + pid));
}

void TestExternalTool::neverWaitsForInput()
{
    // Standard input is empty and there is no terminal to ask on.
    QElapsedTimer timer;
    timer.start();
    // cat blocks until its standard input ends, so an inherited open input would hang it. The
    // script exits 1 if input is a terminal and 2 if a controlling terminal can be opened.
    const ToolRun run = ExternalTool::run("sh",
        {"-c", "cat; test -t 0 && exit 1; (exec 3</dev/tty) 2>/dev/null && exit 2; exit 0"}, QDir::tempPath(), 20000);
    QVERIFY(timer.elapsed() < 10000);
    // The error text is shown when the child finds a terminal or fails.
    QVERIFY2(run.succeeded, qPrintable(run.errorText));
}

void TestExternalTool::encryptedArchiveFailsAtOnce()
{
    QTemporaryDir dir;
    QFile config(dir.filePath("config.json"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("{\"note\": []}");
    config.close();
    QProcess zip;
    zip.setWorkingDirectory(dir.path());
    // A password-protected archive holding one config.json with an empty note list.
    zip.start("zip", {"-q", "-P", "secret", dir.filePath("locked.nsx"), "config.json"});
    QVERIFY(zip.waitForFinished() && zip.exitCode() == 0);

    QElapsedTimer timer;
    timer.start();
    const ImportResult result = NoteStationImportService::import(dir.filePath("locked.nsx"), Repositories(), {});
    // The import must give up within ten seconds with a single error and a message.
    QVERIFY(timer.elapsed() < 10000);
    QCOMPARE(result.errors, 1);
    QVERIFY(!result.error.isEmpty());
}

QTEST_GUILESS_MAIN(TestExternalTool)
#include "tst_externaltool.moc"
