/*
 * Draws attachment embeds inside a QTextDocument. resolve turns an embed's value into a cached
 * record: it looks the attachment up in the repository and, for images, decodes the file to at
 * most 560 pixels wide. intrinsicSize and drawObject both resolve the same value, so layout and
 * painting agree on whether a picture or a file-name card is shown, and repeated layout passes
 * reuse the cache instead of reloading files. Sizes are worked out in 96-dpi screen pixels and
 * multiplied by the document device's scale; drawObject divides that scale back out so drawing
 * matches layout.
 */
#include "document/AttachmentRenderer.h"

#include "document/DeltaFormat.h"
#include "document/EmbedCard.h"
#include "store/AttachmentRepository.h"
#include "theme/Style.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImageReader>
#include <QPaintDevice>
#include <QPainter>
#include <QTextDocument>

namespace {

// Widest picture shown, in screen pixels; wider pictures are scaled down with their aspect ratio
// kept.
constexpr int kMaxImageWidth = 560;
// Added to an image's height in intrinsicSize but never drawn into, leaving space below the
// picture.
constexpr qreal kImageBottomGap = 4;

QColor themed(const char* dark, const char* light)
{
    return QColor(QLatin1String(Style::Color::isDark() ? dark : light));
}

// Large pictures are decoded straight to the shown width where the format
// allows it (JPEG), so a photo of 10,000 pixels never exists at full size.
QImage decodeForDisplay(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.width() > kMaxImageWidth) {
        // Example: 2000×1500 gives 1500×560/2000 = 420. The floor of 1 keeps a very wide, thin
        // picture from getting zero height.
        const int height = std::max(1, qRound(size.height() * qreal(kMaxImageWidth) / size.width()));
        reader.setScaledSize(QSize(kMaxImageWidth, height));
    }
    const QImage image = reader.read();
    // When the reader cannot tell the size before decoding, size() is invalid (width -1), no
    // scaled size is set, and the picture is shrunk here instead.
    return image.width() > kMaxImageWidth ? image.scaledToWidth(kMaxImageWidth, Qt::SmoothTransformation) : image;
}

// The paperclip comes from the icon font the program ships when it is there:
// the emoji needs a colour-emoji font that many desktops lack.
void drawCardText(QPainter* painter, const QRectF& rect, const QString& label)
{
    const QString iconFamily = QStringLiteral("Material Icons");
    if (!QFontDatabase::hasFamily(iconFamily)) {
        painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("\U0001F4CE  %1").arg(label));
        return;
    }
    const QString paperclip(QChar(0xE226));
    const QFont textFont = painter->font();
    QFont iconFont(iconFamily);
    // The icon glyph is half the card text's height.
    iconFont.setPixelSize(std::max(1, qRound(rect.height() / 2)));
    painter->setFont(iconFont);
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, paperclip);
    const qreal iconWidth = QFontMetricsF(iconFont).horizontalAdvance(paperclip);
    painter->setFont(textFont);
    // The label starts after the icon's width plus two spaces of the text font.
    const qreal gap = QFontMetricsF(textFont).horizontalAdvance(QStringLiteral("  "));
    painter->drawText(rect.adjusted(iconWidth + gap, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, label);
}

bool showsImage(const AttachmentRenderer::Resolved& record)
{
    return record.isImage && !record.image.isNull();
}

// Measured in screen pixels at 96 dpi; on a printer the object keeps its on-screen size.
qreal deviceScale(const QTextDocument* document)
{
    constexpr qreal kScreenDpi = 96.0;
    const QPaintDevice* device = document ? document->documentLayout()->paintDevice() : nullptr;
    // Example: a 300-dpi printer gives a scale of 3.125; a missing document or device gives 1.
    return device ? device->logicalDpiY() / kScreenDpi : 1.0;
}

// The card's text in screen pixels, so the painter's scale alone sizes it on any device.
QFont screenPixelFont()
{
    QFont font = QGuiApplication::font();
    // Example: a 9-point font becomes 9 × 96 / 72 = 12 pixels.
    if (font.pixelSize() <= 0)
        font.setPixelSize(std::max(1, qRound(font.pointSizeF() * 96.0 / 72.0)));
    return font;
}

} // namespace

