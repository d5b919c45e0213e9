/*
 * icon checks the row and picks that row's glyph painter from a table. drawerIcon then paints a
 * filled disc into a high-density pixmap and lets the glyph painter stroke its shape inside that
 * disc. Each glyph painter sets its own pen through strokeSetup and places its points through
 * Grid, so the shapes scale to whatever rectangle they are given.
 */
#include "views/SettingsCategoryIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>

#include <array>

namespace {

using GlyphPainter = void (*)(QPainter*, const QRectF&, const QColor&);

void strokeSetup(QPainter* painter, const QColor& colour, double width)
{
    // Round caps and joins soften line ends and corners at small sizes, and with no brush the
    // shapes stay outlines.
    painter->setPen(QPen(QBrush(colour), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
}

// The glyphs are designed on a 24 × 24 grid mapped onto the given rectangle.
class Grid
{
public:
    explicit Grid(const QRectF& rect)
        : m_rect(rect)
    { }

    QPointF at(double x, double y) const
    {
        // at scales a point and adds the rectangle's origin. For the 3, 3, 14, 14 glyph box,
        // at(12, 12) is 3 + 12 * 14 / 24 = 10, the centre of the 20-pixel disc.
        return {m_rect.left() + x * m_rect.width() / 24.0, m_rect.top() + y * m_rect.height() / 24.0};
    }
    // dx and dy scale a length without adding the origin, for radii and sizes.
    double dx(double x) const { return x * m_rect.width() / 24.0; }
    double dy(double y) const { return y * m_rect.height() / 24.0; }
    QRectF rect(double x, double y, double width, double height) const
    {
        return {at(x, y), QSizeF(dx(width), dy(height))};
    }

private:
    QRectF m_rect;
};

void drawPaletteIcon(QPainter* painter, const QRectF& rect, const QColor& colour)
{
    strokeSetup(painter, colour, 1.6);
    const Grid grid(rect);
    static constexpr std::array<std::array<double, 6>, 11> Segments {{
        {20.84, 14.64, 20.05, 16.37, 18.75, 17.67},
        {17.45, 18.97, 15.71, 19.76, 13.87, 19.92},
        {12.02, 20.08, 10.17, 19.6, 8.65, 18.56},
        {7.14, 17.51, 6.07, 15.97, 5.63, 14.21},
        {5.19, 12.45, 5.4, 10.6, 6.22, 8.98},
        {7.05, 7.36, 8.44, 6.09, 10.13, 5.39},
        {11.83, 4.69, 13.72, 4.62, 15.46, 5.18},
        {14.41, 6.36, 13.89, 7.91, 14.02, 9.49},
        {14.15, 11.07, 14.92, 12.52, 16.15, 13.52},
        {17.38, 14.52, 18.97, 14.99, 20.56, 14.82},
        {20.76, 14.14, 20.91, 13.46, 21, 12.79},
    }};
    // Each row of Segments holds one cubic: first control point, second control point, end point.
    // The path starts at the last row's end point, so closeSubpath adds no visible joining line.
    QPainterPath path(grid.at(21, 12.79));
    for (const auto& s : Segments)
        path.cubicTo(grid.at(s[0], s[1]), grid.at(s[2], s[3]), grid.at(s[4], s[5]));
    path.closeSubpath();
    painter->drawPath(path);
}

void drawEditIcon(QPainter* painter, const QRectF& rect, const QColor& colour)
{
    strokeSetup(painter, colour, 1.6);
    const Grid grid(rect);
    painter->drawLine(grid.at(12, 20), grid.at(21, 20));
    QPainterPath pencil(grid.at(16.5, 3.5));
    pencil.cubicTo(grid.at(17.32, 2.67), grid.at(18.67, 2.67), grid.at(19.5, 3.5));
    pencil.cubicTo(grid.at(20.32, 4.33), grid.at(20.32, 5.67), grid.at(19.5, 6.5));
    pencil.lineTo(grid.at(7, 19));
    pencil.lineTo(grid.at(3, 20));
    pencil.lineTo(grid.at(4, 16));
    pencil.closeSubpath();
    painter->drawPath(pencil);
}

void drawWindowIcon(QPainter* painter, const QRectF& rect, const QColor& colour)
{
    strokeSetup(painter, colour, 1.6);
    const Grid grid(rect);
    // Qt::AbsoluteSize makes the radii lengths rather than percentages; here each is two grid
    // units.
    painter->drawRoundedRect(grid.rect(3, 4, 18, 16), grid.dx(2), grid.dy(2), Qt::AbsoluteSize);
    painter->drawLine(grid.at(3, 9), grid.at(21, 9));
    // The dots are filled rather than stroked, so the pen is dropped for them.
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    for (const double x : {6.0, 8.5, 11.0})
        painter->drawEllipse(grid.at(x, 6.5), grid.dx(0.7), grid.dy(0.7));
}

void drawSyncIcon(QPainter* painter, const QRectF& rect, const QColor& colour)
{
    strokeSetup(painter, colour, 1.6);
    const Grid grid(rect);
    // Qt arc angles are in sixteenths of a degree, counter-clockwise from three o'clock, so this
    // arc runs from 60 to 300 degrees and leaves a gap on the right.
    painter->drawArc(grid.rect(3, 3, 18, 18), 60 * 16, 240 * 16);
    painter->drawLine(grid.at(21, 3), grid.at(21, 8));
    painter->drawLine(grid.at(21, 8), grid.at(16, 8));
    painter->drawLine(grid.at(3, 21), grid.at(3, 16));
    painter->drawLine(grid.at(3, 16), grid.at(8, 16));
}

void drawUserIcon(QPainter* painter, const QRectF& rect, const QColor& colour)
{
    strokeSetup(painter, colour, 1.6);
    const Grid grid(rect);
    painter->drawEllipse(grid.at(12, 8), grid.dx(4), grid.dy(4));
    QPainterPath shoulders(grid.at(4, 21));
    shoulders.cubicTo(grid.at(4, 16.58), grid.at(7.58, 13), grid.at(12, 13));
    shoulders.cubicTo(grid.at(16.42, 13), grid.at(20, 16.58), grid.at(20, 21));
    painter->drawPath(shoulders);
}

// Entry n draws category row n, so this order must match the rows listed in the header.
constexpr std::array<GlyphPainter, SettingsCategoryIcons::Count> kDrawers {
    drawPaletteIcon, drawEditIcon, drawWindowIcon, drawSyncIcon, drawUserIcon};

QIcon drawerIcon(GlyphPainter glyph, const QColor& glyphColour, const QColor& discColour)
{
    QPixmap pixmap(40, 40);
    // 40 by 40 device pixels at ratio 2 make a 20 by 20 logical icon, the size the category list
    // asks for. All drawing below uses logical units.
    pixmap.setDevicePixelRatio(2.0);
    // A new pixmap's contents are undefined, so it is cleared before the disc is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(discColour);
    painter.drawEllipse(QRectF(0, 0, 20, 20));
    glyph(&painter, QRectF(3, 3, 14, 14), glyphColour);
    // The painter is ended before the pixmap is copied into the icon.
    painter.end();
    return QIcon(pixmap);
}

} // namespace

namespace SettingsCategoryIcons {

QIcon icon(int row, const QColor& glyphColour, const QColor& discColour)
{
    // A row outside the table gets a null icon rather than an index past the end.
    if (row < 0 || row >= Count)
        return {};
    return drawerIcon(kDrawers[static_cast<std::size_t>(row)], glyphColour, discColour);
}

} // namespace SettingsCategoryIcons
