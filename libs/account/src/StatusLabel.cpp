/*
 * A label that shows one plain-text status line, red for errors and green for successes, and
 * clears it after four or three seconds.
 */
#include "StatusLabel.h"

#include "PageKit.h"

#include <QTimer>

namespace ZorvAccount {

StatusLabel::StatusLabel(QWidget* parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("statusLabel"));
    // Plain text, so markup characters in a message are shown literally and not interpreted.
    setTextFormat(Qt::PlainText);
    setFixedHeight(24);
    PageKit::adjustPointSize(this, -1);
}

void StatusLabel::showError(const QString& text)
{
    report(QStringLiteral("color: #C62828; padding: 4px;"), text, 4000);
}

void StatusLabel::showSuccess(const QString& text)
{
    report(QStringLiteral("color: #2E7D32; padding: 4px;"), text, 3000);
}

void StatusLabel::report(const QString& styleSheet, const QString& text, int clearAfterMs)
{
    setStyleSheet(styleSheet);
    setText(text);
    // Earlier timers keep running: whichever fires first clears the label.
    QTimer::singleShot(clearAfterMs, this, &QLabel::clear);
}

} // namespace ZorvAccount
