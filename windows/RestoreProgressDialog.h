#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

// Shows how far a restore got while it runs on a thread of its own. Modal,
// so nothing writes the store meanwhile, and not closable until the restore
// is over: a restore is all or nothing and cannot be left half-way.
class RestoreProgressDialog : public QDialog
{
    Q_OBJECT

public:
    explicit RestoreProgressDialog(QWidget* parent);

    // A total of 0 or less shows the bar as busy.
    void showProgress(int current, int total, const QString& label);
    // Lets the dialog close, and closes it.
    void finish();
    void reject() override;

private:
    QProgressBar* m_bar;
    QLabel* m_label;
    bool m_finished = false;
};
