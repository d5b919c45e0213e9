#pragma once

#include <QLabel>

namespace ZorvAccount {

// The account window's one-line report of what an action did; each text clears
// itself after a while.
class StatusLabel : public QLabel
{
    Q_OBJECT

public:
    explicit StatusLabel(QWidget* parent = nullptr);

    void showError(const QString& text);
    void showSuccess(const QString& text);

private:
    void report(const QString& styleSheet, const QString& text, int clearAfterMs);
};

} // namespace ZorvAccount
