/*
 * MainWindow's commands from the menus and the note and notebook context menus: creating, trashing
 * and sharing notes and notebooks, copying, exporting and printing the editor's note, and
 * quitting. Most commands read the editor's note id and hand the work to NoteCommands, doing
 * nothing when the editor shows no note. Commands that replace or trash the editor's note first
 * store its unsaved typing with saveCurrentNote, and stop when that fails so the typing stays in
 * the editor. Notebook commands write through the notebook repository and then switch or refresh
 * the sidebar. Quitting records which windows to reopen, and takes that record back when quitting
 * is called off.
 */
#include "windows/MainWindow.h"

#include "app/AppState.h"
#include "editor/EditorToolbar.h"
#include "editor/NoteEditor.h"
#include "services/ChangeNotifications.h"
#include "services/NoteSharingService.h"
#include "services/StoreTransaction.h"
#include "services/SyncEngine.h"
#include "store/NoteRepository.h"
#include "store/NotebookRepository.h"
#include "store/PreferencesRepository.h"
#include "store/UuidGenerator.h"
#include "views/NoteListWidget.h"
#include "views/NotebookDialog.h"
#include "views/TodosScreen.h"
#include "windows/NoteCommands.h"
#include "windows/StatusBar.h"

#include <ZorvAccount/ShareMembersDialog.h>

#include <QApplication>
#include <QMenu>
#include <QMessageBox>

#include <algorithm>

namespace {

// The body every new note starts with: one insert of a lone newline, the stored form of an empty
// body.
const QLatin1String EmptyBody("[{\"insert\":\"\\n\"}]");

// The texts for the share dialog when the thing shared is a notebook; members get the "edit"
// permission, and the %1 in removeConfirmText is left unfilled here.
ZorvAccount::ShareMembersDialog::Strings notebookShareStrings(const QString& notebookName)
{
    ZorvAccount::ShareMembersDialog::Strings strings;
    strings.windowTitle = MainWindow::tr("Share Notebook");
    strings.heading = MainWindow::tr("Sharing: %1").arg(notebookName);
    strings.description = MainWindow::tr("Share this notebook with members of your Zorvelidane family group. "
                                         "They'll see every note inside it on their devices.");
    strings.sharedTitle = MainWindow::tr("Shared with");
    strings.emptySharesText = MainWindow::tr("Not shared with anyone yet.");
    strings.shareButtonText = MainWindow::tr("Share");
    strings.removeTooltip = MainWindow::tr("Remove access");
    strings.closeButtonText = MainWindow::tr("Close");
    strings.permission = QStringLiteral("edit");
    strings.shareFailedTitle = MainWindow::tr("Share Failed");
    strings.removeFailedTitle = MainWindow::tr("Remove Failed");
    strings.removeConfirmTitle = MainWindow::tr("Remove Share");
    strings.removeConfirmText = MainWindow::tr("Remove %1's access to this notebook?");
    return strings;
}

} // namespace

void MainWindow::onNewNote()
{
    // The editor could not hand its note over: its typing stays where it is.
    if (!saveCurrentNote()) {
        warnNewNoteNotStored();
        return;
    }
    // One instant for all three timestamps, so a new note starts with created, updated and
    // modified equal.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Note note;
    note.id = UuidGenerator::create();
    note.notebookId = m_appState->currentNotebookId();
    note.body = EmptyBody;
    note.createdAt = now;
    note.updatedAt = now;
    note.modifiedAt = now;
    // On a failed insert the editor keeps the earlier note, whose typing was already stored above.
    if (!m_appState->notes()->insert(note)) {
        warnNewNoteNotStored();
        return;
    }
    // The row is selected before the note is loaded, so the list and the editor end on the same
    // new note, and focus goes to the editor for typing.
    m_noteList->selectNote(note.id);
    loadNoteInEditor(note.id, false);
    m_editor->setFocus();
}

void MainWindow::onNewNoteInWindow()
{
    // The note is created in a window of its own; a false return gets the same warning as an
    // insert that failed here.
    if (!m_appState->openNewNoteWindow())
        warnNewNoteNotStored();
}

void MainWindow::warnNewNoteNotStored()
{
    QMessageBox::warning(
        this, tr("New Note"), tr("The new note could not be created: the notes cannot be written right now."));
}

