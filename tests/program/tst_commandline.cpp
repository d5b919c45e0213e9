#include "app/SingleInstance.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTest>

// --help and --version answer on standard output and end, with no display and
// without a word to the running copy of the program.
class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answersWithoutStartingOrTouchingTheRunningCopy_data();
    void answersWithoutStartingOrTouchingTheRunningCopy();
};

void TestCommandLine::answersWithoutStartingOrTouchingTheRunningCopy_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expected");

    const QStringList usage {QStringLiteral("Usage:"), QStringLiteral("--new-note"), QStringLiteral("--note <id>"),
        QStringLiteral("--version")};
    const QStringList version {QStringLiteral("Zorvelidane Notes 1.0.4\n")};
    QTest::newRow("--help") << QStringList {QStringLiteral("--help")} << usage;
    QTest::newRow("-h") << QStringList {QStringLiteral("-h")} << usage;
    QTest::newRow("--version") << QStringList {QStringLiteral("--version")} << version;
    QTest::newRow("-v") << QStringList {QStringLiteral("-v")} << version;
    QTest::newRow("with another option") << QStringList {QStringLiteral("--new-note"), QStringLiteral("--version")}
                                         << version;
}

void TestCommandLine::answersWithoutStartingOrTouchingTheRunningCopy()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);

    SingleInstance running(QStringLiteral("zorvelidane-notes-instance"));
    QVERIFY(running.tryStart(QStringLiteral("focus")));
    QSignalSpy received(&running, &SingleInstance::messageReceived);

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No window system at all: the answer must not need one.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(ZORV_PROGRAM_PATH), arguments);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
    for (const QString& text : std::as_const(expected))
        QVERIFY2(out.contains(text), qPrintable(out));

    // A launch after it is heard; anything the program had sent would come first.
    SingleInstance later(QStringLiteral("zorvelidane-notes-instance"));
    QVERIFY(!later.tryStart(QStringLiteral("new-note")));
    QTRY_VERIFY(!received.isEmpty());
    QCOMPARE(received.count(), 1);
    QCOMPARE(received.first().first().toString(), QStringLiteral("new-note"));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
