#pragma once

#include <QString>
#include <QWizard>

class AppState;
class ImportProgressPage;
class QLabel;
class QProgressBar;
class QRadioButton;
class QWizardPage;
struct ImportResult;

// Imports a Joplin (.jex) or NoteStation (.nsx) export in four steps:
// format, file, progress and result. Entering the progress page runs the
// import to its end on a thread and connection of its own, while the wizard
// shows its progress and this thread handles every event but user input.
class ImportDialog : public QWizard
{
    Q_OBJECT

public:
    enum PageId : int {
        FormatPage = 0,
        FilePage = 1,
        ProgressPage = 2,
        ResultPage = 3,
    };

    ImportDialog(AppState* state, QWidget* parent);

    // Closing is refused while the import runs: runImport is still on the stack.
    void reject() override;

    void runImport();

protected:
    void initializePage(int id) override;

private:
    QWizardPage* createFormatPage();
    QWizardPage* createFilePage();
    QWizardPage* createProgressPage();
    QWizardPage* createResultPage();
    void chooseFile();
    void showProgress(int current, int total, const QString& label);
    void finishImport(const QString& resultText);
    static QString resultText(const ImportResult& result);

    AppState* m_state;
    QRadioButton* m_joplinButton = nullptr;
    QRadioButton* m_noteStationButton = nullptr;
    QLabel* m_fileLabel = nullptr;
    QString m_filePath;
    ImportProgressPage* m_progressPage = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_progressLabel = nullptr;
    QLabel* m_resultLabel = nullptr;
    // Counts the visits of the progress page; a scheduled import belongs to one visit.
    int m_progressVisit = 0;
    bool m_importRunning = false;
};
