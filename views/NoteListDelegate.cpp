/*
 * Paints each note list row straight onto the painter: a fill chosen by the row's state, a bottom
 * separator, an accent bar when selected, then the title with its status glyphs, a preview line,
 * and a line with the date and notebook name. Sizes come from the editor's body pixel size, and
 * colors from the row's palette, on every call. Nothing is cached between rows, so a change in
 * either shows on the next paint. paint and helpEvent both place glyphs through the same helpers
 * (rowGlyphs, titleFontFor, glyphSquares), so tooltips land on the squares that were drawn;
 * changing only one of the two paths would misalign them. sizeHint gives every row the same height
 * and whatever width the view offers.
 */
#include "views/NoteListDelegate.h"

#include "document/EditorTheme.h"
#include "store/DateUtil.h"
#include "store/SyncStatus.h"
#include "views/NoteListWidget.h"
#include "views/RowPainting.h"

#include <QAbstractItemView>
#include <QDateTime>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QToolTip>

#include <algorithm>
#include <cmath>

using RowPainting::GlyphGrid;
using RowPainting::GlyphStroke;
using RowPainting::plexSans;

namespace {

// Space above the title and above the glyphs; it also insets the selection bar at the top and
// bottom.
constexpr int kInset = 16;
// The text column starts this far from the row's left edge and ends kTextRight short of its right
// edge; the last glyph square ends at that same right edge.
constexpr int kTextLeft = 28;
constexpr int kTextRight = 24;
constexpr int kGlyphSize = 14;
constexpr int kGlyphGap = 8;
// Gap kept between the end of the elided title and the first glyph; only the title gives up this
// room.
constexpr int kGlyphAreaPadding = 12;

struct RowMetrics
{
    // Pixel sizes of each text line; listMetrics sets the untitled size equal to the titled one.
    int titleSize;
    int untitledTitleSize;
    int previewSize;
    int dateSize;
    int notebookLabelSize;
    int rowHeight;
};

struct RowColors
{
    QColor background;
    QColor hoverFill;
    QColor selectedFill;
    QColor separator;
    QColor text;
    QColor untitledText;
    QColor dateText;
    QColor previewText;
    QColor accent;
    QColor conflict;
};

// Date font: its letters are forced to upper case and spaced out to 108 percent.
QFont plexMono(int pixelSize, QFont::Weight weight)
{
    QFont font(QStringLiteral("IBM Plex Mono"));
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    font.setCapitalization(QFont::AllUppercase);
    font.setLetterSpacing(QFont::PercentageSpacing, 108);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

RowMetrics listMetrics()
{
    // Each size scales from the body size and has a floor. For example, s = 16 gives 15, 13, 11
    // and 12 px, and a height of 20 + 17 + 13 + 41 = 91. s = 10 hits the floors (10, 9, 8) and
    // gives a height of 76. The height never drops below 72.
    const double s = EditorTheme::bodyPixelSize();
    const int title = std::max(10, qRound(15 * s / 16));
    const int preview = std::max(9, qRound(13 * s / 16));
    const int date = std::max(8, qRound(11 * s / 16));
    const int label = std::max(9, qRound(12 * s / 16));
    const int height = std::max(72, qRound(title * 1.3) + qRound(preview * 1.3) + qRound(date * 1.2) + 41);
    return {title, title, preview, date, label, height};
}

RowColors resolvePalette(const QPalette& palette)
{
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    const QColor text = palette.color(QPalette::Active, QPalette::Text);
    const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
    const QColor conflict(224, 122, 107);
    // On a dark base the fills are lightened and the secondary texts darkened toward the base; on
    // a light base it is the reverse. The conflict color is the same in both.
    if (RowPainting::isDarkBase(base)) {
        return {base, base.lighter(125), base.lighter(150), base.lighter(155), text, text.darker(118), text.darker(170),
            text.darker(140), highlight, conflict};
    }
    return {base, base.darker(103), base.darker(108), base.darker(112), text, text.lighter(140), text.lighter(225),
        text.lighter(175), highlight, conflict};
}

// Eliding shapes the whole text it is given, so a title or preview of one
// line of megabytes cost a second on every paint of its row. No glyph shown
// is narrower than a pixel: beyond that many characters the text is cut
// (ending in an ellipsis, which the eliding keeps) before it is elided.
QString elide(const QFontMetricsF& metrics, const QString& text, double width)
{
    // An empty text is returned as it is.
    if (text.isEmpty())
        return text;
    constexpr qsizetype kMinCut = 1024;
    // The character limit is at least 1024, or the width in pixels when that is larger. For
    // example, at width 300 a title of 5000 characters keeps 1023 of them plus the ellipsis before
    // it is elided.
    qsizetype cut = std::max(kMinCut, qsizetype(width));
    if (text.size() <= cut)
        return metrics.elidedText(text, Qt::ElideRight, std::trunc(width));
    // Keeps left() from ending on half a surrogate pair: the cut then stops before the high
    // surrogate.
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return metrics.elidedText(text.left(cut) + QChar(0x2026), Qt::ElideRight, std::trunc(width));
}

void drawSharedIcon(QPainter* painter, const QRectF& rect, const QColor& color)
{
    // Coordinates are in GlyphGrid's units, mapped into rect. The glyph is a head and shoulders,
    // with the back outline of a second figure.
    const GlyphStroke stroke(painter, color);
    const GlyphGrid grid(rect);
    painter->drawEllipse(grid.at(9, 7), 4 * grid.unitX(), 4 * grid.unitY());
    QPainterPath body;
    grid.moveTo(body, 1, 21);
    grid.lineTo(body, 1, 19);
    grid.cubicTo(body, 1, 16.5, 3, 15, 5.5, 15);
    grid.lineTo(body, 12.5, 15);
    grid.cubicTo(body, 15, 15, 17, 16.5, 17, 19);
    grid.lineTo(body, 17, 21);
    painter->drawPath(body);
    QPainterPath backHead;
    grid.moveTo(backHead, 16, 3.13);
    grid.cubicTo(backHead, 18.8, 3.8, 20.5, 5.8, 20.5, 8);
    grid.cubicTo(backHead, 20.5, 9.8, 19.3, 11.3, 16, 10.88);
    painter->drawPath(backHead);
    QPainterPath backBody;
    grid.moveTo(backBody, 23, 21);
    grid.lineTo(backBody, 23, 19);
    grid.cubicTo(backBody, 23, 17, 22, 15.5, 20, 15.13);
    painter->drawPath(backBody);
}

void drawCloudOffIcon(QPainter* painter, const QRectF& rect, const QColor& color)
{
    // A cloud outline crossed by a corner-to-corner slash.
    const GlyphStroke stroke(painter, color);
    const GlyphGrid grid(rect);
    QPainterPath right;
    grid.moveTo(right, 22.6, 16.9);
    grid.cubicTo(right, 23.3, 15.9, 23, 14, 22, 13);
    grid.cubicTo(right, 20.5, 11, 18, 11, 17, 10);
    grid.cubicTo(right, 15.5, 5, 11, 4, 9.7, 4);
    painter->drawPath(right);
    QPainterPath left;
    grid.moveTo(left, 5, 5);
    grid.cubicTo(left, 3, 7, 2, 11, 5, 15);
    grid.cubicTo(left, 6.5, 17.5, 9, 19, 12, 19);
    grid.lineTo(left, 18, 19);
    grid.cubicTo(left, 19, 19, 20, 18.7, 20.6, 18.5);
    painter->drawPath(left);
    painter->drawLine(grid.at(1, 1), grid.at(23, 23));
}

void drawWarningIcon(QPainter* painter, const QRectF& rect, const QColor& color)
{
    // A triangle holding an exclamation mark.
    const GlyphStroke stroke(painter, color);
    const GlyphGrid grid(rect);
    QPainterPath triangle;
    grid.moveTo(triangle, 12, 3);
    grid.lineTo(triangle, 22, 20);
    grid.lineTo(triangle, 2, 20);
    triangle.closeSubpath();
    painter->drawPath(triangle);
    painter->drawLine(grid.at(12, 9), grid.at(12, 13));
    painter->drawPoint(grid.at(12, 17));
}

// The title, elided to the width. Few fonts carry the two-em dash of an
// untitled row, so where the title's font lacks it the dash is drawn as a
// rule of the same width instead of a missing-glyph box.
void drawTitle(
    QPainter* painter, const QFontMetricsF& metrics, const QPointF& baseline, const QString& title, double width)
{
    constexpr char32_t kTwoEmDash = 0x2E3A;
    if (!title.startsWith(QChar(kTwoEmDash)) || metrics.inFontUcs4(kTwoEmDash)) {
        painter->drawText(baseline, elide(metrics, title, width));
        return;
    }
    // The rule is as wide as two em dashes, but never wider than the space available. It sits half
    // an x-height above the baseline.
    const double dashWidth = std::min(width, 2 * metrics.horizontalAdvance(QChar(0x2014)));
    const double dashY = baseline.y() - metrics.xHeight() / 2;
    painter->save();
    // Flat caps make the rule end exactly at dashWidth; save and restore give the text that
    // follows the caller's pen again.
    painter->setPen(QPen(painter->pen().color(), std::max(1.0, metrics.lineWidth()), Qt::SolidLine, Qt::FlatCap));
    painter->drawLine(QPointF(baseline.x(), dashY), QPointF(baseline.x() + dashWidth, dashY));
    painter->restore();
    // The dash character itself is dropped, and the rest of the title is elided to the width left
    // after the rule.
    painter->drawText(QPointF(baseline.x() + dashWidth, baseline.y()), elide(metrics, title.mid(1), width - dashWidth));
}

enum class Glyph {
    Shared,
    Pending,
    Conflict,
};

// The status glyphs of a row, in the order they are drawn.
QList<Glyph> rowGlyphs(const QModelIndex& index, bool pendingSyncShown)
{
    QList<Glyph> glyphs;
    // Shared comes first. After it comes at most one of Pending and Conflict, so a row has zero to
    // two glyphs. Conflict is shown even when pending glyphs are hidden.
    if (index.data(NoteListRole::Shared).toBool())
        glyphs.append(Glyph::Shared);
    const int syncStatus = index.data(NoteListRole::SyncState).toInt();
    if (syncStatus == int(SyncStatus::Pending) && pendingSyncShown)
        glyphs.append(Glyph::Pending);
    else if (syncStatus == int(SyncStatus::Conflict))
        glyphs.append(Glyph::Conflict);
    return glyphs;
}

void drawGlyph(QPainter* painter, Glyph glyph, const QRectF& square, const RowColors& colors)
{
    // Shared uses the accent color, pending uses the dim preview color, and conflict uses the
    // fixed conflict color.
    switch (glyph) {
    case Glyph::Shared:
        drawSharedIcon(painter, square, colors.accent);
        break;
    case Glyph::Pending:
        drawCloudOffIcon(painter, square, colors.previewText);
        break;
    case Glyph::Conflict:
        drawWarningIcon(painter, square, colors.conflict);
        break;
    }
}

QString glyphToolTip(Glyph glyph)
{
    switch (glyph) {
    case Glyph::Shared:
        return NoteListDelegate::tr("Shared");
    case Glyph::Pending:
        return NoteListDelegate::tr("Not synced yet");
    case Glyph::Conflict:
        return NoteListDelegate::tr("Sync conflict: changed here and elsewhere");
    }
    // Reached only for a value outside the enum.
    return {};
}

QFont titleFontFor(const RowMetrics& metrics, bool untitled)
{
    // Shared by paint and helpEvent, so both measure the same title ascent when placing glyphs.
    return untitled ? plexSans(metrics.untitledTitleSize, QFont::Medium, true)
                    : plexSans(metrics.titleSize, QFont::DemiBold, false);
}

int glyphsWidth(qsizetype count)
{
    // For example, two glyphs take 14 + 8 + 14 = 36 px, and none take 0.
    return count > 0 ? kGlyphSize * int(count) + kGlyphGap * int(count - 1) : 0;
}

// The squares of the glyphs, left to right; the last one ends where the text column does.
QList<QRectF> glyphSquares(const QRect& row, const QFontMetricsF& titleMetrics, qsizetype count)
{
    QList<QRectF> squares;
    // Centers the square on the title's ascent, 2 px lower. For example, an ascent of 18 puts its
    // top at the row top + 16 + 2 + 2.
    const int top = row.top() + kInset + int(std::trunc(2 + (titleMetrics.ascent() - kGlyphSize) / 2.0));
    // Starting here and stepping 22 px per glyph, the last square ends at row.right() -
    // kTextRight.
    int left = row.right() - kTextRight - glyphsWidth(count);
    for (qsizetype i = 0; i < count; ++i) {
        squares.append(QRectF(left, top, kGlyphSize, kGlyphSize));
        left += kGlyphSize + kGlyphGap;
    }
    return squares;
}

} // namespace

NoteListDelegate::NoteListDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{ }

void NoteListDelegate::setPendingSyncShown(bool shown)
{
    // Affects only later paints and tooltips; nothing here asks the view to repaint.
    m_pendingSyncShown = shown;
}

bool NoteListDelegate::helpEvent(
    QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // Other help events, and events on no row, go to the base class.
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QList<Glyph> glyphs = rowGlyphs(index, m_pendingSyncShown);
    // Rebuilds the title metrics paint used for this row, so the hit squares match the drawn ones.
    const QFontMetricsF titleMetrics(titleFontFor(listMetrics(), index.data(NoteListRole::Untitled).toBool()));
    const QList<QRectF> squares = glyphSquares(option.rect, titleMetrics, glyphs.size());
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        // A little slack around the small square, short of the next one.
        if (squares[i].adjusted(-kGlyphGap / 2, -kGlyphGap / 2, kGlyphGap / 2, kGlyphGap / 2).contains(event->pos())) {
            // Passing the square makes the tip go away once the pointer leaves the glyph.
            QToolTip::showText(event->globalPos(), glyphToolTip(glyphs[i]), view->viewport(), squares[i].toRect());
            return true;
        }
    }
    // Anywhere else on the row there is no tooltip: any tip already shown is hidden and the event
    // is reported as not handled.
    QToolTip::hideText();
    event->ignore();
    return false;
}

