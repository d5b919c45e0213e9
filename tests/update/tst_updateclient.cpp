/*
 * Tests the update client's manifest check against the same fake HTTP server. Each test sets a
 * manifest reply, builds a Client from config(), attaches an Outcome spy set, calls
 * checkForUpdate() and waits until exactly one of updateAvailable, upToDate or checkFailed
 * arrives. The data tables pin how the manifest address is built, which configuration errors fail
 * without a request, and how status codes, malformed manifests, version comparisons and artifact
 * validation map to the three outcomes. Further tests cover the single-check-in-flight rule,
 * redirects, time-outs and destruction mid-transfer, with init() and cleanup() resetting server
 * state and the time-out between tests.
 */
#include <ZorvUpdate/Client.h>

#include "FakeCloud.h"
#include "FakeDownloadHost.h"
#include "Requests.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTest>

using namespace std::chrono_literals;
using ZorvUpdate::Artifact;
using ZorvUpdate::Client;
using ZorvUpdate::Config;

namespace {

// The three signals of one client, with a check that exactly one arrived.
class Outcome
{
public:
    // Must be built before checkForUpdate(): a bad configuration emits checkFailed during the call
    // itself.
    explicit Outcome(Client* client)
        : available(client, &Client::updateAvailable)
        , upToDate(client, &Client::upToDate)
        , failed(client, &Client::checkFailed)
    { }

    int total() const { return int(available.size() + upToDate.size() + failed.size()); }

    // Waits for the first signal, then gives a second one a chance to show up.
    bool waitForOne()
    {
        if (!QTest::qWaitFor([this] { return total() > 0; }, 10000))
            return false;
        QTest::qWait(50);
        return total() == 1;
    }

    // The spies are checked in a fixed order, so available wins over uptodate and uptodate over
    // failed. The result is empty when nothing arrived.
    QString kind() const
    {
        if (!available.isEmpty())
            return QStringLiteral("available");
        if (!upToDate.isEmpty())
            return QStringLiteral("uptodate");
        return failed.isEmpty() ? QString() : QStringLiteral("failed");
    }
    // Rows that expect an empty reason also assert, through this, that no failure text arrived.
    QString reason() const { return failed.isEmpty() ? QString() : failed.first().first().toString(); }
    // Precondition: available holds at least one emission, which callers ensure by checking kind()
    // first.
    Artifact artifact() const { return available.first().first().value<Artifact>(); }

    QSignalSpy available;
    QSignalSpy upToDate;
    QSignalSpy failed;
};

// Only here are tests run that expect the client to pick the linux-x64 manifest entry. On other
// CPUs those tests are skipped.
bool isX64()
{
    return QSysInfo::currentCpuArchitecture() == QLatin1String("x86_64");
}

} // namespace

class TestUpdateClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void requestsManifestWithHeaders_data();
    void requestsManifestWithHeaders();
    void badConfigurationFailsAtOnce_data();
    void badConfigurationFailsAtOnce();
    void outcomes_data();
    void outcomes();
    void logsWhatItDecided();
    void oneCheckAtATime();
    void followsRedirect();
    void silentServerTimesOut();
    void destroyedClientStaysSilent();

private:
    Config config() const;

    std::unique_ptr<FakeCloud> cloud;
    // Declared after cloud so it is destroyed while the server it was built on still exists.
    std::unique_ptr<FakeDownloadHost> host;
};

void TestUpdateClient::initTestCase()
{
    cloud = std::make_unique<FakeCloud>();
    QVERIFY(cloud->listen());
    host = std::make_unique<FakeDownloadHost>(*cloud);
}

void TestUpdateClient::init()
{
    cloud->clearRoutes();
    cloud->clearRequests();
}

void TestUpdateClient::cleanup()
{
    ZorvUpdate::Internal::setTransferTimeout(30s);
    // Restores the 30 s default shortened in silentServerTimesOut and drops held replies, so
    // nothing leaks into the next test.
    cloud->dropHeld();
}

Config TestUpdateClient::config() const
{
    Config result;
    result.appId = QStringLiteral("notes");
    result.manifestBaseUrl = host->channelUrl();
    result.currentVersion = QStringLiteral("1.0.4");
    return result;
}

