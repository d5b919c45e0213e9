/*
 * Tests the note window's dialog commands: move to notebook, export, history, share, print, find
 * and print preview. Each test opens a note through NoteWindowFixture and queues handlers with
 * onNextModal before it triggers a command. Those handlers drive each dialog as it appears, and
 * the test checks what was stored, written or shown once the trigger returns. Nested handlers are
 * queued from inside the previous one, so each applies to the dialog that the accepted one leads
 * to. init gives every test row a fresh fixture holding the notebooks nb-home and nb-work, plus an
 * empty temporary folder for output files.
 */
#include "NoteWindowFixture.h"

#include "editor/NoteHeaderBar.h"
#include "store/AttachmentRepository.h"
#include "store/Notebook.h"
#include "store/NotebookRepository.h"
#include "views/ExportDialog.h"
#include "views/MoveToNotebookDialog.h"
#include "views/VersionHistoryDialog.h"
#include "windows/NoteCommands.h"

#include <ZorvAccount/ShareMembersDialog.h>

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextDocument>

namespace {

QString notebookLabel(NoteWindow* window)
{
    // The status bar must hold a QLabel named notebookLabel, because the result of findChild is
    // dereferenced without a check.
    return window->statusBar()->findChild<QLabel*>(QStringLiteral("notebookLabel"))->text();
}

template <typename T> T* openTopLevel()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* widget = qobject_cast<T*>(top); widget && widget->isVisible())
            return widget;
    }
    return nullptr;
}

// Typed as a user would: the dialog's own selection follows its folder view,
// which is filled on a thread of its own.
void typeFileName(QFileDialog* dialog, const QString& path)
{
    // QVERIFY inside this void helper only returns from the helper, so a missing field is recorded
    // as a failure but the caller goes on and accepts the dialog.
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(field);
    field->setText(path);
}

QAction* headerAction(NoteWindow* window, const QString& text)
{
    // Looks the action up on the window's NoteHeaderBar rather than the menu bar, so these tests
    // exercise the header's own buttons.
    return NoteWindowFixture::action(window->findChild<NoteHeaderBar*>(), text);
}

} // namespace

// The note window's header-bar and menu commands that open dialogs.
class NoteWindowCommandsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void moveToNotebook_data();
    void moveToNotebook();
    void exportWritesTheChosenFile_data();
    void exportWritesTheChosenFile();
    void exportWithAttachmentsWritesABundle();
    void exportFailureIsShown();
    void cancelledExportWritesNothing();
    void historyAndShareOpenModelessDialogs();
    void printNamesTheJobAndReports_data();
    void printNamesTheJobAndReports();
    void findIsNotOffered();
    void printPreviewLaysTheNoteOutForEachPaint();

private:
    std::unique_ptr<NoteWindowFixture> m_fixture;
    std::unique_ptr<QTemporaryDir> m_files;
};

void NoteWindowCommandsTest::init()
{
    // QtTest calls init before every data row, so no note, notebook or file carries over from one
    // row to the next.
    m_fixture = std::make_unique<NoteWindowFixture>();
    QVERIFY(m_fixture->isReady());
    // cancelledExportWritesNothing relies on this folder starting empty for each row.
    m_files = std::make_unique<QTemporaryDir>();
    for (const auto& [id, name] : {std::pair {"nb-home", "Home"}, std::pair {"nb-work", "Work"}}) {
        Notebook notebook;
        notebook.id = QString::fromLatin1(id);
        notebook.name = QString::fromLatin1(name);
        notebook.createdAt = QDateTime::currentDateTimeUtc();
        notebook.updatedAt = notebook.createdAt;
        // Both notebooks exist in every row so the picks nb-home and nb-work in
        // moveToNotebook_data can be found in the dialog's list.
        QVERIFY(m_fixture->state()->notebooks()->insert(notebook));
    }
}