// Acts on the note selected in the list, which may differ from the editor's; with no selection the
// id is empty and nothing happens.
void MainWindow::onDeleteNote(bool confirm)
{
    trashNoteAndSelectNext(m_noteList->selectedNoteId(), confirm);
}

void MainWindow::trashNoteAndSelectNext(const QString& noteId, bool confirm)
{
    if (noteId.isEmpty())
        return;
    if (confirm && !m_noteCommands->confirmMoveToTrash(noteId))
        return;
    // Read only now: the question's event loop may have rebuilt the list.
    const int row = m_noteList->currentRow();
    // Typing not stored yet goes to the trash with the note; the editor is
    // cleared once the note is there. A note the store kept stays shown.
    if ((noteId == editorNoteId() && !saveCurrentNote()) || !m_noteCommands->moveToTrash(noteId))
        return;

    const int count = m_noteList->count();
    // The row the trashed note had now holds the row after it. Example: 6 rows, row 2 trashed,
    // count 5, next = 2. Trashing the last of 5 rows gives count 4 and clamp(4, 0, 3) = 3; an
    // empty list gives clamp(row, 0, 0) = 0, which fails next < count below.
    int next = std::clamp(row, 0, std::max(0, count - 1));
    // A row the window could not take out at once (its read failed) waits for the rows read again.
    if (next < count && m_noteList->noteIdAt(next) == noteId)
        next = next + 1 < count ? next + 1 : next - 1;
    // No row left to select: only the editor stack's page is brought up to date.
    if (next < 0 || next >= count) {
        updateEditorStackPage();
        return;
    }
    m_noteList->setCurrentRow(next);
    const QString nextId = m_noteList->selectedNoteId();
    if (!nextId.isEmpty()) {
        // The next note is loaded and also made the app state's current note, so both follow the
        // list's selection.
        loadNoteInEditor(nextId, false);
        m_appState->setCurrentNoteId(nextId);
    }
}

void MainWindow::promptNewNotebook()
{
    const QString name = NotebookDialog::createNotebook(this);
    // An empty name means the dialog was cancelled.
    if (name.isEmpty())
        return;
    Notebook notebook;
    notebook.id = UuidGenerator::create();
    notebook.name = name;
    notebook.createdAt = QDateTime::currentDateTimeUtc();
    notebook.updatedAt = notebook.createdAt;
    // A failed insert leaves the current notebook as it was.
    if (!m_appState->notebooks()->insert(notebook))
        return;
    switchNotebook(notebook.id);
    // The sidebar was rebuilt for the insert while the earlier notebook was still current.
    refreshNotebookSidebar();
}

void MainWindow::renameNotebook(const QString& notebookId)
{
    std::optional<Notebook> notebook = m_appState->notebooks()->getById(notebookId);
    if (!notebook)
        return;
    const QString newName = NotebookDialog::renameNotebook(this, notebook->name);
    // An empty or unchanged name writes nothing, so the version is not raised for no change.
    if (newName.isEmpty() || newName == notebook->name)
        return;
    notebook->name = newName;
    notebook->updatedAt = QDateTime::currentDateTimeUtc();
    // The version is raised and the notebook marked Pending, so the rename is sent on the next
    // sync.
    notebook->version += 1;
    notebook->syncStatus = SyncStatus::Pending;
    m_appState->notebooks()->update(*notebook);
}

void MainWindow::shareNotebook(const QString& notebookId)
{
    const std::optional<Notebook> notebook = m_appState->notebooks()->getById(notebookId);
    if (!notebook)
        return;
    auto* dialog = new ZorvAccount::ShareMembersDialog(m_appState->zorvAccount(), m_appState->notebookSharingService(),
        notebookId, notebookShareStrings(notebook->name), this);
    // The dialog deletes itself when closed; until then this window is its parent.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A change of members is synced at once when a sync engine exists, and the sidebar is read
    // again.
    connect(dialog, &ZorvAccount::ShareMembersDialog::sharingChanged, this, [this] {
        if (SyncEngine* sync = m_appState->syncEngine())
            sync->syncNow();
        refreshNotebookSidebar();
    });
    dialog->show();
}

