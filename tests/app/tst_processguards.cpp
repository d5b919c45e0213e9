#include "app/DataDirectoryLock.h"
#include "app/QuitSignalWatcher.h"
#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <unistd.h>

// What keeps one program on one data directory, and what turns the signals
// of a session's end into an orderly quit.
class TestProcessGuards : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void quitSignalsArriveOnTheEventLoop_data();
    void quitSignalsArriveOnTheEventLoop();
    void defaultHandlingComesBackAfterTheWatcher();

    void secondHolderIsRefusedAndToldWhereToHandOver();
    void lockOfAProcessThatDiedIsTakenOver();
    void lockFileNoProcessHoldsIsTakenOver_data();
    void lockFileNoProcessHoldsIsTakenOver();
    void lockOfARunningProcessKeepsOthersOutUntilItIsKilled();
    void socketNoteGoesWithTheLock();
    void directoryThatTakesNoLockIsLeftToTheStore();
};

void TestProcessGuards::quitSignalsArriveOnTheEventLoop_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
    QTest::newRow("SIGINT") << SIGINT;
}

void TestProcessGuards::quitSignalsArriveOnTheEventLoop()
{
    QFETCH(int, signalNumber);
    QuitSignalWatcher watcher;
    QVERIFY(watcher.isWatching());
    QSignalSpy requested(&watcher, &QuitSignalWatcher::quitRequested);
    QCOMPARE(::raise(signalNumber), 0);
    // Nothing runs inside the handler: the request waits for the event loop.
    QCOMPARE(requested.count(), 0);
    QVERIFY(requested.wait(5000));
    QCOMPARE(requested.count(), 1);
    QCOMPARE(requested.first().first().toInt(), signalNumber);
}

void TestProcessGuards::defaultHandlingComesBackAfterTheWatcher()
{
    {
        QuitSignalWatcher watcher;
        QVERIFY(watcher.isWatching());
    }
    struct sigaction current = {};
    QCOMPARE(::sigaction(SIGTERM, nullptr, &current), 0);
    QVERIFY(current.sa_handler == SIG_DFL);

    // A later watcher works again.
    QuitSignalWatcher again;
    QVERIFY(again.isWatching());
}

void TestProcessGuards::secondHolderIsRefusedAndToldWhereToHandOver()
{
    QTemporaryDir dataDir;
    DataDirectoryLock running(dataDir.path());
    QCOMPARE(running.tryLock(), DataDirectoryLock::Result::Locked);
    running.recordSocket(QStringLiteral("/run/user/1000/zorvelidane-notes-instance"));

    DataDirectoryLock second(dataDir.path());
    QCOMPARE(second.tryLock(), DataDirectoryLock::Result::HeldElsewhere);
    QCOMPARE(second.holderPid(), qint64(::getpid()));
    QCOMPARE(second.holderSocket(), QStringLiteral("/run/user/1000/zorvelidane-notes-instance"));
}