void TestUpdateClient::requestsManifestWithHeaders_data()
{
    QTest::addColumn<QString>("basePath");
    QTest::addColumn<QString>("appId");
    QTest::addColumn<QString>("requestPath");
    QTest::addColumn<QString>("query");

    // The manifest is latest.json inside the base directory, and a missing trailing slash still
    // counts as a directory. The base's query rides along, and a percent-encoded segment reaches
    // the server decoded. The app id changes only the User-Agent, never the path.
    QTest::newRow("trailing slash") << "/notes/stable/"
                                    << "notes"
                                    << "/notes/stable/latest.json"
                                    << "";
    QTest::newRow("no trailing slash") << "/notes/stable"
                                       << "notes"
                                       << "/notes/stable/latest.json"
                                       << "";
    QTest::newRow("query kept") << "/notes/stable/?edition=home"
                                << "notes"
                                << "/notes/stable/latest.json"
                                << "edition=home";
    QTest::newRow("encoded path") << "/notes/st%20able/"
                                  << "notes"
                                  << "/notes/st able/latest.json"
                                  << "";
    QTest::newRow("other app") << "/notes/stable/"
                               << "notes-beta"
                               << "/notes/stable/latest.json"
                               << "";
}

void TestUpdateClient::requestsManifestWithHeaders()
{
    QFETCH(QString, basePath);
    QFETCH(QString, appId);
    QFETCH(QString, requestPath);
    QFETCH(QString, query);

    Config settings = config();
    settings.appId = appId;
    // The base points at the fake server itself so that the single recorded request can be
    // inspected.
    settings.manifestBaseUrl = cloud->url(basePath);
    Client client(settings, nullptr);
    Outcome outcome(&client);
    client.checkForUpdate();
    QVERIFY(outcome.waitForOne());

    const QList<FakeRequest> requests = cloud->requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().method, QByteArray("GET"));
    QCOMPARE(requests.first().path, requestPath);
    QCOMPARE(requests.first().query.toString(), query);
    QCOMPARE(requests.first().header("User-Agent"), "ZorvUpdateQt/0.1 (" + appId.toUtf8() + ')');
    // Besides method, path, query and a User-Agent naming the app id, the request must carry no
    // Authorization or Cookie header.
    QVERIFY(requests.first().header("Authorization").isEmpty());
    QVERIFY(requests.first().header("Cookie").isEmpty());
}

void TestUpdateClient::badConfigurationFailsAtOnce_data()
{
    QTest::addColumn<bool>("validBase");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("reason");

    // The base URL is checked before the version, so with both wrong only the base is reported.
    QTest::newRow("no base") << false << "1.0.4"
                             << "manifestBaseUrl is not valid";
    QTest::newRow("both bad") << false << ""
                              << "manifestBaseUrl is not valid";
    QTest::newRow("no version") << true << ""
                                << "currentVersion is empty";
}

void TestUpdateClient::badConfigurationFailsAtOnce()
{
    QFETCH(bool, validBase);
    QFETCH(QString, version);
    QFETCH(QString, reason);

    Config settings = config();
    if (!validBase)
        settings.manifestBaseUrl = QUrl();
    settings.currentVersion = version;
    Client client(settings, nullptr);
    Outcome outcome(&client);
    client.checkForUpdate();
    // Checked without waiting, because the failure is emitted synchronously.
    QCOMPARE(outcome.total(), 1);
    QCOMPARE(outcome.reason(), reason);

    // Not in flight afterwards: the next call reports again.
    client.checkForUpdate();
    QCOMPARE(outcome.total(), 2);
    // Gives a stray request time to arrive; none may reach the server, since neither call had a
    // valid configuration.
    QTest::qWait(50);
    QCOMPARE(cloud->requests().size(), 0);
}

