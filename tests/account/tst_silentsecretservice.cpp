#include <ZorvAccount/AuthClient.h>
#include <ZorvAccount/Client.h>
#include <ZorvAccount/ClientConfig.h>
#include <ZorvAccount/TokenManager.h>
#include <ZorvAccount/TokenStore.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gio/gio.h>

#include <memory>

using namespace ZorvAccount;

namespace {

ClientConfig offlineConfig()
{
    ClientConfig config;
    config.authBaseUrl = QStringLiteral("http://127.0.0.1:9");
    config.realmSlug = QStringLiteral("zorvelidane");
    config.accountApiUrl = QStringLiteral("http://127.0.0.1:9/account/v1");
    config.clientId = QStringLiteral("a0c9e1f47b2d6038c5e9a1b7d4f06e2c");
    config.appId = QStringLiteral("example.zorvelidane.notes");
    config.appVersion = QStringLiteral("1.0.4");
    return config;
}

bool writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

} // namespace

// A private session bus whose secret service never answers: either a program
// owns the service's name and takes calls without replying, or the bus starts
// a program for the name that never takes it, until the bus gives up after a
// few seconds. The saved sign-in is restored without waiting for either.
class TestSilentSecretService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void startDoesNotWaitForAServiceThatNeverAnswers();
    void startDoesNotWaitForAnActivationThatTimesOut();
    void signInAndOutDoNotWaitForAServiceThatNeverAnswers();

private:
    // Times initializeAsync() on a new client; the client is left in *client.
    qint64 startClient(std::unique_ptr<Client>* client);

    QTemporaryDir m_dir;
    QProcess m_bus;
    QString m_address;
    GDBusConnection* m_connection = nullptr;
};

void TestSilentSecretService::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString services = m_dir.filePath(QStringLiteral("services"));
    QVERIFY(QDir().mkpath(services));
    QVERIFY(writeFile(services + QStringLiteral("/org.freedesktop.secrets.service"),
        "[D-BUS Service]\nName=org.freedesktop.secrets\nExec=" SILENT_SECRET_SERVICE " --idle\n"));
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QVERIFY(writeFile(config,
        QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>session</type><auth>EXTERNAL</auth><listen>unix:dir=%1</listen>"
                       "<servicedir>%2</servicedir>"
                       "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                       "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                       "<limit name=\"service_start_timeout\">3000</limit></busconfig>\n")
            .arg(m_dir.path(), services)
            .toUtf8()));

    m_bus.start(QStringLiteral("dbus-daemon"),
        {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    QVERIFY2(m_bus.waitForStarted(), "dbus-daemon did not start");
    QVERIFY(QTest::qWaitFor([this] { return m_bus.canReadLine(); }, 5000));
    m_address = QString::fromUtf8(m_bus.readLine().trimmed());
    QVERIFY(!m_address.isEmpty());
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());

    // The process's session bus connection would end the process when the bus
    // goes away at the end of the test.
    GError* error = nullptr;
    m_connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    QVERIFY2(m_connection, error ? error->message : "no session bus");
    g_dbus_connection_set_exit_on_close(m_connection, FALSE);
}

void TestSilentSecretService::cleanupTestCase()
{
    m_bus.kill();
    m_bus.waitForFinished();
    if (m_connection)
        g_object_unref(m_connection);
}

qint64 TestSilentSecretService::startClient(std::unique_ptr<Client>* client)
{
    QElapsedTimer timer;
    timer.start();
    *client = std::make_unique<Client>(offlineConfig());
    (*client)->initializeAsync();
    return timer.elapsed();
}

