/*
 * Tests how ExportService suggests file names, converts note bodies for each format, and writes
 * Markdown, HTML, PDF, plain text and zip bundles, including how it fails. The helpers build notes
 * from Delta JSON bodies and put attachments into a ServiceStore. PDFs are read back with the
 * poppler tools and bundles with unzip, and a test is skipped when its tool is absent. init() runs
 * before every test function and every data row, so each one writes into a fresh QTemporaryDir.
 * The data tables pass formats as ints and cast them to Format, so out-of-range values exercise
 * the fallback to plain text.
 */
#include "FileSizeLimit.h"
#include "ServiceStore.h"

#include "document/DeltaConverter.h"
#include "services/ExportService.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QtEndian>

#include <functional>

using ExportService::Format;

namespace {

// A small Delta holding a heading, a bold run, a checked list item and a divider, used where
// output is compared with DeltaConverter directly.
const QString kBody
    = QStringLiteral(R"([{"insert":"Trip plan"},{"attributes":{"header":1},"insert":"\n"},)"
                     R"({"insert":"Pack "},{"attributes":{"bold":true},"insert":"light"},)"
                     R"({"insert":"\n"},{"insert":"Tickets"},{"attributes":{"list":"checked"},"insert":"\n"},)"
                     R"({"insert":{"divider":"hr"}},{"insert":"\n"}])");

// Only id and body are set. The "no text" name row expects the first eight characters of this
// default id, as in "note-01234567.pdf".
Note makeNote(const QString& body, const QString& id = QStringLiteral("0123456789abcdef"))
{
    Note note;
    note.id = id;
    note.body = body;
    return note;
}

// Wraps text in one insert op that ends with the required newline, as compact JSON; "Plain"
// becomes [{"insert":"Plain\n"}]. A U+2028 inside the text stays inside the single insert.
QString textBody(const QString& text)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonArray {QJsonObject {{"insert", QString(text + "\n")}}}).toJson(QJsonDocument::Compact));
}

// A file that cannot be opened reads as an empty array, so a missing file compares equal to an
// empty one.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One note of every kind of content: a heading, a bullet, numbered and
// check list, a quote, a divider, a table, a picture and a file.
const QString kRichBody = QStringLiteral(
    R"([{"insert":"Trip plan"},{"attributes":{"header":1},"insert":"\n"},)"
    R"({"insert":"Pack light"},{"attributes":{"list":"bullet"},"insert":"\n"},)"
    R"({"insert":"Book hotel"},{"attributes":{"list":"bullet"},"insert":"\n"},)"
    R"({"insert":"First step"},{"attributes":{"list":"ordered"},"insert":"\n"},)"
    R"({"insert":"Second step"},{"attributes":{"list":"ordered"},"insert":"\n"},)"
    R"({"insert":"Tickets bought"},{"attributes":{"list":"checked"},"insert":"\n"},)"
    R"({"insert":"Passport renewed"},{"attributes":{"list":"unchecked"},"insert":"\n"},)"
    R"({"insert":"Travel light, travel far"},{"attributes":{"blockquote":true},"insert":"\n"},)"
    R"({"insert":{"divider":"hr"}},{"insert":"\n"},)"
    R"({"insert":{"table":"{\"cells\":[[\"City\",\"Nights\"],[\"Lisbon\",\"3\"]],\"hasHeader\":true}"}},)"
    R"({"insert":"\n"},)"
    R"({"insert":{"zorvelidane-notes-attachment":"zorvelidane-notes://attachment/att-photo"}},{"insert":"\n"},)"
    R"({"insert":"Plan: "},{"insert":{"zorvelidane-notes-attachment":"zorvelidane-notes://attachment/att-report"}},)"
    R"({"insert":"\n"}])");

// A solid 1200 by 300 red PNG. The 4:1 shape gives the 560 by 140 size checked in the PDF, and the
// colour passes that test's red-pixel filter (red above 180, green below 80).
QByteArray redPicture()
{
    QImage image(1200, 300, QImage::Format_RGB32);
    image.fill(QColor(220, 20, 20));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Saves the bytes before inserting the metadata, and sizeBytes matches the saved bytes. A failed
// QVERIFY here returns from this helper only; the calling test records the failure and keeps
// running.
void addAttachment(ServiceStore& store, const QString& id, const QString& fileName, const QString& mimeType,
    const QByteArray& bytes, const QString& noteId = QStringLiteral("0123456789abcdef"))
{
    Attachment attachment;
    attachment.id = id;
    attachment.noteId = noteId;
    attachment.filename = fileName;
    attachment.mimeType = mimeType;
    attachment.sizeBytes = bytes.size();
    attachment.createdAt = QDateTime::currentDateTimeUtc();
    QVERIFY(store.attachments().saveFile(id, bytes));
    QVERIFY(store.attachments().insert(attachment));
}

// The rich note, stored with its picture and its file.
void addRichAttachments(ServiceStore& store)
{
    // The rich note goes into the store as well, with all three timestamps set to the same moment.
    Note note = makeNote(kRichBody);
    note.createdAt = QDateTime::currentDateTimeUtc();
    note.updatedAt = note.createdAt;
    note.modifiedAt = note.createdAt;
    QVERIFY(store.notes().insert(note));
    // These ids match the attachment addresses written in kRichBody, so the body resolves to these
    // two stored files.
    addAttachment(store, "att-photo", "photo.png", "image/png", redPicture());
    addAttachment(store, "att-report", "report.pdf", "application/pdf", "%PDF-1.4 the report");
}

// Returns false as soon as any name is not found on PATH; an empty list gives true.
bool haveTools(const QStringList& names)
{
    for (const QString& name : names) {
        if (QStandardPaths::findExecutable(name).isEmpty())
            return false;
    }
    return true;
}

// Waits up to 60 seconds. On a bad exit the failure message is the tool's stderr. Because QVERIFY2
// returns from this helper only, callers go on to read an output file that readFile then returns
// as empty.
void runTool(const QString& program, const QStringList& arguments, const QString& folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    QVERIFY2(process.waitForFinished(60000), qPrintable(program));
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
        qPrintable(QString::fromUtf8(process.readAllStandardError())));
}

