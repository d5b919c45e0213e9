#include "ArchiveBuilder.h"

#include "services/ZipReader.h"
#include "services/ZipWriter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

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
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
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
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput()};
}

// Where the central directory header of the member named `name` starts.
qsizetype centralHeaderOf(const QByteArray& archive, const QByteArray& name)
{
    for (qsizetype at = archive.indexOf("PK\x01\x02"); at >= 0; at = archive.indexOf("PK\x01\x02", at + 1)) {
        const quint16 length = qFromLittleEndian<quint16>(archive.constData() + at + 28);
        if (archive.mid(at + 46, length) == name)
            return at;
    }
    return -1;
}

void put32(QByteArray& bytes, qsizetype at, quint32 value)
{
    qToLittleEndian<quint32>(value, bytes.data() + at);
}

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
    void unicodePathNamesTheMember();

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
    const QByteArray text = QByteArray("line of text that repeats\n").repeated(2000);
    const QByteArray noise = pseudoRandom(700 * 1024, 7);
    QVERIFY(writeFile(m_dir->filePath("noise.bin"), noise));
    const QString archive = m_dir->filePath("out.zip");
    {
        QFile output(archive);
        QVERIFY(output.open(QIODevice::WriteOnly));
        ZipWriter zip(&output, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 10)));
        QVERIFY(zip.addFolder("notes/"));
        QVERIFY(zip.addFile("notes/text.json", text));
        QVERIFY(zip.addFile("notes/empty.json", QByteArray()));
        QVERIFY(zip.addFile("notes/noise.json", noise.left(5000)));
        QVERIFY(zip.addFile(QString::fromUtf8("notes/ünïcödé ✓.json"), "x"));
        QFile source(m_dir->filePath("noise.bin"));
        QVERIFY(source.open(QIODevice::ReadOnly));
        QVERIFY(zip.addFile("attachments/noise", &source));
        QFile repeated(m_dir->filePath("text.txt"));
        QVERIFY(writeFile(repeated.fileName(), text.repeated(20)));
        QVERIFY(repeated.open(QIODevice::ReadOnly));
        QVERIFY(zip.addFile("attachments/text", &repeated));
        QVERIFY(zip.finish());
    }
    QCOMPARE(runTool("unzip", {"-tq", archive}).exitCode, 0);
    QCOMPARE(runTool("unzip", {"-p", archive, "notes/text.json"}).output, text);
    QCOMPARE(runTool("unzip", {"-p", archive, "attachments/noise"}).output, noise);
    QCOMPARE(runTool("unzip", {"-p", archive, "attachments/text"}).output, text.repeated(20));
    QVERIFY(QFileInfo(archive).size() < 800 * 1024);
    const QStringList listed
        = QString::fromUtf8(runTool("unzip", {"-Z1", archive}).output).split('\n', Qt::SkipEmptyParts);
    QVERIFY(listed.contains(QString::fromUtf8("notes/ünïcödé ✓.json")));

    ZipReader reader;
    QVERIFY(reader.open(archive));
    QCOMPARE(reader.entries().size(), 7);
    QCOMPARE(reader.find("notes/")->kind, ZipReader::Kind::Folder);
    QCOMPARE(reader.readAll(*reader.find("notes/text.json"), 1 << 30), text);
    QCOMPARE(reader.readAll(*reader.find("notes/empty.json"), 1 << 30), QByteArray());
    QCOMPARE(reader.readAll(*reader.find(QString::fromUtf8("notes/ünïcödé ✓.json")), 1 << 30), QByteArray("x"));
    QCOMPARE(reader.readAll(*reader.find("attachments/noise"), 1 << 30), noise);
    // Read in pieces, never the member whole.
    qsizetype largestPiece = 0;
    QByteArray pieces;
    QVERIFY(reader.read(*reader.find("attachments/text"), [&](QByteArrayView piece) {
        largestPiece = std::max(largestPiece, piece.size());
        pieces.append(piece);
        return true;
    }));
    QCOMPARE(pieces, text.repeated(20));
    QVERIFY(largestPiece < text.repeated(20).size());
    QVERIFY(!reader.readAll(*reader.find("notes/text.json"), 100));
    QCOMPARE(reader.find("attachments/text")->size, quint64(20 * text.size()));
}

void TestZipArchive::archivesOfZipAreRead()
{
    const QString tree = m_dir->filePath("tree");
    QVERIFY(writeFile(tree + "/notes/a.json", "{\"id\": \"a\"}"));
    QVERIFY(writeFile(tree + "/big.bin", pseudoRandom(300000, 3)));
    QVERIFY(writeFile(tree + "/zeros", QByteArray(2 * 1024 * 1024, '\0')));
    QVERIFY(QFile::link("notes/a.json", tree + "/link"));
    const QString archive = m_dir->filePath("made.zip");
    QCOMPARE(runTool("zip", {"-q", "-r", "-y", archive, "."}, tree).exitCode, 0);

    ZipReader reader;
    QVERIFY(reader.open(archive));
    QCOMPARE(reader.find("notes/")->kind, ZipReader::Kind::Folder);
    QCOMPARE(reader.find("link")->kind, ZipReader::Kind::Link);
    QVERIFY(!reader.readAll(*reader.find("link"), 1 << 30));
    QCOMPARE(reader.readAll(*reader.find("notes/a.json"), 1 << 30), QByteArray("{\"id\": \"a\"}"));
    QCOMPARE(reader.readAll(*reader.find("big.bin"), 1 << 30), pseudoRandom(300000, 3));
    QCOMPARE(reader.readAll(*reader.find("zeros"), 1 << 30), QByteArray(2 * 1024 * 1024, '\0'));
    QVERIFY(!reader.find("missing"));
}

