/*
 * Tests the print path. convertPixelFontsToPoints rewrites pixel-sized fonts as point sizes in a
 * document's default font and in its fragments, including table cells and object characters, and
 * keeps the other format properties. buildPrintDocument copies the editor's document into a new
 * document owned by the given parent and leaves the editor's own document unchanged. The helpers
 * find fragments by text or by object type, make image paint devices of a given resolution, and
 * measure dark pixels. Editor-based tests load a note through EditorFixture, build the copy, then
 * give it a paint device and a width as printing does before they measure embeds, the divider and
 * list markers.
 */
#include "../editor/EditorFixture.h"

#include "document/DeltaFormat.h"
#include "windows/PrintDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextObjectInterface>
#include <QTextTable>

namespace {

// The first fragment of the document whose text is the given one.
QTextFragment fragmentWithText(const QTextDocument& document, const QString& text)
{
    // Blocks come in document order, which includes the blocks inside table cells, so text in a
    // cell is found too.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().text() == text)
                return it.fragment();
        }
    }
    // An invalid fragment means no match; callers then read an empty char format from it.
    return {};
}

// The first object character of the given type.
QTextFragment objectFragment(const QTextDocument& document, int objectType)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            // Object characters carry their type in the char format; plain text has
            // QTextFormat::NoObject, which is 0.
            if (it.fragment().charFormat().objectType() == objectType)
                return it.fragment();
        }
    }
    return {};
}

QTextCharFormat pixelFormat(int pixels)
{
    QTextCharFormat format;
    QFont font;
    font.setPixelSize(pixels);
    // FontPropertiesAll writes all of the font's properties into the format, so the pixel size is
    // set explicitly.
    format.setFont(font, QTextCharFormat::FontPropertiesAll);
    return format;
}

// A paint device of the given resolution for the document to lay out on.
QImage deviceAt(int dpi)
{
    // The size is irrelevant; only the resolution affects layout.
    QImage image(10, 10, QImage::Format_ARGB32);
    // Dots per metre come from dots per inch, and an inch is 0.0254 m: for example, 192 dpi gives
    // qRound(7559.06) = 7559.
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    return image;
}

// The bounding box of the dark pixels inside the area.
QRect inkBox(const QImage& image, const QRect& area)
{
    // The box starts null and grows with each dark pixel it is united with; it stays null if no
    // pixel is dark.
    QRect box;
    // The area is clamped to the image so that pixelColor is never asked for a pixel outside it.
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            // Lightness runs from 0 to 255, so pale anti-aliased edges above 160 do not count as
            // ink.
            if (image.pixelColor(x, y).lightness() < 160)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

} // namespace

class PrintDocumentTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pixelSizesBecomePoints_data();
    void pixelSizesBecomePoints();
    void pointSizesAndFormatsStay();
    void tableCellsAreConverted();
    void documentWithoutPixelFontsIsNotTouched();
    void editorDocumentIsLeftAlone();
    void noEditorMeansNothingToPrint();
    void embedsUseTheEditorsRenderersAtPrinterSize_data();
    void embedsUseTheEditorsRenderersAtPrinterSize();
    void imagesAreBlankedAndMissingAttachmentsPrintAsCards();
    void dividerStaysInsideThePrintedMargins();
    void listMarkersPrintAtAReadableSize_data();
    void listMarkersPrintAtAReadableSize();
};

void PrintDocumentTest::pixelSizesBecomePoints_data()
{
    QTest::addColumn<int>("pixels");
    QTest::addColumn<qreal>("points");

    // Points are pixels times 72/96: 16 px gives 12 pt and 33 px gives 24.75 pt. The 1 px row
    // shows that even the smallest size converts.
    QTest::newRow("16 px") << 16 << 12.0;
    QTest::newRow("13 px") << 13 << 9.75;
    QTest::newRow("14 px") << 14 << 10.5;
    QTest::newRow("1 px") << 1 << 0.75;
    QTest::newRow("33 px") << 33 << 24.75;
}

