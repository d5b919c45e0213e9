/*
 * Tests the account client against the fake cloud and its account service. Each test function gets
 * a freshly started client from init and loses it in cleanup. Most tests sign in with the
 * service's password first, then clear the recorded requests so that only the calls under test are
 * seen. Checks cover the method, path, bearer token and body each call sends, the default records
 * given for bad replies, which group changes emit groupChanged or refresh the token, how device
 * fingerprints are derived, how portal URLs are joined, and that ids are sent as one encoded path
 * segment.
 */
#include "SignInFixture.h"

#include <ZorvAccount/AccountClient.h>
#include <ZorvAccount/AuthClient.h>
#include <ZorvAccount/Client.h>
#include <ZorvAccount/DeviceInfo.h>

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>

using namespace ZorvAccount;

using AccountCall = std::function<void(AccountClient*)>;
using ClientCall = std::function<void(Client*)>;

namespace {

// Path prefix of the account API on the fake cloud; the data tables list paths relative to it.
const QString Base = QStringLiteral("/account/v1");

// Turns a callback-style call into a value. The callback stores the record, and the event loop
// spins until it is set or 20 seconds pass, which gives nullopt. A default-built record still
// counts as an answer, which is how tests check the defaults given on failure.
template <typename Record>
std::optional<Record> awaitRecord(const std::function<void(std::function<void(Record)>)>& call)
{
    std::optional<Record> result;
    call([&](Record record) { result = record; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 20000))
        return std::nullopt;
    return result;
}

} // namespace

// Inherits the fixture privately to reach its cloud, service, browser and client members.
class TestAccountClient : public QObject, private SignInFixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void callsSendMethodPathAndBody_data();
    void callsSendMethodPathAndBody();
    void profileCalls();
    void groupCalls();
    void deviceAndExportCalls();
    void failuresGiveDefaults_data();
    void failuresGiveDefaults();
    void joiningRefreshesTokenThenSignals();
    void failedJoinChangesNothing();
    void leavingRefreshesToken();
    void ownerChangesSignalWithoutRefresh();
    void failedGroupChangesStayQuiet();
    void registeredFingerprintHidesMachineId();
    void fingerprint_data();
    void fingerprint();
    void fingerprintOfRunningApplication();
    void accountPortal_data();
    void accountPortal();
    void idsAreOnePathSegment_data();
    void idsAreOnePathSegment();

private:
    void signIn();
    AccountClient* account() const { return client->account(); }
    int refreshRequests() const;

    // Holds groupChanged emissions and any markers tests add, in order of arrival; init clears it.
    QStringList events;
};

void TestAccountClient::initTestCase()
{
    // Signing in stores tokens in the secret service, and storedTokens reads them back, so no test
    // here can run without a writable collection.
    if (!secretServiceWritable())
        QSKIP("the secret service has no unlocked default collection to store tokens in");
}

void TestAccountClient::init()
{
    // The client is built anew for each test, so the groupChanged logger is connected again every
    // time.
    QVERIFY(startClient());
    events.clear();
    connect(account(), &AccountClient::groupChanged, this, [this] { events << QStringLiteral("groupChanged"); });
}

void TestAccountClient::cleanup()
{
    stopClient();
}

void TestAccountClient::signIn()
{
    signInWithServicePassword();
    // Without this, sign-in traffic would be the first recorded request and would count toward
    // refreshRequests.
    cloud->clearRequests();
}

int TestAccountClient::refreshRequests() const
{
    // Counts token refreshes since the last clearRequests, which in these tests means since
    // signIn.
    return cloud->requestCount("POST", service->realmPath(QStringLiteral("/auth/token/refresh")));
}

