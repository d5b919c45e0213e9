/*
 * A modal progress dialog for a restore that can be closed only after finish. Its bar starts busy,
 * showProgress switches between busy and counted, and reject does nothing until finish has set
 * m_finished.
 */
#include "windows/RestoreProgressDialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

RestoreProgressDialog::RestoreProgressDialog(QWidget* parent)
    : QDialog(parent)
    , m_bar(new QProgressBar(this))
    , m_label(new QLabel(tr("Reading the backup..."), this))
{
    setWindowTitle(tr("Restore Backup"));
    setModal(true);
    setMinimumWidth(420);
    // No close button: the dialog goes when the restore is over.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint) & ~Qt::WindowCloseButtonHint);
    m_bar->setRange(0, 0);
    m_label->setTextFormat(Qt::PlainText);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_bar);
    layout->addWidget(m_label);
}

void RestoreProgressDialog::showProgress(int current, int total, const QString& label)
{
    // For example, 3 of 10 sets the range 0–10 with value 3; a total of 0 goes back to busy.
    if (total <= 0) {
        m_bar->setRange(0, 0);
    } else {
        m_bar->setRange(0, total);
        m_bar->setValue(current);
    }
    m_label->setText(label);
}

void RestoreProgressDialog::finish()
{
    m_finished = true;
    accept();
}

void RestoreProgressDialog::reject()
{
    // Escape and the window system call reject, so the dialog cannot be dismissed before finish.
    if (m_finished)
        QDialog::reject();
}
