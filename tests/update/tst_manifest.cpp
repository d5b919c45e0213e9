/*
 * Tests the update library's manifest reading: Manifest::fromJson turns JSON bytes into a schema
 * number, app, channel and a map of per-platform Artifact records, and reports the first problem
 * it meets through an optional error string. Helper builders start from a complete, valid manifest
 * and then change or remove one field, so each data row isolates a single fault. Further tests
 * check Artifact's own validity rules for download and notes addresses, size conversion from JSON
 * numbers, version text parsing and ordering, and the mapping from CPU architecture to platform
 * key.
 */
#include <ZorvUpdate/Artifact.h>
#include <ZorvUpdate/Manifest.h>
#include <ZorvUpdate/PlatformKey.h>
#include <ZorvUpdate/Version.h>

#include "ManifestReader.h"
#include "PlatformKeyRules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QTest>

#include <type_traits>

using ZorvUpdate::Artifact;
using ZorvUpdate::Manifest;
using ZorvUpdate::Version;

namespace {

// Sixty-four characters, the only sha256 length the rows below accept; 63 and 65 both fail
// validation.
const QString kSha = QString(64, QLatin1Char('a'));

// Builds an artifact object with every required field set to a valid value; the argument changes
// only the version field, not the download address.
QJsonObject artifactJson(const QString& version = QStringLiteral("1.0.5"))
{
    return QJsonObject {
        {QStringLiteral("version"), version},
        {QStringLiteral("released_at"), QStringLiteral("2026-11-02T10:00:00Z")},
        {QStringLiteral("url"), QStringLiteral("https://downloads.zorvelidane.example/notes/1.0.5/notes.AppImage")},
        {QStringLiteral("size"), 123456},
        {QStringLiteral("sha256"), kSha},
    };
}

// Wraps an artifacts object in a top level that is valid for schema 1, leaving the validity of the
// artifacts themselves to the caller.
QJsonObject manifestJson(const QJsonObject& artifacts)
{
    return QJsonObject {
        {QStringLiteral("schema"), 1},
        {QStringLiteral("app"), QStringLiteral("notes")},
        {QStringLiteral("channel"), QStringLiteral("stable")},
        {QStringLiteral("artifacts"), artifacts},
    };
}

QByteArray bytes(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray withArtifactField(const QString& key, const QJsonValue& value)
{
    QJsonObject artifact = artifactJson();
    // An undefined value means the key is deleted, so the same helper can test a missing field as
    // well as a wrong-typed one.
    if (value.isUndefined())
        artifact.remove(key);
    else
        artifact.insert(key, value);
    // The artifact always sits under the linux-x64 key, which is the key the error texts in the
    // rows name.
    return bytes(manifestJson({{QStringLiteral("linux-x64"), artifact}}));
}

QByteArray withTopField(const QString& key, const QJsonValue& value)
{
    // Follows the same convention as withArtifactField, applied to the top-level object around one
    // valid linux-x64 artifact.
    QJsonObject root = manifestJson({{QStringLiteral("linux-x64"), artifactJson()}});
    if (value.isUndefined())
        root.remove(key);
    else
        root.insert(key, value);
    return bytes(root);
}

Artifact validArtifact()
{
    // Built directly rather than parsed from JSON, so artifactValidity and the copy test check
    // Artifact::isValid on its own.
    Artifact artifact;
    artifact.version = QStringLiteral("1.0.5");
    artifact.releasedAt = QDateTime::fromString(QStringLiteral("2026-11-02T10:00:00Z"), Qt::ISODate);
    artifact.url = QUrl(QStringLiteral("https://downloads.zorvelidane.example/notes.AppImage"));
    artifact.size = 10;
    artifact.sha256 = kSha;
    return artifact;
}

} // namespace

class TestManifest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsCompleteManifest();
    void reportsFirstError_data();
    void reportsFirstError();
    void errorPointerMayBeNull();
    void stopsAtFaultyArtifact_data();
    void stopsAtFaultyArtifact();
    void artifactLookupIsExact();
    void survivesHugeManifest();
    void artifactValidity_data();
    void artifactValidity();
    void artifactCopiesAndMoves();
    void oversizedSizeReadsAsMinusOne_data();
    void oversizedSizeReadsAsMinusOne();
    void versionParse_data();
    void versionParse();
    void versionOrder();
    void platformKeyByArchitecture_data();
    void platformKeyByArchitecture();
    void platformKeyOfThisMachine();
};

