/*
 * A proxy style over the base style that removes icons from dialog button boxes, drops the frames
 * around status bar items, and draws check boxes and radio buttons itself. drawPrimitive passes
 * both indicator elements to drawIndicator, which takes the outline, fill and mark colours from
 * the option's palette. indicatorOutline derives the outline by blending the window colour toward
 * the text colour. install sets the style on the application unless it is already in use.
 */
#include "theme/AppStyle.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>

#include <algorithm>

namespace {

// The colour the given share of the way from a to b.
QColor blend(const QColor& a, const QColor& b, double share)
{
    // Each channel moves the given share of the distance, rounded: with share 0.6 from 240 to 40,
    // the result is 240 + qRound(−120) = 120. Alpha is not blended.
    const auto channel = [share](int from, int to) { return from + qRound((to - from) * share); };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()));
}

} // namespace

AppStyle::AppStyle(QStyle* base)
    : QProxyStyle(base)
{ }

int AppStyle::styleHint(
    StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* returnData) const
{
    // Without a desktop's icon theme these would be the generic tick and cross.
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QColor AppStyle::indicatorOutline(const QPalette& palette)
{
    // Going 60% of the way from the window colour to the text colour keeps the outline visible on
    // both light and dark palettes.
    return blend(palette.color(QPalette::Window), palette.color(QPalette::WindowText), 0.6);
}

void AppStyle::drawPrimitive(
    PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    if (element == PE_IndicatorCheckBox || element == PE_IndicatorRadioButton) {
        drawIndicator(element, option, painter);
        return;
    }
    // Status bar texts stand side by side without boxes.
    if (element == PE_FrameStatusBarItem)
        return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

// The base style outlines these a shade darker than the window, which
// vanishes on a dark one.
void AppStyle::drawIndicator(PrimitiveElement element, const QStyleOption* option, QPainter* painter)
{
    const QPalette& palette = option->palette;
    // The highlight colour is used only when focus came from the keyboard, not from a mouse click.
    const bool keyboardFocus
        = option->state.testFlag(State_HasFocus) && option->state.testFlag(State_KeyboardFocusChange);
    const QColor outline = keyboardFocus ? palette.color(QPalette::Highlight) : indicatorOutline(palette);
    // A pressed indicator is filled halfway between the base colour and the outline.
    const QColor fill = option->state.testFlag(State_Sunken) ? blend(palette.color(QPalette::Base), outline, 0.5)
                                                             : palette.color(QPalette::Base);
    const QColor mark = palette.color(QPalette::Text);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    // The box side is the shorter side minus 1, offset by half a pixel so that a 1 px pen falls on
    // pixel centres: a 16 by 16 rect gives a 15 by 15 box.
    const qreal side = std::min(option->rect.width(), option->rect.height()) - 1;
    const QRectF box(QPointF(option->rect.x() + 0.5, option->rect.y() + 0.5), QSizeF(side, side));
    painter->setPen(QPen(outline, 1));
    painter->setBrush(fill);
    if (element == PE_IndicatorRadioButton) {
        painter->drawEllipse(box);
        if (option->state.testFlag(State_On)) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(mark);
            // The dot's radius is 23% of the side: about 3.45 for a side of 15.
            const qreal dot = side * 0.23;
            painter->drawEllipse(box.center(), dot, dot);
        }
    } else {
        painter->drawRoundedRect(box, 2, 2);
        // The mark's pen is at least 1.5 wide: for a side of 15, 15 × 0.13 = 1.95.
        painter->setPen(QPen(mark, std::max(1.5, side * 0.13), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        // Maps fractions of the box's width and height to points inside it.
        const auto at
            = [&box](qreal u, qreal v) { return QPointF(box.left() + u * box.width(), box.top() + v * box.height()); };
        // NoChange is tested before On, so a partially checked box draws a dash, not a tick.
        if (option->state.testFlag(State_NoChange)) {
            painter->drawLine(at(0.28, 0.5), at(0.72, 0.5));
        } else if (option->state.testFlag(State_On)) {
            QPainterPath tick(at(0.25, 0.52));
            tick.lineTo(at(0.43, 0.70));
            tick.lineTo(at(0.76, 0.32));
            painter->drawPath(tick);
        }
    }
    painter->restore();
}

void AppStyle::install()
{
    // The check stops repeated calls from installing a new proxy style each time.
    if (!qobject_cast<AppStyle*>(QApplication::style()))
        QApplication::setStyle(new AppStyle);
}