void NoteWindowCommandsTest::cleanup()
{
    // The fixture is torn down before the temporary folder, which is removed with everything
    // written into it.
    m_fixture.reset();
    m_files.reset();
}

void NoteWindowCommandsTest::moveToNotebook_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("pick");
    QTest::addColumn<QString>("expected");

    // An empty pick means the handler rejects the dialog, so the notebook must stay as it was,
    // including no notebook at all in the second row.
    QTest::newRow("cancelled, in a notebook") << "nb-home" << QString() << "nb-home";
    QTest::newRow("cancelled, no notebook") << QString() << QString() << QString();
    QTest::newRow("to another notebook") << "nb-home"
                                         << "nb-work"
                                         << "nb-work";
    QTest::newRow("into a notebook") << QString() << "nb-home"
                                     << "nb-home";
}

void NoteWindowCommandsTest::moveToNotebook()
{
    QFETCH(QString, from);
    QFETCH(QString, pick);
    QFETCH(QString, expected);
    const Note note = m_fixture->addNote(textBody(QStringLiteral("Movable")), SyncStatus::Synced, 2, from);
    NoteWindow* window = m_fixture->open(note.id);
    QVERIFY(window);

    bool asked = false;
    // A QVERIFY failure inside the lambda returns only from the lambda; asked is then left false,
    // and the check after the trigger fails as well.
    onNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<MoveToNotebookDialog*>(modal);
        QVERIFY(dialog);
        asked = true;
        if (pick.isEmpty()) {
            dialog->reject();
            return;
        }
        auto* list = dialog->findChild<QListWidget*>();
        // Rows are matched on the notebook id kept under Qt::UserRole, not on the shown name;
        // every row is scanned, so the last match wins.
        for (int row = 0; row < list->count(); ++row) {
            if (list->item(row)->data(Qt::UserRole).toString() == pick)
                list->setCurrentRow(row);
        }
        dialog->accept();
    });
    headerAction(window, QStringLiteral("Move to Notebook\u2026"))->trigger();

    // asked being true after trigger() returns shows the dialog was opened and handled while the
    // command ran.
    QVERIFY(asked);
    const std::optional<Note> stored = m_fixture->notes()->getById(note.id);
    QCOMPARE(stored->notebookId, expected);
    // Only an actual move marks the note Pending; a cancelled dialog leaves it Synced, as addNote
    // created it.
    QCOMPARE(stored->syncStatus, pick.isEmpty() ? SyncStatus::Synced : SyncStatus::Pending);
    // A note in no notebook is shown as Notes, so the expected id maps to the label text: nb-work
    // to Work, empty to Notes, otherwise Home.
    const QString shownName = expected == QLatin1String("nb-work") ? QStringLiteral("Work")
        : expected.isEmpty()                                       ? QStringLiteral("Notes")
                                                                   : QStringLiteral("Home");
    QCOMPARE(notebookLabel(window), shownName);
}

void NoteWindowCommandsTest::exportWritesTheChosenFile_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("contains");

    QTest::newRow("markdown") << "Markdown (.md)"
                              << "out.md"
                              << "# Report";
    QTest::newRow("html") << "HTML (.html)"
                          << "out.html"
                          << "<html>";
}

