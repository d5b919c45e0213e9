/*
 * A dialog window, which the user cannot close, showing migration progress. The first showProgress
 * call starts a timer; each call maps done of total onto a bar of fixed scale and a count in the
 * locale's form, and shows the window once the timer has passed a short delay.
 */
#include "app/StoreUpgradeWindow.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// An upgrade that is done within 400 ms never shows the window.
const int ShowAfterMs = 400;
// A progress bar counts in int; a store's note count may not fit.
const int BarSteps = 1000;

} // namespace

StoreUpgradeWindow::StoreUpgradeWindow(QWidget* parent)
    : QWidget(parent, Qt::Dialog)
    , m_bar(new QProgressBar(this))
    , m_count(new QLabel(this))
{
    setWindowTitle(tr("Upgrading Notes"));
    auto* title = new QLabel(tr("Your notes are being upgraded for this version."), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    auto* detail = new QLabel(tr("This happens once. Zorvelidane Notes opens when it is done."), this);
    detail->setWordWrap(true);
    // The bar counts in BarSteps, not in notes: 3 of 12 notes is 3 * 1000 / 12 = 250, a quarter.
    m_bar->setRange(0, BarSteps);
    m_bar->setTextVisible(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(10);
    layout->addWidget(title);
    layout->addWidget(detail);
    layout->addWidget(m_bar);
    layout->addWidget(m_count);
    // Wide enough that the words fit on their lines, as the font makes them.
    setMinimumWidth(std::max(title->sizeHint().width(), detail->fontMetrics().horizontalAdvance(detail->text()))
        + layout->contentsMargins().left() + layout->contentsMargins().right());
}

void StoreUpgradeWindow::showProgress(qint64 done, qint64 total)
{
    if (!m_running.isValid())
        m_running.start();
    // The product is taken in qint64 before dividing; a total of zero fills the bar instead of
    // dividing by zero.
    m_bar->setValue(total > 0 ? int(done * BarSteps / total) : BarSteps);
    const QLocale locale;
    m_count->setText(tr("%1 of %2 notes").arg(locale.toString(done), locale.toString(total)));
    // Only a later call shows the window: when progress stops before the delay, it stays hidden.
    if (!isVisible() && m_running.elapsed() >= ShowAfterMs)
        show();
}

void StoreUpgradeWindow::closeEvent(QCloseEvent* event)
{
    // The window manager's close button does nothing while the upgrade runs.
    event->ignore();
}