void TestUpdateClient::outcomes_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");

    const auto manifestOf
        = [this](const QJsonObject& artifact) { return QJsonDocument(FakeDownloadHost::manifest(artifact)).toJson(); };
    // Starts from the host's valid artifact for a version and overrides one key; an empty key
    // leaves it unchanged.
    const auto artifactWith = [this](const QString& version, const QString& key, const QJsonValue& value) {
        QJsonObject artifact = host->artifact(version);
        if (!key.isEmpty())
            artifact.insert(key, value);
        return artifact;
    };

    // A 404 manifest counts as up to date, while other error statuses fail. A reason ending in ":
    // " is matched as a prefix because the detail after it varies.
    QTest::newRow("404") << 404 << QByteArray("missing") << "1.0.4"
                         << "uptodate"
                         << "";
    QTest::newRow("500") << 500 << QByteArray("oops") << "1.0.4"
                         << "failed"
                         << "network error: ";
    QTest::newRow("403") << 403 << QByteArray() << "1.0.4"
                         << "failed"
                         << "network error: ";
    // Manifest problems carry the prefix "manifest invalid: ". The schema field must be present,
    // be an integer and equal 1.
    QTest::newRow("empty object") << 200 << QByteArray("{}") << "1.0.4"
                                  << "failed"
                                  << "manifest invalid: missing or non-integer field: schema";
    QTest::newRow("not json") << 200 << QByteArray("<html>hello</html>") << "1.0.4"
                              << "failed"
                              << "manifest invalid: JSON parse error: ";
    QTest::newRow("empty body") << 200 << QByteArray() << "1.0.4"
                                << "failed"
                                << "manifest invalid: JSON parse error: ";
    QTest::newRow("schema 2") << 200 << QByteArray(R"({"schema":2,"app":"notes","channel":"stable","artifacts":{}})")
                              << "1.0.4"
                              << "failed"
                              << "manifest invalid: unsupported manifest schema: 2 (expected 1)";
    // No linux-x64 entry means up to date. In the next row, a linux-x64 entry holding only a
    // version is also up to date: the valid 9.0.0 entry under another key is not taken in its
    // place, or the result would be available.
    QTest::newRow("no linux-x64")
        << 200
        << QJsonDocument(
               QJsonObject {{QStringLiteral("schema"), 1}, {QStringLiteral("app"), QStringLiteral("notes")},
                   {QStringLiteral("channel"), QStringLiteral("stable")},
                   {QStringLiteral("artifacts"),
                       QJsonObject {{QStringLiteral("linux-arm64"), host->artifact(QStringLiteral("9.0.0"))}}}})
               .toJson()
        << "1.0.4"
        << "uptodate"
        << "";
    QTest::newRow("faulty linux-x64 after valid member")
        << 200
        << QJsonDocument(QJsonObject {{QStringLiteral("schema"), 1}, {QStringLiteral("app"), QStringLiteral("notes")},
                             {QStringLiteral("channel"), QStringLiteral("stable")},
                             {QStringLiteral("artifacts"),
                                 QJsonObject {{QStringLiteral("a-other"), host->artifact(QStringLiteral("9.0.0"))},
                                     {QStringLiteral("linux-x64"),
                                         QJsonObject {{QStringLiteral("version"), QStringLiteral("9.0.0")}}}}}})
               .toJson()
        << "1.0.4"
        << "uptodate"
        << "";
    // Equal or older versions are up to date, while 1.0.5 and the two-part 1.1 both count as newer
    // than 1.0.4.
    QTest::newRow("same version") << 200 << manifestOf(host->artifact(QStringLiteral("1.0.4"))) << "1.0.4"
                                  << "uptodate"
                                  << "";
    QTest::newRow("older version") << 200 << manifestOf(host->artifact(QStringLiteral("1.0.3"))) << "1.0.4"
                                   << "uptodate"
                                   << "";
    QTest::newRow("patch newer") << 200 << manifestOf(host->artifact(QStringLiteral("1.0.5"))) << "1.0.4"
                                 << "available"
                                 << "";
    QTest::newRow("two-part newer") << 200 << manifestOf(host->artifact(QStringLiteral("1.1"))) << "1.0.4"
                                    << "available"
                                    << "";
    // The artifact version v2.0.0 does not count as newer. With the current version dev-build, the
    // 1.0.5 artifact is still offered.
    QTest::newRow("unparsable artifact version")
        << 200 << manifestOf(host->artifact(QStringLiteral("v2.0.0"))) << "1.0.4"
        << "uptodate"
        << "";
    QTest::newRow("unparsable current version")
        << 200 << manifestOf(host->artifact(QStringLiteral("1.0.5"))) << "dev-build"
        << "available"
        << "";
    // A current version below min_upgradable_from fails the check. The next row shows that both
    // versions are quoted as written (01.0.4, 1.1), even though 01.0.4 compares as older than 1.1.
    // Being exactly at the minimum passes.
    QTest::newRow("below min_upgradable_from") << 200
                                               << manifestOf(artifactWith(QStringLiteral("2.0.0"),
                                                      QStringLiteral("min_upgradable_from"), QStringLiteral("1.1.0")))
                                               << "1.0.4"
                                               << "failed"
                                               << "current version 1.0.4 is older than min_upgradable_from 1.1.0; "
                                                  "please upgrade to an intermediate release first";
    QTest::newRow("texts as given") << 200
                                    << manifestOf(artifactWith(QStringLiteral("2.0.0"),
                                           QStringLiteral("min_upgradable_from"), QStringLiteral("1.1")))
                                    << "01.0.4"
                                    << "failed"
                                    << "current version 01.0.4 is older than min_upgradable_from 1.1; please upgrade "
                                       "to an intermediate release first";
    QTest::newRow("at min_upgradable_from") << 200
                                            << manifestOf(artifactWith(QStringLiteral("2.0.0"),
                                                   QStringLiteral("min_upgradable_from"), QStringLiteral("1.0.4")))
                                            << "1.0.4"
                                            << "available"
                                            << "";
    // The mandatory key only sets the artifact's flag; the outcome stays available.
    QTest::newRow("mandatory") << 200
                               << manifestOf(artifactWith(QStringLiteral("1.0.5"), QStringLiteral("mandatory"), true))
                               << "1.0.4"
                               << "available"
                               << "";
    // A plain http URL on another host, a relative download URL, or a size given as text each fail
    // validation of the linux-x64 entry. This fails the whole check rather than reporting up to
    // date.
    QTest::newRow("plain http download elsewhere")
        << 200
        << manifestOf(artifactWith(QStringLiteral("1.0.5"), QStringLiteral("url"),
               QStringLiteral("http://downloads.zorvelidane.example/n.AppImage")))
        << "1.0.4"
        << "failed"
        << "manifest invalid: artifact linux-x64 failed validation";
    QTest::newRow("relative download") << 200
                                       << manifestOf(artifactWith(QStringLiteral("1.0.5"), QStringLiteral("url"),
                                              QStringLiteral("n.AppImage")))
                                       << "1.0.4"
                                       << "failed"
                                       << "manifest invalid: artifact linux-x64 failed validation";
    QTest::newRow("plain http notes elsewhere")
        << 200
        << manifestOf(artifactWith(QStringLiteral("1.0.5"), QStringLiteral("release_notes_url"),
               QStringLiteral("http://downloads.zorvelidane.example/n.md")))
        << "1.0.4"
        << "failed"
        << "manifest invalid: artifact linux-x64 failed validation";
    QTest::newRow("size as text") << 200
                                  << manifestOf(artifactWith(
                                         QStringLiteral("1.0.5"), QStringLiteral("size"), QStringLiteral("12")))
                                  << "1.0.4"
                                  << "failed"
                                  << "manifest invalid: artifact linux-x64 failed validation";
}

