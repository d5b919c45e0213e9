#pragma once

#include <QWizardPage>

// A wizard page that stays incomplete until its work is done: neither its
// Next or Commit button nor QWizard::next() leaves it before that.
class ImportProgressPage : public QWizardPage
{
    Q_OBJECT

public:
    explicit ImportProgressPage(QWidget* parent = nullptr);

    void setFinished(bool finished);

    bool isComplete() const override;
    bool validatePage() override;

private:
    bool m_finished = false;
};
