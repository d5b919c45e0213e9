#pragma once

#include <QLabel>

namespace ZorvAccount {

// One line of plain text that gives way when space runs short: it shrinks and
// ends in "…" instead of widening its window. text() keeps the whole text.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace ZorvAccount
