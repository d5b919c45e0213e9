/*
 * Tests the ZIP writer, the archive reader and the central-directory listing against the system
 * zip and unzip tools and against archives forged byte by byte. Archives come either from
 * ZipWriter, from the zip tool, or from ArchiveBuilder with single header fields overwritten at
 * their standard ZIP offsets. readMembers walks an archive the way the services do, calling next()
 * and then readAll() for each member, and records a member whose bytes fail as present but without
 * data. The tests require that one damaged or forged member costs only itself, while a damaged
 * central directory makes the whole listing fail.
 */
#include "ArchiveBuilder.h"

#include "services/ArchiveReader.h"
#include "services/ZipListing.h"
#include "services/ZipWriter.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <functional>

namespace {

// A linear congruential step per byte, keeping the top eight bits of the state; the same size and
// seed always give the same bytes, so the data is reproducible but does not compress.
QByteArray pseudoRandom(int size, quint32 seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        bytes[i] = char(seed >> 24);
    }
    return bytes;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty array, which a test cannot tell apart from an
    // empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    // Creates the parent folders first, so callers can write nested paths such as
    // "tree/notes/a.json".
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

struct ToolOutput
{
    int exitCode = -1;
    QByteArray output;
};

ToolOutput runTool(const QString& program, const QStringList& arguments, const QString& directory = QString())
{
    QProcess process;
    process.setWorkingDirectory(directory);
    process.start(program, arguments);
    // Waits up to 60 seconds; a process that did not exit normally is reported with exit code -1
    // instead of whatever code it left.
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput()};
}

struct ReadMember
{
    ArchiveReader::Kind kind = ArchiveReader::Kind::File;
    // The size the reader reports for the member; it is compared against the expected byte count
    // without reading the bytes.
    std::optional<quint64> size;
    // Nothing when the bytes could not be read whole and sound.
    std::optional<QByteArray> data;
};

// Every member of the archive, read one after another as the services read them.
QMap<QString, ReadMember> readMembers(const QString& path, ArchiveReader::Format format = ArchiveReader::Format::Zip)
{
    QMap<QString, ReadMember> members;
    ArchiveReader reader(format);
    if (!reader.open(path))
        return members;
    while (const std::optional<ArchiveReader::Member> member = reader.next())
        members.insert(member->name, {member->kind, member->size, reader.readAll(1 << 30)});
    return members;
}

using ArchiveBuilder::centralHeaderOf;
using ArchiveBuilder::localHeaderOf;
using ArchiveBuilder::put32;

} // namespace