void TestAccountClient::callsSendMethodPathAndBody_data()
{
    QTest::addColumn<AccountCall>("call");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("body");

    // none stands for a request that must carry no body at all.
    const QJsonObject none;
    QTest::newRow("getProfile") << AccountCall([](AccountClient* a) { a->getProfile({}); }) << QByteArray("GET")
                                << "/profile" << none;
    // A display name set to a null string is still sent, as an empty string, while fields never
    // set are left out.
    QTest::newRow("updateProfile") << AccountCall([](AccountClient* a) {
        UpdateProfileRequest request;
        request.language = QStringLiteral("de");
        request.displayName = QString();
        a->updateProfile(request, {});
    }) << QByteArray("PUT") << "/profile"
                                   << QJsonObject {{"display_name", ""}, {"language", "de"}};
    // With no field set, no body is sent rather than an empty object.
    QTest::newRow("updateProfile, nothing set")
        << AccountCall([](AccountClient* a) { a->updateProfile(UpdateProfileRequest(), {}); }) << QByteArray("PUT")
        << "/profile" << none;
    QTest::newRow("deleteAccount") << AccountCall([](AccountClient* a) { a->deleteAccount({}); })
                                   << QByteArray("DELETE") << "/profile" << none;
    QTest::newRow("recoverAccount") << AccountCall([](AccountClient* a) { a->recoverAccount({}); })
                                    << QByteArray("POST") << "/profile/recover" << none;
    QTest::newRow("getGroup") << AccountCall([](AccountClient* a) { a->getGroup({}); }) << QByteArray("GET") << "/group"
                              << none;
    QTest::newRow("updateGroup") << AccountCall([](AccountClient* a) { a->updateGroup(QStringLiteral("Home"), {}); })
                                 << QByteArray("PUT") << "/group" << QJsonObject {{"name", "Home"}};
    QTest::newRow("inviteByEmail") << AccountCall([](AccountClient* a) {
        a->inviteByEmail(QStringLiteral("c@zorvelidane.example"), {});
    }) << QByteArray("POST") << "/group/invite"
                                   << QJsonObject {{"email", "c@zorvelidane.example"}};
    // Same endpoint as inviteByEmail; the two differ only in whether an email body is sent.
    QTest::newRow("generateInviteCode") << AccountCall([](AccountClient* a) { a->generateInviteCode({}); })
                                        << QByteArray("POST") << "/group/invite" << none;
    QTest::newRow("revokeInvitation") << AccountCall(
        [](AccountClient* a) { a->revokeInvitation(QStringLiteral("inv-9")); })
                                      << QByteArray("DELETE") << "/group/invitations/inv-9" << none;
    // The code, space included, is compared against the request path as the fake cloud records it.
    QTest::newRow("joinGroup") << AccountCall([](AccountClient* a) { a->joinGroup(QStringLiteral("FAMILY 2025"), {}); })
                               << QByteArray("POST") << "/group/join/FAMILY 2025" << none;
    QTest::newRow("joinGroupByEmail") << AccountCall([](AccountClient* a) { a->joinGroupByEmail({}); })
                                      << QByteArray("POST") << "/group/join/email" << none;
    QTest::newRow("removeMember") << AccountCall([](AccountClient* a) { a->removeMember(QStringLiteral("acc-bob")); })
                                  << QByteArray("DELETE") << "/group/members/acc-bob" << none;
    QTest::newRow("leaveGroup") << AccountCall([](AccountClient* a) { a->leaveGroup(); }) << QByteArray("POST")
                                << "/group/leave" << none;
    QTest::newRow("transferOwnership") << AccountCall(
        [](AccountClient* a) { a->transferOwnership(QStringLiteral("acc-bob")); })
                                       << QByteArray("POST") << "/group/transfer/acc-bob" << none;
    // The placeholders stand for values that differ per test; the test function fills them in
    // before comparing the body.
    QTest::newRow("registerDevice") << AccountCall([](AccountClient* a) { a->registerDevice(); }) << QByteArray("POST")
                                    << "/devices/register"
                                    << QJsonObject {{"device_name", QSysInfo::machineHostName()}, {"platform", "Linux"},
                                           {"app_id", "<appId>"}, {"app_version", "1.0.4"},
                                           {"device_fingerprint", "<fingerprint>"}};
    QTest::newRow("getDevices") << AccountCall([](AccountClient* a) { a->getDevices({}); }) << QByteArray("GET")
                                << "/devices" << none;
    QTest::newRow("removeDevice") << AccountCall([](AccountClient* a) { a->removeDevice(QStringLiteral("dev-1")); })
                                  << QByteArray("DELETE") << "/devices/dev-1" << none;
    QTest::newRow("requestExport") << AccountCall([](AccountClient* a) { a->requestExport({}); }) << QByteArray("POST")
                                   << "/data/export" << none;
    QTest::newRow("getExportStatus") << AccountCall(
        [](AccountClient* a) { a->getExportStatus(QStringLiteral("exp-1"), {}); })
                                     << QByteArray("GET") << "/data/export/exp-1" << none;
}