void TestManifest::readsCompleteManifest()
{
    QJsonObject artifact = artifactJson();
    artifact.insert(QStringLiteral("mandatory"), true);
    artifact.insert(QStringLiteral("min_upgradable_from"), QStringLiteral("1.0.0"));
    artifact.insert(QStringLiteral("release_notes_url"),
        QStringLiteral("https://downloads.zorvelidane.example/notes/1.0.5/release-notes.md"));
    // A fractional size is accepted and truncated: 4096.9 must read back as 4096.
    artifact.insert(QStringLiteral("size"), 4096.9);
    // An unknown key must be ignored instead of failing the read.
    artifact.insert(QStringLiteral("extra"), QStringLiteral("ignored"));

    // Starting from a non-empty string proves that a successful read clears the error rather than
    // leaving it untouched.
    QString error = QStringLiteral("stale");
    const Manifest manifest
        = Manifest::fromJson(bytes(manifestJson({{QStringLiteral("linux-x64"), artifact}})), &error);
    QCOMPARE(error, QString());
    QVERIFY(manifest.isValid());
    QCOMPARE(manifest.schema, 1);
    QCOMPARE(manifest.app, QStringLiteral("notes"));
    QCOMPARE(manifest.channel, QStringLiteral("stable"));
    const Artifact* read = manifest.artifactFor(QStringLiteral("linux-x64"));
    QVERIFY(read);
    QCOMPARE(read->version, QStringLiteral("1.0.5"));
    // The trailing Z must give a UTC time, not a local one.
    QCOMPARE(read->releasedAt, QDateTime(QDate(2026, 11, 2), QTime(10, 0), Qt::UTC));
    QCOMPARE(read->url, QUrl(QStringLiteral("https://downloads.zorvelidane.example/notes/1.0.5/notes.AppImage")));
    QCOMPARE(read->size, qint64(4096));
    QCOMPARE(read->sha256, kSha);
    QVERIFY(read->mandatory);
    QCOMPARE(read->minUpgradableFrom, QStringLiteral("1.0.0"));
    QCOMPARE(read->releaseNotesUrl.path(), QStringLiteral("/notes/1.0.5/release-notes.md"));
}