class TestZipArchive : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void writtenArchivesAreReadByUnzip();
    void archivesOfZipAreRead();
    void manyMembersUseZip64();
    void forgedMembersAreRefused_data();
    void forgedMembersAreRefused();
    void damagedListingsAreRefused_data();
    void damagedListingsAreRefused();
    void damagedMembersCostOnlyThemselves_data();
    void damagedMembersCostOnlyThemselves();
    void unicodePathNamesTheMember();
    void headersNamingAnotherMemberAreRefused_data();
    void headersNamingAnotherMemberAreRefused();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestZipArchive::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestZipArchive::writtenArchivesAreReadByUnzip()
{
    // 26 bytes times 2000 gives 52,000 bytes of highly repetitive text.
    const QByteArray text = QByteArray("line of text that repeats\n").repeated(2000);
    const QByteArray noise = pseudoRandom(700 * 1024, 7);
    QVERIFY(writeFile(m_dir->filePath("noise.bin"), noise));
    const QString archive = m_dir->filePath("out.zip");
    {
        QFile output(archive);
        QVERIFY(output.open(QIODevice::WriteOnly));
        // A fixed date keeps the written timestamps the same from run to run.
        ZipWriter zip(&output, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 10)));
        QVERIFY(zip.addFolder("notes/"));
        QVERIFY(zip.addFile("notes/text.json", text));
        QVERIFY(zip.addFile("notes/empty.json", QByteArray()));
        QVERIFY(zip.addFile("notes/noise.json", noise.left(5000)));
        QVERIFY(zip.addFile(QString::fromUtf8("notes/ünïcödé ✓.json"), "x"));
        QFile source(m_dir->filePath("noise.bin"));
        QVERIFY(source.open(QIODevice::ReadOnly));
        // Members added from an open device are read from it while the archive is written, unlike
        // the byte-array overload.
        QVERIFY(zip.addFile("attachments/noise", &source));
        QFile repeated(m_dir->filePath("text.txt"));
        QVERIFY(writeFile(repeated.fileName(), text.repeated(20)));
        QVERIFY(repeated.open(QIODevice::ReadOnly));
        QVERIFY(zip.addFile("attachments/text", &repeated));
        QVERIFY(zip.finish());
    }
    // -tq tests every member's checksum quietly; exit code 0 means unzip found nothing wrong.
    QCOMPARE(runTool("unzip", {"-tq", archive}).exitCode, 0);
    QCOMPARE(runTool("unzip", {"-p", archive, "notes/text.json"}).output, text);
    QCOMPARE(runTool("unzip", {"-p", archive, "attachments/noise"}).output, noise);
    QCOMPARE(runTool("unzip", {"-p", archive, "attachments/text"}).output, text.repeated(20));
    // The members add up to about 1.8 MB, 700 KiB of it incompressible noise, so staying under 800
    // KiB requires the repeated text to have been deflated.
    QVERIFY(QFileInfo(archive).size() < 800 * 1024);
    const QStringList listed
        = QString::fromUtf8(runTool("unzip", {"-Z1", archive}).output).split('\n', Qt::SkipEmptyParts);
    QVERIFY(listed.contains(QString::fromUtf8("notes/ünïcödé ✓.json")));

    const QMap<QString, ReadMember> members = readMembers(archive);
    QCOMPARE(members.size(), 7);
    QCOMPARE(members.value("notes/").kind, ArchiveReader::Kind::Folder);
    QCOMPARE(members.value("notes/text.json").data, text);
    QCOMPARE(members.value("notes/empty.json").data, QByteArray());
    QCOMPARE(members.value(QString::fromUtf8("notes/ünïcödé ✓.json")).data, QByteArray("x"));
    QCOMPARE(members.value("attachments/noise").data, noise);
    // 20 times 52,000 is 1,040,000 bytes, and the reader reports that size before any data is
    // read.
    QCOMPARE(members.value("attachments/text").size, quint64(20 * text.size()));
    // Read in pieces, never the member whole, and never more than asked for.
    ArchiveReader reader(ArchiveReader::Format::Zip);
    QVERIFY(reader.open(archive));
    qsizetype largestPiece = 0;
    QByteArray pieces;
    while (const std::optional<ArchiveReader::Member> member = reader.next()) {
        if (member->name == "notes/text.json")
            QVERIFY(!reader.readAll(100));
        if (member->name != "attachments/text")
            continue;
        QVERIFY(reader.read([&](QByteArrayView piece) {
            largestPiece = std::max(largestPiece, piece.size());
            pieces.append(piece);
            return true;
        }));
    }
    QCOMPARE(pieces, text.repeated(20));
    // A largest piece smaller than the whole member shows that the callback received the data in
    // several pieces.
    QVERIFY(largestPiece < text.repeated(20).size());
}

void TestZipArchive::archivesOfZipAreRead()
{
    const QString tree = m_dir->filePath("tree");
    QVERIFY(writeFile(tree + "/notes/a.json", "{\"id\": \"a\"}"));
    QVERIFY(writeFile(tree + "/big.bin", pseudoRandom(300000, 3)));
    // 2 MiB of zeros compresses to a stream far smaller than its output.
    QVERIFY(writeFile(tree + "/zeros", QByteArray(2 * 1024 * 1024, '\0')));
    // -y below makes zip store the link itself, so the reader sees a Link member instead of the
    // file it points to.
    QVERIFY(QFile::link("notes/a.json", tree + "/link"));
    const QString archive = m_dir->filePath("made.zip");
    QCOMPARE(runTool("zip", {"-q", "-r", "-y", archive, "."}, tree).exitCode, 0);

    const QMap<QString, ReadMember> members = readMembers(archive);
    QCOMPARE(members.value("notes/").kind, ArchiveReader::Kind::Folder);
    QCOMPARE(members.value("link").kind, ArchiveReader::Kind::Link);
    QVERIFY(!members.value("link").data);
    QCOMPARE(members.value("notes/a.json").data, QByteArray("{\"id\": \"a\"}"));
    QCOMPARE(members.value("big.bin").data, pseudoRandom(300000, 3));
    QCOMPARE(members.value("zeros").data, QByteArray(2 * 1024 * 1024, '\0'));
    QVERIFY(!members.contains("missing"));
}