void TestAccountClient::callsSendMethodPathAndBody()
{
    QFETCH(AccountCall, call);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QJsonObject, body);

    signIn();
    // Read before the call, so the comparison uses the token that sign-in stored.
    const QByteArray accessToken = storedTokens(appId).first.toLatin1();
    call(account());
    // Only the first request is checked, since the call under test is the first thing sent after
    // signIn cleared the list.
    QTRY_VERIFY(!cloud->requests().isEmpty());
    const FakeRequest request = cloud->requests().first();
    QCOMPARE(request.method, method);
    QCOMPARE(request.path, Base + path);
    QCOMPARE(request.bearerToken(), accessToken);
    QVERIFY(request.query.isEmpty());
    // Example: the registerDevice row's body has app_id <appId>. It is replaced by this test's
    // unique id and by the fingerprint derived from that id.
    if (body.contains(QLatin1String("device_fingerprint"))) {
        body.insert(QStringLiteral("app_id"), appId);
        body.insert(QStringLiteral("device_fingerprint"), DeviceInfo::fingerprint(appId));
    }
    // An empty expected body means the raw body must be empty, so even {} would fail.
    if (body.isEmpty())
        QVERIFY(request.body.isEmpty());
    else
        QCOMPARE(request.json(), body);
}

void TestAccountClient::profileCalls()
{
    signIn();
    // With its own group, the profile reports the owner role and two members.
    service->createOwnGroup();
    const auto profile = awaitRecord<Profile>([&](auto done) { account()->getProfile(done); });
    QVERIFY(profile);
    QCOMPARE(profile->email, service->email);
    QCOMPARE(profile->status, QStringLiteral("active"));
    QVERIFY(profile->createdAt.isValid());
    QVERIFY(profile->group.has_value());
    QCOMPARE(profile->group->role, QStringLiteral("owner"));
    QCOMPARE(profile->group->memberCount, 2);

    // Only display name and timezone are sent; language keeps the server's value, en.
    UpdateProfileRequest request;
    request.displayName = QStringLiteral("Annie");
    request.timezone = QStringLiteral("Europe/Oslo");
    const auto updated = awaitRecord<Profile>([&](auto done) { account()->updateProfile(request, done); });
    QVERIFY(updated);
    QCOMPARE(updated->displayName, QStringLiteral("Annie"));
    QCOMPARE(updated->timezone, QStringLiteral("Europe/Oslo"));
    QCOMPARE(updated->language, QStringLiteral("en"));

    // Order matters: recovery fails for an active account and succeeds only after deletion.
    QCOMPARE(awaitRecord<bool>([&](auto done) { account()->recoverAccount(done); }), false);
    QCOMPARE(awaitRecord<bool>([&](auto done) { account()->deleteAccount(done); }), true);
    QCOMPARE(awaitRecord<bool>([&](auto done) { account()->recoverAccount(done); }), true);
}

void TestAccountClient::groupCalls()
{
    signIn();
    // Before any group exists, getGroup still answers, with an empty id.
    QVERIFY(awaitRecord<Group>([&](auto done) { account()->getGroup(done); })->id.isEmpty());

    service->createOwnGroup();
    const auto group = awaitRecord<Group>([&](auto done) { account()->getGroup(done); });
    QVERIFY(group);
    QCOMPARE(group->id, QStringLiteral("group-own"));
    QCOMPARE(group->maxSeats, 6);
    QCOMPARE(group->members.size(), 2);
    QCOMPARE(group->members.at(1).displayName, QStringLiteral("Bob"));
    // Join dates are expected as UTC.
    QCOMPARE(group->members.at(1).joinedAt, QDateTime(QDate(2025, 1, 5), QTime(0, 0), Qt::UTC));

    // Two invitations are made so that revoking one can be checked against the one left.
    const auto byEmail = awaitRecord<GroupInvitation>(
        [&](auto done) { account()->inviteByEmail(QStringLiteral("cleo@zorvelidane.example"), done); });
    QVERIFY(byEmail && !byEmail->id.isEmpty());
    QCOMPARE(byEmail->invitedEmail, QStringLiteral("cleo@zorvelidane.example"));
    QVERIFY(byEmail->expiresAt.isValid());
    const auto code = awaitRecord<GroupInvitation>([&](auto done) { account()->generateInviteCode(done); });
    QVERIFY(code && !code->inviteCode.isEmpty());
    QVERIFY(code->invitedEmail.isEmpty());

    // revokeInvitation takes no callback, so the test waits on the service's own list.
    account()->revokeInvitation(byEmail->id);
    QTRY_COMPARE(service->group->value("pending_invitations").toArray().size(), 1);
    const auto after = awaitRecord<Group>([&](auto done) { account()->getGroup(done); });
    QCOMPARE(after->pendingInvitations.size(), 1);
    QCOMPARE(after->pendingInvitations.first().id, code->id);
    // Neither invitations nor their revocation emit groupChanged.
    QCOMPARE(events, QStringList());
}

