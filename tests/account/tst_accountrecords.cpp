/*
 * Qt Test suite that checks how the account library builds its record types from JSON objects, how
 * UpdateProfileRequest writes JSON, how ZvkClaims reads an access token's payload and how
 * AccountException chooses a message for the user. Most slots build an object with parse, pass it
 * to a type's static fromJson and compare fields against fixed values. Each data-driven check
 * pairs a _data slot, which declares columns and adds rows, with the slot of the same name, which
 * fetches one row per run. The claims rows build tokens with tokenWithPayload. No state is shared
 * between slots.
 */
#include <ZorvAccount/AccountException.h>
#include <ZorvAccount/DataExport.h>
#include <ZorvAccount/Device.h>
#include <ZorvAccount/Group.h>
#include <ZorvAccount/LoginResult.h>
#include <ZorvAccount/OAuthProvider.h>
#include <ZorvAccount/Profile.h>
#include <ZorvAccount/RegisterResult.h>
#include <ZorvAccount/Session.h>
#include <ZorvAccount/UpdateProfileRequest.h>
#include <ZorvAccount/User.h>
#include <ZorvAccount/ZvkClaims.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace ZorvAccount;

namespace {

// Turns a JSON literal into an object. Text that is not valid JSON, or whose top level is not an
// object, gives an empty object, so a typo in a literal shows up as default fields rather than a
// crash.
QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Builds a dot-separated token: fixed header and signature segments around the payload, which is
// encoded as URL-safe base64 with the '=' padding left off. parts keeps only the first parts
// segments, so parts = 2 drops the signature and leaves header.payload.
QString tokenWithPayload(const QByteArray& payload, int parts = 3)
{
    const QByteArray encoded = payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    QStringList list {QStringLiteral("eyJhbGciOiJIUzI1NiJ9"), QString::fromLatin1(encoded), QStringLiteral("c2ln")};
    // mid(0, parts) with a count above 3 still returns all three segments.
    return list.mid(0, parts).join(QLatin1Char('.'));
}

} // namespace

// Each private slot is one test function. A slot ending in _data supplies rows for the slot
// without that suffix.
class TestAccountRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void userFromEmptyObjectHasDefaults();
    void userReadsEveryKey();
    void wrongTypesGiveDefaults();
    void dateTimes_data();
    void dateTimes();
    void integers_data();
    void integers();
    void loginResultUser_data();
    void loginResultUser();
    void registerResultReadsEveryKey();
    void sessionReadsEveryKey();
    void oauthProviderReadsEveryKey();
    void profileGroupPresence_data();
    void profileGroupPresence();
    void groupListsKeepNonObjectElements();
    void groupListOfWrongTypeIsEmpty();
    void invitationAndDeviceAndExportReadEveryKey();
    void updateProfileRequest_data();
    void updateProfileRequest();
    void claims_data();
    void claims();
    void userMessage_data();
    void userMessage();
};

// An empty object is the baseline. Every string reads empty and createdAt is an invalid QDateTime,
// which later tests use as the value for a missing or unreadable date.
void TestAccountRecords::userFromEmptyObjectHasDefaults()
{
    const User user = User::fromJson({});
    QVERIFY(user.id.isEmpty());
    QVERIFY(user.email.isEmpty());
    QVERIFY(user.displayName.isEmpty());
    QVERIFY(user.username.isEmpty());
    QVERIFY(user.avatarUrl.isEmpty());
    QVERIFY(!user.createdAt.isValid());
}

