/*
 * Gives the list row painters a font builder, a dark-theme test, and a guard that sets the glyph
 * pen and hands the painter back unchanged when it goes out of scope.
 */
#include "views/RowPainting.h"

#include <QPainter>
#include <QPen>

namespace RowPainting {

QFont plexSans(int pixelSize, QFont::Weight weight, bool italic)
{
    QFont font(QStringLiteral("IBM Plex Sans"));
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    font.setItalic(italic);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

bool isDarkBase(const QColor& base)
{
    // Lightness runs from 0 to 255, so 127 counts as dark and 128 as light.
    return base.lightness() <= 127;
}

GlyphStroke::GlyphStroke(QPainter* painter, const QColor& color)
    : m_painter(painter)
{
    // This save pairs with the restore in the destructor.
    m_painter->save();
    m_painter->setRenderHint(QPainter::Antialiasing, true);
    m_painter->setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    m_painter->setBrush(Qt::NoBrush);
}

GlyphStroke::~GlyphStroke()
{
    m_painter->restore();
}

} // namespace RowPainting
