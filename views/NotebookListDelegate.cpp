/*
 * Paints the sidebar's notebook rows from their item data: the Kind, Label, Count and Shared
 * roles. Each row gets a background that shows its state, a glyph drawn through RowPainting's grid
 * helpers, an elided label, and a right-aligned count. Sizes scale with
 * EditorTheme::bodyPixelSize, and colours are derived from the view's palette. labelLayout is used
 * by both paint and helpEvent, so the tooltip is shown for exactly the names that paint elides.
 */
#include "views/NotebookListDelegate.h"

#include "document/EditorTheme.h"
#include "views/NotebookListWidget.h"
#include "views/RowPainting.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <cmath>

using RowPainting::GlyphGrid;
using RowPainting::GlyphStroke;
using RowPainting::plexSans;

namespace {

constexpr int kGlyphLeft = 20;
constexpr int kSidebarGlyphSize = 16;
constexpr int kTextOffset = 28;
constexpr int kRightInset = 16;
constexpr int kBaselineBelowGlyphTop = 14;

struct SidebarMetrics
{
    int labelSize;
    int countSize;
    int rowHeight;
};

struct SidebarColors
{
    QColor background;
    QColor hoverFill;
    QColor selectedFill;
    QColor text;
    QColor countText;
    QColor glyph;
    QColor accent;
};

// Counts are plain digits at normal spacing.
QFont sidebarMono(int pixelSize, QFont::Weight weight)
{
    QFont font(QStringLiteral("IBM Plex Mono"));
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

SidebarMetrics nbMetrics()
{
    const double s = EditorTheme::bodyPixelSize();
    // With a body size of 16, the label is 14, the count 11 and the row max(36, 31+6) = 37. With
    // 12, the label is 11 (10.5 rounded), the count 8 and the row 36, which is the floor.
    const int label = std::max(10, qRound(14 * s / 16));
    const int count = std::max(8, qRound(11 * s / 16));
    return {label, count, std::max(36, qRound(label * 2.2) + 6)};
}

SidebarColors resolveSidebarPalette(const QPalette& palette)
{
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    const QColor text = palette.color(QPalette::Active, QPalette::Text);
    const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
    // On a dark base the fills are lightened and the secondary text darkened; on a light base it
    // is the reverse.
    if (RowPainting::isDarkBase(base))
        return {base, base.lighter(125), base.lighter(150), text, text.darker(170), text.darker(140), highlight};
    return {base, base.darker(103), base.darker(108), text, text.lighter(225), text.lighter(175), highlight};
}

void drawAllNotesIcon(QPainter* painter, const QRectF& rect, const QColor& color)
{
    const GlyphStroke stroke(painter, color);
    const GlyphGrid grid(rect);
    for (const double v : {6.0, 12.0, 18.0})
        painter->drawLine(grid.at(3, v), grid.at(21, v));
}

void drawFolderIcon(QPainter* painter, const QRectF& rect, const QColor& color)
{
    const GlyphStroke stroke(painter, color);
    const GlyphGrid grid(rect);
    QPainterPath folder;
    // The outline runs round the folder with rounded corners drawn as cubics, stepping up into the
    // tab between x 9 and 11.
    grid.moveTo(folder, 22, 19);
    grid.cubicTo(folder, 22, 20.1, 21.1, 21, 20, 21);
    grid.lineTo(folder, 4, 21);
    grid.cubicTo(folder, 2.9, 21, 2, 20.1, 2, 19);
    grid.lineTo(folder, 2, 5);
    grid.cubicTo(folder, 2, 3.9, 2.9, 3, 4, 3);
    grid.lineTo(folder, 9, 3);
    grid.lineTo(folder, 11, 6);
    grid.lineTo(folder, 20, 6);
    grid.cubicTo(folder, 21.1, 6, 22, 6.9, 22, 8);
    grid.lineTo(folder, 22, 19);
    painter->drawPath(folder);
}

void drawFolderSharedIcon(QPainter* painter, const QRectF& rect, const QColor& color)
{
    drawFolderIcon(painter, rect, color);
    // The dots are filled, not stroked, so the pen and brush are swapped and then restored for the
    // caller.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(color);
    const GlyphGrid grid(rect);
    for (const double u : {13.0, 16.0, 19.0})
        painter->drawEllipse(grid.at(u, 15), grid.unitX(), grid.unitY());
    painter->restore();
}

void drawTrashIcon(QPainter* painter, const QRectF& rect, const QColor& color)
{
    const GlyphStroke stroke(painter, color);
    const GlyphGrid grid(rect);
    painter->drawLine(grid.at(3, 6), grid.at(21, 6));
    painter->drawLine(grid.at(8, 4), grid.at(8, 6));
    painter->drawLine(grid.at(8, 4), grid.at(16, 4));
    painter->drawLine(grid.at(16, 4), grid.at(16, 6));
    QPainterPath can;
    grid.moveTo(can, 5, 6);
    grid.lineTo(can, 6, 20);
    grid.cubicTo(can, 6, 21.1, 6.9, 22, 8, 22);
    grid.lineTo(can, 16, 22);
    grid.cubicTo(can, 17.1, 22, 18, 21.1, 18, 20);
    grid.lineTo(can, 19, 6);
    painter->drawPath(can);
}

void drawPlusIcon(QPainter* painter, const QRectF& rect, const QColor& color)
{
    const GlyphStroke stroke(painter, color);
    const QPointF c = rect.center();
    // Each arm reaches 35% of the smaller side from the centre: 5.6 px on a 16 px glyph.
    const double a = 0.35 * std::min(rect.width(), rect.height());
    painter->drawLine(QPointF(c.x() - a, c.y()), QPointF(c.x() + a, c.y()));
    painter->drawLine(QPointF(c.x(), c.y() - a), QPointF(c.x(), c.y() + a));
}

// Where a row's label goes and in what font: the count, when shown, takes
// its room at the right first.
struct LabelLayout
{
    QFont font;
    QString countText;
    QFont countFont;
    double width;
};

LabelLayout labelLayout(const SidebarMetrics& metrics, const QRect& row, const QModelIndex& index, bool selected)
{
    const int kind = index.data(NotebookListRole::Kind).toInt();
    const bool newNotebook = kind == NotebookRowKind::NewNotebook;
    const QFont labelFont = plexSans(
        metrics.labelSize, selected || kind == NotebookRowKind::AllNotes ? QFont::Medium : QFont::Normal, false);
    const int count = index.data(NotebookListRole::Count).toInt();
    // The New Notebook row, and any row with a count of zero, show no count.
    const QString countText = !newNotebook && count > 0 ? QString::number(count) : QString();
    const QFont countFont = sidebarMono(metrics.countSize, QFont::Medium);
    const double countWidth = countText.isEmpty() ? 0 : QFontMetricsF(countFont).horizontalAdvance(countText) + 6;
    const int textX = row.left() + kGlyphLeft + kTextOffset;
    const int right = row.right() - kRightInset;
    // The label ends where the count begins, 6 px before the count's digits. For example, in a 240
    // px row starting at 0, text starts at 48 and the right edge is 223; with a count 14 px wide,
    // the label gets 223 - 48 - 20 = 155 px. The value is truncated to a whole number.
    return {labelFont, countText, countFont, std::trunc(right - textX - countWidth)};
}

bool isSelectedRow(const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // The New Notebook row is never painted as selected, even while it is current.
    return option.state.testFlag(QStyle::State_Selected)
        && index.data(NotebookListRole::Kind).toInt() != NotebookRowKind::NewNotebook;
}

} // namespace

NotebookListDelegate::NotebookListDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{ }

bool NotebookListDelegate::helpEvent(
    QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // Only a name cut short needs telling in full.
    const LabelLayout layout = labelLayout(nbMetrics(), option.rect, index, isSelectedRow(option, index));
    const QString name = index.data(NotebookListRole::Label).toString();
    // The name fits, so any tooltip left from another row is hidden and no tooltip is shown.
    if (QFontMetricsF(layout.font).horizontalAdvance(name) <= layout.width) {
        QToolTip::hideText();
        event->ignore();
        return false;
    }
    // Passing the row's rect makes the tooltip close once the pointer leaves the row.
    QToolTip::showText(event->globalPos(), name, view->viewport(), option.rect);
    return true;
}

QSize NotebookListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The height depends only on the metrics, so every row shares one height.
    return {option.rect.width(), nbMetrics().rowHeight};
}

void NotebookListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    const SidebarMetrics metrics = nbMetrics();
    const SidebarColors colors = resolveSidebarPalette(option.palette);
    const QRect r = option.rect;
    const int kind = index.data(NotebookListRole::Kind).toInt();
    const bool newNotebook = kind == NotebookRowKind::NewNotebook;
    const bool selected = isSelectedRow(option, index);

    // Selection takes precedence over hover, and hover over the plain background.
    if (selected)
        painter->fillRect(r, colors.selectedFill);
    else if (option.state.testFlag(QStyle::State_MouseOver))
        painter->fillRect(r, colors.hoverFill);
    else
        painter->fillRect(r, colors.background);
    if (selected)
        painter->fillRect(QRect(r.left(), r.top() + 6, 2, r.height() - 12), colors.accent);

    const int glyphX = r.left() + kGlyphLeft;
    // The glyph is centred vertically; the label and count both sit on a baseline 14 px below the
    // glyph's top.
    const int glyphY = r.top() + (r.height() - kSidebarGlyphSize) / 2;
    const int textX = glyphX + kTextOffset;
    const int right = r.right() - kRightInset;
    const QRectF glyphRect(glyphX, glyphY, kSidebarGlyphSize, kSidebarGlyphSize);
    const QColor glyphColor = newNotebook ? colors.countText : selected ? colors.accent : colors.glyph;
    switch (kind) {
    case NotebookRowKind::AllNotes:
        drawAllNotesIcon(painter, glyphRect, glyphColor);
        break;
    case NotebookRowKind::Notebook:
        if (index.data(NotebookListRole::Shared).toBool())
            drawFolderSharedIcon(painter, glyphRect, glyphColor);
        else
            drawFolderIcon(painter, glyphRect, glyphColor);
        break;
    case NotebookRowKind::Trash:
        drawTrashIcon(painter, glyphRect, glyphColor);
        break;
    case NotebookRowKind::NewNotebook:
        drawPlusIcon(painter, glyphRect, glyphColor);
        break;
    default:
        break;
    }

    const LabelLayout layout = labelLayout(metrics, r, index, selected);
    const QString& countText = layout.countText;
    const QFontMetricsF countMetrics(layout.countFont);
    const QFontMetricsF labelMetrics(layout.font);
    const QString label
        = labelMetrics.elidedText(index.data(NotebookListRole::Label).toString(), Qt::ElideRight, layout.width);
    painter->setFont(layout.font);
    painter->setPen(newNotebook ? colors.countText : colors.text);
    painter->drawText(QPointF(textX, glyphY + kBaselineBelowGlyphTop), label);

    if (!countText.isEmpty()) {
        painter->setFont(layout.countFont);
        painter->setPen(colors.countText);
        // The count ends at the right inset, whatever its width.
        painter->drawText(
            QPointF(right - countMetrics.horizontalAdvance(countText), glyphY + kBaselineBelowGlyphTop), countText);
    }
    painter->restore();
}