void PrintDocumentTest::pixelSizesBecomePoints()
{
    QFETCH(int, pixels);
    QFETCH(qreal, points);
    QTextDocument document;
    QFont defaultFont;
    defaultFont.setPixelSize(pixels);
    document.setDefaultFont(defaultFont);
    QTextCursor cursor(&document);
    cursor.insertText(QStringLiteral("sized"), pixelFormat(pixels));

    convertPixelFontsToPoints(&document);

    // pixelSize() is -1 once a font is sized in points, so this shows the pixel size was replaced,
    // not kept alongside the point size.
    QCOMPARE(document.defaultFont().pixelSize(), -1);
    QCOMPARE(document.defaultFont().pointSizeF(), points);
    const QFont font = fragmentWithText(document, QStringLiteral("sized")).charFormat().font();
    QCOMPARE(font.pixelSize(), -1);
    QCOMPARE(font.pointSizeF(), points);
}

void PrintDocumentTest::pointSizesAndFormatsStay()
{
    QTextDocument document;
    QFont defaultFont;
    defaultFont.setPointSizeF(11);
    document.setDefaultFont(defaultFont);
    QTextCursor cursor(&document);
    QTextCharFormat pointFormat;
    pointFormat.setFontPointSize(17);
    cursor.insertText(QStringLiteral("points"), pointFormat);
    // Weight, colour and a link are added to a pixel font to show that the conversion changes only
    // the size.
    QTextCharFormat bold = pixelFormat(13);
    bold.setFontWeight(QFont::Bold);
    bold.setForeground(Qt::red);
    bold.setAnchorHref(QStringLiteral("https://example.org"));
    cursor.insertText(QStringLiteral("bold link"), bold);
    QTextCharFormat object = pixelFormat(13);
    object.setObjectType(DividerObjectType);
    object.setProperty(EmbedValueProperty, QStringLiteral("hr"));
    // An object character with a pixel font must keep its embed value while its font is converted.
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), object);

    convertPixelFontsToPoints(&document);

    // Sizes already given in points stay as they are: 11 for the default font and 17 for the
    // fragment.
    QCOMPARE(document.defaultFont().pointSizeF(), 11.0);
    QCOMPARE(fragmentWithText(document, QStringLiteral("points")).charFormat().font().pointSizeF(), 17.0);
    const QTextCharFormat converted = fragmentWithText(document, QStringLiteral("bold link")).charFormat();
    QCOMPARE(converted.font().pointSizeF(), 9.75);
    QCOMPARE(converted.fontWeight(), int(QFont::Bold));
    QCOMPARE(converted.foreground().color(), QColor(Qt::red));
    QCOMPARE(converted.anchorHref(), QStringLiteral("https://example.org"));
    const QTextCharFormat embed = objectFragment(document, DividerObjectType).charFormat();
    QCOMPARE(embed.stringProperty(EmbedValueProperty), QStringLiteral("hr"));
    QCOMPARE(embed.font().pointSizeF(), 9.75);
}

void PrintDocumentTest::tableCellsAreConverted()
{
    QTextDocument document;
    QTextCursor cursor(&document);
    // Text goes into the bottom-right cell of a 2 by 2 table.
    QTextTable* table = cursor.insertTable(2, 2);
    QTextCursor cell = table->cellAt(1, 1).firstCursorPosition();
    cell.insertText(QStringLiteral("in a cell"), pixelFormat(14));

    convertPixelFontsToPoints(&document);

    QCOMPARE(fragmentWithText(document, QStringLiteral("in a cell")).charFormat().font().pointSizeF(), 10.5);
}

void PrintDocumentTest::documentWithoutPixelFontsIsNotTouched()
{
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextCharFormat pointFormat;
    pointFormat.setFontPointSize(12);
    cursor.insertText(QStringLiteral("one"), pointFormat);
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("two"));
    // The spy is attached after the content is built, so it counts only changes made by the
    // conversion.
    QSignalSpy changes(&document, &QTextDocument::contentsChange);

    convertPixelFontsToPoints(&document);

    // No contentsChange signals means a document without pixel fonts is not rewritten at all.
    QCOMPARE(changes.count(), 0);
}