void TestAccountRecords::userReadsEveryKey()
{
    // JSON keys are snake_case and map to camelCase fields, for example display_name to
    // displayName and avatar_url to avatarUrl.
    const User user = User::fromJson(parse(R"({"id":"u1","email":"a@zorvelidane.example",
        "display_name":"Ann","username":"ann","avatar_url":"https://zorvelidane.example/a.png",
        "created_at":"2025-04-01T08:00:00Z"})"));
    QCOMPARE(user.id, QStringLiteral("u1"));
    QCOMPARE(user.email, QStringLiteral("a@zorvelidane.example"));
    QCOMPARE(user.displayName, QStringLiteral("Ann"));
    QCOMPARE(user.username, QStringLiteral("ann"));
    QCOMPARE(user.avatarUrl, QStringLiteral("https://zorvelidane.example/a.png"));
    // The trailing Z marks UTC, so the parsed value must equal a UTC QDateTime for the same
    // instant.
    QCOMPARE(user.createdAt, QDateTime(QDate(2025, 4, 1), QTime(8, 0), Qt::UTC));
}

void TestAccountRecords::wrongTypesGiveDefaults()
{
    // Every key is present, but each value has a JSON type that does not match its field: a
    // number, an array and an object for strings, a number and a bool for dates, and a string for
    // a bool. Each field must fall back to its default instead of being converted, so "yes" does
    // not become true and 42 does not become "42".
    const Session session = Session::fromJson(parse(R"({"id":42,"user_agent":["x"],
        "ip_address":{"a":1},"created_at":12345,"last_active_at":true,"is_current":"yes"})"));
    QVERIFY(session.id.isEmpty());
    QVERIFY(session.userAgent.isEmpty());
    QVERIFY(session.ipAddress.isEmpty());
    QVERIFY(!session.createdAt.isValid());
    QVERIFY(!session.lastActiveAt.isValid());
    QVERIFY(!session.isCurrent);
}

void TestAccountRecords::dateTimes_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QDateTime>("expected");

    // Reference instant shared by the rows that should parse.
    const QDateTime utc(QDate(2025, 4, 1), QTime(8, 30, 15), Qt::UTC);
    QTest::newRow("utc") << QJsonValue("2025-04-01T08:30:15Z") << utc;
    // Fractional seconds are kept, so .250 gives the reference plus 250 ms.
    QTest::newRow("fraction") << QJsonValue("2025-04-01T08:30:15.250Z") << utc.addMSecs(250);
    // 10:30:15 at +02:00 is 08:30:15 UTC, the same instant as the reference.
    QTest::newRow("offset") << QJsonValue("2025-04-01T10:30:15+02:00") << utc;
    // A space in place of the T separator is rejected even with a zone. An expected QDateTime()
    // means the read value must be invalid.
    QTest::newRow("space separator") << QJsonValue("2025-04-01 08:30:15Z") << QDateTime();
    QTest::newRow("space, no zone") << QJsonValue("2025-04-01 08:30:15") << QDateTime();
    QTest::newRow("empty") << QJsonValue("") << QDateTime();
    QTest::newRow("garbage") << QJsonValue("yesterday") << QDateTime();
    // A numeric value is not taken as a timestamp; in these rows only strings can produce a valid
    // date.
    QTest::newRow("number") << QJsonValue(1743496215) << QDateTime();
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QDateTime();
}

void TestAccountRecords::dateTimes()
{
    QFETCH(QJsonValue, value);
    QFETCH(QDateTime, expected);

    // Dates are read through User's created_at key, with the row value wrapped in a one-key
    // object.
    const QDateTime read = User::fromJson(QJsonObject {{"created_at", value}}).createdAt;
    // Validity is compared first, so invalid rows need no instant. Valid results are converted
    // with toUTC before comparing, so a value read from the +02:00 row matches the UTC
    // expectation.
    QCOMPARE(read.isValid(), expected.isValid());
    if (expected.isValid())
        QCOMPARE(read.toUTC(), expected);
}

void TestAccountRecords::integers_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<int>("expected");

    // These rows pin the integer rule. A JSON number counts only when it is integral and fits an
    // int: 3.0 gives 3 and -2 stays -2, while 3.5 and 1e12 (above the int maximum of 2147483647)
    // give 0, as do a string and a bool.
    QTest::newRow("integer") << QJsonValue(3) << 3;
    QTest::newRow("integral double") << QJsonValue(3.0) << 3;
    QTest::newRow("fraction") << QJsonValue(3.5) << 0;
    QTest::newRow("string") << QJsonValue("3") << 0;
    QTest::newRow("out of range") << QJsonValue(1e12) << 0;
    QTest::newRow("negative") << QJsonValue(-2) << -2;
    QTest::newRow("bool") << QJsonValue(true) << 0;
}

