/*
 * Shows a bar and a label for running work; showProgress updates both, and finish marks the dialog
 * closable before accepting it. A Blocking dialog ignores every close request until finish.
 */
#include "windows/WorkProgressDialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

WorkProgressDialog::WorkProgressDialog(Kind kind, const QString& title, const QString& firstLabel, QWidget* parent)
    : QDialog(parent)
    , m_bar(new QProgressBar(this))
    , m_label(new QLabel(firstLabel, this))
    , m_closable(kind == Kind::Background)
{
    setWindowTitle(title);
    setMinimumWidth(420);
    if (kind == Kind::Blocking) {
        setModal(true);
        // No close button: the dialog goes when the work is over.
        setWindowFlags((windowFlags() | Qt::CustomizeWindowHint) & ~Qt::WindowCloseButtonHint);
    }
    m_bar->setRange(0, 0);
    m_label->setTextFormat(Qt::PlainText);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_bar);
    layout->addWidget(m_label);
}

void WorkProgressDialog::showProgress(int current, int total, const QString& label)
{
    // A total of 0 or less makes the bar busy; otherwise current 3 of total 10 fills it to 30%.
    if (total <= 0) {
        m_bar->setRange(0, 0);
    } else {
        m_bar->setRange(0, total);
        m_bar->setValue(current);
    }
    m_label->setText(label);
}

void WorkProgressDialog::finish()
{
    m_closable = true;
    accept();
}

// Escape and the title bar's close both come here, so dropping the request keeps a Blocking dialog
// open.
void WorkProgressDialog::reject()
{
    if (m_closable)
        QDialog::reject();
}