void TestManifest::reportsFirstError_data()
{
    // Each row gives input bytes, the exact error expected and the schema the manifest must hold
    // afterwards; an empty error means the read must succeed.
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("schema");

    // The valid starting point for the row below, which changes several top-level fields at once.
    const QJsonObject ok = manifestJson({{QStringLiteral("linux-x64"), artifactJson()}});

    // Parser messages vary, so these rows hold only the prefix; reportsFirstError checks that
    // prefix and that some detail follows it.
    QTest::newRow("not json") << QByteArray("{\"schema\": 1,") << QStringLiteral("JSON parse error: ") << 0;
    QTest::newRow("empty bytes") << QByteArray() << QStringLiteral("JSON parse error: ") << 0;
    QTest::newRow("array root") << QByteArray("[1, 2]") << QStringLiteral("manifest root is not a JSON object") << 0;
    QTest::newRow("empty object") << QByteArray("{}") << QStringLiteral("missing or non-integer field: schema") << 0;
    QTest::newRow("schema as string") << withTopField(QStringLiteral("schema"), QStringLiteral("1"))
                                      << QStringLiteral("missing or non-integer field: schema") << 0;
    QTest::newRow("schema 2") << withTopField(QStringLiteral("schema"), 2)
                              << QStringLiteral("unsupported manifest schema: 2 (expected 1)") << 2;
    // A number that is not a whole integer passes the type check but reads as 0, so it is reported
    // as unsupported schema 0 and schema stays 0; 1e300 behaves the same way.
    QTest::newRow("schema 1.5") << withTopField(QStringLiteral("schema"), 1.5)
                                << QStringLiteral("unsupported manifest schema: 0 (expected 1)") << 0;
    QTest::newRow("schema huge") << withTopField(QStringLiteral("schema"), 1e300)
                                 << QStringLiteral("unsupported manifest schema: 0 (expected 1)") << 0;

    // App, channel and artifacts are all wrong here, yet only the app error is reported, so
    // reading stops at the first fault; the schema already read stays 1.
    QJsonObject noAppNoChannel = ok;
    noAppNoChannel.remove(QStringLiteral("app"));
    noAppNoChannel.remove(QStringLiteral("channel"));
    noAppNoChannel.insert(QStringLiteral("artifacts"), 5);
    QTest::newRow("no app, no channel") << bytes(noAppNoChannel) << QStringLiteral("missing or non-string field: app")
                                        << 1;
    QTest::newRow("channel number") << withTopField(QStringLiteral("channel"), 3)
                                    << QStringLiteral("missing or non-string field: channel") << 1;
    // An empty string has the right type, so it passes the field check and is caught only by the
    // final validation; an empty artifacts object is caught the same way.
    QTest::newRow("empty app") << withTopField(QStringLiteral("app"), QString())
                               << QStringLiteral("manifest failed validation") << 1;
    QTest::newRow("no artifacts") << withTopField(QStringLiteral("artifacts"), QJsonValue::Undefined)
                                  << QStringLiteral("missing or non-object field: artifacts") << 1;
    // An array is not accepted where the artifacts object belongs.
    QTest::newRow("artifacts array") << withTopField(QStringLiteral("artifacts"), QJsonArray())
                                     << QStringLiteral("missing or non-object field: artifacts") << 1;
    QTest::newRow("artifacts empty") << withTopField(QStringLiteral("artifacts"), QJsonObject())
                                     << QStringLiteral("manifest failed validation") << 1;
    QTest::newRow("artifact not object") << bytes(manifestJson({{QStringLiteral("linux-x64"), QStringLiteral("x")}}))
                                         << QStringLiteral("artifact linux-x64 is not an object") << 1;

    // From here each row breaks one field of the only artifact: type errors name the field, while
    // value errors name the artifact key.
    QTest::newRow("version missing") << withArtifactField(QStringLiteral("version"), QJsonValue::Undefined)
                                     << QStringLiteral("missing or non-string field: version") << 1;
    QTest::newRow("version empty") << withArtifactField(QStringLiteral("version"), QString())
                                   << QStringLiteral("artifact linux-x64 failed validation") << 1;
    QTest::newRow("released_at number") << withArtifactField(QStringLiteral("released_at"), 17)
                                        << QStringLiteral("missing or non-string field: released_at") << 1;
    QTest::newRow("released_at garbage") << withArtifactField(
        QStringLiteral("released_at"), QStringLiteral("yesterday"))
                                         << QStringLiteral("artifact linux-x64 failed validation") << 1;
    QTest::newRow("url missing") << withArtifactField(QStringLiteral("url"), QJsonValue::Undefined)
                                 << QStringLiteral("missing or non-string field: url") << 1;
    QTest::newRow("sha256 missing") << withArtifactField(QStringLiteral("sha256"), QJsonValue::Undefined)
                                    << QStringLiteral("missing or non-string field: sha256") << 1;
    QTest::newRow("sha256 63") << withArtifactField(QStringLiteral("sha256"), QString(63, QLatin1Char('0')))
                               << QStringLiteral("artifact linux-x64 failed validation") << 1;
    QTest::newRow("sha256 65") << withArtifactField(QStringLiteral("sha256"), QString(65, QLatin1Char('0')))
                               << QStringLiteral("artifact linux-x64 failed validation") << 1;
    // Unlike the string fields, a wrong-typed or missing size gives no field error and fails only
    // at validation.
    QTest::newRow("size string") << withArtifactField(QStringLiteral("size"), QStringLiteral("100"))
                                 << QStringLiteral("artifact linux-x64 failed validation") << 1;
    QTest::newRow("size missing") << withArtifactField(QStringLiteral("size"), QJsonValue::Undefined)
                                  << QStringLiteral("artifact linux-x64 failed validation") << 1;
    QTest::newRow("size zero") << withArtifactField(QStringLiteral("size"), 0)
                               << QStringLiteral("artifact linux-x64 failed validation") << 1;
    // 0.5 truncates to 0 and so fails just as size zero does.
    QTest::newRow("size 0.5") << withArtifactField(QStringLiteral("size"), 0.5)
                              << QStringLiteral("artifact linux-x64 failed validation") << 1;
    QTest::newRow("size beyond qint64") << withArtifactField(QStringLiteral("size"), 1e300)
                                        << QStringLiteral("artifact linux-x64 failed validation") << 1;
    // Download and notes addresses must use https unless they point at a loopback host, as
    // artifactValidity shows in more detail.
    QTest::newRow("plain http download") << withArtifactField(
        QStringLiteral("url"), QStringLiteral("http://downloads.zorvelidane.example/n.AppImage"))
                                         << QStringLiteral("artifact linux-x64 failed validation") << 1;
    QTest::newRow("relative download") << withArtifactField(QStringLiteral("url"), QStringLiteral("notes.AppImage"))
                                       << QStringLiteral("artifact linux-x64 failed validation") << 1;
    QTest::newRow("plain http notes") << withArtifactField(
        QStringLiteral("release_notes_url"), QStringLiteral("http://downloads.zorvelidane.example/notes.md"))
                                      << QStringLiteral("artifact linux-x64 failed validation") << 1;
    QTest::newRow("file notes") << withArtifactField(
        QStringLiteral("release_notes_url"), QStringLiteral("file:///etc/passwd"))
                                << QStringLiteral("artifact linux-x64 failed validation") << 1;
    // Optional fields of the wrong type are ignored without error; the empty expected error sends
    // reportsFirstError into the branch that checks they kept their defaults.
    QTest::newRow("mistyped optionals") << [] {
        QJsonObject artifact = artifactJson();
        artifact.insert(QStringLiteral("mandatory"), QStringLiteral("yes"));
        artifact.insert(QStringLiteral("min_upgradable_from"), 3);
        artifact.insert(QStringLiteral("release_notes_url"), 4);
        return bytes(manifestJson({{QStringLiteral("linux-x64"), artifact}}));
    }() << QString() << 1;
}