QSize NoteListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // One fixed height for every row, whatever its content.
    return {option.rect.width(), listMetrics().rowHeight};
}

void NoteListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    const RowMetrics metrics = listMetrics();
    const RowColors colors = resolvePalette(option.palette);
    const QRect r = option.rect;
    const bool selected = option.state.testFlag(QStyle::State_Selected);

    // Selection wins over hover.
    if (selected)
        painter->fillRect(r, colors.selectedFill);
    else if (option.state.testFlag(QStyle::State_MouseOver))
        painter->fillRect(r, colors.hoverFill);
    else
        painter->fillRect(r, colors.background);

    // The separator is drawn on the row's last pixel row.
    painter->setPen(QPen(colors.separator, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());

    // A 2 px accent bar along the left edge, inset by kInset at the top and bottom.
    if (selected)
        painter->fillRect(QRect(r.left(), r.top() + kInset, 2, r.height() - 2 * kInset), colors.accent);

    const QString title = index.data(NoteListRole::Title).toString();
    const QString preview = index.data(NoteListRole::Preview).toString();
    const QString notebookName = index.data(NoteListRole::NotebookName).toString();
    const QDateTime updatedAt = index.data(NoteListRole::UpdatedAt).toDateTime();
    const bool untitled = index.data(NoteListRole::Untitled).toBool();

    const QList<Glyph> glyphs = rowGlyphs(index, m_pendingSyncShown);
    // Only the title loses this room. For example, one glyph takes 14 + 12 = 26 px from it, while
    // the preview and date lines keep the full width.
    const int glyphArea = glyphs.isEmpty() ? 0 : glyphsWidth(glyphs.size()) + kGlyphAreaPadding;

    const int x = r.left() + kTextLeft;
    const int right = r.right() - kTextRight;
    const int width = right - x;

    const QFont titleFont = titleFontFor(metrics, untitled);
    const QFontMetricsF titleMetrics(titleFont);
    const int titleBaseline = r.top() + kInset + int(titleMetrics.ascent());

    QString titleText = title;
    // An untitled title is led by the two-em dash and two spaces, unless it already starts with
    // the dash and a space.
    if (untitled && !titleText.startsWith(QStringLiteral("\u2E3A ")))
        titleText.prepend(QStringLiteral("\u2E3A  "));
    // Reached only for an empty title that is not marked untitled, because the prefix above leaves
    // untitled titles non-empty.
    if (titleText.isEmpty())
        titleText = QStringLiteral("\u2E3A  Untitled");
    painter->setFont(titleFont);
    painter->setPen(untitled ? colors.untitledText : colors.text);
    drawTitle(painter, titleMetrics, QPointF(x, titleBaseline), titleText, width - glyphArea);

    const QList<QRectF> squares = glyphSquares(r, titleMetrics, glyphs.size());
    for (qsizetype i = 0; i < glyphs.size(); ++i)
        drawGlyph(painter, glyphs[i], squares[i], colors);

    // The preview line starts 5 px below the title's full line height. Its space is kept even when
    // the preview is empty, so the date line stays in the same place on every row.
    const int previewTop = r.top() + kInset + int(titleMetrics.height()) + 5;
    const QFont previewFont = plexSans(metrics.previewSize, QFont::Normal, false);
    const QFontMetricsF previewMetrics(previewFont);
    if (!preview.isEmpty()) {
        painter->setFont(previewFont);
        painter->setPen(colors.previewText);
        painter->drawText(QPointF(x, previewTop + int(previewMetrics.ascent())), elide(previewMetrics, preview, width));
    }

    const int metaTop = previewTop + int(previewMetrics.height()) + 4;
    const QFont dateFont = plexMono(metrics.dateSize, QFont::Medium);
    const QFontMetricsF dateMetrics(dateFont);
    // The date is never elided.
    const QString date = DateUtil::formatListDate(updatedAt);
    painter->setFont(dateFont);
    painter->setPen(colors.dateText);
    painter->drawText(QPointF(x, metaTop + int(dateMetrics.ascent())), date);

    if (!notebookName.isEmpty()) {
        // The label starts 10 px after the date. The name is elided to the room left minus 20 px,
        // and the dot and spaces go before it. The pen is not reset, so the label uses the date's
        // color.
        const int labelX = x + int(dateMetrics.horizontalAdvance(date)) + 10;
        const QFont labelFont = plexSans(metrics.notebookLabelSize, QFont::Normal, false);
        const QFontMetricsF labelMetrics(labelFont);
        const QString label
            = QStringLiteral("\u00B7  ") + labelMetrics.elidedText(notebookName, Qt::ElideRight, right - labelX - 20);
        painter->setFont(labelFont);
        painter->drawText(QPointF(labelX, metaTop + int(labelMetrics.ascent())), label);
    }
    // Pairs with the save at the top, so fonts, pens and render hints do not carry over to the
    // next row.
    painter->restore();
}