void TestAccountClient::deviceAndExportCalls()
{
    signIn();
    // registerDevice has no callback; the service's device list shows when the request arrived.
    account()->registerDevice();
    QTRY_COMPARE(service->devices.size(), 1);
    const auto devices = awaitRecord<QList<Device>>([&](auto done) { account()->getDevices(done); });
    QVERIFY(devices);
    QCOMPARE(devices->size(), 1);
    const Device device = devices->first();
    QCOMPARE(device.deviceName, QSysInfo::machineHostName());
    QCOMPARE(device.platform, QStringLiteral("Linux"));
    QCOMPARE(device.appId, appId);
    QCOMPARE(device.appVersion, QStringLiteral("1.0.4"));
    // The registered fingerprint is the one derived for this test's app id.
    QCOMPARE(device.deviceFingerprint, DeviceInfo::fingerprint(appId));
    QVERIFY(device.createdAt.isValid());

    account()->removeDevice(device.id);
    QTRY_COMPARE(service->devices.size(), 0);

    // Export exp-1 first reads pending, then ready, with completion 300 seconds after the request.
    const auto requested = awaitRecord<DataExport>([&](auto done) { account()->requestExport(done); });
    QCOMPARE(requested->id, QStringLiteral("exp-1"));
    QCOMPARE(requested->status, QStringLiteral("pending"));
    QVERIFY(requested->requestedAt.isValid());
    const auto ready
        = awaitRecord<DataExport>([&](auto done) { account()->getExportStatus(QStringLiteral("exp-1"), done); });
    QCOMPARE(ready->status, QStringLiteral("ready"));
    QCOMPARE(ready->requestedAt.secsTo(ready->completedAt), 300);
    QCOMPARE(ready->downloadUrl, QStringLiteral("https://zorvelidane.example/exports/exp-1.zip"));
    // An unknown export gives a default record: empty id and invalid time.
    const auto missing
        = awaitRecord<DataExport>([&](auto done) { account()->getExportStatus(QStringLiteral("exp-2"), done); });
    QVERIFY(missing->id.isEmpty());
    QVERIFY(!missing->requestedAt.isValid());
}

void TestAccountClient::failuresGiveDefaults_data()
{
    QTest::addColumn<FakeReply>("reply");

    // The 500 carries a body that would parse as a group, so only the status can make it fail.
    QTest::newRow("server error") << FakeReply::json(
        QJsonObject {{"id", "x"}, {"members", QJsonArray {QJsonObject()}}}, 500);
    QTest::newRow("not found") << FakeReply::json(QJsonObject {{"code", "not_found"}}, 404);
    QTest::newRow("no answer") << FakeReply::drop();
    QTest::newRow("not json") << FakeReply::text("<html></html>");
    QTest::newRow("array") << FakeReply::json(QJsonArray {QJsonObject {{"id", "x"}}});
    QTest::newRow("truncated") << FakeReply::bytes(R"({"id":"x","members":[{"acc)", 200, "application/json");
    QTest::newRow("wrong types") << FakeReply::json(
        QJsonObject {{"id", 5}, {"members", "x"}, {"devices", QJsonObject {{"id", "d"}}}, {"group", 1}});
    // The body is a JSON array padded with 4 × 1024 × 1024 = 4194304 spaces.
    QTest::newRow("huge") << FakeReply::bytes("[" + QByteArray(4 * 1024 * 1024, ' ') + "]", 200, "application/json");
}