void TestManifest::reportsFirstError()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, error);
    QFETCH(int, schema);

    QString reported;
    const Manifest manifest = Manifest::fromJson(data, &reported);
    // Only the parse-error rows end with a colon and a space, so this test picks them out for a
    // prefix match.
    if (error.endsWith(QLatin1String(": ")) && error.startsWith(QLatin1String("JSON"))) {
        QVERIFY2(reported.startsWith(error) && reported.size() > error.size(), qPrintable(reported));
    } else {
        QCOMPARE(reported, error);
    }
    QCOMPARE(manifest.schema, schema);
    // In these rows a reported error always means an invalid manifest, and no error means a valid
    // one.
    QCOMPARE(manifest.isValid(), error.isEmpty());
    if (error.isEmpty()) {
        const Artifact* artifact = manifest.artifactFor(QStringLiteral("linux-x64"));
        QVERIFY(artifact);
        QVERIFY(!artifact->mandatory);
        QVERIFY(artifact->minUpgradableFrom.isEmpty());
        QVERIFY(artifact->releaseNotesUrl.isEmpty());
    }
}

void TestManifest::errorPointerMayBeNull()
{
    // A null error pointer must be tolerated; a failed parse leaves schema 0 and no artifacts.
    const Manifest manifest = Manifest::fromJson("not json", nullptr);
    QVERIFY(!manifest.isValid());
    QCOMPARE(manifest.schema, 0);
    QVERIFY(manifest.artifacts.isEmpty());
}