void TestProcessGuards::lockOfAProcessThatDiedIsTakenOver()
{
    QTemporaryDir dataDir;
    QProcess gone;
    gone.start(QStringLiteral("true"), {});
    QVERIFY(gone.waitForFinished(5000));
    const qint64 deadPid = gone.processId() > 0 ? gone.processId() : 999999;
    {
        // As a program killed while it held the lock left it.
        QFile stale(dataDir.filePath(QStringLiteral("zorvelidane-notes.lock")));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write(
            QByteArray::number(deadPid) + "\nzorvelidane-notes\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    }
    DataDirectoryLock lock(dataDir.path());
    QCOMPARE(lock.tryLock(), DataDirectoryLock::Result::Locked);
}

void TestProcessGuards::lockFileNoProcessHoldsIsTakenOver_data()
{
    QTest::addColumn<QByteArray>("contents");
    // A kill or a power cut in the moment the file appears leaves it empty.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("id cut short") << QByteArray("1");
    // The recorded process runs, but does not hold the lock.
    QTest::newRow("names a running process") << QByteArray::number(qint64(::getpid())) + "\n"
            + QFile::encodeName(QFileInfo(QCoreApplication::applicationFilePath()).fileName()) + "\n"
            + QSysInfo::machineHostName().toUtf8() + "\n";
}

void TestProcessGuards::lockFileNoProcessHoldsIsTakenOver()
{
    QFETCH(QByteArray, contents);
    QTemporaryDir dataDir;
    {
        QFile leftOver(dataDir.filePath(QStringLiteral("zorvelidane-notes.lock")));
        QVERIFY(leftOver.open(QIODevice::WriteOnly));
        QCOMPARE(leftOver.write(contents), contents.size());
    }
    DataDirectoryLock lock(dataDir.path());
    QCOMPARE(lock.tryLock(), DataDirectoryLock::Result::Locked);

    // Taken for good: another launch is kept out and told who holds it.
    DataDirectoryLock second(dataDir.path());
    QCOMPARE(second.tryLock(), DataDirectoryLock::Result::HeldElsewhere);
    QCOMPARE(second.holderPid(), qint64(::getpid()));
}

void TestProcessGuards::lockOfARunningProcessKeepsOthersOutUntilItIsKilled()
{
    QTemporaryDir dataDir;
    QProcess holder;
    holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    holder.start(QStringLiteral(LOCK_HOLDER_CHILD_PATH), {dataDir.path()});
    QVERIFY(holder.waitForStarted(60000));
    QTRY_VERIFY_WITH_TIMEOUT(holder.canReadLine() || holder.state() == QProcess::NotRunning, 60000);
    QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));

    DataDirectoryLock blocked(dataDir.path());
    QCOMPARE(blocked.tryLock(), DataDirectoryLock::Result::HeldElsewhere);
    QCOMPARE(blocked.holderPid(), holder.processId());

    // The system drops the lock of a process that is gone, however it went.
    ::kill(pid_t(holder.processId()), SIGKILL);
    QVERIFY(holder.waitForFinished(60000));
    DataDirectoryLock next(dataDir.path());
    QCOMPARE(next.tryLock(), DataDirectoryLock::Result::Locked);
}

void TestProcessGuards::socketNoteGoesWithTheLock()
{
    QTemporaryDir dataDir;
    {
        DataDirectoryLock earlier(dataDir.path());
        QCOMPARE(earlier.tryLock(), DataDirectoryLock::Result::Locked);
        earlier.recordSocket(QStringLiteral("/tmp/earlier-socket"));
        DataDirectoryLock probe(dataDir.path());
        QCOMPARE(probe.tryLock(), DataDirectoryLock::Result::HeldElsewhere);
        QCOMPARE(probe.holderSocket(), QStringLiteral("/tmp/earlier-socket"));
    }
    // A holder that does not listen says so: no socket of an earlier holder is offered.
    QFile leftOver(dataDir.filePath(QStringLiteral("zorvelidane-notes.socket")));
    QVERIFY(leftOver.open(QIODevice::WriteOnly));
    leftOver.write("/tmp/earlier-socket");
    leftOver.close();
    DataDirectoryLock running(dataDir.path());
    QCOMPARE(running.tryLock(), DataDirectoryLock::Result::Locked);
    running.recordSocket(QString());
    DataDirectoryLock second(dataDir.path());
    QCOMPARE(second.tryLock(), DataDirectoryLock::Result::HeldElsewhere);
    QCOMPARE(second.holderSocket(), QString());
}

void TestProcessGuards::directoryThatTakesNoLockIsLeftToTheStore()
{
    QTemporaryDir root;
    const QString notADirectory = root.filePath(QStringLiteral("data"));
    QFile file(notADirectory);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    DataDirectoryLock lock(notADirectory);
    QCOMPARE(lock.tryLock(), DataDirectoryLock::Result::Unavailable);
}

QTEST_GUILESS_MAIN(TestProcessGuards)
#include "tst_processguards.moc"
