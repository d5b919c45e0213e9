#pragma once

#include "store/Note.h"
#include "store/NoteListEntry.h"

#include <ZorvFeedback/Feedback.h>
#include <ZorvUpdate/Config.h>

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QString>

class AppState;
class EditorToolbar;
class NoteEditor;
class NoteHeaderBar;
class NoteCommands;
class NoteCountLoader;
class NoteListLoader;
class NoteListWidget;
class NotebookListWidget;
class QAction;
class QLineEdit;
class QSplitter;
class QStackedWidget;
class QSystemTrayIcon;
class QTimer;
class StatusBar;
class TodosScreen;
class WelcomeScreen;
struct ImportResult;

// The application's main window: notebook sidebar, searchable note list and
// the editor, with the menus, the tray icon and the auxiliary windows.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    MainWindow(AppState* appState, QWidget* parent);
    ~MainWindow() override;

    // Where Help > What's New, Check for Updates and Send Feedback look.
    void setUpdateConfig(const ZorvUpdate::Config& config);
    void setFeedbackConfig(const ZorvFeedback::Config& config);

    void showTodosWindow();
    void onQuit();
    // Stores the editor's unsaved typing with nothing shown or told: for a
    // process that is ending without its display. False when it could not.
    bool storeUnsavedTyping();
    // Says that a new note could not be created.
    void warnNewNoteNotStored();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createMenuBar();
    void createFileMenu();
    void createEditMenu();
    void createFormatMenu();
    void createNoteMenu();
    void createViewMenu();
    void createHelpMenu();
    void createUI();
    void connectSignals();
    void connectHeaderBar();

    // Loading and saving the note in the editor.
    void onNoteSelected(const QString& noteId);
    // Stores the editor's unsaved typing; false when it could not be stored
    // and is still only in the editor.
    bool saveCurrentNote();
    bool hasUnsavedTyping() const;
    bool storeEditorBody(const QString& noteId);
    void loadNoteInEditor(const QString& noteId, bool force);
    void saveVersionIfChanged();
    bool storeSnapshot(const QString& noteId, int version, const QString& body);
    void updateEditorStackPage();
    void updateHeaderMeta();
    bool clearEditorForTrash(const QString& noteId);
    QString editorNoteId() const;

    // Refills the list at once; a search is handed to the reading thread.
    void refreshNoteList();
    // Has the list's rows read off the GUI thread; they are shown when they come.
    void requestNoteList();
    void showNoteList(QList<NoteListEntry> list, bool searched);
    QString searchQuery() const;
    void onNotesChanged();
    void showWrittenNote(const QString& noteId);
    void placeInList(const NoteListEntry& entry);
    bool moveSavedNoteInList(const Note& saved);
    void readNotebookNames();
    // For rows already shown, which are not read again for a notebook's name.
    void showNotebookNamesInRows();
    // The status bar's line about what the list shows and how many rows.
    void showListedCount();
    void refreshNotebookSidebar();
    void showNotebookSidebar();
    void switchNotebook(const QString& notebookId);

    void toggleFocusMode();
    void setFocusMode(bool on);
    void toggleNotebookSidebar();
    void setNotebookSidebarVisible(bool visible);
    void applyPaneToggle(QAction* action, QLatin1String settingsKey, bool on);
    void updateSidebarVisibility();

    void saveLayout();
    void restoreLayout();

    void applyStenoMode();
    void arrangeListPane();
    void applyTrayPreferences();
    void createTrayIcon();
    void onPreferenceChanged(const QString& key);
    void applyTheme();
    void applyFontScale();
    void restyleEditorNote();
    void applyPaneSeparators();
    void updateAuthUI();
    void showCurrentSyncState();

    void showSearchWindow();
    void showTrashWindow();
    void showSharedWithMeWindow();
    void showSharedByMeWindow();
    void showAsWindow(QWidget* window, const QString& title, QSize size);

    // Closes every window, this one last also when it is hidden to the tray;
    // false when one stayed open because the user kept typing it could not store.
    bool closeAllWindowsToQuit();

    // Commands.
    void onNewNote();
    void onNewNoteInWindow();
    void onDeleteNote(bool confirm);
    void trashNoteAndSelectNext(const QString& noteId, bool confirm);
    void promptNewNotebook();
    void renameNotebook(const QString& notebookId);
    void shareNotebook(const QString& notebookId);
    void deleteNotebook(const QString& notebookId);
    void shareNote(const QString& noteId);
    void showVersionHistory();
    void onPrintNote();
    void onPrintPreview();
    void showNoteContextMenu(const QString& noteId, const QPoint& globalPos);
    void showNotebookContextMenu(const QString& notebookId, const QPoint& globalPos);
    void onNotebookChipClicked();
    void copyAsPlainText();
    void copyAsMarkdown();
    void copyAsHtml();
    void setIncludeInTodos(bool on);
    void moveEditorNoteToNotebook();
    void exportEditorNote();

    // Menu flows.
    void backupDatabase();
    void restoreDatabase();
    void showRestoreReport(const ImportResult& result);
    void openAccountWindow();
    void forceFullResync();
    void showAbout();
    void showWhatsNew();
    void checkForUpdates();
    void loadSampleNotes();
    void insertTable();
    void focusSearchBox();
    void syncNow();

    AppState* m_appState;
    QSplitter* m_splitter = nullptr;
    QWidget* m_sidebarPane = nullptr;
    NotebookListWidget* m_notebookList = nullptr;
    QWidget* m_listPane = nullptr;
    QLineEdit* m_searchEdit = nullptr;
    NoteListWidget* m_noteList = nullptr;
    QWidget* m_editorPane = nullptr;
    NoteHeaderBar* m_headerBar = nullptr;
    EditorToolbar* m_toolbar = nullptr;
    NoteEditor* m_editor = nullptr;
    QStackedWidget* m_editorStack = nullptr;
    QWidget* m_editorPage = nullptr;
    WelcomeScreen* m_welcomeScreen = nullptr;
    StatusBar* m_statusBar = nullptr;
    NoteCommands* m_noteCommands = nullptr;
    // Off while a backup runs: one at a time.
    QAction* m_backupAction = nullptr;
    QAction* m_signInAction = nullptr;
    QAction* m_signOutAction = nullptr;
    QAction* m_manageAccountAction = nullptr;
    QAction* m_sharedWithMeAction = nullptr;
    QAction* m_sharedByMeAction = nullptr;
    QAction* m_focusModeAction = nullptr;
    QAction* m_sidebarAction = nullptr;
    // Entries that act on the note in the editor, and those that need an account.
    // Act on an editable note in the editor.
    QList<QAction*> m_editingActions;
    // Act on whatever note the editor shows.
    QList<QAction*> m_noteActions;
    QList<QAction*> m_syncActions;
    bool m_focusMode = false;
    bool m_notebookSidebarVisible = true;
    QList<int> m_normalSplitterSizes;
    QSystemTrayIcon* m_trayIcon = nullptr;
    bool m_closeToTray = false;
    TodosScreen* m_todosWindow = nullptr;
    QTimer* m_searchTimer = nullptr;
    NoteListLoader* m_listLoader = nullptr;
    // Until the first rows are shown, the list is read only off the GUI thread.
    bool m_firstListPending = true;
    NoteCountLoader* m_countLoader = nullptr;
    // The counts last read: live notes by notebook id (all under ""), and in the trash.
    QHash<QString, int> m_noteCounts;
    int m_notesInTrash = 0;
    // One sidebar refresh for a run of change signals that name no note.
    QTimer* m_sidebarRefresh = nullptr;
    // The note of the store's single-note write whose change signal is on its way.
    QString m_writtenNote;
    QString m_lastSnapshotBody;
    QHash<QString, QString> m_notebookNames;
    // Whether the list shows notes in time order, where a saved note's row can be moved alone.
    bool m_listInTimeOrder = false;
    // The note this window is storing, while the store's change signal is out.
    const Note* m_ownSave = nullptr;
    // The body the store held when the editor last loaded or saved the note:
    // a different stored body at save time means someone else wrote it.
    QString m_storedBody;
    ZorvUpdate::Config m_updateConfig;
    ZorvFeedback::Config m_feedbackConfig;
};
