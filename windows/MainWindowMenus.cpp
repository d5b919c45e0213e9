/*
 * Builds the main window's menu bar, one menu per create call, and holds the handlers those menus
 * start that are not plain editor calls: database backup and restore, the account window, sync,
 * updates, sample notes, table insertion and search focus. Every item is made through addItem,
 * which runs a lambda in this window's context when the action fires. Editor-bound items look up
 * m_editor only when triggered, so they do nothing while no editor is set. Some actions are kept
 * in member lists or fields (editing, note, sync, backup, account, focus mode, sidebar) so the
 * window can reach them later; m_backupAction is disabled here while a backup runs.
 */
#include "windows/MainWindow.h"

#include "app/AppState.h"
#include "editor/NoteEditor.h"
#include "services/BackupExport.h"
#include "services/BackupRestore.h"
#include "services/SampleNotesLoader.h"
#include "services/SyncEngine.h"
#include "store/NoteRepository.h"
#include "views/ImportDialog.h"
#include "views/SettingsDialog.h"
#include "views/WelcomeScreen.h"
#include "windows/StatusBar.h"
#include "windows/WorkProgressDialog.h"

#include <ZorvAccount/AccountScreen.h>
#include <ZorvAccount/AuthClient.h>
#include <ZorvAccount/Client.h>
#include <ZorvFeedback/Feedback.h>
#include <ZorvUpdate/Flows.h>
#include <ZorvUpdate/StatusHandler.h>

#include <QAction>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QStackedWidget>

#include <functional>