// Overwrites text.txt in the folder on each call, so callers read only the latest PDF's text.
QString pdfText(const QString& pdf, const QString& folder)
{
    const QString out = QDir(folder).filePath("text.txt");
    runTool("pdftotext", {"-enc", "UTF-8", pdf, out}, folder);
    return QString::fromUtf8(readFile(out));
}

// Each word of the first page with its box, in PDF points.
QMultiHash<QString, QRectF> pdfWordBoxes(const QString& pdf, const QString& folder)
{
    // pdftotext -bbox writes an HTML page with one word element per word, here for page 1 only.
    const QString out = QDir(folder).filePath("words.html");
    runTool("pdftotext", {"-bbox", "-f", "1", "-l", "1", pdf, out}, folder);
    // Captures xMin, yMin, xMax and yMax, then the word text. Text holding a '<' does not match,
    // and the text is taken as written, without decoding entities.
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    // A word that occurs twice keeps both boxes, and value() then returns one of them.
    QMultiHash<QString, QRectF> boxes;
    for (const QRegularExpressionMatch& match : word.globalMatch(QString::fromUtf8(readFile(out)))) {
        const QPointF topLeft(match.captured(1).toDouble(), match.captured(2).toDouble());
        const QPointF bottomRight(match.captured(3).toDouble(), match.captured(4).toDouble());
        boxes.insert(match.captured(5), QRectF(topLeft, bottomRight));
    }
    return boxes;
}

// With -singlefile the output is prefix.png, without a page-number suffix. At 100 dpi an A4 page
// is about 827 by 1169 pixels (595 and 842 points times 100/72).
QImage pdfPage(const QString& pdf, const QString& folder, int dpi)
{
    const QString prefix = QDir(folder).filePath("page");
    runTool("pdftoppm", {"-png", "-r", QString::number(dpi), "-f", "1", "-l", "1", "-singlefile", pdf, prefix}, folder);
    // Converting to RGB32 makes pixelColor return opaque RGB values whatever format the PNG was
    // loaded in.
    return QImage(prefix + ".png").convertToFormat(QImage::Format_RGB32);
}

// The area is clipped to the image first, so a marker partly off the page counts only its visible
// pixels and an area wholly outside returns 0.
int countPixels(const QImage& image, const QRect& area, const std::function<bool(QColor)>& matches)
{
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    // QRect bottom() and right() are inclusive, hence the <= bounds.
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += matches(image.pixelColor(x, y)) ? 1 : 0;
    }
    return count;
}

// Lightness runs from 0 to 255. The cut at 160 keeps dark glyph strokes and drops the light
// anti-aliased fringes around them.
bool isInk(QColor color)
{
    return color.lightness() < 160;
}

// Every file under the folder, by its path relative to it.
QStringList filesUnder(const QString& folder)
{
    // Lists regular and hidden files only; directories get no entry of their own. Sorting makes
    // the comparison independent of the order in which the files were archived.
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    files.sort();
    return files;
}

} // namespace

// Each private slot is a test, and each _data slot supplies the rows for the slot of the same
// name.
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
    void htmlShowsEveryElementOfARichNote();
    void pdfShowsEveryElementOfARichNote();
    void forcedLineBreaksStartNewLines_data();
    void forcedLineBreaksStartNewLines();
    void copiesNameTheAttachments();
    void bundleHoldsTheNoteAndTheAttachmentsItShows_data();
    void bundleHoldsTheNoteAndTheAttachmentsItShows();
    void bundleNeedsNoArchiverAndNamesItsFilesInUtf8();
    void bundleFailsWhenAPartCannotBeWritten_data();
    void bundleFailsWhenAPartCannotBeWritten();
    void writesExactlyTheChosenPath_data();
    void writesExactlyTheChosenPath();
    void unwritableTextFileFails();
    void fullDiskKeepsTheEarlierExport();
    void pdfIsAnA4Document();
    void pdfReplacesAnEarlierFileAndChecksItsWrite();
    void pdfNeverReadsFilesNamedInTheBody();

