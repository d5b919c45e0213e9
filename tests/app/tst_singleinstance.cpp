#include "app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>

class TestSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void socketLivesInTheRuntimeDirectory();
    void secondLaunchHandsItsMessageOver_data();
    void secondLaunchHandsItsMessageOver();
    void messageArrivingInPiecesIsOneMessage();
    void staleSocketFileIsReplaced();
    void silentConnectionMeansFocus();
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

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
