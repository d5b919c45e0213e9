#include "editor/DividerRenderer.h"

#include "editor/EmbedScale.h"

#include "document/EditorTheme.h"

#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>

namespace {

constexpr qreal kHeight = 24;
constexpr qreal kMinWidth = 40;
// One pixel less than the line, so the rule never wraps onto a line of its own.
constexpr qreal kWrapSlack = 1;

} // namespace

DividerRenderer::DividerRenderer(QObject* parent)
    : QObject(parent)
{ }

QSizeF DividerRenderer::intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat&)
{
    const qreal scale = embedScaleFor(doc);
    const QTextBlockFormat block = doc->findBlock(posInDocument).blockFormat();
    const qreal pageWidth = doc->textWidth() > 0 ? doc->textWidth() : doc->pageSize().width();
    // Printing sets page margins of its own on the root frame, which the layout scales to the device.
    const QTextFrameFormat page = doc->rootFrame()->frameFormat();
    const qreal available = pageWidth - (page.leftMargin() + page.rightMargin()) * scale - block.leftMargin()
        - block.rightMargin() - block.textIndent() - kWrapSlack;
    return QSizeF(std::max(kMinWidth * scale, available), kHeight * scale);
}

void DividerRenderer::drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int, const QTextFormat&)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(QPen(EditorTheme::tableBorderColor(), embedScaleFor(doc), Qt::SolidLine));
    const qreal y = rect.center().y();
    painter->drawLine(QPointF(rect.left(), y), QPointF(rect.right(), y));
    painter->restore();
}