void NoteWindowCommandsTest::exportWritesTheChosenFile()
{
    QFETCH(QString, format);
    QFETCH(QString, fileName);
    QFETCH(QString, contains);
    const Note note = m_fixture->addNote(
        QString::fromUtf8(R"([{"insert":"Report"},{"insert":"\n","attributes":{"header":1}},{"insert":"Body\n"}])"));
    NoteWindow* window = m_fixture->open(note.id);
    QVERIFY(window);
    // The text is typed without waiting for an autosave, so it is still unsaved when the export
    // starts.
    NoteWindowFixture::typeWithoutPause(window, QStringLiteral(" unsaved"));
    const QString target = m_files->filePath(fileName);

    QString proposed;
    onNextModal([&](QWidget* modal) {
        auto* options = qobject_cast<ExportDialog*>(modal);
        QVERIFY(options);
        // Selects the format by the radio button's visible text; if no text matches, the dialog's
        // default format stays selected.
        for (QRadioButton* button : options->findChildren<QRadioButton*>()) {
            if (button->text() == format)
                button->click();
        }
        // Queued inside the first handler so it catches the file dialog that accepting the export
        // options opens.
        onNextModal([&](QWidget* next) {
            auto* files = qobject_cast<QFileDialog*>(next);
            QVERIFY(files);
            // The file dialog's first proposed path is captured before it is overwritten with the
            // target.
            proposed = files->selectedFiles().value(0);
            typeFileName(files, target);
            // QFileDialog::accept is protected, so it is called through QDialog; the call is
            // virtual and still runs the file dialog's own accept.
            static_cast<QDialog*>(files)->accept();
        });
        options->accept();
    });
    // Uses the keyboard shortcut instead of the header action, covering the second way into
    // export.
    QTest::keySequence(window, QKeySequence(QStringLiteral("Ctrl+E")));

    // The proposal is the note title plus the format's extension: "out.md".mid(3) is ".md", so it
    // must end in Report.md; for "out.html" it is Report.html.
    QVERIFY2(proposed.endsWith(QStringLiteral("Report") + fileName.mid(3)), qPrintable(proposed));
    QFile written(target);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(written.readAll());
    QVERIFY2(text.contains(contains), qPrintable(text));
    // The export stored the unsaved words first.
    QVERIFY(text.contains(QStringLiteral("Body unsaved")));
    // The status bar reports the exact path that was typed into the file dialog.
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Exported to %1").arg(target));
}

