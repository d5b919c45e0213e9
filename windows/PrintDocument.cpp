#include "windows/PrintDocument.h"

#include "document/DeltaFormat.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>
#include <QUrl>

namespace {

constexpr qreal kPrintMargin = 36;

qreal pointsFromPixels(int pixels)
{
    return 72.0 * pixels / 96.0;
}

// Rewrites a font size given in pixels as points; false when the format has none.
bool convertToPoints(QTextCharFormat& format)
{
    QFont font = format.font();
    if (font.pixelSize() <= 0)
        return false;
    font.setPointSizeF(pointsFromPixels(font.pixelSize()));
    // setFont writes the point size beside the pixel size, which would still win.
    format.clearProperty(QTextFormat::FontPixelSize);
    format.setFont(font, QTextCharFormat::FontPropertiesAll);
    return true;
}

// Divider, table and attachment objects are drawn by the editor's renderers;
// the printed copy asks the same ones, which size themselves for the printer.
void shareObjectHandlers(const QTextDocument* source, QTextDocument* copy)
{
    const QAbstractTextDocumentLayout* sourceLayout = source->documentLayout();
    QAbstractTextDocumentLayout* copyLayout = copy->documentLayout();
    for (const int type : {int(AttachmentObjectType), int(DividerObjectType), int(TableEmbedObjectType)}) {
        if (auto* handler = dynamic_cast<QObject*>(sourceLayout->handlerForObject(type)))
            copyLayout->registerHandler(type, handler);
    }
}

// The copy is a plain document that would read an image's file by its name
// while printing; every image gets a blank picture instead, as in the PDF export.
void blankOutImages(QTextDocument* document)
{
    QImage blank(1, 1, QImage::Format_ARGB32);
    blank.fill(Qt::transparent);
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat())
                document->addResource(QTextDocument::ImageResource, QUrl(format.toImageFormat().name()), blank);
        }
    }
}

} // namespace

QTextDocument* buildPrintDocument(QTextEdit* editor, QObject* parent)
{
    const QTextDocument* source = editor ? editor->document() : nullptr;
    if (!source)
        return nullptr;
    QTextDocument* copy = source->clone(parent);
    copy->setDocumentMargin(kPrintMargin);
    convertPixelFontsToPoints(copy);
    shareObjectHandlers(source, copy);
    blankOutImages(copy);
    return copy;
}

void convertPixelFontsToPoints(QTextDocument* document)
{
    QFont defaultFont = document->defaultFont();
    if (defaultFont.pixelSize() > 0) {
        defaultFont.setPointSizeF(pointsFromPixels(defaultFont.pixelSize()));
        document->setDefaultFont(defaultFont);
    }

    struct Change
    {
        int position = 0;
        int length = 0;
        QTextCharFormat format;
    };
    // Collected first: formatting while the fragments are walked would move them.
    QList<Change> changes;
    // The paragraph's own format sizes its bullet, number or check box.
    QList<Change> paragraphChanges;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QTextCharFormat paragraphFormat = block.charFormat();
        if (convertToPoints(paragraphFormat))
            paragraphChanges.append({block.position(), 0, paragraphFormat});
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            QTextCharFormat format = fragment.charFormat();
            if (convertToPoints(format))
                changes.append({fragment.position(), fragment.length(), format});
        }
    }
    for (const Change& change : std::as_const(paragraphChanges))
        QTextCursor(document->findBlock(change.position)).setBlockCharFormat(change.format);
    for (const Change& change : std::as_const(changes)) {
        QTextCursor cursor(document);
        cursor.setPosition(change.position);
        cursor.setPosition(change.position + change.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(change.format);
    }
}
