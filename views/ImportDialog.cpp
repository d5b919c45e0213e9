/*
 * Wizard whose pages are created once and kept under fixed ids. Entering the progress page
 * schedules runImport after a short delay, tagged with a visit count so that a stale schedule does
 * nothing. runImport starts a StoreWorkThread with the chosen service and path, then waits in a
 * nested event loop that skips user input while progress signals update the bar and label. When
 * the loop ends, finishImport writes the result text, marks the progress page finished and moves
 * on to the result page. m_importRunning, m_progressVisit and the progress page's finished flag
 * are the state these steps share.
 */
#include "views/ImportDialog.h"

#include "app/AppState.h"
#include "services/ImportResult.h"
#include "services/JoplinImportService.h"
#include "services/NoteStationImportService.h"
#include "services/StoreWorkThread.h"
#include "views/ImportProgressPage.h"

#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

ImportDialog::ImportDialog(AppState* state, QWidget* parent)
    : QWizard(parent)
    , m_state(state)
{
    setWindowTitle(tr("Import Notes"));
    setMinimumWidth(450);
    // QWizard takes ownership of each page; with no nextId override, pages follow their ascending
    // ids, from format to file to progress to result.
    setPage(FormatPage, createFormatPage());
    setPage(FilePage, createFilePage());
    setPage(ProgressPage, createProgressPage());
    setPage(ResultPage, createResultPage());
}

QWizardPage* ImportDialog::createFormatPage()
{
    auto* page = new QWizardPage;
    page->setTitle(tr("Select Format"));
    page->setSubTitle(tr("Choose the format of the file you want to import."));
    auto* layout = new QVBoxLayout(page);
    m_joplinButton = new QRadioButton(tr("Joplin Export (.jex)"), page);
    // Only this button is read later: when it is unchecked, the other format's filter and import
    // service are used.
    m_joplinButton->setChecked(true);
    m_noteStationButton = new QRadioButton(tr("Synology NoteStation (.nsx)"), page);
    layout->addWidget(m_joplinButton);
    layout->addWidget(m_noteStationButton);
    layout->addStretch();
    return page;
}

QWizardPage* ImportDialog::createFilePage()
{
    auto* page = new QWizardPage;
    page->setTitle(tr("Select File"));
    page->setSubTitle(tr("Choose the file to import."));
    auto* layout = new QVBoxLayout(page);
    // Plain text, so a file name containing markup is shown as it is.
    m_fileLabel = new QLabel(tr("No file selected"), page);
    m_fileLabel->setTextFormat(Qt::PlainText);
    m_fileLabel->setWordWrap(true);
    auto* browseButton = new QPushButton(tr("Browse..."), page);
    connect(browseButton, &QPushButton::clicked, this, &ImportDialog::chooseFile);
    layout->addWidget(m_fileLabel);
    layout->addWidget(browseButton, 0, Qt::AlignLeft);
    layout->addStretch();
    return page;
}

QWizardPage* ImportDialog::createProgressPage()
{
    m_progressPage = new ImportProgressPage;
    m_progressPage->setTitle(tr("Importing..."));
    m_progressPage->setSubTitle(tr("Please wait while your notes are imported."));
    // Once the wizard leaves this commit page, Back no longer returns to the pages before it.
    m_progressPage->setCommitPage(true);
    auto* layout = new QVBoxLayout(m_progressPage);
    m_progressBar = new QProgressBar(m_progressPage);
    // A range of 0 to 0 shows a busy bar until showProgress receives a positive total.
    m_progressBar->setRange(0, 0);
    m_progressLabel = new QLabel(tr("Starting import..."), m_progressPage);
    m_progressLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(m_progressBar);
    layout->addWidget(m_progressLabel);
    layout->addStretch();
    return m_progressPage;
}

QWizardPage* ImportDialog::createResultPage()
{
    auto* page = new QWizardPage;
    page->setTitle(tr("Import Complete"));
    page->setFinalPage(true);
    auto* layout = new QVBoxLayout(page);
    // An archiver's error message can run longer than the page is high.
    auto* scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    m_resultLabel = new QLabel(content);
    m_resultLabel->setTextFormat(Qt::PlainText);
    m_resultLabel->setWordWrap(true);
    m_resultLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    contentLayout->addWidget(m_resultLabel);
    contentLayout->addStretch();
    scroll->setWidget(content);
    // Neither the viewport nor the content fills its background, so the page background shows
    // through the scroll area.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    layout->addWidget(scroll);
    return page;
}