void NoteWindowCommandsTest::exportWithAttachmentsWritesABundle()
{
    // The second line embeds the attachment att-photo by its attachment URL, so the export has one
    // file to bundle.
    const Note note = m_fixture->addNote(QString::fromUtf8(
        R"([{"insert":"Report"},{"insert":"\n","attributes":{"header":1}},)"
        R"({"insert":{"zorvelidane-notes-attachment":"zorvelidane-notes://attachment/att-photo"}},{"insert":"\n"}])"));
    Attachment photo;
    photo.id = QStringLiteral("att-photo");
    photo.noteId = note.id;
    photo.filename = QStringLiteral("photo.png");
    photo.mimeType = QStringLiteral("image/png");
    photo.createdAt = QDateTime::currentDateTimeUtc();
    // The file bytes are saved under the attachment id, then the metadata row linking it to the
    // note is inserted.
    QVERIFY(m_fixture->state()->attachments()->saveFile(photo.id, "picture bytes"));
    QVERIFY(m_fixture->state()->attachments()->insert(photo));
    NoteWindow* window = m_fixture->open(note.id);
    QVERIFY(window);
    const QString target = m_files->filePath(QStringLiteral("out.zip"));

    QString proposed;
    onNextModal([&](QWidget* modal) {
        auto* options = qobject_cast<ExportDialog*>(modal);
        QVERIFY(options);
        for (QRadioButton* button : options->findChildren<QRadioButton*>()) {
            if (button->text() == QStringLiteral("HTML (.html)"))
                button->click();
        }
        // Clicks the dialog's first check box; the .zip proposal and the archive entries below
        // show it switches export to a bundle with attachments.
        options->findChild<QCheckBox*>()->click();
        onNextModal([&](QWidget* next) {
            auto* files = qobject_cast<QFileDialog*>(next);
            QVERIFY(files);
            proposed = files->selectedFiles().value(0);
            typeFileName(files, target);
            static_cast<QDialog*>(files)->accept();
        });
        options->accept();
    });
    headerAction(window, QStringLiteral("Export\u2026"))->trigger();

    // With attachments the proposal takes a .zip extension instead of .html, still named after the
    // title.
    QVERIFY2(proposed.endsWith(QStringLiteral("/Report.zip")), qPrintable(proposed));
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Exported to %1").arg(target));
    QProcess unzip;
    // Needs an unzip program on the PATH; -Z1 lists the archive entries' names, one per line.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), target});
    QVERIFY(unzip.waitForFinished());
    QStringList entries = QString::fromUtf8(unzip.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Sorted so the comparison does not depend on the order of entries inside the archive.
    entries.sort();
    QCOMPARE(entries,
        QStringList(
            {QStringLiteral("Report.html"), QStringLiteral("attachments/"), QStringLiteral("attachments/photo.png")}));
    // -p prints the named entry to standard output, so the exported HTML can be checked without
    // extracting it.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), target, QStringLiteral("Report.html")});
    QVERIFY(unzip.waitForFinished());
    // The image source points at the copy inside the bundle's attachments folder, not at the
    // note's attachment URL.
    QVERIFY(unzip.readAllStandardOutput().contains(R"(<img src="attachments/photo.png")"));
}

void NoteWindowCommandsTest::exportFailureIsShown()
{
    const Note note = m_fixture->addNote(textBody(QStringLiteral("Nowhere")));
    NoteWindow* window = m_fixture->open(note.id);
    QVERIFY(window);
    // The chosen folder is gone by the time the file is written.
    const QString folder = m_files->filePath(QStringLiteral("vanishing"));
    QVERIFY(QDir().mkpath(folder));
    const QString target = folder + QStringLiteral("/out.md");

    QString warning;
    QString title;
    onNextModal([&](QWidget* modal) {
        auto* options = qobject_cast<ExportDialog*>(modal);
        QVERIFY(options);
        onNextModal([&](QWidget* next) {
            auto* files = qobject_cast<QFileDialog*>(next);
            QVERIFY(files);
            // Queued before the file dialog is accepted, because the failure message box opens
            // while the export is still running.
            onNextModal([&](QWidget* box) {
                auto* message = qobject_cast<QMessageBox*>(box);
                QVERIFY(message);
                title = message->windowTitle();
                warning = message->text();
                // Plain text format makes the message show the file path and error as written,
                // without any rich-text interpretation.
                QCOMPARE(message->textFormat(), Qt::PlainText);
                message->accept();
            });
            typeFileName(files, target);
            static_cast<QDialog*>(files)->accept();
            // Removed after accept but still inside the file dialog's handler, so the folder
            // exists when chosen and is gone when writing starts.
            QDir(folder).removeRecursively();
        });
        options->accept();
    });
    headerAction(window, QStringLiteral("Export\u2026"))->trigger();

    QCOMPARE(title, QStringLiteral("Export Failed"));
    QVERIFY2(warning.startsWith(QStringLiteral("Failed to write file:")), qPrintable(warning));
    QVERIFY(window->statusBar()->currentMessage().isEmpty());
    QVERIFY(!QFile::exists(target));
}

void NoteWindowCommandsTest::cancelledExportWritesNothing()
{
    const Note note = m_fixture->addNote(textBody(QStringLiteral("Stay")));
    NoteWindow* window = m_fixture->open(note.id);
    QVERIFY(window);
    bool asked = false;
    onNextModal([&](QWidget* modal) {
        // Any dialog is rejected so the command cannot hang; asked records whether it was the
        // export options dialog.
        asked = qobject_cast<ExportDialog*>(modal) != nullptr;
        static_cast<QDialog*>(modal)->reject();
    });
    headerAction(window, QStringLiteral("Export\u2026"))->trigger();
    QVERIFY(asked);
    // Rejecting the options must stop before the file dialog, so nothing at all appears in the
    // temporary folder.
    QVERIFY(QDir(m_files->path()).isEmpty());
    QVERIFY(window->statusBar()->currentMessage().isEmpty());
}

void NoteWindowCommandsTest::historyAndShareOpenModelessDialogs()
{
    const Note note = m_fixture->addNote(textBody(QStringLiteral("Versions")));
    NoteWindow* window = m_fixture->open(note.id);
    QVERIFY(window);

    // The history dialog is opened by clicking the header bar's historyButton and is found
    // afterwards as a child of the window.
    window->findChild<NoteHeaderBar*>()->findChild<QAbstractButton*>(QStringLiteral("historyButton"))->click();
    auto* history = window->findChild<VersionHistoryDialog*>();
    QVERIFY(history);
    QVERIFY(history->isVisible());
    QVERIFY(!history->isModal());
    QVERIFY(history->testAttribute(Qt::WA_DeleteOnClose));
    // QPointer becomes null once the dialog is deleted, which is how deletion on close is
    // observed.
    QPointer<VersionHistoryDialog> historyGuard(history);
    history->close();
    // QTRY_VERIFY keeps spinning the event loop, since a widget closed with WA_DeleteOnClose is
    // deleted later rather than at once.
    QTRY_VERIFY(historyGuard.isNull());

    // Share is reached by emitting the header bar's signal directly rather than by clicking a
    // button.
    Q_EMIT window->findChild<NoteHeaderBar*>()->shareRequested();
    auto* share = window->findChild<ZorvAccount::ShareMembersDialog*>();
    QVERIFY(share);
    QVERIFY(share->isVisible());
    QCOMPARE(share->windowTitle(), QStringLiteral("Share Note"));
    QVERIFY(share->testAttribute(Qt::WA_DeleteOnClose));
    QPointer<ZorvAccount::ShareMembersDialog> shareGuard(share);
    share->close();
    QTRY_VERIFY(shareGuard.isNull());
}

void NoteWindowCommandsTest::printNamesTheJobAndReports_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("jobName");
    QTest::addColumn<QString>("message");

    QTest::newRow("titled") << textBody(QStringLiteral("Agenda")) << true << "printed.pdf"
                            << "Agenda"
                            << "Printed Agenda";
    // The body starts with a line break, so the note has no title line and both the job name and
    // the message use Untitled.
    QTest::newRow("untitled") << textBody(QStringLiteral("\\nno title")) << true << "printed.pdf"
                              << "Untitled"
                              << "Printed Untitled";
    QTest::newRow("cancelled") << textBody(QStringLiteral("Agenda")) << false << "printed.pdf"
                               << "Agenda"
                               << "";
    // The gone subfolder is never created, so the PDF cannot be opened and printing must report a
    // failure.
    QTest::newRow("file cannot be written") << textBody(QStringLiteral("Agenda")) << true << "gone/printed.pdf"
                                            << "Agenda"
                                            << "Could not print Agenda";
}

void NoteWindowCommandsTest::printNamesTheJobAndReports()
{
    QFETCH(QString, body);
    QFETCH(bool, accept);
    QFETCH(QString, file);
    QFETCH(QString, jobName);
    QFETCH(QString, message);
    const Note note = m_fixture->addNote(body);
    NoteWindow* window = m_fixture->open(note.id);
    QVERIFY(window);
    const QString pdf = m_files->filePath(file);

    QString documentName;
    QString dialogTitle;
    onNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QPrintDialog*>(modal);
        QVERIFY(dialog);
        dialogTitle = dialog->windowTitle();
        // The printer's document name is read while the dialog is open, showing the job is named
        // before the user confirms.
        documentName = dialog->printer()->docName();
        if (!accept) {
            dialog->reject();
            return;
        }
        // Without printers the dialog prints to a file, named in its file field.
        auto* fileField = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
        QVERIFY(fileField);
        fileField->setText(pdf);
        dialog->accept();
    });
    // The painter warning is declared before the trigger that emits it; QtTest also fails the row
    // if a declared message never arrives.
    if (message.startsWith(QLatin1String("Could not")))
        QTest::ignoreMessage(QtWarningMsg, "QPainter::begin(): Returned false");
    headerAction(window, QStringLiteral("Print\u2026"))->trigger();

    QCOMPARE(dialogTitle, QStringLiteral("Print Note"));
    QCOMPARE(documentName, jobName);
    QCOMPARE(window->statusBar()->currentMessage(), message);
    // A non-empty PDF exists exactly in the rows whose message starts with Printed; cancelled and
    // failed rows leave no output.
    QCOMPARE(QFileInfo(pdf).size() > 0, message.startsWith(QLatin1String("Printed")));
}