private:
    // Replaced in init(). Resetting the unique_ptr deletes the previous QTemporaryDir, which
    // removes its folder.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestExportService::init()
{
    // A fresh folder for every row, so files one row leaves cannot satisfy the next row's checks.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestExportService::suggestedNames_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("expected");
    // Formats in these rows are 0 Markdown, 1 HTML, 2 PDF and 3 plain text. The colon, slash and
    // question mark are dropped, and the spaces around them are kept as they fall.
    QTest::newRow("removable characters") << "Trip: Q3/Q4 (final)?" << 0 << "Trip Q3Q4 (final).md";
    QTest::newRow("all nine") << "a<b>c:d\"e/f\\g|h?i*j" << 1 << "abcdefghij.html";
    // The rows fit a cut at 50 UTF-16 units. 48 x's plus two spaces make 50, and trimming the
    // trailing spaces leaves the 48 x's.
    QTest::newRow("long title") << QString("%1  more words after the cut").arg(QString(48, 'x')) << 2
                                << QString(48, 'x') + ".pdf";
    // The emoji is a surrogate pair. After 49 x's it would need units 50 and 51, so the whole
    // emoji is dropped rather than split.
    QTest::newRow("emoji across the cut")
        << QString(49, 'x') + QString::fromUtf8("\U0001F600 party") << 1 << QString(49, 'x') + ".html";
    // After 48 x's the pair fills units 49 and 50, so it stays.
    QTest::newRow("emoji before the cut") << QString(48, 'x') + QString::fromUtf8("\U0001F600 party") << 0
                                          << QString(48, 'x') + QString::fromUtf8("\U0001F600.md");
    // When nothing survives the cleaning, the name falls back to "note".
    QTest::newRow("only removed characters") << "???" << 0 << "note.md";
    // An empty title gives "note-" followed by the first eight characters of the note id.
    QTest::newRow("no text") << "" << 2 << "note-01234567.pdf";
    QTest::newRow("plain text format") << "Plain" << 3 << "Plain.txt";
    // An unknown format value, 9, gets the plain text extension.
    QTest::newRow("unknown format") << "Plain" << 9 << "Plain.txt";
    // A forced line break (Shift+Enter) ends the title, so the name holds only the first line.
    QTest::newRow("forced line break") << QString("Alpha words") + QChar(0x2028) + "Beta words" << 0
                                       << "Alpha words.md";
    // The name stops at the break, giving 40 x's, even though the cut at 50 units would have
    // allowed some y's.
    QTest::newRow("forced line break, text cut")
        << QString(40, 'x') + QChar(0x2028) + QString(40, 'y') << 1 << QString(40, 'x') + ".html";
    // NUL, BEL, the C1 control 0x9b and ESC are all removed.
    QTest::newRow("control characters") << QString("Pay") + QChar(0) + "day" + QChar(7) + QChar(0x9b) + QChar(0x1b)
            + "!" << 0 << "Payday!.md";
}

void TestExportService::suggestedNames()
{
    QFETCH(QString, title);
    QFETCH(int, format);
    QFETCH(QString, expected);
    const Note note = makeNote(title.isEmpty() ? QString("[{\"insert\":\"\\n\"}]") : textBody(title));
    // The Format casts are only as valid as the int values in the table rows.
    QCOMPARE(ExportService::suggestFilename(note, static_cast<Format>(format)), expected);
    // completeBaseName drops only the last suffix, so "Trip Q3Q4 (final).md" gives "Trip Q3Q4
    // (final).zip".
    QCOMPARE(ExportService::suggestBundleFilename(note), QFileInfo(expected).completeBaseName() + ".zip");
    // The proposed name is one a file can have.
    QVERIFY(ExportService::exportNote(note, m_dir->filePath(expected), Format::PlainText, false, nullptr).success);
}

void TestExportService::conversionPicksTheConverter_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("expected");
    // The expected strings come from DeltaConverter itself, so this checks which converter each
    // format uses rather than what the converters produce.
    const QJsonArray ops = QJsonDocument::fromJson(kBody.toUtf8()).array();
    QTest::newRow("markdown") << 0 << DeltaConverter::toMarkdown(ops);
    QTest::newRow("html") << 1 << DeltaConverter::toHtml(ops);
    // Printed check items show ballot boxes, as Qt draws no form controls.
    QTest::newRow("pdf") << 2 << DeltaConverter::toHtml(ops, {}, DeltaConverter::HtmlUse::Printing);
    QTest::newRow("plain text") << 3 << DeltaConverter::toPlainText(ops);
    // An unknown value, 42, falls back to plain text.
    QTest::newRow("unknown") << 42 << DeltaConverter::toPlainText(ops);
}

void TestExportService::conversionPicksTheConverter()
{
    QFETCH(int, format);
    QFETCH(QString, expected);
    QCOMPARE(ExportService::convertBody(kBody, static_cast<Format>(format)), expected);
    // An empty body converts to an empty string in every format.
    QCOMPARE(ExportService::convertBody(QString(), static_cast<Format>(format)), QString());
}

void TestExportService::bodiesThatAreNotArraysStayAsTheyAre_data()
{
    QTest::addColumn<QString>("body");
    // None of these bodies parses as a JSON array, so every format must return it unchanged,
    // including PDF and HTML.
    QTest::newRow("plain text") << "Just some text\nwith two lines";
    QTest::newRow("json object") << "{\"insert\":\"x\"}";
    QTest::newRow("broken json") << "[{\"insert\":";
}

void TestExportService::bodiesThatAreNotArraysStayAsTheyAre()
{
    QFETCH(QString, body);
    // Only the four known format values are checked here.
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
    // A body that is not JSON is expected in the file exactly as given, encoded as UTF-8.
    QTest::newRow("text body as markdown") << 0 << "Ünïcödé plain\nbody";
    // An empty body must produce an empty file.
    QTest::newRow("empty body") << 1 << "";
}