void TestAccountClient::failuresGiveDefaults()
{
    QFETCH(FakeReply, reply);

    signIn();
    // The group exists, so the empty results below come from the overridden replies and not from
    // missing data.
    service->createOwnGroup();
    // Every overridden endpoint answers with this row's reply.
    const FakeCloud::Handler always = [reply](const FakeRequest&) { return reply; };
    for (const char* path : {"/profile", "/group", "/devices", "/data/export/exp-1"})
        cloud->setHandler("GET", Base + QLatin1String(path), always);
    cloud->setHandler("POST", Base + QStringLiteral("/group/invite"), always);
    cloud->setHandler("POST", Base + QStringLiteral("/group/join/email"), always);

    const auto profile = awaitRecord<Profile>([&](auto done) { account()->getProfile(done); });
    QVERIFY(profile && profile->id.isEmpty() && profile->email.isEmpty());
    QVERIFY(!profile->group.has_value() || profile->group->id.isEmpty());
    const auto group = awaitRecord<Group>([&](auto done) { account()->getGroup(done); });
    QVERIFY(group && group->id.isEmpty() && group->members.isEmpty());
    const auto devices = awaitRecord<QList<Device>>([&](auto done) { account()->getDevices(done); });
    QVERIFY(devices && devices->isEmpty());
    // Goes through POST /group/invite, one of the overridden endpoints.
    const auto invitation = awaitRecord<GroupInvitation>([&](auto done) { account()->generateInviteCode(done); });
    QVERIFY(invitation && invitation->id.isEmpty());
    const auto dataExport
        = awaitRecord<DataExport>([&](auto done) { account()->getExportStatus(QStringLiteral("exp-1"), done); });
    QVERIFY(dataExport && dataExport->id.isEmpty());
    service->group.reset();
    const auto joined = awaitRecord<bool>([&](auto done) { account()->joinGroupByEmail(done); });
    QVERIFY(joined.has_value());
    // Success is expected only for a delivered 2xx reply, whatever its body. A 404, a 500 or a
    // dropped connection must give false and no groupChanged.
    const bool succeeded = reply.status >= 200 && reply.status < 300 && reply.mode == FakeReply::Mode::Answer;
    QCOMPARE(*joined, succeeded);
    // groupChanged follows only a successful join.
    QCOMPARE(events.size(), succeeded ? 1 : 0);
}

void TestAccountClient::joiningRefreshesTokenThenSignals()
{
    signIn();
    // A fresh account starts outside any group.
    QVERIFY(!client->claims().isGroupMember());

    std::optional<bool> joined;
    // Logs whether the join callback has yet to run when groupChanged fires; it prints 1 while the
    // callback is still pending.
    connect(account(), &AccountClient::groupChanged, this,
        [&] { events << QStringLiteral("callback pending: %1").arg(!joined.has_value()); });
    account()->joinGroup(service->joinCode, [&](bool ok) {
        joined = ok;
        events << QStringLiteral("callback");
    });
    QVERIFY(QTest::qWaitFor([&] { return joined.has_value(); }));
    QVERIFY(*joined);
    // Expected order: the init logger, then this logger with the callback still pending, then the
    // callback. The signal thus comes before the caller hears of the join.
    QCOMPARE(events,
        (QStringList {
            QStringLiteral("groupChanged"), QStringLiteral("callback pending: 1"), QStringLiteral("callback")}));

    // The new group shows in the claims only after exactly one token refresh.
    QTRY_COMPARE(client->claims().groupId, QStringLiteral("group-family"));
    QCOMPARE(refreshRequests(), 1);
    QCOMPARE(client->claims().role, QStringLiteral("member"));
    QVERIFY(!client->claims().isOwner());
    QVERIFY(client->isAuthenticated());
}

void TestAccountClient::failedJoinChangesNothing()
{
    signIn();
    const auto joined = awaitRecord<bool>([&](auto done) { account()->joinGroup(QStringLiteral("WRONG"), done); });
    QCOMPARE(joined, false);
    // Lets queued deliveries run, so a late groupChanged would still be caught.
    QTest::qWait(0);
    QCOMPARE(events, QStringList());
    QCOMPARE(refreshRequests(), 0);
}

