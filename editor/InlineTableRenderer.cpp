/*
 * Draws an embedded table as a rounded card showing a symbol and the translated label "Table". The
 * card's size comes from the label's width in the application font plus EmbedCard's margin, at
 * least EmbedCard's minimum width, with its fixed height. Both size and drawing are multiplied by
 * embedScaleFor, so the card keeps its on-screen size on other devices.
 */
#include "editor/InlineTableRenderer.h"

#include "editor/EmbedScale.h"

#include "document/EditorTheme.h"
#include "document/EmbedCard.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>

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
    // Position and format are ignored, so every table card in a document gets the same size.
    return QSizeF(std::max(textWidth + EmbedCard::WidthMargin, EmbedCard::MinWidth) * scale, EmbedCard::Height * scale);
}

void InlineTableRenderer::drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int, const QTextFormat&)
{
    const qreal scale = embedScaleFor(doc);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    // The bottom inset leaves a gap under the card inside the object's rectangle.
    const QRectF card = rect.adjusted(0, 0, 0, -EmbedCard::BottomInset * scale);
    painter->setBrush(EditorTheme::codeBlockBgColor());
    // The pen width equals the scale, so the border is one screen pixel wide at any resolution.
    painter->setPen(QPen(EditorTheme::tableBorderColor(), scale, Qt::SolidLine));
    painter->drawRoundedRect(card, EmbedCard::Radius * scale, EmbedCard::Radius * scale);
    painter->setPen(EditorTheme::mutedTextColor());
    painter->drawText(card.adjusted(EmbedCard::TextInset * scale, 0, -EmbedCard::TextInset * scale, 0),
        Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("\u229E  ") + label());
    painter->restore();
}
