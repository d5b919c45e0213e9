#pragma once

#include <QElapsedTimer>
#include <QWidget>

class QLabel;
class QProgressBar;

// Says that the notes are being upgraded, with the progress, while a
// migration that takes more than a moment runs at start-up. The migration
// runs on a thread of its own while the event loop runs: the window repaints
// and answers the window manager throughout.
class StoreUpgradeWindow : public QWidget
{
    Q_OBJECT

public:
    explicit StoreUpgradeWindow(QWidget* parent = nullptr);

    // done of total notes. The window shows once the upgrade has run for a
    // moment, so a quick one shows nothing.
    void showProgress(qint64 done, qint64 total);

protected:
    // The upgrade cannot stop half-way; the program opens when it is done.
    void closeEvent(QCloseEvent* event) override;

private:
    QProgressBar* m_bar;
    QLabel* m_count;
    QElapsedTimer m_running;
};