void TestAccountClient::leavingRefreshesToken()
{
    signIn();
    // Joining costs one refresh, so leaving must bring the count to two.
    QCOMPARE(awaitRecord<bool>([&](auto done) { account()->joinGroup(service->joinCode, done); }), true);
    QTRY_VERIFY(client->claims().isGroupMember());
    // Drops the join's groupChanged, so only the one from leaving is checked.
    events.clear();

    account()->leaveGroup();
    QTRY_COMPARE(events, QStringList {QStringLiteral("groupChanged")});
    QTRY_VERIFY(!client->claims().isGroupMember());
    QCOMPARE(refreshRequests(), 2);
    QVERIFY(client->isAuthenticated());
}

void TestAccountClient::ownerChangesSignalWithoutRefresh()
{
    // Created before sign-in so that the token's claims name this account as owner.
    service->createOwnGroup();
    signIn();
    QVERIFY(client->claims().isOwner());

    QCOMPARE(awaitRecord<bool>([&](auto done) { account()->updateGroup(QStringLiteral("Home"), done); }), true);
    QCOMPARE(events, QStringList {QStringLiteral("groupChanged")});
    QCOMPARE(service->group->value("name").toString(), QStringLiteral("Home"));

    // No callback here; the second groupChanged shows that the removal was answered, leaving one
    // member.
    account()->removeMember(QStringLiteral("acc-bob"));
    QTRY_COMPARE(events.size(), 2);
    QCOMPARE(service->group->value("members").toArray().size(), 1);

    // Ownership moves on the server; the token keeps its claim until the next refresh.
    service->createOwnGroup();
    // The group was rebuilt just above, putting acc-bob back after his removal, so the transfer
    // can succeed.
    account()->transferOwnership(QStringLiteral("acc-bob"));
    QTRY_COMPARE(events.size(), 3);
    // Gives any extra signal time to arrive; the count must stay at three.
    QTest::qWait(0);
    QCOMPARE(events.size(), 3);
    QCOMPARE(refreshRequests(), 0);
    // With no refresh, the token still says owner.
    QVERIFY(client->claims().isOwner());
}

void TestAccountClient::failedGroupChangesStayQuiet()
{
    signIn();
    // No group exists in this test, so each of these calls is refused.
    QCOMPARE(awaitRecord<bool>([&](auto done) { account()->updateGroup(QStringLiteral("X"), done); }), false);
    account()->removeMember(QStringLiteral("acc-nobody"));
    account()->transferOwnership(QStringLiteral("acc-nobody"));
    account()->leaveGroup();
    // Waits for all four requests to reach the cloud; qWait(0) then lets their replies be handled
    // before the checks.
    QTRY_COMPARE(cloud->requests().size(), 4);
    QTest::qWait(0);
    QCOMPARE(events, QStringList());
    QCOMPARE(refreshRequests(), 0);
}

void TestAccountClient::registeredFingerprintHidesMachineId()
{
    QFile machineIdFile(QStringLiteral("/etc/machine-id"));
    // Skipped where the system has no machine id to compare against.
    if (!machineIdFile.open(QIODevice::ReadOnly))
        QSKIP("no /etc/machine-id on this system");
    const QByteArray machineId = machineIdFile.readAll().trimmed();
    if (machineId.isEmpty())
        QSKIP("empty /etc/machine-id");

    signIn();
    account()->registerDevice();
    QTRY_COMPARE(cloud->requests().size(), 1);
    const FakeRequest request = cloud->requests().first();
    // The raw machine id must not appear anywhere in the body.
    QVERIFY(!request.body.contains(machineId));
    const QString fingerprint = request.json().value(QLatin1String("device_fingerprint")).toString();
    // Expected value: hex HMAC-SHA256 with the machine id as key over the app id's UTF-8 bytes.
    QCOMPARE(fingerprint.toLatin1(),
        QMessageAuthenticationCode::hash(appId.toUtf8(), machineId, QCryptographicHash::Sha256).toHex());
}