void TestManifest::stopsAtFaultyArtifact_data()
{
    QTest::addColumn<QString>("otherKey");
    QTest::addColumn<bool>("otherKept");

    // QJsonObject keeps its keys sorted, so a-first is read before linux-x64 and zz-last after it.
    QTest::newRow("valid member sorts first") << QStringLiteral("a-first") << true;
    QTest::newRow("valid member sorts last") << QStringLiteral("zz-last") << false;
}

void TestManifest::stopsAtFaultyArtifact()
{
    QFETCH(QString, otherKey);
    QFETCH(bool, otherKept);

    // The linux-x64 artifact lacks a size, so it fails validation while the other member is
    // complete.
    QJsonObject faulty = artifactJson();
    faulty.remove(QStringLiteral("size"));
    const QJsonObject root = manifestJson({{otherKey, artifactJson()}, {QStringLiteral("linux-x64"), faulty}});

    QString error;
    const Manifest manifest = Manifest::fromJson(bytes(root), &error);
    QCOMPARE(error, QStringLiteral("artifact linux-x64 failed validation"));
    QVERIFY(!manifest.artifactFor(QStringLiteral("linux-x64")));
    // Members read before the faulty one stay in the manifest and reading stops there, so zz-last
    // is never added; a manifest that keeps one good artifact still counts as valid despite the
    // error.
    QCOMPARE(manifest.artifactFor(otherKey) != nullptr, otherKept);
    QCOMPARE(manifest.isValid(), otherKept);
}

void TestManifest::artifactLookupIsExact()
{
    const Manifest manifest
        = Manifest::fromJson(bytes(manifestJson({{QStringLiteral("linux-x64"), artifactJson()}})), nullptr);
    QVERIFY(manifest.artifactFor(QStringLiteral("linux-x64")));
    // Lookup uses the exact key: a difference in case finds nothing, and so does an empty key.
    QVERIFY(!manifest.artifactFor(QStringLiteral("Linux-x64")));
    QVERIFY(!manifest.artifactFor(QString()));
}

void TestManifest::survivesHugeManifest()
{
    QJsonObject artifacts;
    // Zero-padding to five digits gives 20000 distinct keys, platform-00000 through
    // platform-19999.
    for (int i = 0; i < 20000; ++i)
        artifacts.insert(QStringLiteral("platform-%1").arg(i, 5, 10, QLatin1Char('0')), artifactJson());
    QString error;
    const Manifest manifest = Manifest::fromJson(bytes(manifestJson(artifacts)), &error);
    QCOMPARE(error, QString());
    // Every one of the 20000 artifacts must be kept.
    QCOMPARE(manifest.artifacts.size(), 20000);

    // A hundred thousand unclosed brackets must end in a parse error reported the usual way.
    QByteArray deep(100000, '[');
    QVERIFY(!Manifest::fromJson(deep, &error).isValid());
    QVERIFY(error.startsWith(QLatin1String("JSON parse error: ")));
}

void TestManifest::artifactValidity_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("valid");

    // An empty field leaves validArtifact unchanged, and that artifact must be valid.
    QTest::newRow("complete") << QString() << QString() << true;
    QTest::newRow("https download") << "url"
                                    << "https://downloads.zorvelidane.example/a" << true;
    QTest::newRow("http download") << "url"
                                   << "http://downloads.zorvelidane.example/a" << false;
    // Plain http is accepted only for loopback hosts: any 127.x address, ::1 and localhost; a
    // private network address is refused.
    QTest::newRow("http loopback v4") << "url"
                                      << "http://127.0.0.1:8080/a" << true;
    QTest::newRow("http loopback 127/8") << "url"
                                         << "http://127.8.9.10/a" << true;
    QTest::newRow("http loopback v6") << "url"
                                      << "http://[::1]:8080/a" << true;
    QTest::newRow("http localhost") << "url"
                                    << "http://localhost/a" << true;
    QTest::newRow("http private lan") << "url"
                                      << "http://192.168.1.2/a" << false;
    QTest::newRow("ftp download") << "url"
                                  << "ftp://downloads.zorvelidane.example/a" << false;
    QTest::newRow("relative download") << "url"
                                       << "/notes/a" << false;
    // A scheme with no host and an option-like value are both refused even though TolerantMode
    // turns them into URLs.
    QTest::newRow("https without host") << "url"
                                        << "https:a" << false;
    QTest::newRow("option-like download") << "url"
                                          << "--help" << false;
    QTest::newRow("https notes") << "notes"
                                 << "https://downloads.zorvelidane.example/n.md" << true;
    QTest::newRow("loopback notes") << "notes"
                                    << "http://127.0.0.1/n.md" << true;
    QTest::newRow("http notes") << "notes"
                                << "http://downloads.zorvelidane.example/n.md" << false;
    QTest::newRow("relative notes") << "notes"
                                    << "n.md" << false;
}