namespace {

// Adds one menu entry and connects its trigger to effect with context as the receiver, so Qt drops
// the connection once context is destroyed. An empty key sequence leaves the item without a
// shortcut. WindowShortcut fires only while this window is active; callers pass
// ApplicationShortcut for keys that must also work from other windows of the application.
QAction* addItem(QMenu* menu, const QString& text, const QKeySequence& shortcut, QObject* context,
    const std::function<void()>& effect, Qt::ShortcutContext shortcutContext = Qt::WindowShortcut)
{
    QAction* action = menu->addAction(text);
    action->setShortcut(shortcut);
    action->setShortcutContext(shortcutContext);
    QObject::connect(action, &QAction::triggered, context, effect);
    return action;
}

// Product name handed to the update flows for what's-new and update checks.
const QLatin1String ProductName("Zorvelidane Notes");

// Error texts come from other programs and file systems: never read as markup.
void warnPlain(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

// Menus appear in the order of these calls, so reordering them reorders the menu bar.
void MainWindow::createMenuBar()
{
    createFileMenu();
    createEditMenu();
    createFormatMenu();
    createNoteMenu();
    createViewMenu();
    createHelpMenu();
}

void MainWindow::createFileMenu()
{
    QMenu* menu = menuBar()->addMenu(tr("&File"));
    addItem(
        menu, tr("New Note"), QKeySequence(tr("Ctrl+N")), this, [this] { onNewNote(); }, Qt::ApplicationShortcut);
    addItem(
        menu, tr("New Note in Window"), QKeySequence(tr("Ctrl+Shift+N")), this, [this] { onNewNoteInWindow(); },
        Qt::ApplicationShortcut);
    addItem(menu, tr("Save Snapshot"), QKeySequence::Save, this, [this] { saveCurrentNote(); });
    menu->addSeparator();
    addItem(menu, tr("Import..."), {}, this, [this] {
        // Modeless and deleted on close, so each choice of Import opens another dialog rather than
        // reusing one.
        auto* dialog = new ImportDialog(m_appState, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
    });
    addItem(menu, tr("Export..."), QKeySequence(tr("Ctrl+E")), this, [this] { exportEditorNote(); });
    menu->addSeparator();
    addItem(menu, tr("Print..."), QKeySequence::Print, this, [this] { onPrintNote(); });
    addItem(menu, tr("Print Preview..."), QKeySequence(tr("Ctrl+Shift+P")), this, [this] { onPrintPreview(); });
    menu->addSeparator();
    // Kept so backupDatabase can disable it while a backup runs.
    m_backupAction = addItem(menu, tr("Backup Database..."), {}, this, [this] { backupDatabase(); });
    addItem(menu, tr("Restore Database..."), {}, this, [this] { restoreDatabase(); });
    menu->addSeparator();
    m_signInAction = addItem(menu, tr("Sign In…"), {}, this, [this] {
        // Sign-in happens on the welcome screen inside the editor stack; the item only switches to
        // it, and does nothing until both widgets exist.
        if (m_editorStack && m_welcomeScreen)
            m_editorStack->setCurrentWidget(m_welcomeScreen);
    });
    m_manageAccountAction = addItem(menu, tr("&Manage Account…"), {}, this, [this] { openAccountWindow(); });
    // The account is looked up at click time and may be absent, in which case nothing happens.
    m_signOutAction = addItem(menu, tr("Sign &Out"), {}, this, [this] {
        if (ZorvAccount::Client* account = m_appState->zorvAccount())
            account->auth()->logout();
    });
    menu->addSeparator();
    const auto openPreferences = [this] {
        auto* dialog = new SettingsDialog(m_appState, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
    };
    // This Preferences entry carries the application-wide Ctrl+, shortcut; the Edit menu's copy
    // has no shortcut and only supplies the platform's preferences role.
    addItem(menu, tr("Preferences…"), QKeySequence(tr("Ctrl+,")), this, openPreferences, Qt::ApplicationShortcut);
    menu->addSeparator();
    addItem(menu, tr("Quit"), QKeySequence::Quit, this, [this] { onQuit(); });
}

void MainWindow::createEditMenu()
{
    QMenu* menu = menuBar()->addMenu(tr("&Edit"));
    // Undo and Redo join m_editingActions, to which createFormatMenu later appends every Format
    // item.
    m_editingActions.append(addItem(menu, tr("Undo"), QKeySequence::Undo, this, [this] {
        if (m_editor)
            m_editor->undo();
    }));
    m_editingActions.append(addItem(menu, tr("Redo"), QKeySequence::Redo, this, [this] {
        if (m_editor)
            m_editor->redo();
    }));
    menu->addSeparator();
    // The search box finds across notes; a find bar inside one note is not offered.
    QAction* find = addItem(menu, tr("Find in Note..."), QKeySequence::Find, this, [] {});
    find->setEnabled(false);
    menu->addSeparator();
    QAction* preferences = addItem(menu, tr("Preferences…"), {}, this, [this] {
        auto* dialog = new SettingsDialog(m_appState, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
    });
    // With PreferencesRole, Qt may move this entry into the application menu on platforms that
    // have one, such as macOS.
    preferences->setMenuRole(QAction::PreferencesRole);
}

void MainWindow::createFormatMenu()
{
    QMenu* menu = menuBar()->addMenu(tr("F&ormat"));
    // Turns a parameterless NoteEditor member into a menu effect; m_editor is read when the item
    // fires, not when the menu is built.
    const auto onEditor = [this](void (NoteEditor::*operation)()) {
        return [this, operation] {
            if (m_editor)
                (m_editor->*operation)();
        };
    };
    // Levels 1 to 3 make headings; level 0 is used for Normal Text.
    const auto heading = [this](int level) {
        return [this, level] {
            if (m_editor)
                m_editor->setHeading(level);
        };
    };
    const auto align = [this](Qt::Alignment alignment) {
        return [this, alignment] {
            if (m_editor)
                m_editor->setBlockAlignment(alignment);
        };
    };
    addItem(menu, tr("Bold"), QKeySequence::Bold, this, onEditor(&NoteEditor::toggleBold));
    addItem(menu, tr("Italic"), QKeySequence::Italic, this, onEditor(&NoteEditor::toggleItalic));
    addItem(menu, tr("Underline"), QKeySequence::Underline, this, onEditor(&NoteEditor::toggleUnderline));
    addItem(
        menu, tr("Strikethrough"), QKeySequence(tr("Ctrl+Shift+X")), this, onEditor(&NoteEditor::toggleStrikethrough));
    addItem(
        menu, tr("Code"), QKeySequence(Qt::CTRL | Qt::Key_QuoteLeft), this, onEditor(&NoteEditor::toggleInlineCode));
    menu->addSeparator();
    addItem(menu, tr("Heading 1"), QKeySequence(tr("Ctrl+1")), this, heading(1));
    addItem(menu, tr("Heading 2"), QKeySequence(tr("Ctrl+2")), this, heading(2));
    addItem(menu, tr("Heading 3"), QKeySequence(tr("Ctrl+3")), this, heading(3));
    addItem(menu, tr("Normal Text"), QKeySequence(tr("Ctrl+0")), this, heading(0));
    menu->addSeparator();
    addItem(menu, tr("Bullet List"), QKeySequence(tr("Ctrl+Shift+8")), this, onEditor(&NoteEditor::toggleBulletList));
    addItem(
        menu, tr("Numbered List"), QKeySequence(tr("Ctrl+Shift+7")), this, onEditor(&NoteEditor::toggleOrderedList));
    addItem(
        menu, tr("Checkbox List"), QKeySequence(tr("Ctrl+Shift+9")), this, onEditor(&NoteEditor::toggleCheckboxList));
    menu->addSeparator();
    addItem(menu, tr("Code Block"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_QuoteLeft), this,
        onEditor(&NoteEditor::toggleCodeBlock));
    addItem(menu, tr("Blockquote"), QKeySequence(tr("Ctrl+Shift+B")), this, onEditor(&NoteEditor::toggleBlockquote));
    menu->addSeparator();
    addItem(menu, tr("Align Left"), QKeySequence(tr("Ctrl+Shift+L")), this, align(Qt::AlignLeft));
    addItem(menu, tr("Align Center"), QKeySequence(tr("Ctrl+Shift+E")), this, align(Qt::AlignHCenter));
    addItem(menu, tr("Align Right"), QKeySequence(tr("Ctrl+Shift+R")), this, align(Qt::AlignRight));
    menu->addSeparator();
    // Skipped on a read-only note, so no link prompt appears that could not be applied.
    addItem(menu, tr("Insert Link..."), QKeySequence(tr("Ctrl+K")), this, [this] {
        if (m_editor && !m_editor->isReadOnly())
            m_editor->promptInsertLink();
    });
    addItem(menu, tr("Insert Divider"), {}, this, onEditor(&NoteEditor::insertDivider));
    addItem(menu, tr("Insert Table..."), QKeySequence(tr("Ctrl+T")), this, [this] { insertTable(); });
    // Runs after all items exist, so every Format entry except separators lands in
    // m_editingActions, including Insert Link, Divider and Table.
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator())
            m_editingActions.append(action);
    }
}

void MainWindow::createNoteMenu()
{
    QMenu* menu = menuBar()->addMenu(tr("&Note"));
    // Each Note item goes into m_noteActions, the note-level counterpart of m_editingActions.
    m_noteActions.append(addItem(
        menu, tr("Move to Notebook..."), QKeySequence(tr("Ctrl+M")), this, [this] { moveEditorNoteToNotebook(); }));
    m_noteActions.append(
        addItem(menu, tr("Version History..."), QKeySequence(tr("Ctrl+H")), this, [this] { showVersionHistory(); }));
    m_noteActions.append(addItem(menu, tr("Open in New Window"), QKeySequence(tr("Ctrl+Shift+O")), this, [this] {
        // No note in the editor gives an empty id, and then no window is opened.
        const QString noteId = editorNoteId();
        if (!noteId.isEmpty())
            m_appState->openNoteInWindow(noteId);
    }));
    menu->addSeparator();
    m_noteActions.append(addItem(
        menu, tr("Move to Trash…"), QKeySequence(tr("Ctrl+D")), this, [this] { onDeleteNote(true); },
        Qt::ApplicationShortcut));
}

void MainWindow::createViewMenu()
{
    QMenu* menu = menuBar()->addMenu(tr("&View"));
    addItem(menu, tr("To-Dos"), QKeySequence(tr("Ctrl+Alt+T")), this, [this] { showTodosWindow(); });
    addItem(menu, tr("Find"), QKeySequence(Qt::Key_F3), this, [this] { focusSearchBox(); });
    addItem(menu, tr("Search All Notes..."), QKeySequence(tr("Ctrl+Shift+F")), this, [this] { showSearchWindow(); });
    addItem(menu, tr("Trash"), QKeySequence(tr("Ctrl+Alt+D")), this, [this] { showTrashWindow(); });
    m_sharedWithMeAction = addItem(
        menu, tr("Shared with Me"), QKeySequence(tr("Ctrl+Alt+S")), this, [this] { showSharedWithMeWindow(); });
    m_sharedByMeAction = addItem(
        menu, tr("Shared by Me"), QKeySequence(tr("Ctrl+Alt+Shift+S")), this, [this] { showSharedByMeWindow(); });
    menu->addSeparator();
    m_focusModeAction = addItem(
        menu, tr("Focus Mode"), QKeySequence(Qt::CTRL | Qt::Key_Backslash), this, [this] { toggleFocusMode(); });
    // Checkable and starts unchecked; toggleFocusMode switches the state.
    m_focusModeAction->setCheckable(true);
    m_focusModeAction->setToolTip(tr("Hide the notebook and note lists to write without distractions"));
    m_sidebarAction = addItem(
        menu, tr("Show Notebook Sidebar"), QKeySequence(tr("Ctrl+Alt+B")), this, [this] { toggleNotebookSidebar(); });
    m_sidebarAction->setCheckable(true);
    // Starts checked, since the notebook sidebar is shown by default.
    m_sidebarAction->setChecked(true);
    menu->addSeparator();
    // Both sync entries are collected in m_syncActions.
    m_syncActions.append(addItem(menu, tr("Sync Now"), QKeySequence(tr("Ctrl+Alt+R")), this, [this] { syncNow(); }));
    m_syncActions.append(addItem(menu, tr("Force Full Resync…"), {}, this, [this] { forceFullResync(); }));
}

void MainWindow::createHelpMenu()
{
    QMenu* menu = menuBar()->addMenu(tr("&Help"));
    addItem(menu, tr("About Zorvelidane Notes"), {}, this, [this] { showAbout(); });
    addItem(menu, tr("What's &New..."), {}, this, [this] { showWhatsNew(); });
    addItem(menu, tr("Check for &Updates..."), {}, this, [this] { checkForUpdates(); });
    addItem(menu, tr("Send &Feedback..."), {}, this, [this] { ZorvFeedback::openFeedback(m_feedbackConfig, this); });
    // Read once while the menu is built: the sample-notes item exists only if NOTES_DEV is exactly
    // "1" at that moment.
    if (qgetenv("NOTES_DEV") == "1") {
        menu->addSeparator();
        addItem(menu, tr("Load &Sample Notes"), {}, this, [this] { loadSampleNotes(); });
    }
    menu->addSeparator();
    addItem(menu, tr("About Qt"), {}, this, [this] { QMessageBox::aboutQt(this, QString()); });
}

void MainWindow::backupDatabase()
{
    // Cancelling the dialog returns an empty path and ends the backup before anything is created.
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Save Backup"), QStringLiteral("zorvelidane-notes-backup.zip"), tr("ZIP Archive (*.zip)"));
    if (path.isEmpty())
        return;
    // Written off the GUI thread from one snapshot of the store: the window
    // goes on working and saving meanwhile. Quitting stops it.
    auto* backup = new BackupExport(m_appState->repositories(), this);
    // A QPointer, because this Background dialog deletes itself if the user closes it while the
    // backup runs; the finish handler then sees null.
    QPointer<WorkProgressDialog> progress = new WorkProgressDialog(
        WorkProgressDialog::Kind::Background, tr("Backup Database"), tr("Reading the notes..."), this);
    progress->setAttribute(Qt::WA_DeleteOnClose);
    // Progress goes straight to the dialog; if the dialog is deleted first, Qt removes this
    // connection.
    connect(backup, &BackupExport::progress, progress.data(), &WorkProgressDialog::showProgress);
    connect(backup, &BackupExport::finished, this, [this, backup, progress](const ImportResult& result) {
        // Closed by the user meanwhile, it is gone.
        if (progress)
            progress->finish();
        // Deferred deletion, because this handler runs inside the backup object's own finished
        // signal.
        backup->deleteLater();
        // Re-enabled on success and on failure alike, so one failed backup does not block the
        // next.
        m_backupAction->setEnabled(true);
        // Any nonzero error count counts as failure, and result.error is shown as plain text.
        if (result.errors != 0) {
            warnPlain(this, tr("Backup Failed"), result.error);
            return;
        }
        // %n picks the translated plural: result.imported of 1 gives the singular form, 12 gives
        // "Backup saved: 12 notes", shown for 3 seconds.
        m_statusBar->showMessage(tr("Backup saved: %n note(s)", nullptr, result.imported), 3000);
    });
    // Disabled before start so a second backup cannot begin while this one runs.
    m_backupAction->setEnabled(false);
    progress->show();
    backup->start(path);
}

void MainWindow::restoreDatabase()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Select Backup"), QString(), tr("ZIP Archive (*.zip)"));
    if (path.isEmpty())
        return;
    // No is the default button, so pressing Enter does not start a restore.
    const QMessageBox::StandardButton answer = QMessageBox::question(this, tr("Restore Backup"),
        tr("Import notes from backup? Existing notes with the same ID will be skipped."),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // Stored before the restore takes the store's writes for itself.
    saveCurrentNote();
    auto* restore = new BackupRestore(m_appState->repositories(), this);
    auto* progress = new WorkProgressDialog(
        WorkProgressDialog::Kind::Blocking, tr("Restore Backup"), tr("Reading the backup..."), this);
    progress->setAttribute(Qt::WA_DeleteOnClose);
    connect(restore, &BackupRestore::progress, progress, &WorkProgressDialog::showProgress);
    // The Blocking dialog is finished before the report opens, so the two never show together.
    connect(restore, &BackupRestore::finished, this, [this, restore, progress](const ImportResult& result) {
        progress->finish();
        restore->deleteLater();
        showRestoreReport(result);
    });
    progress->show();
    // Skip mode matches the promise in the question: notes whose ID already exists are left
    // untouched.
    restore->start(path, ImportMode::Skip);
}

void MainWindow::showRestoreReport(const ImportResult& result)
{
    // For example, 5 imported, 2 skipped and 0 errors give "Imported: 5\nSkipped: 2\nErrors: 0".
    QString report
        = tr("Imported: %1\nSkipped: %2\nErrors: %3").arg(result.imported).arg(result.skipped).arg(result.errors);
    // Why a restore stopped, as the import wizard shows it under its counts.
    if (!result.error.isEmpty())
        report += QStringLiteral("\n\n") + result.error;
    QMessageBox box(QMessageBox::Information, tr("Restore Complete"), report, QMessageBox::Ok, this);
    // Plain text, because the appended error comes from the archive and the file system.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void MainWindow::openAccountWindow()
{
    auto* screen = new ZorvAccount::AccountScreen(m_appState->zorvAccount(), this);
    screen->setAttribute(Qt::WA_DeleteOnClose);
    // The Window flag makes this child of the main window a top-level window while the main window
    // still owns it.
    screen->setWindowFlag(Qt::Window);
    screen->setWindowTitle(tr("Zorvelidane Account"));
    // Forwards the screen's logout request to the current account, if one exists when it fires.
    connect(screen, &ZorvAccount::AccountScreen::logoutRequested, this, [this] {
        if (ZorvAccount::Client* account = m_appState->zorvAccount())
            account->auth()->logout();
    });
    screen->refresh();
    screen->resize(720, 560);
    screen->show();
}

void MainWindow::syncNow()
{
    const ZorvAccount::Client* account = m_appState->zorvAccount();
    // Does nothing without a signed-in account or a sync engine; no message tells the user.
    if (account && account->isAuthenticated() && m_appState->syncEngine())
        m_appState->syncEngine()->syncNow();
}

void MainWindow::forceFullResync()
{
    const ZorvAccount::Client* account = m_appState->zorvAccount();
    // The account and engine are checked before the question, so the user is never asked for a
    // resync that could not run.
    if (!account || !account->isAuthenticated() || !m_appState->syncEngine())
        return;
    const QMessageBox::StandardButton answer = QMessageBox::question(this, tr("Force Full Resync"),
        tr("Re-upload every local note and notebook to the server, and re-download everything the server "
           "has?\n\nThis is safe — no data is lost — but it can take a while if you have a lot of notes or "
           "attachments. Use this only if your local copy and the server seem out of sync."),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // The returned count only feeds the message, e.g. 40 gives "Marked 40 notes for re-sync." for
    // 4 seconds.
    const int marked = m_appState->syncEngine()->forceResync();
    m_statusBar->showBrief(tr("Marked %n note(s) for re-sync.", nullptr, marked), 4000);
}

void MainWindow::showAbout()
{
    QMessageBox::about(this, tr("About Zorvelidane Notes"),
        tr("Zorvelidane Notes %1\n\nSearch-first, zero-friction note-taking.\n\nhttps://zorvelidane.example")
            .arg(QCoreApplication::applicationVersion()));
}

namespace {

// Routes an update flow's progress, completion and brief messages to the status bar. The handlers
// hold the raw statusBar pointer, so the bar must outlive the flow that uses them.
ZorvUpdate::StatusHandler statusHandlerFor(StatusBar* statusBar)
{
    ZorvUpdate::StatusHandler handler;
    handler.onProgress = [statusBar](const QString& text) { statusBar->showProgress(text); };
    handler.onDone = [statusBar] { statusBar->hideProgress(); };
    handler.onBrief = [statusBar](const QString& text, int ms) { statusBar->showBrief(text, ms); };
    return handler;
}

} // namespace

void MainWindow::showWhatsNew()
{
    ZorvUpdate::showWhatsNewManual(m_updateConfig, ProductName, this, statusHandlerFor(m_statusBar));
}

void MainWindow::checkForUpdates()
{
    ZorvUpdate::runManualCheck(m_updateConfig, ProductName, this, statusHandlerFor(m_statusBar));
}

void MainWindow::loadSampleNotes()
{
    // No is the default, so this dev-only insert needs an explicit Yes.
    const QMessageBox::StandardButton answer = QMessageBox::question(this, tr("Load Sample Notes"),
        tr("Insert 7 sample notes into this database?\n\nThey'll appear in the unorganized pool with staggered "
           "dates from today to 28 days ago. Existing notes are not modified."),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // The message reports the loader's own count, not the 7 promised in the question.
    const int inserted = SampleNotesLoader::loadSampleNotes(m_appState->repositories());
    m_statusBar->showMessage(tr("Loaded %n sample note(s).", nullptr, inserted), 3000);
}

void MainWindow::insertTable()
{
    if (!m_editor)
        return;
    // When the table prompt returns no spec, nothing is inserted.
    if (const std::optional<NoteEditor::TableSpec> spec = NoteEditor::promptForTableSpec(this))
        m_editor->insertTable(spec->rows, spec->columns, spec->headerRow);
}

void MainWindow::focusSearchBox()
{
    if (!m_searchEdit)
        return;
    // ShortcutFocusReason gives focus as a keyboard shortcut would; selecting all lets the next
    // typed text replace the old query.
    m_searchEdit->setFocus(Qt::ShortcutFocusReason);
    m_searchEdit->selectAll();
}