void TestExportService::textFormatsWriteTheConversion()
{
    QFETCH(int, format);
    QFETCH(QString, body);
    // The 10000 bytes written first are longer than any of the outputs, so the byte comparison
    // below fails unless the old file is truncated.
    const QString path = m_dir->filePath("out");
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(10000, 'o'));
    old.close();

    const ExportService::ExportResult result
        = ExportService::exportNote(makeNote(body), path, static_cast<Format>(format), false, nullptr);
    QVERIFY(result.success);
    QCOMPARE(result.filePath, path);
    QCOMPARE(result.error, QString());
    // The file must hold exactly the UTF-8 of convertBody for the same body and format.
    QCOMPARE(readFile(path), ExportService::convertBody(body, static_cast<Format>(format)).toUtf8());
    // Only "out" may remain, so no temporary or backup file can be left beside the export.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList({"out"}));
}

void TestExportService::unwritableTextFileFails()
{
    // The parent folders do not exist, and the export must not create them.
    const QString path = m_dir->filePath("missing/folder/out.md");
    const ExportService::ExportResult result
        = ExportService::exportNote(makeNote(kBody), path, Format::Markdown, false, nullptr);
    QVERIFY(!result.success);
    QCOMPARE(result.filePath, QString());
    // The prefix is 22 characters long, so the size check requires some reason after it.
    QVERIFY2(result.error.startsWith("Failed to write file: ") && result.error.size() > 22, qPrintable(result.error));
    QVERIFY(!QFile::exists(path));

    // A folder in the way is not replaced.
    QVERIFY(QDir(m_dir->path()).mkdir("taken.md"));
    QVERIFY(!ExportService::exportNote(makeNote(kBody), m_dir->filePath("taken.md"), Format::Markdown, false, nullptr)
                 .success);
    QVERIFY(QFileInfo(m_dir->filePath("taken.md")).isDir());
}

void TestExportService::fullDiskKeepsTheEarlierExport()
{
    const QString path = m_dir->filePath("note.md");
    // This content must survive the failed export unchanged.
    const QByteArray earlier("# An earlier export of forty-one bytes.\n\n");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(earlier), qint64(earlier.size()));
    }
    ExportService::ExportResult result;
    {
        // The limit object lives only for this block, so the file checks after it run without it.
        const FileSizeLimit fullDisk(0);
        QVERIFY(fullDisk.isActive());
        result = ExportService::exportNote(makeNote(kBody), path, Format::Markdown, false, nullptr);
    }
    QVERIFY(!result.success);
    QVERIFY2(result.error.startsWith("Failed to write file: ") && result.error.size() > 22, qPrintable(result.error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The earlier bytes must still be there, so the target may not be truncated before the new
    // content is fully written.
    QCOMPARE(file.readAll(), earlier);
}

void TestExportService::pdfIsAnA4Document()
{
    const QString path = m_dir->filePath("note.pdf");
    const ExportService::ExportResult result
        = ExportService::exportNote(makeNote(kBody), path, Format::Pdf, false, nullptr);
    QVERIFY(result.success);
    QCOMPARE(result.filePath, path);
    const QByteArray pdf = readFile(path);
    QVERIFY(pdf.startsWith("%PDF"));
    // Groups 2 and 4 are the optional decimal parts, which is why width and height are read from
    // groups 1 and 3.
    static const QRegularExpression mediaBox("/MediaBox \\[0 0 (\\d+(\\.\\d+)?) (\\d+(\\.\\d+)?)\\]");
    // Latin-1 maps every byte to a character, so the binary parts of the PDF cannot disturb the
    // match.
    const QRegularExpressionMatch box = mediaBox.match(QString::fromLatin1(pdf));
    QVERIFY(box.hasMatch());
    // 595 by 842 points is A4: 210 by 297 mm at 72 points per inch.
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
    // The text in the old file must be replaced by a real PDF.
    QVERIFY(ExportService::exportNote(makeNote(kBody), path, Format::Pdf, false, nullptr).success);
    QVERIFY(readFile(path).startsWith("%PDF"));

    // The folder does not exist. The PDF path must report the same failure text as the text
    // formats and leave no file.
    const QString unwritable = m_dir->filePath("missing/note.pdf");
    const ExportService::ExportResult result
        = ExportService::exportNote(makeNote(kBody), unwritable, Format::Pdf, false, nullptr);
    QVERIFY(!result.success);
    QVERIFY(result.error.startsWith("Failed to write file: "));
    QVERIFY(!QFile::exists(unwritable));
}

void TestExportService::pdfNeverReadsFilesNamedInTheBody()
{
    // A body held as text is read as HTML for the PDF; an image it names
    // must not be loaded from disk into the document.
    QImage noise(300, 300, QImage::Format_RGB32);
    // Fixed seed 7 makes the noise the same on every run. Random pixels do not compress, so 300 by
    // 300 of them is far more than the 100 KB bound.
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, random.generate());
    }
    const QString imagePath = m_dir->filePath("private.png");
    QVERIFY(noise.save(imagePath));
    const QString path = m_dir->filePath("note.pdf");
    const QString body = QString("<p>Look:</p><img src=\"%1\"><img src=\"file://%1\">").arg(imagePath);
    QVERIFY(ExportService::exportNote(makeNote(body), path, Format::Pdf, false, nullptr).success);
    // The size bound is how the test tells that neither image was embedded.
    QVERIFY(QFileInfo(path).size() < 100 * 1024);
}