void TestManifest::artifactValidity()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(bool, valid);

    Artifact artifact = validArtifact();
    // TolerantMode lets malformed inputs such as --help become a QUrl, so what is tested here is
    // isValid, not URL parsing.
    if (field == QLatin1String("url"))
        artifact.url = QUrl(value, QUrl::TolerantMode);
    else if (field == QLatin1String("notes"))
        artifact.releaseNotesUrl = QUrl(value, QUrl::TolerantMode);
    QCOMPARE(artifact.isValid(), valid);
}

void TestManifest::artifactCopiesAndMoves()
{
    QVERIFY(std::is_copy_constructible_v<Artifact>);
    QVERIFY(std::is_move_constructible_v<Artifact>);
    QVERIFY(std::is_copy_assignable_v<Artifact>);
    QVERIFY(std::is_move_assignable_v<Artifact>);

    const Artifact source = validArtifact();
    // A default Artifact has size 0 and is invalid; copying a valid one over it must make it
    // valid.
    Artifact target;
    QVERIFY(!target.isValid());
    QCOMPARE(target.size, qint64(0));
    target = source;
    QCOMPARE(target.url, source.url);
    QCOMPARE(target.sha256, source.sha256);
    QVERIFY(target.isValid());

    Artifact moved;
    // After the move the target holds the moved-from values and stays valid.
    moved = std::move(target);
    QCOMPARE(moved.version, QStringLiteral("1.0.5"));
    QVERIFY(moved.isValid());
}

void TestManifest::oversizedSizeReadsAsMinusOne_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<qint64>("size");

    QTest::newRow("whole") << QJsonValue(5000) << qint64(5000);
    // Fractions are truncated toward zero, so 12.99 gives 12.
    QTest::newRow("fraction truncated") << QJsonValue(12.99) << qint64(12);
    // 2^53, the largest integer a double holds exactly, still converts.
    QTest::newRow("largest exact double") << QJsonValue(9007199254740992.0) << qint64(9007199254740992);
    // A string, a missing value or any value outside qint64 gives -1; 2^63 is the first double
    // past the qint64 maximum of 2^63 - 1.
    QTest::newRow("string") << QJsonValue(QStringLiteral("5")) << qint64(-1);
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << qint64(-1);
    QTest::newRow("2^63") << QJsonValue(9223372036854775808.0) << qint64(-1);
    QTest::newRow("1e19") << QJsonValue(1e19) << qint64(-1);
    QTest::newRow("1e300") << QJsonValue(1e300) << qint64(-1);
    QTest::newRow("-1e300") << QJsonValue(-1e300) << qint64(-1);
}

void TestManifest::oversizedSizeReadsAsMinusOne()
{
    QFETCH(QJsonValue, value);
    QFETCH(qint64, size);
    QCOMPARE(ZorvUpdate::Internal::sizeFromJson(value), size);
}

