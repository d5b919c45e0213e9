#pragma once

#include <QColor>
#include <QPalette>
#include <QProxyStyle>

// The platform's style with a few corrections: dialog buttons carry no
// fallback icons, check boxes and radio buttons are drawn with an outline
// that keeps its contrast on a dark window as on a light one, and status
// bar items have no frame.
class AppStyle : public QProxyStyle
{
    Q_OBJECT

public:
    // Over the given style, or the one the application would pick when null.
    explicit AppStyle(QStyle* base = nullptr);

    int styleHint(
        StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* returnData) const override;
    void drawPrimitive(
        PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override;

    // Three fifths of the way from the window to its text: an edge that
    // stands out (3:1 or more) on a light and on a dark window.
    static QColor indicatorOutline(const QPalette& palette);

    // Makes this style the application's style, once.
    static void install();

private:
    static void drawIndicator(PrimitiveElement element, const QStyleOption* option, QPainter* painter);
};