void NoteWindowCommandsTest::findIsNotOffered()
{
    const Note note = m_fixture->addNote(textBody(QStringLiteral("Find")));
    NoteWindow* window = m_fixture->open(note.id);
    QVERIFY(window);
    // Looked up on the whole window, not the header bar, and matched by its text, which ends in
    // three dots.
    QAction* find = NoteWindowFixture::action(window, QStringLiteral("Find in Note..."));
    QVERIFY(find);
    QVERIFY(!find->isEnabled());
    // The action stays disabled but still carries the platform's standard Find shortcut.
    QCOMPARE(find->shortcut(), QKeySequence(QKeySequence::Find));
}

// The main window's preview through the shared commands, on an editor of its own.
void NoteWindowCommandsTest::printPreviewLaysTheNoteOutForEachPaint()
{
    const Note note = m_fixture->addNote(textBody(QStringLiteral("Preview me")));
    // A plain QMainWindow with its own NoteEditor, so NoteCommands is tested without a NoteWindow
    // around it.
    QMainWindow window;
    auto* editor = new NoteEditor(&window);
    window.setCentralWidget(editor);
    editor->loadNote(note.id, note.body);
    int saves = 0;
    // The last argument counts save requests; preview must ask for exactly one before opening.
    NoteCommands commands(m_fixture->state(), editor, &window, [&saves] { ++saves; });
    window.show();

    QString title;
    QSize size;
    bool onScreen = false;
    const QString pdf = m_files->filePath(QStringLiteral("preview.pdf"));
    onNextModal([&](QWidget* modal) {
        auto* preview = qobject_cast<QPrintPreviewDialog*>(modal);
        QVERIFY(preview);
        title = preview->windowTitle();
        size = preview->size();
        // The whole frame, title bar included, must fit in the available area of the screen the
        // preview is on.
        onScreen = preview->screen()->availableGeometry().contains(preview->frameGeometry());
        // A repaint hands in a printer: the note is laid out on it anew.
        QPrinter target(QPrinter::HighResolution);
        target.setOutputFormat(QPrinter::PdfFormat);
        target.setOutputFileName(pdf);
        Q_EMIT preview->paintRequested(&target);
        // Rejecting closes the preview after one paint, so printPreview returns and the checks can
        // run.
        preview->reject();
    });
    commands.printPreview(note.id);

    QCOMPARE(saves, 1);
    QCOMPARE(title, QStringLiteral("Print Preview \u2014 Preview me"));
    // Its own size where the screen holds it; a smaller screen takes off what does not fit.
    QVERIFY(onScreen);
    const QSize screen = window.screen()->availableGeometry().size();
    // Only a screen wider than 1000 and taller than 800 has to give the full 900 by 700; a smaller
    // one is only checked to keep the height.
    if (screen.width() > 1000 && screen.height() > 800)
        QCOMPARE(size, QSize(900, 700));
    else
        QCOMPARE(size.height(), 700);
    // The PDF holds something only if the paint request laid the note out onto the printer that
    // was handed in.
    QVERIFY(QFileInfo(pdf).size() > 0);
    // Delivers pending deferred deletions so objects released with deleteLater during preview are
    // gone before the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // No text document built for the preview may be left as a direct child of the window once the
    // preview is done.
    QVERIFY(window.findChildren<QTextDocument*>(Qt::FindDirectChildrenOnly).isEmpty());
}

QTEST_MAIN(NoteWindowCommandsTest)
#include "tst_notewindowcommands.moc"