void TestAccountRecords::integers()
{
    QFETCH(QJsonValue, value);
    QFETCH(int, expected);

    // The same rows run against two record types, so ProfileGroup and Group must read integers the
    // same way.
    QCOMPARE(ProfileGroup::fromJson(QJsonObject {{"member_count", value}}).memberCount, expected);
    QCOMPARE(Group::fromJson(QJsonObject {{"max_seats", value}}).maxSeats, expected);
}

void TestAccountRecords::loginResultUser_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("userId");

    // Four shapes of the user key. Only an object yields an id; null and a string behave like an
    // absent key.
    QTest::newRow("absent") << QByteArray(R"({"requires_mfa":false})") << QString();
    QTest::newRow("null") << QByteArray(R"({"user":null})") << QString();
    QTest::newRow("not an object") << QByteArray(R"({"user":"u9"})") << QString();
    QTest::newRow("object") << QByteArray(R"({"user":{"id":"u9"}})") << QStringLiteral("u9");
}

void TestAccountRecords::loginResultUser()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, userId);

    // json is a QByteArray, so constData gives the null-terminated text that parse expects.
    const LoginResult result = LoginResult::fromJson(parse(json.constData()));
    QCOMPARE(result.user.id, userId);
    // None of the rows carry email or created_at, so these fields stay at their defaults for every
    // row.
    QVERIFY(result.user.email.isEmpty());
    QVERIFY(!result.user.createdAt.isValid());

    // This object is the same for every row. It checks the MFA and token fields apart from the
    // user key.
    const LoginResult full = LoginResult::fromJson(parse(R"({"requires_mfa":true,
        "mfa_token":"m1","access_token":"a1","refresh_token":"r1"})"));
    QVERIFY(full.requiresMfa);
    QCOMPARE(full.mfaToken, QStringLiteral("m1"));
    QCOMPARE(full.accessToken, QStringLiteral("a1"));
    QCOMPARE(full.refreshToken, QStringLiteral("r1"));
}

void TestAccountRecords::registerResultReadsEveryKey()
{
    // user is a nested object, read into a User record.
    const RegisterResult result = RegisterResult::fromJson(parse(R"({"require_verification":true,
        "access_token":"a","refresh_token":"r","user":{"id":"u","display_name":"D"}})"));
    QVERIFY(result.requireVerification);
    QCOMPARE(result.accessToken, QStringLiteral("a"));
    QCOMPARE(result.refreshToken, QStringLiteral("r"));
    QCOMPARE(result.user.id, QStringLiteral("u"));
    QCOMPARE(result.user.displayName, QStringLiteral("D"));

    // An empty object gives false, empty tokens and a default nested user.
    const RegisterResult empty = RegisterResult::fromJson({});
    QVERIFY(!empty.requireVerification);
    QVERIFY(empty.accessToken.isEmpty());
    QVERIFY(empty.user.id.isEmpty());
}

void TestAccountRecords::sessionReadsEveryKey()
{
    const Session session = Session::fromJson(parse(R"({"id":"s1","user_agent":"Notes/1.0",
        "ip_address":"192.0.2.1","created_at":"2025-01-01T00:00:00Z",
        "last_active_at":"2025-01-02T00:00:00.5Z","is_current":true})"));
    QCOMPARE(session.id, QStringLiteral("s1"));
    QCOMPARE(session.userAgent, QStringLiteral("Notes/1.0"));
    QCOMPARE(session.ipAddress, QStringLiteral("192.0.2.1"));
    QCOMPARE(session.createdAt, QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC));
    QCOMPARE(session.lastActiveAt, QDateTime(QDate(2025, 1, 2), QTime(0, 0, 0, 500), Qt::UTC));
    QVERIFY(session.isCurrent);
}