void PrintDocumentTest::editorDocumentIsLeftAlone()
{
    EditorFixture fixture;
    QVERIFY(fixture.isReady());
    // The header gives the title a larger font than the body, which lets the test check that
    // relative sizes survive.
    fixture.load(body(R"([{"insert":"Title"},{"insert":"\n","attributes":{"header":1}},{"insert":"text\n"}])"));
    QTextDocument* source = fixture.editor.document();
    const qreal margin = source->documentMargin();
    const QString html = source->toHtml();
    const int pixelSize = source->defaultFont().pixelSize();
    // The conversion check below relies on the editor's default font being sized in pixels.
    QVERIFY(pixelSize > 0);

    QObject owner;
    QTextDocument* copy = buildPrintDocument(&fixture.editor, &owner);
    QVERIFY(copy);
    QCOMPARE(copy->parent(), &owner);
    // The copy gets a margin of 36 whatever margin the editor uses.
    QCOMPARE(copy->documentMargin(), 36.0);
    QCOMPARE(copy->toPlainText(), source->toPlainText());
    // For example, a 16 px default becomes 72 × 16 / 96 = 12 pt.
    QCOMPARE(copy->defaultFont().pointSizeF(), 72.0 * pixelSize / 96.0);
    const QFont heading = fragmentWithText(*copy, QStringLiteral("Title")).charFormat().font();
    QCOMPARE(heading.pixelSize(), -1);
    QVERIFY(heading.pointSizeF() > copy->defaultFont().pointSizeF());

    // The margin, HTML and pixel font of the editor's document are unchanged, so all changes were
    // made on the copy.
    QCOMPARE(source->documentMargin(), margin);
    QCOMPARE(source->toHtml(), html);
    QCOMPARE(source->defaultFont().pixelSize(), pixelSize);
}

void PrintDocumentTest::noEditorMeansNothingToPrint()
{
    QObject owner;
    // A null editor gives a null result and leaves no child under the owner.
    QVERIFY(!buildPrintDocument(nullptr, &owner));
    QVERIFY(owner.children().isEmpty());
}

void PrintDocumentTest::embedsUseTheEditorsRenderersAtPrinterSize_data()
{
    QTest::addColumn<int>("objectType");
    QTest::addColumn<int>("dpi");

    // Rows cover an image at two resolutions, a divider and a table card.
    QTest::newRow("attachment image at 192 dpi") << int(AttachmentObjectType) << 192;
    QTest::newRow("attachment image at 600 dpi") << int(AttachmentObjectType) << 600;
    QTest::newRow("divider at 192 dpi") << int(DividerObjectType) << 192;
    QTest::newRow("table card at 300 dpi") << int(TableEmbedObjectType) << 300;
}

void PrintDocumentTest::embedsUseTheEditorsRenderersAtPrinterSize()
{
    QFETCH(int, objectType);
    QFETCH(int, dpi);
    EditorFixture fixture;
    QVERIFY(fixture.isReady());
    const QString image
        = fixture.addAttachment(QStringLiteral("p.png"), QStringLiteral("image/png"), imageBytes(120, 80));
    // The trailing comma lets this text join the next op in the array built below.
    const QString table = QString::fromUtf8(R"({"insert":{"table":"{}"}},{"insert":"x"},)");
    // One note holds all three object types, so every row finds its object.
    fixture.load(QStringLiteral(R"([%1,{"insert":"\n"},{"insert":{"divider":"hr"}},{"insert":"\n"},%2{"insert":"\n"}])")
                     .arg(attachmentOp(image), table));
    QTextDocument* source = fixture.editor.document();
    const QTextFragment original = objectFragment(*source, objectType);
    QVERIFY2(original.isValid(), "the note holds the object");
    // The screen size is taken from the editor's own handler before any copy exists.
    QTextObjectInterface* handler = source->documentLayout()->handlerForObject(objectType);
    QVERIFY(handler);
    const QSizeF screenSize = handler->intrinsicSize(source, original.position(), original.charFormat());
    QVERIFY(screenSize.width() > 0 && screenSize.height() > 0);

    QObject owner;
    QTextDocument* copy = buildPrintDocument(&fixture.editor, &owner);
    QVERIFY(copy);
    // The copy must use the very same handler object as the editor.
    QCOMPARE(copy->documentLayout()->handlerForObject(objectType), handler);

    QImage device = deviceAt(dpi);
    copy->documentLayout()->setPaintDevice(&device);
    // For example, an embed with a screen width of 120 at 192 dpi gives a text width of 120 × 4 ×
    // 2 = 960.
    copy->setTextWidth(screenSize.width() * 4 * dpi / 96.0);
    const QTextFragment printed = objectFragment(*copy, objectType);
    const QSizeF printedSize = handler->intrinsicSize(copy, printed.position(), printed.charFormat());
    // The expected scale is the device's dpi over 96: 2 at 192 dpi and 6.25 at 600 dpi.
    const qreal scale = device.logicalDpiY() / 96.0;
    QCOMPARE(qRound(printedSize.height()), qRound(screenSize.height() * scale));
    // A divider's width is not compared here; dividerStaysInsideThePrintedMargins checks it
    // against the page instead.
    if (objectType != DividerObjectType)
        QCOMPARE(qRound(printedSize.width()), qRound(screenSize.width() * scale));
}