void TestUpdateClient::outcomes()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, current);
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    if (!isX64() && kind == QLatin1String("available"))
        QSKIP("builds are only offered for x86_64");

    // The manifest route answers with the row's status and body, sent as JSON.
    host->setManifestReply(FakeReply::bytes(body, status, "application/json"));
    Config settings = config();
    settings.currentVersion = current;
    Client client(settings, nullptr);
    Outcome outcome(&client);
    client.checkForUpdate();
    QVERIFY(outcome.waitForOne());
    QCOMPARE(outcome.kind(), kind);
    // Prefix rows also require some detail text after the prefix.
    if (reason.endsWith(QLatin1String(": ")))
        QVERIFY2(outcome.reason().startsWith(reason) && outcome.reason().size() > reason.size(),
            qPrintable(outcome.reason()));
    else
        QCOMPARE(outcome.reason(), reason);

    if (kind == QLatin1String("available")) {
        const Artifact artifact = outcome.artifact();
        QVERIFY(artifact.isValid());
        // An offered artifact must carry exactly the linux-x64 url from the served manifest, and
        // be mandatory only on the row that set the flag.
        QCOMPARE(artifact.url, QUrl(QJsonDocument::fromJson(body)["artifacts"]["linux-x64"]["url"].toString()));
        QCOMPARE(artifact.mandatory, QTest::currentDataTag() == QByteArray("mandatory"));
    }
}

void TestUpdateClient::logsWhatItDecided()
{
    if (!isX64())
        QSKIP("the platform message names linux-x64");
    Client client(config(), nullptr);
    Outcome outcome(&client);

    host->setManifestReply(FakeReply::text("gone", 404));
    // ignoreMessage fails the test unless the client logs exactly this info line, so it pins the
    // reason behind each up-to-date result.
    QTest::ignoreMessage(QtInfoMsg, "manifest 404, treating as up-to-date");
    client.checkForUpdate();
    QVERIFY(outcome.waitForOne());

    // The artifacts object is replaced so the manifest holds only linux-arm64. Reusing the same
    // client also shows it accepts a new check once the first has finished.
    QJsonObject artifacts {{QStringLiteral("linux-arm64"), host->artifact(QStringLiteral("2.0.0"))}};
    QJsonObject manifest = FakeDownloadHost::manifest(host->artifact(QStringLiteral("2.0.0")));
    manifest.insert(QStringLiteral("artifacts"), artifacts);
    host->setManifest(manifest);
    QTest::ignoreMessage(QtInfoMsg, "platform \"linux-x64\" not shipped in current manifest");
    client.checkForUpdate();
    QVERIFY(QTest::qWaitFor([&] { return outcome.total() == 2; }));
    QCOMPARE(outcome.upToDate.size(), 2);
}

