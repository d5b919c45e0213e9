/*
 * Paints the label's text cut to the contents width with a trailing ellipsis. It reports a minimum
 * width of one ellipsis plus the side margins, so layouts may shrink it that far.
 */
#include "ElidedLabel.h"

#include <QPainter>
#include <QStyle>

namespace ZorvAccount {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    // Plain text, because eliding measures and cuts the raw string.
    setTextFormat(Qt::PlainText);
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) + margins.left() + margins.right(),
        QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
}

} // namespace ZorvAccount