void TestExportService::htmlShowsEveryElementOfARichNote()
{
    ServiceStore store;
    QVERIFY(store.isReady());
    addRichAttachments(store);
    const QString path = m_dir->filePath("trip.html");
    // The store is given but no bundle is asked for, so attachments can only be named, not linked.
    QVERIFY(ExportService::exportNote(makeNote(kRichBody), path, Format::Html, false, &store.attachments()).success);

    const QString html = QString::fromUtf8(readFile(path));
    // Each fragment must appear literally, newlines included, in the written HTML.
    for (const QString& element : {
             QStringLiteral("<h1>Trip plan</h1>\n"),
             QStringLiteral("<ul>\n<li>Pack light</li>\n<li>Book hotel</li>\n</ul>\n"),
             QStringLiteral("<ol>\n<li>First step</li>\n<li>Second step</li>\n</ol>\n"),
             QStringLiteral("<ul style=\"list-style-type:none\">\n"
                            "<li><input type=\"checkbox\" disabled checked> Tickets bought</li>\n"
                            "<li><input type=\"checkbox\" disabled> Passport renewed</li>\n</ul>\n"),
             QStringLiteral("<blockquote>Travel light, travel far</blockquote>\n"),
             QStringLiteral("<hr>\n"),
             QStringLiteral("<tr><th>City</th><th>Nights</th></tr>"),
             QStringLiteral("<tr><td>Lisbon</td><td>3</td></tr>"),
             // Without the bundle there is no copy to show or link to.
             QStringLiteral("<p>[photo.png]</p>\n"),
             QStringLiteral("<p>Plan: [report.pdf]</p>\n"),
         })
        QVERIFY2(html.contains(element), qPrintable(element + " missing from\n" + html));
}

void TestExportService::pdfShowsEveryElementOfARichNote()
{
    if (!haveTools({"pdftotext", "pdftoppm"}))
        QSKIP("pdftotext and pdftoppm (poppler-utils) are needed to read the PDF");
    ServiceStore store;
    QVERIFY(store.isReady());
    addRichAttachments(store);
    const QString path = m_dir->filePath("trip.pdf");
    QVERIFY(ExportService::exportNote(makeNote(kRichBody), path, Format::Pdf, false, &store.attachments()).success);

    // Collapsing whitespace to single spaces lets phrases match across pdftotext's line and column
    // breaks.
    const QString text = pdfText(path, m_dir->path());
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QString words = QString(text).replace(space, QStringLiteral(" "));
    // The printed list shows numbers as text and check states as U+2611 and U+2610. The report is
    // named and the picture is drawn.
    for (const QString& element : QStringList {"Trip plan", "Pack light", "Book hotel", "1. First step",
             "2. Second step", "\u2611 Tickets bought", "\u2610 Passport renewed", "Travel light, travel far",
             "City Nights", "Lisbon 3", "Plan: [report.pdf]"})
        QVERIFY2(words.contains(element), qPrintable(element + " missing from\n" + text));
    // The picture is drawn, not named.
    QVERIFY2(!text.contains("photo.png"), qPrintable(text));

    // toPixels converts pdftotext's points (1/72 inch) into pixels of a page rendered at this dpi.
    constexpr int dpi = 100;
    const QImage page = pdfPage(path, m_dir->path(), dpi);
    QVERIFY(!page.isNull());
    const auto toPixels = [](const QRectF& points) {
        return QRectF(points.topLeft() * dpi / 72.0, points.size() * dpi / 72.0).toAlignedRect();
    };
    // The picture from the store, shown at the editor's width of 560 pixels at 96 dpi.
    QRect picture;
    // Builds the bounding box of every strongly red pixel, which only the stored picture has.
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) {
            const QColor color = page.pixelColor(x, y);
            if (color.red() > 180 && color.green() < 80)
                picture |= QRect(x, y, 1, 1);
        }
    }
    // 560 * 100 / 96 is 583 pixels wide and 140 * 100 / 96 is 145 high in integer arithmetic, each
    // with 3 pixels of slack.
    QVERIFY2(qAbs(picture.width() - 560 * dpi / 96) <= 3 && qAbs(picture.height() - 140 * dpi / 96) <= 3,
        qPrintable(QStringLiteral("%1 x %2").arg(picture.width()).arg(picture.height())));
    // A bullet left of each bullet item.
    const QMultiHash<QString, QRectF> boxes = pdfWordBoxes(path, m_dir->path());
    for (const QString& first : QStringList {"Pack", "Book"}) {
        QVERIFY2(boxes.contains(first), qPrintable(first));
        const QRect word = toPixels(boxes.value(first));
        // The marker is a box one word-height to the left of the word, as tall as the word and 2
        // pixels narrower, and it needs at least 6 ink pixels.
        const QRect marker(word.left() - word.height(), word.top(), word.height() - 2, word.height());
        QVERIFY2(countPixels(page, marker, isInk) >= 6, qPrintable(first));
    }
    // The quote stands indented.
    QVERIFY(boxes.value("Travel").left() > boxes.value("Trip").left() + 20);
    // The divider: a line across most of the text width, between the quote and the table.
    const int quoteBottom = toPixels(boxes.value("Travel")).bottom();
    const int tableTop = toPixels(boxes.value("City")).top();
    QVERIFY(quoteBottom < tableTop);
    int longest = 0;
    for (int y = quoteBottom + 1; y < tableTop; ++y)
        longest = std::max(
            longest, countPixels(page, QRect(0, y, page.width(), 1), [](QColor c) { return c.lightness() < 235; }));
    QVERIFY2(longest > page.width() / 2, qPrintable(QString::number(longest)));
}

