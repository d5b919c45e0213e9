#pragma once

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

class QPainter;

// Drawing helpers shared by the row painters of the lists.
namespace RowPainting {

QFont plexSans(int pixelSize, QFont::Weight weight, bool italic);

// The theme counts as dark when the view's base colour is.
bool isDarkBase(const QColor& base);

// Maps points of a 24 x 24 design grid onto a target rectangle.
class GlyphGrid
{
public:
    explicit GlyphGrid(const QRectF& rect)
        : m_rect(rect)
    { }

    QPointF at(double u, double v) const
    {
        return {m_rect.left() + u * m_rect.width() / 24.0, m_rect.top() + v * m_rect.height() / 24.0};
    }

    double unitX() const { return m_rect.width() / 24.0; }
    double unitY() const { return m_rect.height() / 24.0; }

    void moveTo(QPainterPath& path, double u, double v) const { path.moveTo(at(u, v)); }
    void lineTo(QPainterPath& path, double u, double v) const { path.lineTo(at(u, v)); }
    void cubicTo(QPainterPath& path, double u1, double v1, double u2, double v2, double u, double v) const
    {
        path.cubicTo(at(u1, v1), at(u2, v2), at(u, v));
    }

private:
    QRectF m_rect;
};

// Saves the painter and sets the glyphs' stroke: antialiased, 1.5 pixels
// whatever the glyph size, round ends, no fill. The destructor restores it.
class GlyphStroke
{
public:
    GlyphStroke(QPainter* painter, const QColor& color);
    ~GlyphStroke();
    GlyphStroke(const GlyphStroke&) = delete;
    GlyphStroke& operator=(const GlyphStroke&) = delete;

private:
    QPainter* m_painter;
};

} // namespace RowPainting
