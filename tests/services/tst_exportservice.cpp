#include "FileSizeLimit.h"

#include "document/DeltaConverter.h"
#include "services/ExportService.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using ExportService::Format;

namespace {

const QString kBody
    = QStringLiteral(R"([{"insert":"Trip plan"},{"attributes":{"header":1},"insert":"\n"},)"
                     R"({"insert":"Pack "},{"attributes":{"bold":true},"insert":"light"},)"
                     R"({"insert":"\n"},{"insert":"Tickets"},{"attributes":{"list":"checked"},"insert":"\n"},)"
                     R"({"insert":{"divider":"hr"}},{"insert":"\n"}])");

Note makeNote(const QString& body, const QString& id = QStringLiteral("0123456789abcdef"))
{
    Note note;
    note.id = id;
    note.body = body;
    return note;
}

QString textBody(const QString& text)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonArray {QJsonObject {{"insert", QString(text + "\n")}}}).toJson(QJsonDocument::Compact));
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestExportService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void suggestedNames_data();
    void suggestedNames();
    void conversionPicksTheConverter_data();
    void conversionPicksTheConverter();
    void bodiesThatAreNotArraysStayAsTheyAre_data();
    void bodiesThatAreNotArraysStayAsTheyAre();
    void textFormatsWriteTheConversion_data();
    void textFormatsWriteTheConversion();
    void attachmentFlagChangesNothing();
    void unwritableTextFileFails();
    void fullDiskKeepsTheEarlierExport();
    void pdfIsAnA4Document();
    void pdfReplacesAnEarlierFileAndChecksItsWrite();
    void pdfNeverReadsFilesNamedInTheBody();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestExportService::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestExportService::suggestedNames_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("expected");
    QTest::newRow("removable characters") << "Trip: Q3/Q4 (final)?" << 0 << "Trip Q3Q4 (final).md";
    QTest::newRow("all nine") << "a<b>c:d\"e/f\\g|h?i*j" << 1 << "abcdefghij.html";
    QTest::newRow("long title") << QString("%1  more words after the cut").arg(QString(48, 'x')) << 2
                                << QString(48, 'x') + ".pdf";
    QTest::newRow("only removed characters") << "???" << 0 << "note.md";
    QTest::newRow("no text") << "" << 2 << "note-01234567.pdf";
    QTest::newRow("plain text format") << "Plain" << 3 << "Plain.txt";
    QTest::newRow("unknown format") << "Plain" << 9 << "Plain.txt";
}

void TestExportService::suggestedNames()
{
    QFETCH(QString, title);
    QFETCH(int, format);
    QFETCH(QString, expected);
    const Note note = makeNote(title.isEmpty() ? QString("[{\"insert\":\"\\n\"}]") : textBody(title));
    QCOMPARE(ExportService::suggestFilename(note, static_cast<Format>(format)), expected);
}

void TestExportService::conversionPicksTheConverter_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("expected");
    const QJsonArray ops = QJsonDocument::fromJson(kBody.toUtf8()).array();
    QTest::newRow("markdown") << 0 << DeltaConverter::toMarkdown(ops);
    QTest::newRow("html") << 1 << DeltaConverter::toHtml(ops);
    QTest::newRow("pdf") << 2 << DeltaConverter::toHtml(ops);
    QTest::newRow("plain text") << 3 << DeltaConverter::toPlainText(ops);
    QTest::newRow("unknown") << 42 << DeltaConverter::toPlainText(ops);
}

void TestExportService::conversionPicksTheConverter()
{
    QFETCH(int, format);
    QFETCH(QString, expected);
    QCOMPARE(ExportService::convertBody(kBody, static_cast<Format>(format)), expected);
    QCOMPARE(ExportService::convertBody(QString(), static_cast<Format>(format)), QString());
}

void TestExportService::bodiesThatAreNotArraysStayAsTheyAre_data()
{
    QTest::addColumn<QString>("body");
    QTest::newRow("plain text") << "Just some text\nwith two lines";
    QTest::newRow("json object") << "{\"insert\":\"x\"}";
    QTest::newRow("broken json") << "[{\"insert\":";
}

void TestExportService::bodiesThatAreNotArraysStayAsTheyAre()
{
    QFETCH(QString, body);
    for (int format : {0, 1, 2, 3})
        QCOMPARE(ExportService::convertBody(body, static_cast<Format>(format)), body);
}

void TestExportService::textFormatsWriteTheConversion_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("body");
    QTest::newRow("markdown") << 0 << kBody;
    QTest::newRow("html") << 1 << kBody;
    QTest::newRow("plain text") << 3 << kBody;
    QTest::newRow("unknown format") << 5 << kBody;
    QTest::newRow("text body as markdown") << 0 << "Ünïcödé plain\nbody";
    QTest::newRow("empty body") << 1 << "";
}

