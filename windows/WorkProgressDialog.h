#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

// Shows how far a long piece of work on the store got while it runs on a
// thread of its own.
class WorkProgressDialog : public QDialog
{
    Q_OBJECT

public:
    enum class Kind {
        // Modal and not closable until the work is over: work that writes
        // the store all or nothing (a restore), with nothing else writing.
        Blocking,
        // Beside the window, which goes on working; closing it hides the
        // progress, the work goes on and tells its outcome when done (a
        // backup). Quitting closes it too.
        Background,
    };

    WorkProgressDialog(Kind kind, const QString& title, const QString& firstLabel, QWidget* parent);

    // A total of 0 or less shows the bar as busy.
    void showProgress(int current, int total, const QString& label);
    // Lets the dialog close, and closes it.
    void finish();
    void reject() override;

private:
    QProgressBar* m_bar;
    QLabel* m_label;
    bool m_closable;
};