void PrintDocumentTest::imagesAreBlankedAndMissingAttachmentsPrintAsCards()
{
    EditorFixture fixture;
    QVERIFY(fixture.isReady());
    QTemporaryDir files;
    const QString picture = files.filePath(QStringLiteral("outside.png"));
    // This picture lies outside the attachment store and is referred to by its file path.
    QVERIFY(QImage(50, 40, QImage::Format_RGB32).save(picture));
    const QString gone
        = fixture.addAttachment(QStringLiteral("gone.png"), QStringLiteral("image/png"), imageBytes(30, 30));
    // The attachment's file is removed after it is added, so the note refers to a missing file.
    QVERIFY(QFile::remove(fixture.attachments()->filePath(gone)));
    // This attachment is stored with no bytes at all.
    const QString blank = fixture.addAttachment(QStringLiteral("blank.png"), QStringLiteral("image/png"), QByteArray());
    fixture.load(
        QStringLiteral(R"([{"insert":"before"},%1,%2,{"insert":"\n"}])").arg(attachmentOp(gone), attachmentOp(blank)));
    QTextCursor cursor(fixture.editor.document());
    cursor.movePosition(QTextCursor::End);
    QTextImageFormat image;
    image.setName(picture);
    // A plain image that refers to the outside file by path is appended at the end.
    cursor.insertImage(image);

    QObject owner;
    QTextDocument* copy = buildPrintDocument(&fixture.editor, &owner);
    QVERIFY(copy);
    // The printed copy never reads the picture's file.
    const QImage resource = copy->resource(QTextDocument::ImageResource, QUrl(picture)).value<QImage>();
    // The copy resolves the picture's path to a 1 by 1 image, not to the 50 by 40 file that was
    // saved.
    QCOMPARE(resource.size(), QSize(1, 1));

    QTemporaryDir out;
    const QString pdf = out.filePath(QStringLiteral("note.pdf"));
    {
        QPdfWriter writer(pdf);
        copy->print(&writer);
    }
    // A non-empty file shows that printing got past the missing attachment, the empty attachment
    // and the blanked image.
    QVERIFY(QFileInfo(pdf).size() > 0);
}