void TestManifest::versionParse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("parsed");

    // One to three dot-separated decimal parts are accepted and missing parts become 0, so 2 reads
    // as 2.0.0; leading zeros are dropped.
    QTest::newRow("three") << "1.0.4"
                           << "1.0.4";
    QTest::newRow("one") << "2"
                         << "2.0.0";
    QTest::newRow("two") << "1.2"
                         << "1.2.0";
    QTest::newRow("leading zeros") << "01.002.3"
                                   << "1.2.3";
    // Anything else parses to 0.0.0: a fourth part, empty parts, blanks, signs, prefixes,
    // suffixes, hex or a part that overflows.
    QTest::newRow("four") << "1.2.3.4"
                          << "0.0.0";
    QTest::newRow("space") << " "
                           << "0.0.0";
    QTest::newRow("empty") << ""
                           << "0.0.0";
    QTest::newRow("empty piece") << "1..2"
                                 << "0.0.0";
    QTest::newRow("trailing dot") << "1.2."
                                  << "0.0.0";
    QTest::newRow("v prefix") << "v1.0.4"
                              << "0.0.0";
    QTest::newRow("beta suffix") << "1.0.4-beta"
                                 << "0.0.0";
    QTest::newRow("hex") << "0x1.0.0"
                         << "0.0.0";
    QTest::newRow("overflow") << "99999999999.0.0"
                              << "0.0.0";
    QTest::newRow("leading blank") << " 1.2.3"
                                   << "0.0.0";
    QTest::newRow("trailing blank") << "1.2.3 "
                                    << "0.0.0";
    QTest::newRow("blank before dot") << "1 .2"
                                      << "0.0.0";
    QTest::newRow("line break") << "1.2.3\n"
                                << "0.0.0";
    QTest::newRow("plus sign") << "+1.2.3"
                               << "0.0.0";
    QTest::newRow("plus inside") << "1.+2.3"
                                 << "0.0.0";
    QTest::newRow("sign only") << "-.1.2"
                               << "0.0.0";
}

void TestManifest::versionParse()
{
    QFETCH(QString, text);
    QFETCH(QString, parsed);
    QCOMPARE(Version::parse(text).toString(), parsed);
}

void TestManifest::versionOrder()
{
    const auto v = [](const char* text) { return Version::parse(QString::fromLatin1(text)); };
    // Parts compare as numbers, not text: since 9 < 10, 1.0.9 is older than 1.0.10.
    QVERIFY(v("1.0.9") < v("1.0.10"));
    QVERIFY(!(v("1.0.10") < v("1.0.9")));
    QVERIFY(v("1.9.9") < v("2.0.0"));
    // 1.1 fills to 1.1.0, which is newer than 1.0.4.
    QVERIFY(v("1.0.4") < v("1.1"));
    QVERIFY(!(v("1.0.4") < v("1.0.4")));
    QVERIFY(v("1.0.4") == v("1.0.4"));
    // Filled-in zeros make 1 and 1.0.0 equal.
    QVERIFY(v("1") == v("1.0.0"));
    QVERIFY(!(v("1.0.4") == v("1.0.5")));
    // Empty and unparsable text read as 0.0.0, so they sort below any real version and equal a
    // default Version.
    QVERIFY(v("") < v("0.0.1"));
    QVERIFY(v("garbage") < v("0.1"));
    QVERIFY(v("0") == Version());
}

void TestManifest::platformKeyByArchitecture_data()
{
    QTest::addColumn<QString>("architecture");
    QTest::addColumn<QString>("key");

    // Only the exact string x86_64 maps to a key; case matters, and any other architecture or an
    // empty one gives an empty key.
    QTest::newRow("x86_64") << "x86_64"
                            << "linux-x64";
    QTest::newRow("arm64") << "arm64"
                           << "";
    QTest::newRow("i386") << "i386"
                          << "";
    QTest::newRow("case") << "X86_64"
                          << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestManifest::platformKeyByArchitecture()
{
    QFETCH(QString, architecture);
    QFETCH(QString, key);
    QCOMPARE(ZorvUpdate::Internal::platformKeyFor(architecture), key);
}

void TestManifest::platformKeyOfThisMachine()
{
    // The expected key follows the running machine, so the test expects an empty key on anything
    // but x86_64.
    const QString expected
        = QSysInfo::currentCpuArchitecture() == QLatin1String("x86_64") ? QStringLiteral("linux-x64") : QString();
    QCOMPARE(ZorvUpdate::platformKey(), expected);
}

QTEST_GUILESS_MAIN(TestManifest)
#include "tst_manifest.moc"