void TestSilentSecretService::startDoesNotWaitForAServiceThatNeverAnswers()
{
    QProcess service;
    service.start(QStringLiteral(SILENT_SECRET_SERVICE), {QStringLiteral("--own"), m_address});
    QVERIFY(service.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return service.canReadLine(); }, 5000));
    QCOMPARE(service.readLine().trimmed(), QByteArray("ready"));

    std::unique_ptr<Client> client;
    const qint64 startMs = startClient(&client);
    QVERIFY2(startMs < 500, qPrintable(QStringLiteral("start took %1 ms").arg(startMs)));
    QSignalSpy states(client.get(), &Client::authStateChanged);

    // The lookup is still waiting; the event loop runs and the user is not signed in.
    QTest::qWait(1500);
    QCOMPARE(states.count(), 0);
    QCOMPARE(client->auth()->state(), AuthState::Unknown);
    QVERIFY(!client->isAuthenticated());

    // Destroying the client gives up the lookup rather than waiting for it.
    QElapsedTimer teardown;
    teardown.start();
    client.reset();
    QVERIFY2(teardown.elapsed() < 1000, qPrintable(QStringLiteral("teardown took %1 ms").arg(teardown.elapsed())));
    QTest::qWait(200);

    service.kill();
    service.waitForFinished();
}

void TestSilentSecretService::startDoesNotWaitForAnActivationThatTimesOut()
{
    std::unique_ptr<Client> client;
    const qint64 startMs = startClient(&client);
    QVERIFY2(startMs < 500, qPrintable(QStringLiteral("start took %1 ms").arg(startMs)));
    QSignalSpy states(client.get(), &Client::authStateChanged);
    QSignalSpy claims(client.get(), &Client::claimsUpdated);
    QTest::qWait(500);
    QCOMPARE(states.count(), 0);

    // The bus gives up on the activation after 3 s: the user starts signed out.
    QVERIFY(states.wait(20000));
    QCOMPARE(states.count(), 1);
    QCOMPARE(states.first().first().value<AuthState>(), AuthState::Unauthenticated);
    QCOMPARE(claims.count(), 0);
    QVERIFY(!client->isAuthenticated());

    // A client destroyed while its restore waits for the activation is no trouble either.
    std::unique_ptr<Client> second;
    QVERIFY(startClient(&second) < 500);
    QTest::qWait(300);
    QElapsedTimer teardown;
    teardown.start();
    second.reset();
    QVERIFY2(teardown.elapsed() < 1000, qPrintable(QStringLiteral("teardown took %1 ms").arg(teardown.elapsed())));
    QTest::qWait(200);
}

void TestSilentSecretService::signInAndOutDoNotWaitForAServiceThatNeverAnswers()
{
    QProcess service;
    service.start(QStringLiteral(SILENT_SECRET_SERVICE), {QStringLiteral("--own"), m_address});
    QVERIFY(service.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return service.canReadLine(); }, 5000));
    QCOMPARE(service.readLine().trimmed(), QByteArray("ready"));

    // Storing waited for the service on the calling thread, which froze the
    // window for as long as the service kept the call (minutes).
    auto tokens = std::make_unique<TokenManager>(TokenStore::create(QStringLiteral("example.zorvelidane.notes")));
    QElapsedTimer timer;
    timer.start();
    tokens->store(QStringLiteral("access"), QStringLiteral("refresh"));
    QCOMPARE(tokens->refreshToken(), QStringLiteral("refresh"));
    tokens->clear();
    QVERIFY(!tokens->hasTokens());
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QStringLiteral("sign-in and out took %1 ms").arg(timer.elapsed())));

    // The event loop keeps running meanwhile.
    bool ticked = false;
    QTimer::singleShot(0, this, [&] { ticked = true; });
    QTRY_VERIFY(ticked);

    // Going away gives the waiting writes a short grace, then cancels them.
    timer.restart();
    tokens.reset();
    QVERIFY2(timer.elapsed() < 20000, qPrintable(QStringLiteral("teardown took %1 ms").arg(timer.elapsed())));

    service.kill();
    service.waitForFinished();
}

QTEST_MAIN(TestSilentSecretService)
#include "tst_silentsecretservice.moc"