void TestAccountClient::fingerprint_data()
{
    QTest::addColumn<QByteArray>("fileContent");
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QString>("expected");

    const QString appId = QStringLiteral("example.zorvelidane.notes");
    // Keyed form for the id below; white space around the id in the file must not change it.
    const QString keyed = QString::fromLatin1(
        QMessageAuthenticationCode::hash(appId.toUtf8(), "0123456789abcdef0123456789abcdef", QCryptographicHash::Sha256)
            .toHex());
    // Fallback when there is no usable machine id: the first 32 of the 64 hex digits of the
    // SHA-256 of the host name.
    const QString fromHost = QString::fromLatin1(
        QCryptographicHash::hash(QSysInfo::machineHostName().toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
    QTest::newRow("id with line break") << QByteArray("0123456789abcdef0123456789abcdef\n") << true << keyed;
    QTest::newRow("id with blanks") << QByteArray("  0123456789abcdef0123456789abcdef \r\n") << true << keyed;
    QTest::newRow("only white space") << QByteArray(" \n\t") << true << fromHost;
    QTest::newRow("missing file") << QByteArray() << false << fromHost;
}

void TestAccountClient::fingerprint()
{
    QFETCH(QByteArray, fileContent);
    QFETCH(bool, fileExists);
    QFETCH(QString, expected);

    // A file in a temporary directory stands in for /etc/machine-id; for the missing-file row it
    // is never created.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("machine-id"));
    if (fileExists) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fileContent);
    }
    const QString fingerprint = DeviceInfo::fingerprint(QStringLiteral("example.zorvelidane.notes"), path);
    QCOMPARE(fingerprint, expected);
    // Neither form may carry the raw id.
    QVERIFY(!fingerprint.contains(QLatin1String("0123456789abcdef")));
    // Another application gets another fingerprint on the same machine.
    if (fileExists && !fileContent.trimmed().isEmpty())
        QVERIFY(DeviceInfo::fingerprint(QStringLiteral("example.zorvelidane.other"), path) != fingerprint);
}

void TestAccountClient::fingerprintOfRunningApplication()
{
    // The application identity is changed only for the default call and restored before any check,
    // so a failing comparison cannot leave it changed.
    const QString domain = QCoreApplication::organizationDomain();
    const QString name = QCoreApplication::applicationName();
    QCoreApplication::setOrganizationDomain(QStringLiteral("zorvelidane.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Notes"));
    const QString fingerprint = DeviceInfo::fingerprint();
    QCoreApplication::setOrganizationDomain(domain);
    QCoreApplication::setApplicationName(name);

    // The default app id is expected to be the organization domain reversed plus the lower-cased
    // application name: zorvelidane.example and Notes give example.zorvelidane.notes.
    QCOMPARE(fingerprint, DeviceInfo::fingerprint(QStringLiteral("example.zorvelidane.notes")));
    QFile machineId(QStringLiteral("/etc/machine-id"));
    // Apps differ only when a machine id keys the hash, since the host-name fallback does not
    // involve the app id.
    if (machineId.open(QIODevice::ReadOnly) && !machineId.readAll().trimmed().isEmpty())
        QVERIFY(fingerprint != DeviceInfo::fingerprint(QStringLiteral("example.zorvelidane.other")));
}

void TestAccountClient::accountPortal_data()
{
    QTest::addColumn<QString>("portal");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("opened");

    const QString portal = QStringLiteral("https://account.zorvelidane.example");
    // Exactly one slash joins portal and path; an empty path keeps the portal URL as given.
    QTest::newRow("no path") << portal + QLatin1Char('/') << "" << portal + QLatin1Char('/');
    QTest::newRow("path without slash") << portal << "devices" << portal + QStringLiteral("/devices");
    QTest::newRow("both slashes") << portal + QLatin1Char('/') << "/devices" << portal + QStringLiteral("/devices");
    QTest::newRow("trailing slash only") << portal + QLatin1Char('/') << "security"
                                         << portal + QStringLiteral("/security");
    // With no portal configured, nothing is opened.
    QTest::newRow("no portal") << ""
                               << "devices"
                               << "";
}

void TestAccountClient::accountPortal()
{
    QFETCH(QString, portal);
    QFETCH(QString, path);
    QFETCH(QString, opened);

    ClientConfig config = configFor(*service, appId);
    config.portalUrl = portal;
    Client portalClient(config);
    portalClient.account()->showAccountPortal(path);
    if (opened.isEmpty()) {
        QCOMPARE(browser->opened.size(), 0);
        return;
    }
    QCOMPARE(browser->opened.size(), 1);
    QCOMPARE(browser->opened.first().toString(), opened);
}

