#include "app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

class TestSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void socketLivesInTheRuntimeDirectory();
    void secondLaunchHandsItsMessageOver_data();
    void secondLaunchHandsItsMessageOver();
    void messageArrivingInPiecesIsOneMessage();
    void staleSocketFileIsReplaced();
    void emptyLockFileOfAKilledLaunchIsTakenOver();
    void silentConnectionMeansFocus();
    void ownSocketIsKnownByAnyPath_data();
    void ownSocketIsKnownByAnyPath();
    void sharedFallbackFolderIsUsedOnlyWhenPrivate_data();
    void sharedFallbackFolderIsUsedOnlyWhenPrivate();
};

void TestSingleInstance::socketLivesInTheRuntimeDirectory()
{
    SingleInstance guard(QStringLiteral("zorv-test-instance"));
    QVERIFY(guard.tryStart(QStringLiteral("focus")));
    const QFileInfo socket(
        QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath(QStringLiteral("zorv-test-instance")));
    QVERIFY(socket.exists());
    // Other users can neither connect nor read.
    QCOMPARE(socket.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
        QFile::Permissions());
}

void TestSingleInstance::secondLaunchHandsItsMessageOver_data()
{
    QTest::addColumn<QString>("message");
    QTest::newRow("focus") << QStringLiteral("focus");
    QTest::newRow("new note") << QStringLiteral("new-note");
    QTest::newRow("note id with non-ASCII") << QStringLiteral("note:ä-1/2");
}

void TestSingleInstance::secondLaunchHandsItsMessageOver()
{
    QFETCH(QString, message);
    SingleInstance running(QStringLiteral("zorv-test-instance"));
    QVERIFY(running.tryStart(QStringLiteral("focus")));
    QSignalSpy received(&running, &SingleInstance::messageReceived);

    SingleInstance second(QStringLiteral("zorv-test-instance"));
    QVERIFY(!second.tryStart(message));

    QVERIFY(received.wait(2000));
    QTest::qWait(100);
    QCOMPARE(received.count(), 1);
    QCOMPARE(received.first().first().toString(), message);
}

void TestSingleInstance::messageArrivingInPiecesIsOneMessage()
{
    SingleInstance running(QStringLiteral("zorv-test-instance"));
    QVERIFY(running.tryStart(QString()));
    QSignalSpy received(&running, &SingleInstance::messageReceived);

    QLocalSocket client;
    client.connectToServer(running.socketPath());
    QVERIFY(client.waitForConnected(1000));
    client.write("note:");
    client.flush();
    QTest::qWait(50);
    client.write("abc");
    client.flush();
    QTest::qWait(50);
    client.disconnectFromServer();

    QVERIFY(received.wait(2000));
    QTest::qWait(100);
    QCOMPARE(received.count(), 1);
    QCOMPARE(received.first().first().toString(), QStringLiteral("note:abc"));
}

void TestSingleInstance::staleSocketFileIsReplaced()
{
    SingleInstance guard(QStringLiteral("zorv-test-stale"));
    QFile stale(guard.socketPath());
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();

    QVERIFY(guard.tryStart(QStringLiteral("focus")));
    QSignalSpy received(&guard, &SingleInstance::messageReceived);
    SingleInstance second(QStringLiteral("zorv-test-stale"));
    QVERIFY(!second.tryStart(QStringLiteral("new-note")));
    QVERIFY(received.wait(2000));
    QCOMPARE(received.first().first().toString(), QStringLiteral("new-note"));
}

// A launch killed in the moment its start-up lock file appears leaves it
// empty; the next launch takes the lock at once and clears it.
void TestSingleInstance::emptyLockFileOfAKilledLaunchIsTakenOver()
{
    SingleInstance guard(QStringLiteral("zorv-test-locked"));
    const QString lockPath = guard.socketPath() + QStringLiteral(".lock");
    QFile leftOver(lockPath);
    QVERIFY(leftOver.open(QIODevice::WriteOnly));
    leftOver.close();

    QVERIFY(guard.tryStart(QStringLiteral("focus")));
    QVERIFY(!guard.listeningPath().isEmpty());
    QVERIFY2(!QFileInfo::exists(lockPath), "the lock file nobody held must be taken over");

    QSignalSpy received(&guard, &SingleInstance::messageReceived);
    SingleInstance second(QStringLiteral("zorv-test-locked"));
    QVERIFY(!second.tryStart(QStringLiteral("new-note")));
    QVERIFY(received.wait(30000));
    QCOMPARE(received.first().first().toString(), QStringLiteral("new-note"));
}