void TestExportService::forcedLineBreaksStartNewLines_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("markdown") << int(Format::Markdown);
    QTest::newRow("html") << int(Format::Html);
    QTest::newRow("pdf") << int(Format::Pdf);
    QTest::newRow("plain text") << int(Format::PlainText);
}

// An address typed with Shift+Enter between its lines.
void TestExportService::forcedLineBreaksStartNewLines()
{
    QFETCH(int, format);
    // U+2028 inside one insert stands for Shift+Enter within a single paragraph.
    const QString body = textBody(QStringLiteral("Alice Example\u2028221B Baker Street\u2028London"));
    // The extension comes from the service, so each row writes the file type it is testing.
    const QString path = m_dir->filePath("address" + ExportService::formatExtension(Format(format)));
    QVERIFY(ExportService::exportNote(makeNote(body), path, Format(format), false, nullptr).success);

    QString text;
    if (Format(format) == Format::Pdf) {
        if (!haveTools({"pdftotext"}))
            QSKIP("pdftotext (poppler-utils) is needed to read the PDF");
        text = pdfText(path, m_dir->path());
    } else {
        text = QString::fromUtf8(readFile(path));
    }
    // No raw U+2028 may reach any output.
    QVERIFY2(!text.contains(QChar(0x2028)), qPrintable(text));
    // Markdown marks a hard break with a trailing backslash, HTML uses <br> inside one paragraph,
    // and PDF text and plain text use plain newlines.
    const QMap<int, QString> lines {{int(Format::Markdown), "Alice Example\\\n221B Baker Street\\\nLondon\n"},
        {int(Format::Html), "<p>Alice Example<br>221B Baker Street<br>London</p>"},
        {int(Format::Pdf), "Alice Example\n221B Baker Street\nLondon\n"},
        {int(Format::PlainText), "Alice Example\n221B Baker Street\nLondon\n"}};
    QVERIFY2(text.contains(lines.value(format)), qPrintable(text));
}

void TestExportService::copiesNameTheAttachments()
{
    ServiceStore store;
    QVERIFY(store.isReady());
    addRichAttachments(store);
    // With the store given, plain text names each attachment by its file name in brackets.
    const QString plain = ExportService::convertBody(kRichBody, Format::PlainText, &store.attachments());
    QVERIFY2(plain.contains("\n[photo.png]\nPlan: [report.pdf]\n"), qPrintable(plain));
    // In plain text a divider becomes ten hyphens and a table becomes tab-separated rows.
    QVERIFY2(plain.contains("\n----------\nCity\tNights\nLisbon\t3\n"), qPrintable(plain));
    // No object replacement character from an embed may be left in the text.
    QVERIFY(!plain.contains(QChar::ObjectReplacementCharacter));
    const QString markdown = ExportService::convertBody(kRichBody, Format::Markdown, &store.attachments());
    // Markdown puts a blank line between the picture line and the next paragraph.
    QVERIFY2(markdown.contains("[photo.png]\n\nPlan: [report.pdf]\n"), qPrintable(markdown));
}

void TestExportService::bundleHoldsTheNoteAndTheAttachmentsItShows_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("noteFile");
    QTest::addColumn<QStringList>("references");

    // The second report.pdf is written as "report (2).pdf", percent-encoded in the link. att-gone,
    // which the store does not know, shows as "[Attachment]".
    QTest::newRow("markdown") << 0 << "Trip plan.md"
                              << QStringList {"![photo.png](attachments/photo.png)",
                                     "Plan: [report.pdf](attachments/report.pdf)",
                                     "[report.pdf](attachments/report%20%282%29.pdf)", "[Attachment]",
                                     "[Minutes](attachments/minutes.txt)"};
    QTest::newRow("html") << 1 << "Trip plan.html"
                          << QStringList {"<img src=\"attachments/photo.png\" alt=\"photo.png\"",
                                 "Plan: <a href=\"attachments/report.pdf\">report.pdf</a>",
                                 "<a href=\"attachments/report%20%282%29.pdf\">report.pdf</a>", "[Attachment]",
                                 "<a href=\"attachments/minutes.txt\">Minutes</a>"};
    // A PDF is binary, so no text references are checked for it.
    QTest::newRow("pdf") << 2 << "Trip plan.pdf" << QStringList {};
    // Plain text keeps the link text "Minutes" with no target.
    QTest::newRow("plain text") << 3 << "Trip plan.txt" << QStringList {"Minutes"};
}