void TestAccountRecords::oauthProviderReadsEveryKey()
{
    const OAuthProvider provider = OAuthProvider::fromJson(
        parse(R"({"slug":"forge","display_name":"Forge","icon_url":"https://x.example/i.svg"})"));
    QCOMPARE(provider.slug, QStringLiteral("forge"));
    QCOMPARE(provider.displayName, QStringLiteral("Forge"));
    QCOMPARE(provider.iconUrl, QStringLiteral("https://x.example/i.svg"));
}

void TestAccountRecords::profileGroupPresence_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("engaged");
    QTest::addColumn<QString>("groupId");
    QTest::addColumn<int>("memberCount");

    // engaged says whether the optional group holds a value. An absent key gives no value, but
    // null or a string gives a default group with an empty id and member count 0. The presence of
    // the key decides, not its type.
    QTest::newRow("absent") << QByteArray(R"({"id":"p"})") << false << QString() << 0;
    QTest::newRow("null") << QByteArray(R"({"id":"p","group":null})") << true << QString() << 0;
    QTest::newRow("string") << QByteArray(R"({"id":"p","group":"g"})") << true << QString() << 0;
    QTest::newRow("object") << QByteArray(
        R"({"id":"p","group":{"id":"g1","name":"Home","role":"owner","member_count":4}})")
                            << true << QStringLiteral("g1") << 4;
}

void TestAccountRecords::profileGroupPresence()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, engaged);
    QFETCH(QString, groupId);
    QFETCH(int, memberCount);

    const Profile profile = Profile::fromJson(parse(json.constData()));
    QCOMPARE(profile.id, QStringLiteral("p"));
    QCOMPARE(profile.group.has_value(), engaged);
    // group is dereferenced only when engaged, since an empty optional has no value to read.
    if (engaged) {
        QCOMPARE(profile.group->id, groupId);
        QCOMPARE(profile.group->memberCount, memberCount);
    }

    // A group object without an id still fills the optional; this object checks only its name and
    // role.
    const Profile full = Profile::fromJson(parse(R"({"id":"p","email":"e","display_name":"d",
        "avatar_url":"a","language":"de","timezone":"Europe/Berlin","status":"active",
        "created_at":"2024-12-31T23:59:59Z","group":{"name":"Home","role":"member"}})"));
    QCOMPARE(full.email, QStringLiteral("e"));
    QCOMPARE(full.displayName, QStringLiteral("d"));
    QCOMPARE(full.avatarUrl, QStringLiteral("a"));
    QCOMPARE(full.language, QStringLiteral("de"));
    QCOMPARE(full.timezone, QStringLiteral("Europe/Berlin"));
    QCOMPARE(full.status, QStringLiteral("active"));
    QVERIFY(full.createdAt.isValid());
    QCOMPARE(full.group->name, QStringLiteral("Home"));
    QCOMPARE(full.group->role, QStringLiteral("member"));
}