void TestZipArchive::manyMembersUseZip64()
{
    // More members than the 16-bit count field of the classic end record can hold, 65,535, so the
    // writer has to add a Zip64 end record.
    constexpr int kMembers = 70000;
    const QString archive = m_dir->filePath("many.zip");
    {
        QFile output(archive);
        QVERIFY(output.open(QIODevice::WriteOnly));
        ZipWriter zip(&output, QDateTime::currentDateTime());
        for (int i = 0; i < kMembers; ++i)
            QVERIFY(zip.addFile(QStringLiteral("n/%1").arg(i), QByteArray::number(i)));
        QVERIFY(zip.finish());
    }
    QCOMPARE(runTool("unzip", {"-tq", archive}).exitCode, 0);
    // The member count lives in the Zip64 end record.
    QVERIFY(readFile(archive).contains(QByteArray("PK\x06\x06", 4)));
    ZipListing listing;
    QVERIFY(listing.read(archive));
    QCOMPARE(listing.entries().size(), kMembers);
    const QMap<QString, ReadMember> members = readMembers(archive);
    QCOMPARE(members.size(), kMembers);
    QCOMPARE(members.value("n/69999").data, QByteArray("69999"));
}

void TestZipArchive::forgedMembersAreRefused_data()
{
    QTest::addColumn<QByteArray>("member");
    QTest::addColumn<int>("field");
    QTest::addColumn<quint32>("value");
    QTest::addColumn<bool>("listingRefused");
    // Offsets into the member's central header: 16 checksum, 24 size, 8 flags.
    // "text" is deflated, "stored" stored.
    QTest::newRow("unpacks beyond its listed size") << QByteArray("text") << 24 << quint32(1000) << false;
    QTest::newRow("unpacks short of its listed size") << QByteArray("text") << 24 << quint32(900000) << false;
    QTest::newRow("checksum differs") << QByteArray("text") << 16 << quint32(12345) << false;
    // The stored member holds 100 bytes, but its directory entry claims 5.
    QTest::newRow("stored, sizes differ") << QByteArray("stored") << 24 << quint32(5) << false;
    QTest::newRow("stored, checksum differs") << QByteArray("stored") << 16 << quint32(12345) << false;
    // The central header disagrees with the local one.
    QTest::newRow("encrypted") << QByteArray("text") << 8 << quint32(1) << true;
    QTest::newRow("unknown method") << QByteArray("text") << 10 << quint32(14) << true;
    QTest::newRow("data beyond the file") << QByteArray("text") << 20 << quint32(0x7FFFFFFF) << true;
}

void TestZipArchive::forgedMembersAreRefused()
{
    QFETCH(QByteArray, member);
    QFETCH(int, field);
    QFETCH(quint32, value);
    QFETCH(bool, listingRefused);
    const QByteArray text = QByteArray("compressible text ").repeated(10000);
    const QByteArray stored = pseudoRandom(100, 1);
    QByteArray bytes;
    // In the "stored" rows the archive comes from ArchiveBuilder with "stored" listed first;
    // otherwise ZipWriter writes it with "text" first.
    if (member == "stored") {
        ArchiveBuilder::Zip zip;
        zip.file("stored", stored).file("text", text);
        bytes = zip.bytes();
    } else {
        QFile output(m_dir->filePath("good.zip"));
        QVERIFY(output.open(QIODevice::WriteOnly));
        ZipWriter zip(&output, QDateTime::currentDateTime());
        QVERIFY(zip.addFile("text", text));
        QVERIFY(zip.addFile("stored", stored));
        QVERIFY(zip.finish());
        output.close();
        bytes = readFile(output.fileName());
    }
    const qsizetype header = centralHeaderOf(bytes, member);
    QVERIFY(header >= 0);
    // Flags and method are 16-bit fields, so they get a 16-bit store; the checksum and both sizes
    // are 32-bit and go through put32.
    if (field == 8 || field == 10)
        qToLittleEndian<quint16>(quint16(value), bytes.data() + header + field);
    else
        put32(bytes, header + field, value);
    const QString forged = m_dir->filePath("forged.zip");
    QVERIFY(writeFile(forged, bytes));

    ZipListing listing;
    QCOMPARE(listing.read(forged), !listingRefused);
    if (listingRefused)
        return;
    const QMap<QString, ReadMember> members = readMembers(forged);
    // A forged member is still listed by name; only its data is refused.
    QVERIFY(members.contains(QString::fromLatin1(member)));
    QVERIFY(!members.value(QString::fromLatin1(member)).data);
    // The other member is still read.
    if (member == "text")
        QCOMPARE(members.value("stored").data, stored);
    else
        QCOMPARE(members.value("text").data, text);
}