void TestExportService::bundleHoldsTheNoteAndTheAttachmentsItShows()
{
    QFETCH(int, format);
    QFETCH(QString, noteFile);
    QFETCH(QStringList, references);
    if (!haveTools({"unzip"}))
        QSKIP("unzip is needed to check bundles");
    ServiceStore store;
    QVERIFY(store.isReady());
    addRichAttachments(store);
    // A second file of the same name, one the body does not show, and one it
    // shows that the store does not know.
    addAttachment(store, "att-other", "report.pdf", "application/pdf", "the other report");
    // The body never refers to att-hidden, so it must stay out of the bundle.
    addAttachment(store, "att-hidden", "hidden.txt", "text/plain", "not shown");
    // Notes imported by earlier versions link text to a file by the store's address.
    addAttachment(store, "att-linked", "minutes.txt", "text/plain", "the minutes");
    QString body = kRichBody;
    // The new ops go in just before the array's closing bracket. att-other is given by bare id,
    // the photo appears a second time, and att-gone has no stored file.
    body.insert(body.lastIndexOf(']'),
        R"(,{"attributes":{"link":"zorvelidane-notes://attachment/att-linked"},"insert":"Minutes"},)"
        R"({"insert":{"zorvelidane-notes-attachment":"att-other"}},)"
        R"({"insert":{"zorvelidane-notes-attachment":"zorvelidane-notes://attachment/att-photo"}},)"
        R"({"insert":{"zorvelidane-notes-attachment":"att-gone"}},{"insert":"\n"})");

    // Written to exactly the chosen name, whatever its extension.
    const QString path = m_dir->filePath("trip.bundle");
    const ExportService::ExportResult result
        = ExportService::exportNote(makeNote(body), path, static_cast<Format>(format), true, &store.attachments());
    QVERIFY2(result.success, qPrintable(result.error));
    QCOMPARE(result.filePath, path);
    // "PK" is the signature that starts a zip file's first local header.
    QVERIFY(readFile(path).startsWith("PK"));

    const QString unpacked = m_dir->filePath("unpacked");
    QVERIFY(QDir().mkpath(unpacked));
    runTool("unzip", {"-q", path, "-d", unpacked}, m_dir->path());
    // The note plus four attachments: hidden.txt is left out, and the photo is stored once though
    // shown twice.
    QCOMPARE(filesUnder(unpacked),
        QStringList({noteFile, "attachments/minutes.txt", "attachments/photo.png", "attachments/report (2).pdf",
            "attachments/report.pdf"}));
    QCOMPARE(readFile(unpacked + "/attachments/minutes.txt"), QByteArray("the minutes"));
    QCOMPARE(readFile(unpacked + "/attachments/photo.png"), redPicture());
    QCOMPARE(readFile(unpacked + "/attachments/report.pdf"), QByteArray("%PDF-1.4 the report"));
    QCOMPARE(readFile(unpacked + "/attachments/report (2).pdf"), QByteArray("the other report"));

    const QString note = QString::fromUtf8(readFile(unpacked + "/" + noteFile));
    for (const QString& reference : references)
        QVERIFY2(note.contains(reference), qPrintable(reference + " missing from\n" + note));
    if (format == int(Format::Pdf)) {
        QVERIFY(readFile(unpacked + "/" + noteFile).startsWith("%PDF"));
        return;
    }
    // Plain text refers to no file, and never by the store's address.
    if (format == int(Format::PlainText)) {
        QVERIFY(!note.contains(QLatin1String("zorvelidane-notes:")));
        return;
    }
    // Every reference leads to a file of the bundle.
    static const QRegularExpression relative(QStringLiteral("attachments/[^\")]+"));
    int found = 0;
    for (const QRegularExpressionMatch& match : relative.globalMatch(note)) {
        // Percent-decoding turns "report%20%282%29.pdf" back into "report (2).pdf" on disk.
        const QString file = QUrl::fromPercentEncoding(match.captured(0).toUtf8());
        QVERIFY2(QFileInfo::exists(unpacked + "/" + file), qPrintable(file));
        ++found;
    }
    // Five references: the photo twice, both reports and the minutes. Both photo references point
    // to the one file.
    QCOMPARE(found, 5);
    QVERIFY(!note.contains(QLatin1String("zorvelidane-notes:")));
}