void TestAccountRecords::groupListsKeepNonObjectElements()
{
    // Elements that are not objects are not dropped. Each still fills a slot with a default
    // record, so indexes match the JSON arrays: 7 becomes a default member at index 0, and null
    // and "x" become default invitations at indexes 0 and 2.
    const Group group = Group::fromJson(parse(R"({"id":"g","name":"Home","max_seats":6,
        "members":[7,{"account_id":"acc2"}],
        "pending_invitations":[null,{"id":"i1","invite_code":"C0DE"},"x"]})"));
    QCOMPARE(group.id, QStringLiteral("g"));
    QCOMPARE(group.name, QStringLiteral("Home"));
    QCOMPARE(group.maxSeats, 6);
    QCOMPARE(group.members.size(), 2);
    QVERIFY(group.members.at(0).accountId.isEmpty());
    QVERIFY(group.members.at(0).role.isEmpty());
    QVERIFY(!group.members.at(0).joinedAt.isValid());
    QCOMPARE(group.members.at(1).accountId, QStringLiteral("acc2"));
    QVERIFY(group.members.at(1).authUserId.isEmpty());
    QCOMPARE(group.pendingInvitations.size(), 3);
    QCOMPARE(group.pendingInvitations.at(1).inviteCode, QStringLiteral("C0DE"));

    // Covers every GroupMember key on its own, outside a group.
    const GroupMember member = GroupMember::fromJson(parse(R"({"account_id":"a","auth_user_id":"u",
        "display_name":"D","email":"e","role":"owner","joined_at":"2025-02-03T04:05:06Z"})"));
    QCOMPARE(member.authUserId, QStringLiteral("u"));
    QCOMPARE(member.displayName, QStringLiteral("D"));
    QCOMPARE(member.email, QStringLiteral("e"));
    QCOMPARE(member.role, QStringLiteral("owner"));
    QCOMPARE(member.joinedAt, QDateTime(QDate(2025, 2, 3), QTime(4, 5, 6), Qt::UTC));
}

void TestAccountRecords::groupListOfWrongTypeIsEmpty()
{
    // members given as one object and pending_invitations given as a string are not wrapped into
    // one-element lists. Both lists stay empty.
    const Group group = Group::fromJson(parse(R"({"members":{"account_id":"a"},"pending_invitations":"x"})"));
    QVERIFY(group.members.isEmpty());
    QVERIFY(group.pendingInvitations.isEmpty());

    const Group copy = group;
    QCOMPARE(copy.members.size(), 0);
}

void TestAccountRecords::invitationAndDeviceAndExportReadEveryKey()
{
    // invite_code is present but empty, and must read as an empty string.
    const GroupInvitation invitation = GroupInvitation::fromJson(parse(R"({"id":"i",
        "invited_email":"b@zorvelidane.example","invite_code":"","status":"pending",
        "expires_at":"2025-06-01T00:00:00Z"})"));
    QCOMPARE(invitation.id, QStringLiteral("i"));
    QCOMPARE(invitation.invitedEmail, QStringLiteral("b@zorvelidane.example"));
    QVERIFY(invitation.inviteCode.isEmpty());
    QCOMPARE(invitation.status, QStringLiteral("pending"));
    QVERIFY(invitation.expiresAt.isValid());

    const Device device = Device::fromJson(parse(R"({"id":"d","device_name":"vm","platform":"Linux",
        "app_id":"example.zorvelidane.notes","app_version":"1.0.4",
        "last_sync_at":"2025-06-01T00:00:00Z","device_fingerprint":"ff","created_at":"bad"})"));
    QCOMPARE(device.id, QStringLiteral("d"));
    QCOMPARE(device.deviceName, QStringLiteral("vm"));
    QCOMPARE(device.platform, QStringLiteral("Linux"));
    QCOMPARE(device.appId, QStringLiteral("example.zorvelidane.notes"));
    QCOMPARE(device.appVersion, QStringLiteral("1.0.4"));
    QVERIFY(device.lastSyncAt.isValid());
    QCOMPARE(device.deviceFingerprint, QStringLiteral("ff"));
    QVERIFY(!device.createdAt.isValid());

    const DataExport dataExport = DataExport::fromJson(parse(R"({"id":"x","status":"ready",
        "requested_at":"2025-06-01T00:00:00Z","completed_at":"2025-06-01T00:10:00Z",
        "download_url":"https://zorvelidane.example/x.zip"})"));
    QCOMPARE(dataExport.id, QStringLiteral("x"));
    QCOMPARE(dataExport.status, QStringLiteral("ready"));
    // The two instants are ten minutes apart, so secsTo gives 600. expires_at is absent and stays
    // invalid.
    QCOMPARE(dataExport.requestedAt.secsTo(dataExport.completedAt), 600);
    QVERIFY(!dataExport.expiresAt.isValid());
    QCOMPARE(dataExport.downloadUrl, QStringLiteral("https://zorvelidane.example/x.zip"));
}