void TestAccountClient::idsAreOnePathSegment_data()
{
    QTest::addColumn<ClientCall>("call");
    QTest::addColumn<QByteArray>("prefix");

    // Each id holds a slash, space or other URL delimiter that would change the path if sent raw;
    // the prefix is what the request line must start with.
    QTest::newRow("revokeInvitation") << ClientCall([](Client* c) {
        c->account()->revokeInvitation(QStringLiteral("../../profile"));
    }) << QByteArray("DELETE /account/v1/group/invitations/");
    QTest::newRow("joinGroup") << ClientCall([](Client* c) {
        c->account()->joinGroup(QStringLiteral("a/b?c#d %"), {});
    }) << QByteArray("POST /account/v1/group/join/");
    QTest::newRow("removeMember") << ClientCall([](Client* c) { c->account()->removeMember(QStringLiteral("a/..")); })
                                  << QByteArray("DELETE /account/v1/group/members/");
    QTest::newRow("transferOwnership") << ClientCall([](Client* c) {
        c->account()->transferOwnership(QStringLiteral("x/../y"));
    }) << QByteArray("POST /account/v1/group/transfer/");
    QTest::newRow("removeDevice") << ClientCall([](Client* c) { c->account()->removeDevice(QStringLiteral("/")); })
                                  << QByteArray("DELETE /account/v1/devices/");
    QTest::newRow("getExportStatus") << ClientCall([](Client* c) {
        c->account()->getExportStatus(QStringLiteral("e/1"), {});
    }) << QByteArray("GET /account/v1/data/export/");
    // Sessions sit under the auth service's realm path, not the account API.
    QTest::newRow("revokeSession") << ClientCall([](Client* c) { c->auth()->revokeSession(QStringLiteral("s/1")); })
                                   << QByteArray("DELETE /api/v1/realms/zorvelidane/users/me/sessions/");
    // An id of .. alone must not be sent at all, which an empty prefix marks.
    QTest::newRow("dot segment is not sent")
        << ClientCall([](Client* c) { c->account()->removeDevice(QStringLiteral("..")); }) << QByteArray();
}

void TestAccountClient::idsAreOnePathSegment()
{
    QFETCH(ClientCall, call);
    QFETCH(QByteArray, prefix);

    // The raw recorder keeps the request line exactly as sent, so the encoding itself can be
    // checked.
    RawHttpRecorder recorder;
    ClientConfig config = configFor(*service, appId);
    config.authBaseUrl = recorder.baseUrl();
    config.accountApiUrl = recorder.baseUrl() + QStringLiteral("/account/v1");
    // Not signed in; every request sent still reaches the recorder, which answers each with 200
    // and an empty object.
    Client rawClient(config);
    call(&rawClient);
    // A later call marks the end of what the first one sent.
    rawClient.account()->getDevices({});
    const QByteArray marker = "GET /account/v1/devices HTTP/1.1";
    // Once the marker arrives, the first call has had its turn. The lines are not assumed to
    // arrive in order, so the marker is removed by value below.
    QTRY_VERIFY(recorder.requestLines.contains(marker));

    if (prefix.isEmpty()) {
        // For the dot-segment row, only the marker may be there.
        QCOMPARE(recorder.requestLines.size(), 1);
        return;
    }
    // Both the call under test and the marker must be recorded.
    QTRY_COMPARE(recorder.requestLines.size(), 2);
    recorder.requestLines.removeOne(marker);
    const QByteArray line = recorder.requestLines.first();
    QVERIFY2(line.startsWith(prefix), line.constData());
    QVERIFY2(line.endsWith(" HTTP/1.1"), line.constData());
    // chopped(9) drops " HTTP/1.1", leaving the encoded id.
    const QByteArray segment = line.mid(prefix.size()).chopped(9);
    QVERIFY2(!segment.isEmpty(), line.constData());
    for (const char forbidden : {'/', '?', '#', ' '})
        QVERIFY2(!segment.contains(forbidden), line.constData());
    // Every id above holds a slash or a space, so its encoded form must show. For example,
    // ../../profile must arrive with %2F in place of its slashes rather than resolve to the
    // profile path.
    QVERIFY(segment.contains("%2F") || segment.contains("%20"));
}

QTEST_MAIN(TestAccountClient)
#include "tst_accountclient.moc"