void TestZipArchive::damagedListingsAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    ArchiveBuilder::Zip zip;
    zip.file("a", "alpha").file("b", "beta");
    const QByteArray whole = zip.bytes();
    QTest::newRow("not a zip") << QByteArray("just some text, not an archive");
    QTest::newRow("empty") << QByteArray();
    // Cutting 30 bytes removes the whole 22-byte end record and 8 bytes of the last directory
    // entry.
    QTest::newRow("cut in the directory") << whole.left(whole.size() - 30);
    QByteArray count = whole;
    // size - 12 is offset 10 of the end record, the total entry count; 60,000 entries cannot fit
    // in a directory of two.
    qToLittleEndian<quint16>(quint16(60000), count.data() + count.size() - 12);
    QTest::newRow("count beyond the directory") << count;
    QByteArray offset = whole;
    // size - 6 is offset 16 of the end record, where the directory's start offset is kept.
    put32(offset, offset.size() - 6, 0x7FFFFFF0);
    QTest::newRow("directory beyond the file") << offset;
}

void TestZipArchive::damagedListingsAreRefused()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(writeFile(m_dir->filePath("damaged.zip"), bytes));
    ZipListing listing;
    QVERIFY(!listing.read(m_dir->filePath("damaged.zip")));
    QVERIFY(!listing.errorString().isEmpty());
    // A path that does not exist must be refused as well.
    QVERIFY(!listing.read(m_dir->filePath("no such file.zip")));
}

void TestZipArchive::damagedMembersCostOnlyThemselves_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lost");
    // Forty members "m0" to "m39", every fifth deflated, each holding "member N".
    auto archive = [](const QList<int>& padded = {}, int refusedExtra = -1) {
        ArchiveBuilder::Zip zip;
        for (int i = 0; i < 40; ++i) {
            const QByteArray name = "m" + QByteArray::number(i);
            const QByteArray data = "member " + QByteArray::number(i);
            if (i % 5 == 0) {
                // qCompress puts a 4-byte length and a 2-byte zlib header before the stream and a
                // 4-byte checksum after it; mid(6, size - 10) keeps only the raw deflate data that
                // a ZIP member holds.
                const QByteArray zlib = qCompress(data);
                // Members listed in padded are written with 16 as the last argument instead of 0.
                zip.deflated(name, data, zlib.mid(6, zlib.size() - 10), padded.contains(i) ? 16 : 0);
            } else {
                zip.file(name, data);
            }
            // An extra field longer than the room it is given.
            if (i == refusedExtra)
                zip.centralExtra(QByteArray("\x55\x54\x40\x00\x01", 5));
        }
        return zip.bytes();
    };
    auto withDamagedHeaders = [](QByteArray bytes, const QList<int>& members) {
        for (const int i : members)
            bytes[ArchiveBuilder::localHeaderOf(bytes, "m" + QByteArray::number(i)) + 1] = 'Q';
        return bytes;
    };
    // The local header's name and extra field lengths at 26 and 28.
    auto withLocalLength = [](QByteArray bytes, int member, int field, quint16 length) {
        const qsizetype header = ArchiveBuilder::localHeaderOf(bytes, "m" + QByteArray::number(member));
        qToLittleEndian<quint16>(length, bytes.data() + header + field);
        return bytes;
    };
    QTest::newRow("sound") << archive() << QStringList();
    QTest::newRow("padded streams") << archive({0, 15, 35}) << QStringList();
    QTest::newRow("first local header damaged") << withDamagedHeaders(archive(), {0}) << QStringList {"m0"};
    QTest::newRow("last local header damaged") << withDamagedHeaders(archive(), {39}) << QStringList {"m39"};
    QList<int> everyThird;
    QStringList everyThirdNames;
    // Starting at 1 in steps of 3 gives m1, m4 and so on up to m37, which is thirteen members.
    for (int i = 1; i < 40; i += 3) {
        everyThird.append(i);
        everyThirdNames.append(QStringLiteral("m%1").arg(i));
    }
    QTest::newRow("every third local header damaged") << withDamagedHeaders(archive(), everyThird) << everyThirdNames;
    QTest::newRow("one directory entry libarchive refuses") << archive({}, 27) << QStringList {"m27"};
    QTest::newRow("a name length reaching into the next member")
        << withLocalLength(archive(), 12, 26, 200) << QStringList {"m12"};
    QTest::newRow("an extra field reaching past the directory")
        << withLocalLength(archive(), 39, 28, 0xFFFF) << QStringList {"m39"};
}