void TestZipArchive::manyMembersUseZip64()
{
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
    ZipReader reader;
    QVERIFY(reader.open(archive));
    QCOMPARE(reader.entries().size(), kMembers);
    QCOMPARE(reader.readAll(*reader.find("n/69999"), 100), QByteArray("69999"));
}

void TestZipArchive::forgedMembersAreRefused_data()
{
    QTest::addColumn<QByteArray>("member");
    QTest::addColumn<int>("field");
    QTest::addColumn<quint32>("value");
    // Offsets into the member's central header: 16 checksum, 24 size, 8 flags.
    QTest::newRow("unpacks beyond its listed size") << QByteArray("text") << 24 << quint32(1000);
    QTest::newRow("unpacks short of its listed size") << QByteArray("text") << 24 << quint32(900000);
    QTest::newRow("checksum differs") << QByteArray("text") << 16 << quint32(12345);
    QTest::newRow("stored, sizes differ") << QByteArray("stored") << 24 << quint32(5);
    QTest::newRow("encrypted") << QByteArray("text") << 8 << quint32(1);
    QTest::newRow("unknown method") << QByteArray("text") << 10 << quint32(14);
    QTest::newRow("data beyond the file") << QByteArray("text") << 20 << quint32(0x7FFFFFFF);
}

void TestZipArchive::forgedMembersAreRefused()
{
    QFETCH(QByteArray, member);
    QFETCH(int, field);
    QFETCH(quint32, value);
    const QByteArray text = QByteArray("compressible text ").repeated(10000);
    QFile output(m_dir->filePath("good.zip"));
    QVERIFY(output.open(QIODevice::WriteOnly));
    ZipWriter zip(&output, QDateTime::currentDateTime());
    QVERIFY(zip.addFile("text", text));
    QVERIFY(zip.addFile("stored", pseudoRandom(100, 1)));
    QVERIFY(zip.finish());
    output.close();

    QByteArray bytes = readFile(output.fileName());
    const qsizetype header = centralHeaderOf(bytes, member);
    QVERIFY(header >= 0);
    if (field == 8 || field == 10)
        qToLittleEndian<quint16>(quint16(value), bytes.data() + header + field);
    else
        put32(bytes, header + field, value);
    QVERIFY(writeFile(m_dir->filePath("forged.zip"), bytes));

    ZipReader reader;
    QVERIFY(reader.open(m_dir->filePath("forged.zip")));
    const ZipReader::Entry* entry = reader.find(QString::fromLatin1(member));
    QVERIFY(entry);
    quint64 delivered = 0;
    QVERIFY(!reader.read(*entry, [&](QByteArrayView piece) {
        delivered += quint64(piece.size());
        return true;
    }));
    QVERIFY(delivered <= entry->size);
    // The other member is still read.
    const ZipReader::Entry* other = reader.find(member == "text" ? "stored" : "text");
    QVERIFY(reader.readAll(*other, 1 << 30));
}

void TestZipArchive::damagedListingsAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    ArchiveBuilder::Zip zip;
    zip.file("a", "alpha").file("b", "beta");
    const QByteArray whole = zip.bytes();
    QTest::newRow("not a zip") << QByteArray("just some text, not an archive");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("cut in the directory") << whole.left(whole.size() - 30);
    QByteArray count = whole;
    qToLittleEndian<quint16>(quint16(60000), count.data() + count.size() - 12);
    QTest::newRow("count beyond the directory") << count;
    QByteArray offset = whole;
    put32(offset, offset.size() - 6, 0x7FFFFFF0);
    QTest::newRow("directory beyond the file") << offset;
}

void TestZipArchive::damagedListingsAreRefused()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(writeFile(m_dir->filePath("damaged.zip"), bytes));
    ZipReader reader;
    QVERIFY(!reader.open(m_dir->filePath("damaged.zip")));
    QVERIFY(!reader.open(m_dir->filePath("no such file.zip")));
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
        QByteArray field("\x75\x70", 2);
        QByteArray body(1, '\x01');
        body.append(4, '\0');
        qToLittleEndian<quint32>(ArchiveBuilder::crc32(fieldFor), body.data() + 1);
        body.append(unicode);
        field.append(2, '\0');
        qToLittleEndian<quint16>(quint16(body.size()), field.data() + 2);
        field.append(body);
        bytes.insert(header + 46 + name.size(), field);
        qToLittleEndian<quint16>(quint16(field.size()), bytes.data() + header + 30);
        // The end record's directory size grows with the field.
        const qsizetype end = bytes.size() - 22;
        put32(bytes, end + 12, qFromLittleEndian<quint32>(bytes.constData() + end + 12) + quint32(field.size()));
        return bytes;
    };
    QVERIFY(writeFile(m_dir->filePath("u.zip"), withUnicodePath("plain", "plain", "not\xc3\xa9")));
    ZipReader reader;
    QVERIFY(reader.open(m_dir->filePath("u.zip")));
    QCOMPARE(reader.entries().first().name, QString::fromUtf8("noté"));
    QCOMPARE(runTool("unzip", {"-Z1", m_dir->filePath("u.zip")}).output.trimmed(), QByteArray("not\xc3\xa9"));

    QVERIFY(writeFile(m_dir->filePath("v.zip"), withUnicodePath("plain", "other", "not\xc3\xa9")));
    QVERIFY(reader.open(m_dir->filePath("v.zip")));
    QCOMPARE(reader.entries().first().name, QStringLiteral("plain"));
}

QTEST_GUILESS_MAIN(TestZipArchive)
#include "tst_ziparchive.moc"