AttachmentRenderer::AttachmentRenderer(AttachmentRepository* repository, QObject* parent)
    : QObject(parent)
    , m_repository(repository)
{ }

AttachmentRenderer::Resolved AttachmentRenderer::resolve(const QString& value)
{
    // The scheme is stripped so that a URL and its bare id share one cache entry.
    const QString key = value.startsWith(kAttachmentScheme) ? value.mid(kAttachmentScheme.size()) : value;
    const auto cached = m_cache.constFind(key);
    if (cached != m_cache.cend())
        return cached.value();

    Resolved record;
    // Set even when the lookup fails, so misses are cached and not looked up again until cleared
    // or invalidated.
    record.resolved = true;
    if (m_repository && !key.isEmpty()) {
        if (const std::optional<Attachment> attachment = m_repository->getById(key)) {
            record.fileName = attachment->filename;
            record.mimeType = attachment->mimeType;
            record.isImage = attachment->isImage();
            if (record.isImage) {
                const QByteArray bytes = m_repository->loadFile(key);
                // An image whose file is empty keeps a null image, so showsImage is false and a
                // card is drawn.
                if (!bytes.isEmpty())
                    record.image = decodeForDisplay(bytes);
            }
        }
    }
    m_cache.insert(key, record);
    return record;
}

QString AttachmentRenderer::cardLabel(const Resolved& record) const
{
    return record.fileName.isEmpty() ? tr("Attachment") : record.fileName;
}

QSizeF AttachmentRenderer::intrinsicSize(QTextDocument* doc, int, const QTextFormat& format)
{
    const qreal scale = deviceScale(doc);
    const Resolved record = resolve(format.stringProperty(EmbedValueProperty));
    if (showsImage(record))
        return QSizeF(record.image.width(), record.image.height() + kImageBottomGap) * scale;
    const qreal textWidth = QFontMetricsF(QGuiApplication::font()).horizontalAdvance(cardLabel(record));
    return QSizeF(std::max(textWidth + EmbedCard::WidthMargin, EmbedCard::MinWidth), EmbedCard::Height) * scale;
}

void AttachmentRenderer::drawObject(
    QPainter* painter, const QRectF& paintRect, QTextDocument* doc, int, const QTextFormat& format)
{
    const Resolved record = resolve(format.stringProperty(EmbedValueProperty));
    painter->save();
    QRectF rect = paintRect;
    const qreal scale = deviceScale(doc);
    // At scale 1 the paint rect is already in screen pixels. Otherwise drawing happens in
    // screen-pixel units under the painter's scale, so the rect is divided back down.
    if (!qFuzzyCompare(scale, 1.0)) {
        painter->translate(paintRect.topLeft());
        painter->scale(scale, scale);
        rect = QRectF(QPointF(0, 0), paintRect.size() / scale);
        painter->setFont(screenPixelFont());
    }
    if (showsImage(record)) {
        // Drawn at the picture's own size rather than the rect's, so the gap below it stays empty.
        painter->drawImage(QRectF(rect.topLeft(), QSizeF(record.image.size())), record.image);
    } else {
        const QRectF card = rect.adjusted(0, 0, 0, -EmbedCard::BottomInset);
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setBrush(themed("#2A2D31", "#ECEEF1"));
        painter->setPen(QPen(themed("#3A3A3A", "#E0E0E0"), 1, Qt::SolidLine));
        painter->drawRoundedRect(card, EmbedCard::Radius, EmbedCard::Radius);
        painter->setPen(themed("#C4C6CF", "#44474E"));
        drawCardText(painter, card.adjusted(EmbedCard::TextInset, 0, -EmbedCard::TextInset, 0), cardLabel(record));
    }
    // Undoes the transform, font, pen, brush and antialiasing so later document painting is
    // unaffected.
    painter->restore();
}

void AttachmentRenderer::clearCache()
{
    m_cache.clear();
}

void AttachmentRenderer::invalidate(const QString& id)
{
    // Takes the bare id, since cache keys have the scheme stripped.
    m_cache.remove(id);
}