void TestExportService::bundleNeedsNoArchiverAndNamesItsFilesInUtf8()
{
    if (!haveTools({"unzip"}))
        QSKIP("unzip is needed to check bundles");
    ServiceStore store;
    QVERIFY(store.isReady());
    addRichAttachments(store);
    QString body = textBody(QString::fromUtf8("Ünïcode 🎉"));
    body.insert(body.lastIndexOf(']'), R"(,{"insert":{"zorvelidane-notes-attachment":"att-photo"}},{"insert":"\n"})");
    const QString path = m_dir->filePath("bundle.zip");
    // PATH points at a folder that does not exist while the export runs, so any archiver program
    // found through PATH would be missing. It is restored before unzip is called.
    const QByteArray searchPath = qgetenv("PATH");
    qputenv("PATH", m_dir->filePath("no-programs-here").toUtf8());
    const ExportService::ExportResult result
        = ExportService::exportNote(makeNote(body), path, Format::Html, true, &store.attachments());
    qputenv("PATH", searchPath);
    QVERIFY2(result.success, qPrintable(result.error));

    // -tq tests the archive's integrity and reports only problems; -Z1 lists one entry name per
    // line.
    runTool("unzip", {"-tq", path}, m_dir->path());
    QProcess list;
    list.start("unzip", {"-Z1", path});
    QVERIFY(list.waitForFinished());
    const QStringList names = QString::fromUtf8(list.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // Three entries are expected, and two of them are named below.
    QCOMPARE(names.size(), 3);
    QVERIFY(names.contains(QString::fromUtf8("Ünïcode 🎉.html")));
    QVERIFY(names.contains("attachments/photo.png"));
    // Every other reader takes the name as UTF-8 only when its flag says so.
    const QByteArray bytes = readFile(path);
    // PK\x01\x02 marks a central directory header, and the first one is found before the UTF-8
    // name is searched for after it.
    const qsizetype central = bytes.indexOf(QByteArray("PK\x01\x02", 4));
    QVERIFY(central > 0);
    const qsizetype unicode = bytes.indexOf(QString::fromUtf8("Ünïcode 🎉.html").toUtf8(), central);
    QVERIFY(unicode > central);
    // Steps back to the central header that precedes the name, which is the header describing that
    // file.
    const qsizetype header = bytes.lastIndexOf(QByteArray("PK\x01\x02", 4), unicode);
    // The general purpose flags sit at offset 8 of a central directory header. Bit 11, 0x0800,
    // marks the file name as UTF-8.
    QVERIFY(qFromLittleEndian<quint16>(bytes.constData() + header + 8) & 0x0800);
}

void TestExportService::bundleFailsWhenAPartCannotBeWritten_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("format");
    QTest::newRow("attachment file missing, html") << "missing attachment" << 1;
    QTest::newRow("attachment file missing, pdf") << "missing attachment" << 2;
    QTest::newRow("destination folder gone") << "no folder" << 1;
}

void TestExportService::bundleFailsWhenAPartCannotBeWritten()
{
    QFETCH(QString, fault);
    QFETCH(int, format);
    ServiceStore store;
    QVERIFY(store.isReady());
    addRichAttachments(store);
    QString path = m_dir->filePath("trip.zip");
    // A file already at the target must survive a failed bundle export.
    QFile earlier(path);
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("an earlier export");
    earlier.close();

    if (fault == "missing attachment")
        QVERIFY(QFile::remove(AttachmentRepository::filePath("att-report")));
    else
        path = m_dir->filePath("gone/trip.zip");
    const ExportService::ExportResult result
        = ExportService::exportNote(makeNote(kRichBody), path, static_cast<Format>(format), true, &store.attachments());

    QVERIFY(!result.success);
    QCOMPARE(result.filePath, QString());
    QVERIFY2(result.error.startsWith("Failed to write file: ") && result.error.size() > 22, qPrintable(result.error));
    // In the missing-attachment rows the same path was targeted, so this shows the earlier zip was
    // not replaced by a partial one.
    QCOMPARE(readFile(m_dir->filePath("trip.zip")), QByteArray("an earlier export"));
    // The export must not create the missing destination folder.
    QVERIFY(!QFileInfo::exists(m_dir->filePath("gone")));
}

void TestExportService::writesExactlyTheChosenPath_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("bundle");
    QTest::addColumn<bool>("cutNameTaken");
    // Five kinds of export, each with the cut name free and with it taken, for ten rows.
    for (const bool taken : {false, true}) {
        const char* cut = taken ? "cut name taken" : "cut name free";
        QTest::addRow("markdown, %s", cut) << 0 << false << taken;
        QTest::addRow("html, %s", cut) << 1 << false << taken;
        QTest::addRow("pdf, %s", cut) << 2 << false << taken;
        QTest::addRow("plain text, %s", cut) << 3 << false << taken;
        QTest::addRow("bundle, %s", cut) << 1 << true << taken;
    }
}

void TestExportService::writesExactlyTheChosenPath()
{
    QFETCH(int, format);
    QFETCH(bool, bundle);
    QFETCH(bool, cutNameTaken);
    // A NUL would cut the name short: the file would land under "Pay".
    const QString path = m_dir->filePath(QString("Pay") + QChar(0) + "day.out");
    const QString cutPath = m_dir->filePath("Pay");
    if (cutNameTaken) {
        QFile cut(cutPath);
        QVERIFY(cut.open(QIODevice::WriteOnly));
        cut.write("someone else's file");
        cut.close();
    }

    const ExportService::ExportResult result
        = ExportService::exportNote(makeNote(kBody), path, static_cast<Format>(format), bundle, nullptr);
    QVERIFY(!result.success);
    QVERIFY2(result.error.startsWith("Failed to write file: ") && result.error.size() > 22, qPrintable(result.error));
    // With the name free no file may appear at all; with it taken only "Pay" may remain, with its
    // content untouched.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), cutNameTaken ? QStringList({"Pay"}) : QStringList());
    if (cutNameTaken)
        QCOMPARE(readFile(cutPath), QByteArray("someone else's file"));

    // Other control characters are part of a name the system can hold.
    const QString bell = m_dir->filePath(QString("Ring") + QChar(7) + ".out");
    QVERIFY(ExportService::exportNote(makeNote(kBody), bell, static_cast<Format>(format), bundle, nullptr).success);
    QVERIFY(QFileInfo(bell).size() > 0);
}

// QTEST_MAIN supplies main() and runs every slot. The moc include is needed because a Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(TestExportService)
#include "tst_exportservice.moc"
