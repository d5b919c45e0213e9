/*
 * Keeps one finished flag that both isComplete and validatePage return; setFinished emits
 * completeChanged only on an actual change, so the wizard re-checks its buttons.
 */
#include "views/ImportProgressPage.h"

ImportProgressPage::ImportProgressPage(QWidget* parent)
    : QWizardPage(parent)
{ }

void ImportProgressPage::setFinished(bool finished)
{
    if (finished == m_finished)
        return;
    m_finished = finished;
    Q_EMIT completeChanged();
}

bool ImportProgressPage::isComplete() const
{
    return m_finished;
}

bool ImportProgressPage::validatePage()
{
    return m_finished;
}