void TestUpdateClient::oneCheckAtATime()
{
    // The server keeps this request open until releaseHeld(), so the second call below lands while
    // the first is still in flight.
    host->setManifestReply(FakeReply::held(FakeReply::text("gone", 404)));
    Client client(config(), nullptr);
    Outcome outcome(&client);

    client.checkForUpdate();
    QTest::ignoreMessage(QtDebugMsg, "check already in flight, ignoring");
    // The second call is only logged at debug level: it sends no request and emits no signal.
    client.checkForUpdate();
    QVERIFY(QTest::qWaitFor([&] { return cloud->heldCount() == 1; }));
    QTest::qWait(50);
    QCOMPARE(cloud->requests().size(), 1);
    QCOMPARE(outcome.total(), 0);

    cloud->releaseHeld();
    QVERIFY(outcome.waitForOne());
    QCOMPARE(outcome.kind(), QStringLiteral("uptodate"));

    // Once the held check has finished, the client takes a new one, and a second request is
    // recorded.
    host->setManifestReply(FakeReply::text("gone", 404));
    client.checkForUpdate();
    QVERIFY(QTest::qWaitFor([&] { return outcome.total() == 2; }));
    QCOMPARE(cloud->requests().size(), 2);
}

void TestUpdateClient::followsRedirect()
{
    if (!isX64())
        QSKIP("builds are only offered for x86_64");
    // The 302 carries a relative Location. The client must follow it on the same server and read
    // the manifest found there.
    host->setManifestReply(FakeReply::text("moved", 302).withHeader("Location", "/mirror/latest.json"));
    cloud->setReply("GET", QStringLiteral("/mirror/latest.json"),
        FakeReply::json(FakeDownloadHost::manifest(host->artifact(QStringLiteral("1.2.0")))));
    Client client(config(), nullptr);
    Outcome outcome(&client);
    client.checkForUpdate();
    QVERIFY(outcome.waitForOne());
    QCOMPARE(outcome.kind(), QStringLiteral("available"));
    QCOMPARE(outcome.artifact().version, QStringLiteral("1.2.0"));
}

void TestUpdateClient::silentServerTimesOut()
{
    // Confirms the 30 s default before shortening it to 300 ms; cleanup() restores it.
    QCOMPARE(ZorvUpdate::Internal::transferTimeout(), std::chrono::milliseconds(30s));
    ZorvUpdate::Internal::setTransferTimeout(300ms);
    host->setManifestReply(FakeReply::held(FakeReply::text("late", 200)));
    Client client(config(), nullptr);
    Outcome outcome(&client);
    client.checkForUpdate();
    QVERIFY(outcome.waitForOne());
    QCOMPARE(outcome.kind(), QStringLiteral("failed"));
    // A request that never gets an answer ends as a network-error failure, not as up to date.
    QVERIFY2(outcome.reason().startsWith(QLatin1String("network error: ")), qPrintable(outcome.reason()));

    // Free again after the time-out.
    host->setManifestReply(FakeReply::text("gone", 404));
    client.checkForUpdate();
    QVERIFY(QTest::qWaitFor([&] { return outcome.total() == 2; }));
    QCOMPARE(outcome.upToDate.size(), 1);
}

void TestUpdateClient::destroyedClientStaysSilent()
{
    host->setManifestReply(FakeReply::held(FakeReply::text("gone", 404)));
    auto client = std::make_unique<Client>(config(), nullptr);
    Outcome outcome(client.get());
    client->checkForUpdate();
    // Destroyed while the server holds its request; the late 404 released afterwards must produce
    // no signal at all.
    QVERIFY(QTest::qWaitFor([&] { return cloud->heldCount() == 1; }));
    client.reset();
    cloud->releaseHeld();
    QTest::qWait(100);
    QCOMPARE(outcome.total(), 0);
}

QTEST_GUILESS_MAIN(TestUpdateClient)
#include "tst_updateclient.moc"