void TestSingleInstance::silentConnectionMeansFocus()
{
    SingleInstance running(QStringLiteral("zorv-test-instance"));
    QVERIFY(running.tryStart(QString()));
    QSignalSpy received(&running, &SingleInstance::messageReceived);

    SingleInstance second(QStringLiteral("zorv-test-instance"));
    QVERIFY(!second.tryStart(QString()));
    QVERIFY(received.wait(2000));
    QCOMPARE(received.count(), 1);
    QVERIFY(received.first().first().toString().isEmpty());
}

void TestSingleInstance::ownSocketIsKnownByAnyPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("own");
    QTest::newRow("its own path") << "own" << true;
    QTest::newRow("through a link to its folder") << "link" << true;
    QTest::newRow("another instance's socket") << "other" << false;
    QTest::newRow("none") << "" << false;
}

// A launch must not take itself for the instance it hands its request to.
void TestSingleInstance::ownSocketIsKnownByAnyPath()
{
    QFETCH(QString, path);
    QFETCH(bool, own);
    SingleInstance running(QStringLiteral("zorv-test-instance"));
    QVERIFY(running.tryStart(QString()));
    SingleInstance other(QStringLiteral("zorv-test-other"));
    QVERIFY(other.tryStart(QString()));
    QTemporaryDir links;
    const QString link = links.filePath(QStringLiteral("runtime"));
    QVERIFY(QFile::link(qEnvironmentVariable("XDG_RUNTIME_DIR"), link));
    const QHash<QString, QString> paths {{QStringLiteral("own"), running.listeningPath()},
        {QStringLiteral("link"), link + QStringLiteral("/zorv-test-instance")},
        {QStringLiteral("other"), other.listeningPath()}};
    QCOMPARE(running.isListeningOn(paths.value(path)), own);
}

void TestSingleInstance::sharedFallbackFolderIsUsedOnlyWhenPrivate_data()
{
    QTest::addColumn<QString>("prepared");
    QTest::addColumn<bool>("usable");

    QTest::newRow("missing: made private") << QString() << true;
    QTest::newRow("ours and private") << QStringLiteral("private") << true;
    QTest::newRow("writable by others") << QStringLiteral("open") << false;
    QTest::newRow("a link to a private folder") << QStringLiteral("link") << false;
    QTest::newRow("a file") << QStringLiteral("file") << false;
    if (getuid() == 0)
        QTest::newRow("another user's") << QStringLiteral("foreign") << false;
}

void TestSingleInstance::sharedFallbackFolderIsUsedOnlyWhenPrivate()
{
    QFETCH(QString, prepared);
    QFETCH(bool, usable);

    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    const QString shared = QDir::tempPath() + QLatin1Char('/') + QString::number(getuid());
    const QByteArray sharedName = QFile::encodeName(shared);
    QDir(shared).removeRecursively();
    QFile::remove(shared);
    if (prepared == QLatin1String("private") || prepared == QLatin1String("open")
        || prepared == QLatin1String("foreign")) {
        QVERIFY(mkdir(sharedName.constData(), 0700) == 0);
        if (prepared == QLatin1String("open"))
            QVERIFY(chmod(sharedName.constData(), 0777) == 0);
        if (prepared == QLatin1String("foreign"))
            QVERIFY(chown(sharedName.constData(), 65534, 65534) == 0);
    } else if (prepared == QLatin1String("link")) {
        const QString target = QDir::tempPath() + QStringLiteral("/elsewhere");
        QVERIFY(QDir().mkpath(target));
        QVERIFY(QFile::link(target, shared));
    } else if (prepared == QLatin1String("file")) {
        QFile file(shared);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    if (!usable)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is not private to this user")));

    {
        SingleInstance running(QStringLiteral("zorv-test-instance"));
        QVERIFY(running.tryStart(QStringLiteral("focus")));
        const QString folder = QFileInfo(running.socketPath()).path();
        QCOMPARE(folder == shared, usable);
        struct stat status = {};
        QVERIFY(lstat(QFile::encodeName(folder).constData(), &status) == 0);
        QVERIFY(S_ISDIR(status.st_mode));
        QCOMPARE(status.st_uid, getuid());
        QCOMPARE(status.st_mode & 0777, mode_t(0700));
        if (!usable)
            QVERIFY(folder.startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)));

        // The folder still carries the hand-over between two launches.
        QSignalSpy received(&running, &SingleInstance::messageReceived);
        SingleInstance second(QStringLiteral("zorv-test-instance"));
        QVERIFY(!second.tryStart(QStringLiteral("new-note")));
        QVERIFY(received.wait(2000));
        QCOMPARE(received.first().first().toString(), QStringLiteral("new-note"));
    }
    QDir(shared).removeRecursively();
    QFile::remove(shared);
    qputenv("XDG_RUNTIME_DIR", runtime);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