void ImportDialog::chooseFile()
{
    // The filter follows the format chosen on the first page; the All Files entry still allows any
    // file.
    const QString filter = m_joplinButton->isChecked() ? tr("Joplin Export (*.jex);;All Files (*)")
                                                       : tr("NoteStation Export (*.nsx);;All Files (*)");
    const QString path = QFileDialog::getOpenFileName(this, tr("Select Import File"), QString(), filter);
    // A cancelled file dialog keeps the previous path and label.
    if (path.isEmpty())
        return;
    m_filePath = path;
    m_fileLabel->setText(path);
}

void ImportDialog::initializePage(int id)
{
    // The base initialisation runs for every page; only the progress page gets the extra steps.
    QWizard::initializePage(id);
    if (id != ProgressPage)
        return;
    // Going back before the import starts and coming again must not run it twice.
    const int visit = ++m_progressVisit;
    // Makes the page incomplete again, so Next and Commit stay disabled until finishImport marks
    // it finished.
    m_progressPage->setFinished(false);
    // If the page is entered twice within the delay, visits 1 and 2 are both scheduled; the first
    // timer sees 1 != 2 and does nothing. The currentId test skips a timer whose page was already
    // left.
    QTimer::singleShot(100, this, [this, visit] {
        if (visit == m_progressVisit && currentId() == ProgressPage)
            runImport();
    });
}

void ImportDialog::reject()
{
    if (m_importRunning)
        return;
    QWizard::reject();
}

void ImportDialog::runImport()
{
    // Guards against re-entry while the nested loop runs and against a second import after a
    // finished one.
    if (m_importRunning || m_progressPage->isComplete())
        return;
    if (m_filePath.isEmpty()) {
        // With no file the thread is never started; the message goes to the result page like any
        // other outcome.
        finishImport(tr("No file was selected."));
        return;
    }
    m_progressLabel->setText(tr("Starting import of %1...").arg(QFileInfo(m_filePath).fileName()));

    // The lambda gets copies of the path and the format choice rather than reading the widgets
    // while the import runs.
    const QString path = m_filePath;
    const bool joplin = m_joplinButton->isChecked();
    StoreWorkThread work(m_state->repositories());
    connect(&work, &StoreWorkThread::progress, this, &ImportDialog::showProgress);
    ImportResult result;
    QEventLoop importRunning;
    // result and the loop are captured by reference; they stay valid because exec below keeps this
    // frame alive until quit is called.
    connect(&work, &StoreWorkThread::finished, &importRunning, [&result, &importRunning](const ImportResult& outcome) {
        result = outcome;
        importRunning.quit();
    });
    // Set before start, so Esc, Cancel or the close button during the import are refused by
    // reject.
    m_importRunning = true;
    work.start([path, joplin](const Repositories& repositories, const ImportProgressCallback& progress) {
        return joplin ? JoplinImportService::import(path, repositories, progress)
                      : NoteStationImportService::import(path, repositories, progress);
    });
    // The window repaints and answers meanwhile; clicks and keys wait until
    // the import is over. Should the program quit meanwhile, the loop ends
    // early and `work` waits for the import as it goes.
    importRunning.exec(QEventLoop::ExcludeUserInputEvents);
    // Cleared before finishImport, so the result page can be closed again.
    m_importRunning = false;
    finishImport(resultText(result));
}

void ImportDialog::showProgress(int current, int total, const QString& label)
{
    // The label first: whoever sees the bar move reads the step it belongs to.
    m_progressLabel->setText(label);
    // A total of zero or less gives a busy bar; progress(3, 10, label) gives a range of 0 to 10 at
    // value 3.
    if (total <= 0) {
        m_progressBar->setRange(0, 0);
    } else {
        m_progressBar->setRange(0, total);
        m_progressBar->setValue(current);
    }
}

void ImportDialog::finishImport(const QString& resultText)
{
    m_resultLabel->setText(resultText);
    // Must come before next(): the progress page's validatePage returns the finished flag, and
    // next() would not leave the page while it is false.
    m_progressPage->setFinished(true);
    // Advances only while the progress page is still shown.
    if (currentId() == ProgressPage)
        next();
}

QString ImportDialog::resultText(const ImportResult& result)
{
    // The %n form picks the plural through the translation; the lines after it appear only for
    // non-zero counts, so 5 imported and 2 skipped give two lines.
    QString text = tr("Imported: %n note(s)", nullptr, result.imported);
    if (result.attachments > 0)
        text += tr("\nAttachments: %1").arg(result.attachments);
    if (result.skipped > 0)
        text += tr("\nSkipped: %1").arg(result.skipped);
    if (result.errors > 0)
        text += tr("\nErrors: %1").arg(result.errors);
    // The error text follows a blank line, after the counts.
    if (!result.error.isEmpty())
        text += QStringLiteral("\n\n") + result.error;
    return text;
}