void MainWindow::deleteNotebook(const QString& notebookId)
{
    const std::optional<Notebook> notebook = m_appState->notebooks()->getById(notebookId);
    if (!notebook)
        return;
    QMessageBox box(QMessageBox::Question, tr("Delete Notebook"),
        tr("Delete \"%1\"? Its notes will move to All Notes.").arg(notebook->name), QMessageBox::Yes | QMessageBox::No,
        this);
    // Plain text, so a notebook name is shown as typed and not read as markup.
    box.setTextFormat(Qt::PlainText);
    // No is the default: pressing Enter keeps the notebook.
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes)
        return;

    NoteRepository* notes = m_appState->notes();
    {
        // One refresh of every list for the whole notebook, not one per note.
        ChangeNotifications notifications(notes, m_appState->notebooks());
        // The notes move and the notebook goes in one transaction, or nothing
        // changes: a note left behind would be filed in a deleted notebook.
        StoreTransaction transaction(notes->database());
        // The notes are read inside the transaction, so the set moved is the set filed when the
        // writes begin.
        const QList<Note> filed = notes->getByNotebook(notebookId);
        // Short-circuits: an inactive transaction, the first note that fails to move (all_of stops
        // there), a failed soft delete or a failed commit each make written false and leave the
        // transaction uncommitted.
        const bool written = transaction.isActive()
            && std::all_of(filed.cbegin(), filed.cend(),
                [notes](const Note& note) { return notes->moveToNotebook(note.id, QString()); })
            && m_appState->notebooks()->softDelete(notebookId) && transaction.commit();
        if (!written) {
            QMessageBox::warning(this, tr("Delete Notebook"),
                tr("The notebook could not be deleted: the notes cannot be written right now. It stays as it is."));
            return;
        }
        // Marked only after the commit, so a failed delete reports no change.
        notifications.noteWritten();
        notifications.notebookWritten();
    }
    // Shows All Notes (the empty id), where the moved notes now are.
    switchNotebook(QString());
}

void MainWindow::onQuit()
{
    // Only windows whose notes still exist and are not deleted are recorded for the next start, as
    // comma-joined ids.
    QStringList openIds;
    for (const QString& noteId : m_appState->openNoteWindowIds()) {
        const std::optional<Note> note = m_appState->notes()->getById(noteId);
        if (note && !note->isDeleted())
            openIds.append(noteId);
    }
    PreferencesRepository* preferences = m_appState->preferences();
    const QString noteWindowsKey = QStringLiteral("restore_note_windows");
    const QString todosKey = QStringLiteral("restore_todos_window");
    preferences->set(noteWindowsKey, openIds.join(QLatin1Char(',')));
    preferences->setBool(todosKey, m_todosWindow && m_todosWindow->isVisible());
    if (closeAllWindowsToQuit()) {
        QCoreApplication::quit();
        return;
    }
    // Only a window still asking its question stays in an unattended quit, which ends all the same.
    if (m_appState->isUnattended())
        return;
    // Quitting was called off: a later start must not reopen what was open now.
    preferences->remove(noteWindowsKey);
    preferences->remove(todosKey);
}

bool MainWindow::closeAllWindowsToQuit()
{
    // Cleared before any close, so a close of this window ends it instead of hiding it to the tray
    // again.
    m_closeToTray = false;
    // Read before the windows close, while visibility still tells a window hidden to the tray from
    // a shown one.
    const bool hiddenToTray = !isVisible();
    QApplication::closeAllWindows();
    // A window that is still shown refused to close.
    const QWidgetList windows = QApplication::topLevelWidgets();
    if (std::any_of(windows.cbegin(), windows.cend(), [](const QWidget* window) { return window->isVisible(); }))
        return false;
    // Closing all windows passes a hidden one by, and its close asks about typing it could not store.
    return !hiddenToTray || close();
}