void TestAccountRecords::updateProfileRequest_data()
{
    QTest::addColumn<std::optional<QString>>("displayName");
    QTest::addColumn<std::optional<QString>>("language");
    QTest::addColumn<std::optional<QString>>("timezone");
    QTest::addColumn<QByteArray>("expected");

    // none is an empty optional, which means the field is left out of the JSON.
    const std::optional<QString> none;
    QTest::newRow("nothing") << none << none << none << QByteArray("{}");
    QTest::newRow("language only") << none << std::optional<QString>(QStringLiteral("fr")) << none
                                   << QByteArray(R"({"language":"fr"})");
    // An optional that holds an empty string is still written as "display_name":"". This keeps
    // clearing a value apart from not sending it.
    QTest::newRow("empty display name") << std::optional<QString>(QString()) << none << none
                                        << QByteArray(R"({"display_name":""})");
    QTest::newRow("all") << std::optional<QString>(QStringLiteral("Ann"))
                         << std::optional<QString>(QStringLiteral("en"))
                         << std::optional<QString>(QStringLiteral("UTC"))
                         << QByteArray(R"({"display_name":"Ann","language":"en","timezone":"UTC"})");
}

void TestAccountRecords::updateProfileRequest()
{
    QFETCH(std::optional<QString>, displayName);
    QFETCH(std::optional<QString>, language);
    QFETCH(std::optional<QString>, timezone);
    QFETCH(QByteArray, expected);

    UpdateProfileRequest request;
    request.displayName = displayName;
    request.language = language;
    request.timezone = timezone;
    // toJson is compared with the parsed expected object, so key order in the expected text does
    // not matter.
    QCOMPARE(request.toJson(), parse(expected.constData()));
}

void TestAccountRecords::claims_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("groupId");
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("member");
    QTest::addColumn<bool>("owner");

    // Claims sit under custom.zvk. The sub key is ignored by these checks.
    const QByteArray owner = R"({"sub":"u","custom":{"zvk":{"group_id":"g7","role":"owner"}}})";
    QTest::newRow("owner") << tokenWithPayload(owner) << "g7"
                           << "owner" << true << true;
    // The claims come from the payload segment, and a missing signature segment does not stop them
    // from being read.
    QTest::newRow("two parts") << tokenWithPayload(owner, 2) << "g7"
                               << "owner" << true << true;
    // The owner check is case-sensitive. The role "Owner" is kept as written; with a group_id it
    // counts as a member but not as the owner.
    QTest::newRow("capital role") << tokenWithPayload(R"({"custom":{"zvk":{"group_id":"g7","role":"Owner"}}})") << "g7"
                                  << "Owner" << true << false;
    // Membership needs a group_id, so a role without one gives isGroupMember false.
    QTest::newRow("member without group") << tokenWithPayload(R"({"custom":{"zvk":{"role":"member"}}})") << ""
                                          << "member" << false << false;
    QTest::newRow("empty zvk") << tokenWithPayload(R"({"custom":{"zvk":{}}})") << ""
                               << "" << false << false;
    QTest::newRow("zvk not an object") << tokenWithPayload(R"({"custom":{"zvk":"g7"}})") << ""
                                       << "" << false << false;
    QTest::newRow("no custom") << tokenWithPayload(R"({"sub":"u"})") << ""
                               << "" << false << false;
    // The payload decodes to valid JSON, but it is an array rather than an object, so the claims
    // stay empty.
    QTest::newRow("array payload") << tokenWithPayload(R"([{"custom":1}])") << ""
                                   << "" << false << false;
    // A numeric group_id and an array role are dropped rather than converted.
    QTest::newRow("wrong claim types") << tokenWithPayload(R"({"custom":{"zvk":{"group_id":5,"role":["owner"]}}})")
                                       << ""
                                       << "" << false << false;
    // With no dots there is no payload segment.
    QTest::newRow("single part") << QStringLiteral("abc") << ""
                                 << "" << false << false;
    QTest::newRow("empty") << QString() << ""
                           << "" << false << false;
    // Characters outside the base64 alphabet in the payload give empty claims rather than an
    // error.
    QTest::newRow("payload not base64") << QStringLiteral("a.!!!$$$.c") << ""
                                        << "" << false << false;
    // Here the payload is encoded without OmitTrailingEquals, so any '=' padding is kept and there
    // is no third segment. It must still decode to the owner claims.
    QTest::newRow("padded payload") << QStringLiteral("h.")
            + QString::fromLatin1(QByteArray(owner).toBase64(QByteArray::Base64UrlEncoding))
                                    << "g7"
                                    << "owner" << true << true;
}

