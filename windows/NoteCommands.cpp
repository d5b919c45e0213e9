/*
 * Runs the note commands shared by the main window and note windows: clipboard copies, print and
 * preview, sharing, to-dos flags and moves to trash or another notebook. The editor's body is
 * turned into plain text, Markdown or HTML by ExportService; copyAsMarkdown, copyAsHtml, print and
 * printPreview call m_saveNote first, copyAsPlainText does not. Results go to the window's status
 * bar for kResultMessageMs, and store refusals become a warning through warnNotWritten. Parented
 * to the window, the object lives as long as that window.
 */
#include "windows/NoteCommands.h"

#include "app/AppState.h"
#include "editor/NoteEditor.h"
#include "services/ExportService.h"
#include "services/NoteSharingService.h"
#include "services/SyncEngine.h"
#include "store/Note.h"
#include "store/NoteRepository.h"
#include "windows/PrintDocument.h"

#include <ZorvAccount/ShareMembersDialog.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QMimeData>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QStatusBar>
#include <QTextDocument>

namespace {

// Three seconds for each success message in the status bar.
constexpr int kResultMessageMs = 3000;

// Note titles are the user's text, never markup.
bool askYesNo(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void printDocumentOf(QTextEdit* editor, QObject* owner, QPrinter* printer)
{
    // A fresh document per call; a null one means nothing to print, and the printer is left
    // untouched.
    QTextDocument* document = buildPrintDocument(editor, owner);
    if (!document)
        return;
    document->print(printer);
    // Deferred deletion, because the preview may still be painting when this returns.
    document->deleteLater();
}

} // namespace

NoteCommands::NoteCommands(AppState* state, NoteEditor* editor, QMainWindow* window, std::function<void()> saveNote)
    : QObject(window)
    , m_state(state)
    , m_editor(editor)
    , m_window(window)
    , m_saveNote(std::move(saveNote))
    , m_shareRemoveTooltip(tr("Remove access"))
{ }

void NoteCommands::setShareRemoveTooltip(const QString& text)
{
    m_shareRemoveTooltip = text;
}

void NoteCommands::copyAsPlainText() const
{
    // Converts the editor's current body without calling m_saveNote, so nothing is stored by
    // copying.
    QString text
        = ExportService::convertBody(m_editor->saveToDelta(), ExportService::Format::PlainText, m_state->attachments());
    // The body ends with its last paragraph's end, which the editor's text has not.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void NoteCommands::copyAsMarkdown() const
{
    m_saveNote();
    const QString body = m_editor->saveToDelta();
    // An empty body returns before conversion and leaves the clipboard unchanged.
    if (body.isEmpty())
        return;
    const QString markdown = ExportService::convertBody(body, ExportService::Format::Markdown, m_state->attachments());
    // An empty note leaves whatever the clipboard held.
    if (!markdown.isEmpty())
        QGuiApplication::clipboard()->setText(markdown, QClipboard::Clipboard);
}

void NoteCommands::copyAsHtml() const
{
    m_saveNote();
    const QString body = m_editor->saveToDelta();
    if (body.isEmpty())
        return;
    // Qt's clipboard takes ownership of this data, so it is not deleted here.
    auto* mime = new QMimeData;
    mime->setHtml(ExportService::convertBody(body, ExportService::Format::Html, m_state->attachments()));
    // Apps that cannot paste HTML get the Markdown form as text.
    mime->setText(ExportService::convertBody(body, ExportService::Format::Markdown, m_state->attachments()));
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}

QString NoteCommands::printTitle(const QString& noteId) const
{
    const std::optional<Note> note = m_state->notes()->getById(noteId);
    const QString title = note ? note->title() : QString();
    // A missing note and an empty title both give "Untitled".
    return title.isEmpty() ? tr("Untitled") : title;
}

void NoteCommands::print(const QString& noteId) const
{
    m_saveNote();
    const QString title = printTitle(noteId);
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(title);
    QPrintDialog dialog(&printer, m_window);
    dialog.setWindowTitle(tr("Print Note"));
    // The document is only built once the user accepts, so cancelling costs no layout.
    if (dialog.exec() != QDialog::Accepted)
        return;
    QTextDocument* document = buildPrintDocument(m_editor, m_window);
    if (!document)
        return;
    document->print(&printer);
    document->deleteLater();
    // A printer or file that could not be opened must not read as printed.
    showResult(
        printer.printerState() == QPrinter::Error ? tr("Could not print %1").arg(title) : tr("Printed %1").arg(title));
}

void NoteCommands::printPreview(const QString& noteId) const
{
    m_saveNote();
    const QString title = printTitle(noteId);
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(title);
    QPrintPreviewDialog dialog(&printer, m_window);
    // The em dash joins the title, e.g. "Print Preview — Groceries".
    dialog.setWindowTitle(tr("Print Preview \u2014 %1").arg(title));
    dialog.resize(900, 700);
    // Every repaint of the preview lays the note out anew.
    connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
        [editor = m_editor, window = m_window](QPrinter* target) { printDocumentOf(editor, window, target); });
    dialog.exec();
}

void NoteCommands::setIncludeInTodos(const QString& noteId, bool include) const
{
    m_state->notes()->setIncludeInTodos(noteId, include);
}

ZorvAccount::ShareMembersDialog* NoteCommands::shareNote(const QString& noteId) const
{
    // Without an id, an account or a sharing service there is nothing to share with, and null is
    // returned.
    if (noteId.isEmpty() || !m_state->zorvAccount() || !m_state->noteSharingService())
        return nullptr;
    const std::optional<Note> note = m_state->notes()->getById(noteId);
    if (!note)
        return nullptr;

    ZorvAccount::ShareMembersDialog::Strings strings;
    strings.windowTitle = tr("Share Note");
    strings.heading = tr("Sharing: %1").arg(note->title().isEmpty() ? tr("Untitled") : note->title());
    strings.description = tr("Share this note with members of your Zorvelidane family group. They'll see the "
                             "latest version synced to their devices.");
    strings.sharedTitle = tr("Shared with");
    strings.emptySharesText = tr("Not shared with anyone yet.");
    strings.shareButtonText = tr("Share");
    strings.removeTooltip = m_shareRemoveTooltip;
    strings.closeButtonText = tr("Close");
    strings.permission = QStringLiteral("edit");
    strings.shareFailedTitle = tr("Share Failed");
    strings.removeFailedTitle = tr("Remove Failed");
    strings.removeConfirmTitle = tr("Remove Share");
    // The %1 is left in place here; this code does not fill it in.
    strings.removeConfirmText = tr("Remove %1's access to this note?");

    auto* dialog = new ZorvAccount::ShareMembersDialog(
        m_state->zorvAccount(), m_state->noteSharingService(), noteId, strings, m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Any change to the members starts a sync right away, when an engine exists, so the change
    // reaches the server.
    connect(dialog, &ZorvAccount::ShareMembersDialog::sharingChanged, dialog, [state = m_state] {
        if (state->syncEngine())
            state->syncEngine()->syncNow();
    });
    dialog->show();
    return dialog;
}

bool NoteCommands::confirmMoveToTrash(const QString& noteId) const
{
    const std::optional<Note> note = m_state->notes()->getById(noteId);
    const QString title = note ? note->title() : QString();
    // A missing or untitled note is named "this note" in the question.
    const QString name = title.isEmpty() ? tr("this note") : title;
    return askYesNo(m_window, tr("Move to Trash"), tr("Move \"%1\" to Trash?").arg(name));
}

bool NoteCommands::moveToTrash(const QString& noteId) const
{
    // softDelete returning false means the store refused; the warning then says the note stays
    // put.
    if (m_state->notes()->softDelete(noteId))
        return true;
    warnNotWritten(tr("Move to Trash"),
        tr("The note could not be moved to the trash: the notes cannot be written right now. It stays where it is."));
    return false;
}

bool NoteCommands::moveNote(const QString& noteId, const QString& notebookId) const
{
    if (m_state->notes()->moveToNotebook(noteId, notebookId))
        return true;
    warnNotWritten(tr("Move to Notebook"),
        tr("The note could not be moved to the notebook: the notes cannot be written right now. It stays where it "
           "is."));
    return false;
}

void NoteCommands::showResult(const QString& text) const
{
    m_window->statusBar()->showMessage(text, kResultMessageMs);
}

void NoteCommands::warnNotWritten(const QString& title, const QString& text) const
{
    // Plain QMessageBox::warning: these fixed texts hold no user or system text.
    QMessageBox::warning(m_window, title, text);
}