void PrintDocumentTest::dividerStaysInsideThePrintedMargins()
{
    EditorFixture fixture;
    QVERIFY(fixture.isReady());
    fixture.load(body(R"([{"insert":"above\n"},{"insert":{"divider":"hr"}},{"insert":"\nbelow\n"}])"));
    QObject owner;
    QTextDocument* copy = buildPrintDocument(&fixture.editor, &owner);
    QVERIFY(copy);

    // What printing does: page margins in screen units, a page as wide as the device's.
    constexpr int dpi = 600;
    // The margin is in screen units, which the device scales by dpi/96: at 600 dpi this is 76 ×
    // 6.25 = 475 device pixels on each side.
    constexpr qreal pageMargin = 76;
    QImage device = deviceAt(dpi);
    copy->documentLayout()->setPaintDevice(&device);
    QTextFrameFormat page = copy->rootFrame()->frameFormat();
    page.setLeftMargin(pageMargin);
    page.setRightMargin(pageMargin);
    copy->rootFrame()->setFrameFormat(page);
    // These are A4 dimensions in inches, so at 600 dpi the page is 4962 pixels wide.
    const qreal pageWidth = 8.27 * dpi;
    copy->setPageSize(QSizeF(pageWidth, 11.69 * dpi));

    const QTextFragment divider = objectFragment(*copy, DividerObjectType);
    const QSizeF size = copy->documentLayout()
                            ->handlerForObject(DividerObjectType)
                            ->intrinsicSize(copy, divider.position(), divider.charFormat());
    const qreal scale = device.logicalDpiX() / 96.0;
    // At 600 dpi the divider may be at most 4962 − 950 = 4012 wide.
    QVERIFY2(size.width() <= pageWidth - 2 * pageMargin * scale, qPrintable(QString::number(size.width())));
    // It must also be wider than half the page, 2481, so it still spans most of the line.
    QVERIFY(size.width() > pageWidth / 2);
}

void PrintDocumentTest::listMarkersPrintAtAReadableSize_data()
{
    QTest::addColumn<QString>("listType");
    QTest::addColumn<int>("dpi");
    // Four list types at two resolutions give eight rows.
    for (const QString type : {"bullet", "ordered", "checked", "unchecked"}) {
        for (const int dpi : {300, 600})
            QTest::addRow("%s at %d dpi", qPrintable(type), dpi) << type << dpi;
    }
}

void PrintDocumentTest::listMarkersPrintAtAReadableSize()
{
    QFETCH(QString, listType);
    QFETCH(int, dpi);
    EditorFixture fixture;
    QVERIFY(fixture.isReady());
    fixture.load(
        QStringLiteral(R"([{"insert":"Above\n"},{"insert":"Item"},{"attributes":{"list":"%1"},"insert":"\n"}])")
            .arg(listType));
    QObject owner;
    QTextDocument* copy = buildPrintDocument(&fixture.editor, &owner);
    QVERIFY(copy);

    // What printing does: the copy laid out and drawn at the printer's resolution.
    QImage page(4 * dpi, 2 * dpi, QImage::Format_RGB32);
    page.setDotsPerMeterX(qRound(dpi / 0.0254));
    page.setDotsPerMeterY(qRound(dpi / 0.0254));
    // The white fill ensures that only drawn pixels fall below inkBox's lightness threshold.
    page.fill(Qt::white);
    copy->documentLayout()->setPaintDevice(&page);
    copy->setTextWidth(page.width());
    {
        QPainter painter(&page);
        QAbstractTextDocumentLayout::PaintContext context;
        // Black text on white makes the drawn marker dark enough for inkBox to find.
        context.palette.setColor(QPalette::Text, Qt::black);
        copy->documentLayout()->draw(&painter, context);
    }

    // The list item is the note's last block.
    const QTextBlock item = copy->lastBlock();
    QCOMPARE(item.text(), QStringLiteral("Item"));
    const QRectF block = copy->documentLayout()->blockBoundingRect(item);
    const QTextLine line = item.layout()->lineAt(0);
    // This is the left edge of the item's text in page pixels; the marker must lie to the left of
    // it.
    const int textLeft = qFloor(block.left() + line.naturalTextRect().left());
    // The marker area runs from the page's left edge to one pixel before the text, over the height
    // of the first line.
    const QRect markerArea(0, qRound(block.top() + line.y()), textLeft - 1, qRound(line.height()));
    const QRect marker = inkBox(page, markerArea);
    // Pixels per millimetre: about 11.8 at 300 dpi and 23.6 at 600 dpi.
    const qreal millimetre = dpi / 25.4;
    // The marker's ink must measure at least one millimetre in each direction.
    QVERIFY2(marker.width() >= millimetre && marker.height() >= millimetre,
        qPrintable(QStringLiteral("marker %1 x %2 px").arg(marker.width()).arg(marker.height())));
}

QTEST_MAIN(PrintDocumentTest)
#include "tst_printdocument.moc"