void MainWindow::showNoteContextMenu(const QString& noteId, const QPoint& globalPos)
{
    // The note may not be found: then no notebook is checked and no share entry is added, while
    // opening and trashing are still offered.
    const std::optional<Note> note = m_appState->notes()->getById(noteId);
    QMenu menu;
    connect(menu.addAction(tr("Open in New Window")), &QAction::triggered, this,
        [this, noteId] { m_appState->openNoteInWindow(noteId); });

    QMenu* moveMenu = menu.addMenu(tr("Move to Notebook"));
    for (const Notebook& notebook : m_appState->notebooks()->getAll()) {
        if (notebook.isDeleted())
            continue;
        QAction* entry = moveMenu->addAction(notebook.name);
        entry->setCheckable(true);
        entry->setChecked(note && note->notebookId == notebook.id);
        // Copied and captured by value, so each entry keeps its own notebook id after getAll()'s
        // list is gone.
        const QString targetId = notebook.id;
        connect(
            entry, &QAction::triggered, this, [this, noteId, targetId] { m_noteCommands->moveNote(noteId, targetId); });
    }

    // Sharing is offered only when the account can share and the note is editable with an empty
    // ownerId.
    if (m_appState->canShare() && note && note->canEdit() && note->ownerId.isEmpty()) {
        menu.addSeparator();
        connect(menu.addAction(note->isShared ? tr("Manage Sharing…") : tr("Share…")), &QAction::triggered, this,
            [this, noteId] { shareNote(noteId); });
    }

    menu.addSeparator();
    connect(menu.addAction(tr("Move to Trash")), &QAction::triggered, this, [this, noteId] {
        // Unlike the Delete command there is no question and no new selection; the editor's own
        // note is moved only once its typing is stored.
        if (noteId != editorNoteId() || saveCurrentNote())
            m_noteCommands->moveToTrash(noteId);
    });
    menu.exec(globalPos);
}

void MainWindow::showNotebookContextMenu(const QString& notebookId, const QPoint& globalPos)
{
    QMenu menu(this);
    connect(menu.addAction(tr("Rename Notebook…")), &QAction::triggered, this,
        [this, notebookId] { renameNotebook(notebookId); });
    // Without the ability to share, the menu offers only rename and delete.
    if (m_appState->canShare()) {
        connect(menu.addAction(tr("Share Notebook…")), &QAction::triggered, this,
            [this, notebookId] { shareNotebook(notebookId); });
    }
    menu.addSeparator();
    connect(menu.addAction(tr("Delete Notebook")), &QAction::triggered, this,
        [this, notebookId] { deleteNotebook(notebookId); });
    menu.exec(globalPos);
}

void MainWindow::onNotebookChipClicked()
{
    const QString noteId = editorNoteId();
    if (noteId.isEmpty())
        return;
    // An id whose note can no longer be read leaves the notebook as it is.
    const std::optional<Note> note = m_appState->notes()->getById(noteId);
    if (!note)
        return;
    switchNotebook(note->notebookId);
    // Read again after the switch, as promptNewNotebook does, so the sidebar shows the notebook
    // just switched to.
    refreshNotebookSidebar();
}

void MainWindow::copyAsPlainText()
{
    // The copy commands act on the editor's note and do nothing when it shows none.
    if (!editorNoteId().isEmpty())
        m_noteCommands->copyAsPlainText();
}

void MainWindow::copyAsMarkdown()
{
    if (!editorNoteId().isEmpty())
        m_noteCommands->copyAsMarkdown();
}

void MainWindow::copyAsHtml()
{
    if (!editorNoteId().isEmpty())
        m_noteCommands->copyAsHtml();
}

void MainWindow::setIncludeInTodos(bool on)
{
    const QString noteId = editorNoteId();
    if (!noteId.isEmpty())
        m_noteCommands->setIncludeInTodos(noteId, on);
}

void MainWindow::moveEditorNoteToNotebook()
{
    const QString noteId = editorNoteId();
    if (!noteId.isEmpty())
        m_noteCommands->moveToNotebook(noteId);
}

void MainWindow::exportEditorNote()
{
    const QString noteId = editorNoteId();
    if (!noteId.isEmpty())
        m_noteCommands->exportNote(noteId);
}

void MainWindow::shareNote(const QString& noteId)
{
    if (!noteId.isEmpty())
        m_noteCommands->shareNote(noteId);
}

void MainWindow::showVersionHistory()
{
    const QString noteId = editorNoteId();
    if (!noteId.isEmpty())
        m_noteCommands->showVersionHistory(noteId);
}

void MainWindow::onPrintNote()
{
    const QString noteId = editorNoteId();
    if (noteId.isEmpty()) {
        // The print commands, unlike the others, say why nothing happened: a status message for
        // 3000 ms.
        m_statusBar->showMessage(tr("No note selected"), 3000);
        return;
    }
    m_noteCommands->print(noteId);
}

void MainWindow::onPrintPreview()
{
    const QString noteId = editorNoteId();
    if (noteId.isEmpty()) {
        m_statusBar->showMessage(tr("No note selected"), 3000);
        return;
    }
    m_noteCommands->printPreview(noteId);
}
