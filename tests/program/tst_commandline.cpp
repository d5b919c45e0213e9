/*
 * Checks from outside how the built program treats arguments it does not know. With a copy already
 * running, the test itself holds the single-instance socket and records the message the launch
 * forwards to it. With no copy running, the launch must stay up as the running copy. In both cases
 * standard output must stay empty.
 */
#include "app/SingleInstance.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

// The program knows only --new-note and --note: any other argument, asking
// for help or a version included, is ignored. Such a launch hands its request
// to the running copy, or starts as the running copy, and prints nothing.
class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void otherArgumentsAreIgnored_data();
    void otherArgumentsAreIgnored();
    void otherArgumentsStartTheProgram_data();
    void otherArgumentsStartTheProgram();
};

void TestCommandLine::otherArgumentsAreIgnored_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("--help") << QStringList {QStringLiteral("--help")} << QStringLiteral("focus");
    QTest::newRow("-h") << QStringList {QStringLiteral("-h")} << QStringLiteral("focus");
    QTest::newRow("--help-all") << QStringList {QStringLiteral("--help-all")} << QStringLiteral("focus");
    QTest::newRow("--version") << QStringList {QStringLiteral("--version")} << QStringLiteral("focus");
    QTest::newRow("-v") << QStringList {QStringLiteral("-v")} << QStringLiteral("focus");
    // The ignored --version is dropped, so the forwarded message is the one --new-note alone
    // gives.
    QTest::newRow("--new-note --version")
        << QStringList {QStringLiteral("--new-note"), QStringLiteral("--version")} << QStringLiteral("new-note");
    // An ignored option before --note does not stop --note from taking the next argument as its
    // id.
    QTest::newRow("--help --note id") << QStringList {QStringLiteral("--help"), QStringLiteral("--note"),
        QStringLiteral("n-1")} << QStringLiteral("note:n-1");
}

void TestCommandLine::otherArgumentsAreIgnored()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);

    // The test takes the instance name before the launch, so the program finds a listener and
    // hands its request over instead of starting.
    SingleInstance running(QStringLiteral("zorvelidane-notes-instance"));
    QVERIFY(running.tryStart(QStringLiteral("focus")));
    QSignalSpy received(&running, &SingleInstance::messageReceived);

    QProcess program;
    program.start(QStringLiteral(ZORV_PROGRAM_PATH), arguments);
    QVERIFY(program.waitForStarted(30000));
    QTRY_VERIFY_WITH_TIMEOUT(!received.isEmpty(), 30000);
    // The first argument of the first signal is the forwarded text: focus for a plain launch, or
    // the message of the one option that was understood.
    QCOMPARE(received.first().first().toString(), message);
    // After handing over, the launch must end by itself, normally and with exit code 0.
    QTRY_COMPARE_WITH_TIMEOUT(program.state(), QProcess::NotRunning, 30000);
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
}

void TestCommandLine::otherArgumentsStartTheProgram_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("--help") << QStringList {QStringLiteral("--help")};
    QTest::newRow("--version") << QStringList {QStringLiteral("--version")};
    QTest::newRow("-v") << QStringList {QStringLiteral("-v")};
}

void TestCommandLine::otherArgumentsStartTheProgram()
{
    QFETCH(QStringList, arguments);

    QProcess program;
    program.start(QStringLiteral(ZORV_PROGRAM_PATH), arguments);
    QVERIFY(program.waitForStarted(30000));
    // A SingleInstance built only to learn this name's socket path.
    const QString socket = SingleInstance(QStringLiteral("zorvelidane-notes-instance")).socketPath();
    // Polls until a forward succeeds, which means the launched program is listening. A program
    // that has quit also ends the wait, and then the Running check below fails.
    QTRY_VERIFY_WITH_TIMEOUT(
        program.state() == QProcess::NotRunning || SingleInstance::forward(socket, QStringLiteral("focus")), 30000);
    // It listens as the running copy and stays.
    QTest::qWait(1000);
    QCOMPARE(program.state(), QProcess::Running);
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
    // Nothing asks the program to quit, so the test kills it.
    program.kill();
    program.waitForFinished(30000);
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