void TestZipArchive::damagedMembersCostOnlyThemselves()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lost);
    const QString path = m_dir->filePath("damaged.zip");
    QVERIFY(writeFile(path, bytes));
    const QMap<QString, ReadMember> members = readMembers(path);
    // Every row keeps all 40 names, so damage to a local header or an extra field never removes a
    // member from the listing.
    QCOMPARE(members.size(), 40);
    for (int i = 0; i < 40; ++i) {
        const QString name = QStringLiteral("m%1").arg(i);
        QVERIFY2(members.contains(name), qPrintable(name));
        if (lost.contains(name))
            QVERIFY2(!members.value(name).data, qPrintable(name));
        else
            QCOMPARE(members.value(name).data, QByteArray("member " + QByteArray::number(i)));
    }
}

void TestZipArchive::unicodePathNamesTheMember()
{
    // An Info-ZIP Unicode path field for the name "plain" names the member
    // "noté"; one made for another name is ignored.
    auto withUnicodePath = [](const QByteArray& name, const QByteArray& fieldFor, const QByteArray& unicode) {
        ArchiveBuilder::Zip zip;
        zip.file(name, "data");
        QByteArray bytes = zip.bytes();
        const qsizetype header = centralHeaderOf(bytes, name);
        // Without the UTF-8 flag, as the writers of such fields leave it.
        qToLittleEndian<quint16>(0, bytes.data() + header + 8);
        // The field is its two-byte tag, a two-byte length, then a body of version byte 1, the
        // CRC-32 of the name the field was made for, and the UTF-8 name.
        QByteArray field("\x75\x70", 2);
        QByteArray body(1, '\x01');
        body.append(4, '\0');
        qToLittleEndian<quint32>(ArchiveBuilder::crc32(fieldFor), body.data() + 1);
        body.append(unicode);
        field.append(2, '\0');
        qToLittleEndian<quint16>(quint16(body.size()), field.data() + 2);
        field.append(body);
        // A central header is 46 bytes before the name, so the field goes straight after the name,
        // and its length is written at offset 30.
        bytes.insert(header + 46 + name.size(), field);
        qToLittleEndian<quint16>(quint16(field.size()), bytes.data() + header + 30);
        // The local header carries the field too, as Info-ZIP writes it.
        qToLittleEndian<quint16>(0, bytes.data() + 6);
        // Local header name bytes start at 30, and its extra field length sits at 28.
        bytes.insert(30 + name.size(), field);
        qToLittleEndian<quint16>(quint16(field.size()), bytes.data() + 28);
        // The end record's directory grows with the field, and starts later by as much.
        const qsizetype end = bytes.size() - 22;
        put32(bytes, end + 12, qFromLittleEndian<quint32>(bytes.constData() + end + 12) + quint32(field.size()));
        put32(bytes, end + 16, qFromLittleEndian<quint32>(bytes.constData() + end + 16) + quint32(field.size()));
        return bytes;
    };
    QVERIFY(writeFile(m_dir->filePath("u.zip"), withUnicodePath("plain", "plain", "not\xc3\xa9")));
    QCOMPARE(readMembers(m_dir->filePath("u.zip")).keys(), QStringList {QString::fromUtf8("noté")});
    QCOMPARE(runTool("unzip", {"-Z1", m_dir->filePath("u.zip")}).output.trimmed(), QByteArray("not\xc3\xa9"));

    QVERIFY(writeFile(m_dir->filePath("v.zip"), withUnicodePath("plain", "other", "not\xc3\xa9")));
    // The CRC in the field is of "other", which does not match the stored name "plain", so the
    // plain name is kept.
    QCOMPARE(readMembers(m_dir->filePath("v.zip")).keys(), QStringList {QStringLiteral("plain")});

    // NoteStation writes the field in the directory alone, naming the member as both headers do.
    ArchiveBuilder::Zip directoryOnly;
    directoryOnly.file("1031_8D5CEQ", "data")
        .centralExtra(ArchiveBuilder::unicodePathField("1031_8D5CEQ", "1031_8D5CEQ"));
    QVERIFY(directoryOnly.write(m_dir->filePath("w.zip")));
    QCOMPARE(readMembers(m_dir->filePath("w.zip")).value("1031_8D5CEQ").data, QByteArray("data"));
}

