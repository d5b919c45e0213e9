#include "editor/InlineTableRenderer.h"

#include "editor/EmbedScale.h"

#include "document/EditorTheme.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>

namespace {

constexpr qreal kCardHeight = 36;
constexpr qreal kCardMinWidth = 200;
constexpr qreal kCardWidthMargin = 48;
constexpr qreal kCardRadius = 6;
constexpr qreal kCardBottomInset = 2;
constexpr qreal kTextInset = 12;

} // namespace

InlineTableRenderer::InlineTableRenderer(QObject* parent)
    : QObject(parent)
{ }

QString InlineTableRenderer::label() const
{
    return tr("Table");
}

QSizeF InlineTableRenderer::intrinsicSize(QTextDocument* doc, int, const QTextFormat&)
{
    const qreal scale = embedScaleFor(doc);
    const qreal textWidth = QFontMetricsF(QGuiApplication::font()).horizontalAdvance(label());
    return QSizeF(std::max(textWidth + kCardWidthMargin, kCardMinWidth) * scale, kCardHeight * scale);
}

void InlineTableRenderer::drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int, const QTextFormat&)
{
    const qreal scale = embedScaleFor(doc);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QRectF card = rect.adjusted(0, 0, 0, -kCardBottomInset * scale);
    painter->setBrush(EditorTheme::codeBlockBgColor());
    painter->setPen(QPen(EditorTheme::tableBorderColor(), scale, Qt::SolidLine));
    painter->drawRoundedRect(card, kCardRadius * scale, kCardRadius * scale);
    painter->setPen(EditorTheme::mutedTextColor());
    painter->drawText(card.adjusted(kTextInset * scale, 0, -kTextInset * scale, 0), Qt::AlignLeft | Qt::AlignVCenter,
        QStringLiteral("\u229E  ") + label());
    painter->restore();
}