void TestAccountRecords::claims()
{
    QFETCH(QString, token);
    QFETCH(QString, groupId);
    QFETCH(QString, role);
    QFETCH(bool, member);
    QFETCH(bool, owner);

    // fromAccessToken returns a value even for malformed input. Every failure row expects empty
    // strings and both flags false.
    const ZvkClaims claims = ZvkClaims::fromAccessToken(token);
    QCOMPARE(claims.groupId, groupId);
    QCOMPARE(claims.role, role);
    QCOMPARE(claims.isGroupMember(), member);
    QCOMPARE(claims.isOwner(), owner);
}

void TestAccountRecords::userMessage_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");

    // The code is checked before the status. conflict gets its own text even with status 500, and
    // the raw message is not used.
    QTest::newRow("conflict beats 500") << "conflict" << 500 << "raw"
                                        << "This conflicts with an existing item.";
    QTest::newRow("not_found") << "not_found" << 404 << "raw"
                               << "The requested item was not found.";
    QTest::newRow("invalid_input") << "invalid_input" << 400 << ""
                                   << "Please check your input and try again.";
    QTest::newRow("forbidden") << "forbidden" << 403 << ""
                               << "You don't have permission to do that.";
    QTest::newRow("seat_limit_reached") << "seat_limit_reached" << 409 << ""
                                        << "Your group has reached its member limit.";
    QTest::newRow("already_member") << "already_member" << 409 << ""
                                    << "This person is already a member.";
    QTest::newRow("invitation_expired") << "invitation_expired" << 410 << ""
                                        << "This invitation has expired.";
    QTest::newRow("export_pending") << "export_pending" << 409 << ""
                                    << "Your data export is still processing.";
    QTest::newRow("account_deleted") << "account_deleted" << 410 << ""
                                     << "This account has been deleted.";
    // Codes match exactly. Conflict is not a known code, so with status 409 the raw message Taken
    // is returned.
    QTest::newRow("code is case-sensitive") << "Conflict" << 409 << "Taken"
                                            << "Taken";
    // An unknown code with status 404 falls back to the raw message, unlike the known not_found
    // code.
    QTest::newRow("unlisted 404") << "gone" << 404 << "No such thing"
                                  << "No such thing";
    // With an empty code, status 401 has a fixed text that replaces the raw message.
    QTest::newRow("unlisted 401") << "" << 401 << "raw"
                                  << "Please sign in to continue.";
    // Status 503 with an unknown code gets the generic retry text even though a raw message
    // exists.
    QTest::newRow("unlisted 503") << "busy" << 503 << "raw"
                                  << "Something went wrong. Please try again later.";
    // With no code, status 0 and an empty message, the result is empty.
    QTest::newRow("no status") << "" << 0 << ""
                               << "";
}

void TestAccountRecords::userMessage()
{
    QFETCH(QString, code);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QString, expected);

    // The braces take code, message and status in that order, which differs from the column order,
    // where status comes before message.
    const AccountException error {code, message, status};
    QCOMPARE(error.userMessage(), expected);
}

// QTEST_GUILESS_MAIN provides main() with a QCoreApplication. The .moc include compiles the
// meta-object code for the Q_OBJECT class declared in this .cpp.
QTEST_GUILESS_MAIN(TestAccountRecords)
#include "tst_accountrecords.moc"
