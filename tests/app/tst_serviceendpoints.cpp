#include "app/ServiceEndpoints.h"

#include <QTest>

class TestServiceEndpoints : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addressFromEnvironment_data();
    void addressFromEnvironment();
    void rejectedAddressIsLoggedWithoutUserInfo();
    void defaultsAreHttps();
};

void TestServiceEndpoints::addressFromEnvironment_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("expected");
    const QString fallback = QStringLiteral("https://default.zorvelidane.example/v1");
    QTest::newRow("unset") << QByteArray() << fallback;
    QTest::newRow("https") << QByteArray("https://sync.example.org/notes/v1") << "https://sync.example.org/notes/v1";
    QTest::newRow("http loopback v4") << QByteArray("http://127.0.0.1:8080/notes") << "http://127.0.0.1:8080/notes";
    QTest::newRow("http loopback range") << QByteArray("http://127.3.4.5/") << "http://127.3.4.5/";
    QTest::newRow("http loopback v6") << QByteArray("http://[::1]:9000") << "http://[::1]:9000";
    QTest::newRow("http localhost") << QByteArray("http://localhost:9000") << "http://localhost:9000";
    QTest::newRow("http remote") << QByteArray("http://sync.example.org/notes") << fallback;
    QTest::newRow("http lookalike") << QByteArray("http://127.0.0.1.example.org/") << fallback;
    QTest::newRow("file") << QByteArray("file:///etc/passwd") << fallback;
    QTest::newRow("no host") << QByteArray("https:///notes") << fallback;
    QTest::newRow("garbage") << QByteArray("not a url") << fallback;
}

void TestServiceEndpoints::addressFromEnvironment()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, expected);
    if (value.isNull())
        qunsetenv("SYNC_API_URL");
    else
        qputenv("SYNC_API_URL", value);
    if (!value.isNull() && expected != QString::fromUtf8(value))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^ignoring SYNC_API_URL"));
    QCOMPARE(
        ServiceEndpoints::address("SYNC_API_URL", QStringLiteral("https://default.zorvelidane.example/v1")), expected);
    if (value.isNull())
        return;
    qputenv("SYNC_API_URL", "");
    QCOMPARE(ServiceEndpoints::address("SYNC_API_URL", QStringLiteral("https://default.zorvelidane.example/v1")),
        QStringLiteral("https://default.zorvelidane.example/v1"));
    qunsetenv("SYNC_API_URL");
}

void TestServiceEndpoints::rejectedAddressIsLoggedWithoutUserInfo()
{
    qputenv("AUTH_BASE_URL", "http://alice:s3cret@auth.example.org/?token=abc");
    QTest::ignoreMessage(QtWarningMsg, "ignoring AUTH_BASE_URL (not an https address): http://auth.example.org/");
    const ServiceEndpoints endpoints = ServiceEndpoints::fromEnvironment();
    QCOMPARE(endpoints.authBaseUrl, QStringLiteral("https://auth.zorvelidane.example"));
    qunsetenv("AUTH_BASE_URL");
}

void TestServiceEndpoints::defaultsAreHttps()
{
    for (const char* name :
        {"AUTH_BASE_URL", "AUTH_REALM_SLUG", "ACCOUNT_API_URL", "AUTH_CLIENT_ID", "ACCOUNT_PORTAL_URL", "SYNC_API_URL"})
        qunsetenv(name);
    const ServiceEndpoints endpoints = ServiceEndpoints::fromEnvironment();
    for (const QString& address :
        {endpoints.authBaseUrl, endpoints.accountApiUrl, endpoints.portalUrl, endpoints.syncApiUrl})
        QVERIFY2(address.startsWith("https://"), qPrintable(address));
    QCOMPARE(endpoints.realmSlug, QStringLiteral("zorvelidane"));
    QCOMPARE(endpoints.clientId, QStringLiteral("a0c9e1f47b2d6038c5e9a1b7d4f06e2c"));
    QVERIFY(endpoints.accountApiUrl.endsWith("/account/v1"));
    QVERIFY(endpoints.syncApiUrl.endsWith("/notes/v1"));
}

QTEST_GUILESS_MAIN(TestServiceEndpoints)
#include "tst_serviceendpoints.moc"