void TestZipArchive::headersNamingAnotherMemberAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("unzipSays");
    const QByteArray record("{\"id\":\"n-5\"}");
    // Builds a, readme.txt, whatever the forge changes, then b, so the forged header belongs to
    // readme.txt and sits between two sound members.
    auto archive = [&](const std::function<void(ArchiveBuilder::Zip&)>& forge) {
        ArchiveBuilder::Zip zip;
        zip.file("a", "alpha").file("readme.txt", record);
        forge(zip);
        zip.file("b", "beta");
        return zip.bytes();
    };
    QTest::newRow("local header's name") << archive([](ArchiveBuilder::Zip& zip) { zip.local("notes/n-5.json"); })
                                         << QByteArray("mismatching");
    QTest::newRow("local header's Unicode path") << archive([](ArchiveBuilder::Zip& zip) {
        zip.local("readme.txt", ArchiveBuilder::unicodePathField("readme.txt", "notes/n-5.json"));
    }) << QByteArray("No errors");
    QTest::newRow("directory's Unicode path") << archive([](ArchiveBuilder::Zip& zip) {
        zip.centralExtra(ArchiveBuilder::unicodePathField("readme.txt", "notes/n-5.json"));
    }) << QByteArray("No errors");
}

// The directory names each member; a local header that names it otherwise
// is not the member listed, as one of another size or checksum is not.
void TestZipArchive::headersNamingAnotherMemberAreRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, unzipSays);
    const QString path = m_dir->filePath("names.zip");
    QVERIFY(writeFile(path, bytes));
    QProcess unzip;
    unzip.start("unzip", {"-t", path});
    QVERIFY(unzip.waitForFinished(60000));
    const QByteArray said = unzip.readAllStandardOutput() + unzip.readAllStandardError();
    QVERIFY2(said.contains(unzipSays), said.constData());
    // `unzip` goes by the directory's name (the UTF-8 flag set, it reads no Unicode path field).
    QCOMPARE(runTool("unzip", {"-Z1", path}).output, QByteArray("a\nreadme.txt\nb\n"));

    const QMap<QString, ReadMember> members = readMembers(path);
    // QMap orders its keys, so b comes before readme.txt here even though the archive stores it
    // last.
    QCOMPARE(members.keys(), QStringList({"a", "b", "readme.txt"}));
    // Whether unzip reports a mismatch or no errors at all, the reader still refuses the forged
    // member's data and reads its neighbours.
    QVERIFY(!members.value("readme.txt").data);
    QCOMPARE(members.value("a").data, QByteArray("alpha"));
    QCOMPARE(members.value("b").data, QByteArray("beta"));
}

QTEST_GUILESS_MAIN(TestZipArchive)
#include "tst_ziparchive.moc"