void TestExportService::textFormatsWriteTheConversion()
{
    QFETCH(int, format);
    QFETCH(QString, body);
    const QString path = m_dir->filePath("out");
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(10000, 'o'));
    old.close();

    const ExportService::ExportResult result
        = ExportService::exportNote(makeNote(body), path, static_cast<Format>(format), false);
    QVERIFY(result.success);
    QCOMPARE(result.filePath, path);
    QCOMPARE(result.error, QString());
    QCOMPARE(readFile(path), ExportService::convertBody(body, static_cast<Format>(format)).toUtf8());
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList({"out"}));
}

void TestExportService::attachmentFlagChangesNothing()
{
    const QString body = R"([{"insert":{"zorvelidane-notes-attachment":"zorvelidane-notes://attachment/abc"}},)"
                         R"({"insert":"\n"},{"insert":"Text\n"}])";
    for (int format : {0, 1, 3}) {
        const QString with = m_dir->filePath(QString("with%1").arg(format));
        const QString without = m_dir->filePath(QString("without%1").arg(format));
        QVERIFY(ExportService::exportNote(makeNote(body), with, static_cast<Format>(format), true).success);
        QVERIFY(ExportService::exportNote(makeNote(body), without, static_cast<Format>(format), false).success);
        QCOMPARE(readFile(with), readFile(without));
    }
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files).size(), 6);
}

void TestExportService::unwritableTextFileFails()
{
    const QString path = m_dir->filePath("missing/folder/out.md");
    const ExportService::ExportResult result
        = ExportService::exportNote(makeNote(kBody), path, Format::Markdown, false);
    QVERIFY(!result.success);
    QCOMPARE(result.filePath, QString());
    QVERIFY2(result.error.startsWith("Failed to write file: ") && result.error.size() > 22, qPrintable(result.error));
    QVERIFY(!QFile::exists(path));

    // A folder in the way is not replaced.
    QVERIFY(QDir(m_dir->path()).mkdir("taken.md"));
    QVERIFY(!ExportService::exportNote(makeNote(kBody), m_dir->filePath("taken.md"), Format::Markdown, false).success);
    QVERIFY(QFileInfo(m_dir->filePath("taken.md")).isDir());
}

void TestExportService::fullDiskKeepsTheEarlierExport()
{
    const QString path = m_dir->filePath("note.md");
    const QByteArray earlier("# An earlier export of forty-one bytes.\n\n");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(earlier), qint64(earlier.size()));
    }
    ExportService::ExportResult result;
    {
        const FileSizeLimit fullDisk(0);
        QVERIFY(fullDisk.isActive());
        result = ExportService::exportNote(makeNote(kBody), path, Format::Markdown, false);
    }
    QVERIFY(!result.success);
    QVERIFY2(result.error.startsWith("Failed to write file: ") && result.error.size() > 22, qPrintable(result.error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), earlier);
}

void TestExportService::pdfIsAnA4Document()
{
    const QString path = m_dir->filePath("note.pdf");
    const ExportService::ExportResult result = ExportService::exportNote(makeNote(kBody), path, Format::Pdf, false);
    QVERIFY(result.success);
    QCOMPARE(result.filePath, path);
    const QByteArray pdf = readFile(path);
    QVERIFY(pdf.startsWith("%PDF"));
    static const QRegularExpression mediaBox("/MediaBox \\[0 0 (\\d+(\\.\\d+)?) (\\d+(\\.\\d+)?)\\]");
    const QRegularExpressionMatch box = mediaBox.match(QString::fromLatin1(pdf));
    QVERIFY(box.hasMatch());
    QCOMPARE(qRound(box.captured(1).toDouble()), 595);
    QCOMPARE(qRound(box.captured(3).toDouble()), 842);
}

void TestExportService::pdfReplacesAnEarlierFileAndChecksItsWrite()
{
    const QString path = m_dir->filePath("note.pdf");
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("not a pdf at all");
    old.close();
    QVERIFY(ExportService::exportNote(makeNote(kBody), path, Format::Pdf, false).success);
    QVERIFY(readFile(path).startsWith("%PDF"));

    const QString unwritable = m_dir->filePath("missing/note.pdf");
    const ExportService::ExportResult result
        = ExportService::exportNote(makeNote(kBody), unwritable, Format::Pdf, false);
    QVERIFY(!result.success);
    QVERIFY(result.error.startsWith("Failed to write file: "));
    QVERIFY(!QFile::exists(unwritable));
}

void TestExportService::pdfNeverReadsFilesNamedInTheBody()
{
    // A body held as text is read as HTML for the PDF; an image it names
    // must not be loaded from disk into the document.
    QImage noise(300, 300, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, random.generate());
    }
    const QString imagePath = m_dir->filePath("private.png");
    QVERIFY(noise.save(imagePath));
    const QString path = m_dir->filePath("note.pdf");
    const QString body = QString("<p>Look:</p><img src=\"%1\"><img src=\"file://%1\">").arg(imagePath);
    QVERIFY(ExportService::exportNote(makeNote(body), path, Format::Pdf, false).success);
    QVERIFY(QFileInfo(path).size() < 100 * 1024);
}

QTEST_MAIN(TestExportService)
#include "tst_exportservice.moc"
