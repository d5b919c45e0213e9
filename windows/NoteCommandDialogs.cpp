/*
 * Runs the note commands that open dialogs: export, move to another notebook and version history.
 * Each reads the note from the store by id, so a missing note ends the command with no dialog.
 * Export first calls m_saveNote so the stored copy includes the editor's unsaved edits, then asks
 * for options and a path before ExportService writes the file.
 */
#include "windows/NoteCommands.h"

#include "app/AppState.h"
#include "services/ExportService.h"
#include "store/Note.h"
#include "store/NoteRepository.h"
#include "store/NotebookRepository.h"
#include "views/ExportDialog.h"
#include "views/MoveToNotebookDialog.h"
#include "views/VersionHistoryDialog.h"

#include <QFileDialog>
#include <QMainWindow>
#include <QMessageBox>

// The commands that run the dialogs of the lists and screens.

void NoteCommands::exportNote(const QString& noteId) const
{
    m_saveNote();
    // Read after the save, so the exported note includes edits made in the editor.
    const std::optional<Note> note = m_state->notes()->getById(noteId);
    if (!note)
        return;
    ExportDialog options(m_window);
    if (options.exec() != QDialog::Accepted)
        return;
    // The dialog's format index is cast straight to ExportService::Format, so both must list
    // formats in the same order.
    const auto format = static_cast<ExportService::Format>(options.selectedFormat());
    const bool bundle = options.includeAttachments();
    const QString proposed
        = bundle ? ExportService::suggestBundleFilename(*note) : ExportService::suggestFilename(*note, format);
    const QString path = QFileDialog::getSaveFileName(m_window, tr("Export Note"), proposed, QString());
    if (path.isEmpty())
        return;
    const ExportService::ExportResult result
        = ExportService::exportNote(*note, path, format, bundle, m_state->attachments());
    if (result.success) {
        showResult(tr("Exported to %1").arg(path));
        return;
    }
    // The error names a path and the system's reason: plain text.
    QMessageBox box(QMessageBox::Warning, tr("Export Failed"), result.error, QMessageBox::Ok, m_window);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool NoteCommands::moveToNotebook(const QString& noteId) const
{
    const std::optional<Note> note = m_state->notes()->getById(noteId);
    if (!note)
        return false;
    const QString target
        = MoveToNotebookDialog::selectNotebook(m_window, m_state->notebooks()->getAll(), note->notebookId);
    // Cancelling gives an empty target and choosing the current notebook changes nothing; both
    // return false without a store write.
    if (target.isEmpty() || target == note->notebookId)
        return false;
    return moveNote(noteId, target);
}

QDialog* NoteCommands::showVersionHistory(const QString& noteId) const
{
    // An empty id opens nothing and returns null.
    if (noteId.isEmpty())
        return nullptr;
    auto* dialog = new VersionHistoryDialog(m_state, noteId, m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Modeless and deleted on close: the returned pointer is valid only until the user closes the
    // dialog.
    dialog->show();
    return dialog;
}
