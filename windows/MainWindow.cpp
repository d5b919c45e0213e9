#include "windows/MainWindow.h"

#include "app/AppState.h"
#include "document/EditorTheme.h"
#include "editor/EditorToolbar.h"
#include "editor/NoteEditor.h"
#include "editor/NoteHeaderBar.h"
#include "services/SyncEngine.h"
#include "store/Database.h"
#include "store/DateUtil.h"
#include "store/NoteCountLoader.h"
#include "store/NoteListLoader.h"
#include "store/NoteRepository.h"
#include "store/NoteSnapshot.h"
#include "store/NotebookRepository.h"
#include "store/PreferencesRepository.h"
#include "store/SnapshotRepository.h"
#include "store/UuidGenerator.h"
#include "theme/Style.h"
#include "theme/ThemeManager.h"
#include "views/NoteListWidget.h"
#include "views/NotebookListWidget.h"
#include "views/SearchScreen.h"
#include "views/SharedScreen.h"
#include "views/TodosScreen.h"
#include "views/TrashScreen.h"
#include "views/WelcomeScreen.h"
#include "windows/HeaderMeta.h"
#include "windows/NoteCommands.h"
#include "windows/ScreenFit.h"
#include "windows/StatusBar.h"
#include "windows/UnsavedNoteQuestion.h"

#include <ZorvAccount/AuthClient.h>
#include <ZorvAccount/Client.h>

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScopedValueRollback>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

const QLatin1String SettingsGroup("mainWindow");
const QLatin1String GeometryKey("geometry");
const QLatin1String WindowStateKey("windowState");
const QLatin1String SplitterSizesKey("normalSplitterSizes");
const QLatin1String FocusModeKey("focusMode");
const QLatin1String SidebarVisibleKey("notebookSidebarVisible");

const QLatin1String StenoModePref("steno_mode");
const QLatin1String CloseToTrayPref("close_to_tray");
const QLatin1String StartMinimizedPref("start_minimized");
const QLatin1String ThemeModePref("theme_mode");

constexpr int SidebarWidth = 200;
constexpr int ListWidth = 260;
constexpr int SearchDebounceMs = 300;

// Three non-negative integers joined by ","; anything else gives an empty list.
QList<int> parseSplitterSizes(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 3)
        return {};
    QList<int> sizes;
    for (const QString& part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok);
        if (!ok || value < 0)
            return {};
        sizes.append(value);
    }
    return sizes;
}

QWidget* boxPane(QWidget* content)
{
    auto* pane = new QWidget;
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (content)
        layout->addWidget(content);
    return pane;
}

} // namespace

MainWindow::MainWindow(AppState* appState, QWidget* parent)
    : QMainWindow(parent)
    , m_appState(appState)
{
    setWindowTitle(QStringLiteral("Zorvelidane Notes"));
    // The first rows are read off the GUI thread while the window is built and
    // shown: with a large store the read takes seconds, and the window must
    // answer the window system meanwhile.
    const QString databasePath = m_appState->notes()->database()->db().databaseName();
    m_listLoader = new NoteListLoader(databasePath, this);
    m_listLoader->requestNotebook(m_appState->currentNotebookId());
    m_countLoader = new NoteCountLoader(databasePath, this);
    m_countLoader->request();
    ScreenFit::keepDialogsOnScreen();
    createMenuBar();
    createUI();
    connectSignals();
    restoreLayout();
    // The notebooks at once; their counts when they have been read.
    showNotebookSidebar();

    QSettings settings;
    settings.beginGroup(SettingsGroup);
    m_notebookSidebarVisible = settings.value(SidebarVisibleKey, true).toBool();
    m_focusMode = settings.value(FocusModeKey, false).toBool();
    settings.endGroup();

    if (m_sidebarAction)
        m_sidebarAction->setChecked(m_notebookSidebarVisible);
    if (m_focusModeAction)
        m_focusModeAction->setChecked(m_focusMode);
    updateSidebarVisibility();

    // The note of the last session is shown at once; its row is selected when the rows come.
    const QString currentNoteId = m_appState->currentNoteId();
    if (!currentNoteId.isEmpty())
        loadNoteInEditor(currentNoteId, false);

    connect(m_appState->preferences(), &PreferencesRepository::changed, this, &MainWindow::onPreferenceChanged);
    if (ThemeManager* theme = m_appState->themeManager()) {
        connect(theme, &ThemeManager::fontScaleChanged, this, &MainWindow::applyFontScale);
        connect(theme, &ThemeManager::themeChanged, this, &MainWindow::applyTheme);
    }

    // The rows come in steno order when they are read: here only the search row moves.
    arrangeListPane();
    applyTrayPreferences();
    updateEditorStackPage();
}

MainWindow::~MainWindow()
{
    const QString noteId = editorNoteId();
    if (!saveCurrentNote())
        m_appState->recordLostEdit(noteId);
    delete m_todosWindow;
}

void MainWindow::setUpdateConfig(const ZorvUpdate::Config& config)
{
    m_updateConfig = config;
}

void MainWindow::setFeedbackConfig(const ZorvFeedback::Config& config)
{
    m_feedbackConfig = config;
}

void MainWindow::createUI()
{
    m_notebookList = new NotebookListWidget(nullptr);
    m_sidebarPane = boxPane(m_notebookList);

    auto* searchRow = new QWidget;
    auto* searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(8, 8, 8, 8);
    m_searchEdit = new QLineEdit(searchRow);
    m_searchEdit->setObjectName(QStringLiteral("searchEdit"));
    m_searchEdit->setPlaceholderText(tr("Search..."));
    m_searchEdit->setClearButtonEnabled(true);
    searchLayout->addWidget(m_searchEdit);
    m_noteList = new NoteListWidget(nullptr);
    // Names come from one read per refresh, not one query per row.
    m_noteList->setNotebookNameResolver([this](const QString& notebookId) {
        return notebookId.isEmpty() ? QString() : m_notebookNames.value(notebookId);
    });
    m_noteList->setBodyReader([this](const QString& noteId) {
        const std::optional<Note> note = m_appState->notes()->getById(noteId);
        return note ? note->body : QString();
    });
    // Only in the list: in text fields the same keys delete the previous word.
    auto* trashSelected = new QAction(m_noteList);
    trashSelected->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Backspace));
    trashSelected->setShortcutContext(Qt::WidgetShortcut);
    m_noteList->addAction(trashSelected);
    connect(trashSelected, &QAction::triggered, this, [this] { onDeleteNote(false); });
    m_listPane = boxPane(searchRow);
    m_listPane->layout()->addWidget(m_noteList);

    m_editorStack = new QStackedWidget;
    m_editorPane = boxPane(m_editorStack);

    m_welcomeScreen = new WelcomeScreen(m_appState, nullptr);
    m_editorStack->addWidget(m_welcomeScreen);
    connect(m_welcomeScreen, &WelcomeScreen::signInRequested, this,
        [this] { m_appState->zorvAccount()->auth()->showLogin(this); });
    connect(m_welcomeScreen, &WelcomeScreen::dismissRequested, this, [this] {
        if (m_editorStack)
            m_editorStack->setCurrentWidget(m_editorPage);
    });

    m_headerBar = new NoteHeaderBar(nullptr);
    m_toolbar = new EditorToolbar(nullptr);
    m_editor = new NoteEditor(nullptr);
    m_editor->setAttachmentRepository(m_appState->attachments());
    // The panes meet at the splitter's hairline; a frame of its own would double it.
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editorPage = boxPane(m_headerBar);
    m_editorPage->layout()->addWidget(m_toolbar);
    m_editorPage->layout()->addWidget(m_editor);
    m_editorStack->addWidget(m_editorPage);
    m_toolbar->connectEditor(m_editor);
    // Format and Edit entries act only on a note open for editing, as the
    // toolbar does; Note entries on any note the editor shows.
    connect(m_toolbar, &EditorToolbar::editorActiveChanged, this, [this](bool active) {
        for (QAction* action : std::as_const(m_editingActions))
            action->setEnabled(active);
        const bool noteShown = !editorNoteId().isEmpty();
        for (QAction* action : std::as_const(m_noteActions))
            action->setEnabled(noteShown);
    });
    m_toolbar->setEditorActive(false);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("mainSplitter"));
    m_splitter->setHandleWidth(1);
    m_splitter->addWidget(m_sidebarPane);
    m_splitter->addWidget(m_listPane);
    m_splitter->addWidget(m_editorPane);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 0);
    m_splitter->setStretchFactor(2, 1);
    m_splitter->setSizes({SidebarWidth, ListWidth, 800});
    setCentralWidget(m_splitter);
    applyPaneSeparators();

    m_statusBar = new StatusBar(this);
    setStatusBar(m_statusBar);
    m_noteCommands = new NoteCommands(m_appState, m_editor, this, [this] { saveCurrentNote(); });

    m_searchTimer = new QTimer(this);
    m_searchTimer->setSingleShot(true);
    m_searchTimer->setInterval(SearchDebounceMs);
    m_sidebarRefresh = new QTimer(this);
    m_sidebarRefresh->setSingleShot(true);
    m_sidebarRefresh->setInterval(0);

    // The header's relative time moves with the list's, so the two never disagree.
    connect(m_noteList, &NoteListWidget::relativeDatesRefreshed, this, &MainWindow::updateHeaderMeta);
}

void MainWindow::connectSignals()
{
    connect(m_searchEdit, &QLineEdit::textChanged, m_searchTimer, qOverload<>(&QTimer::start));
    connect(m_searchTimer, &QTimer::timeout, this, &MainWindow::requestNoteList);
    connect(m_listLoader, &NoteListLoader::listRead, this, &MainWindow::showNoteList);
    connect(m_countLoader, &NoteCountLoader::countsRead, this, [this](const QHash<QString, int>& counts, int inTrash) {
        m_noteCounts = counts;
        m_notesInTrash = inTrash;
        showNotebookSidebar();
    });
    connect(m_sidebarRefresh, &QTimer::timeout, this, &MainWindow::refreshNotebookSidebar);
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] {
        if (!m_focusMode && m_notebookSidebarVisible && m_sidebarPane->isVisible() && m_listPane->isVisible())
            m_normalSplitterSizes = m_splitter->sizes();
    });

    connect(m_notebookList, &NotebookListWidget::allNotesSelected, this, [this] { switchNotebook(QString()); });
    connect(m_notebookList, &NotebookListWidget::notebookSelected, this, &MainWindow::switchNotebook);
    connect(m_notebookList, &NotebookListWidget::trashSelected, this, [this] {
        showTrashWindow();
        // The trash opens in a window of its own; the list still shows the notebook.
        m_notebookList->selectNotebook(m_appState->currentNotebookId());
    });
    connect(m_notebookList, &NotebookListWidget::newNotebookRequested, this, &MainWindow::promptNewNotebook);
    connect(
        m_notebookList, &NotebookListWidget::notebookContextMenuRequested, this, &MainWindow::showNotebookContextMenu);
    connect(m_notebookList, &NotebookListWidget::noteDroppedOnNotebook, this,
        [this](const QString& noteId, const QString& targetNotebookId) {
            m_noteCommands->moveNote(noteId, targetNotebookId);
        });

    connect(m_noteList, &NoteListWidget::noteSelected, this, &MainWindow::onNoteSelected);
    connect(m_noteList, &NoteListWidget::noteDoubleClicked, this,
        [this](const QString& noteId) { m_appState->openNoteInWindow(noteId); });
    connect(m_noteList, &NoteListWidget::noteActivated, this, [this] { m_editor->setFocus(); });
    connect(m_noteList, &NoteListWidget::noteDeleteRequested, this, [this] { onDeleteNote(false); });
    connect(m_noteList, &NoteListWidget::noteContextMenuRequested, this, &MainWindow::showNoteContextMenu);

    connect(m_editor, &NoteEditor::noteModified, this, &MainWindow::saveCurrentNote);
    connect(m_editor, &NoteEditor::wordCountChanged, m_statusBar, &StatusBar::setWordCount);
    connect(m_editor, &NoteEditor::savedStateChanged, m_statusBar, &StatusBar::setSavedState);

    // A write of one note is followed at once by the change signal, which the
    // application state passes on before this window's last handler forgets it.
    NoteRepository* notes = m_appState->notes();
    connect(notes, &NoteRepository::noteChanged, this, [this](const QString& noteId) { m_writtenNote = noteId; });
    connect(m_appState, &AppState::notesChanged, this, &MainWindow::onNotesChanged);
    connect(m_appState, &AppState::notebooksChanged, this, [this] {
        // A renamed notebook shows its new name in the rows, which are not read again for it.
        showNotebookNamesInRows();
        if (!m_sidebarRefresh->isActive())
            refreshNotebookSidebar();
    });
    connect(m_appState, &AppState::notesChanged, this, [this] {
        const QString noteId = editorNoteId();
        if (noteId.isEmpty() || m_editor->isModified() || !m_appState->notes()->getById(noteId))
            return;
        loadNoteInEditor(noteId, false);
    });
    connect(notes, &NoteRepository::notesChanged, this, [this] { m_writtenNote.clear(); });

    if (SyncEngine* sync = m_appState->syncEngine()) {
        connect(sync, &SyncEngine::stateChanged, this,
            [this](SyncEngine::SyncState state) { m_statusBar->setSyncStatus(SyncEngine::stateDisplayName(state)); });
        connect(sync, &SyncEngine::syncProgress, this, [this](const QString& label, int current, int total) {
            m_statusBar->setSyncStatus(total > 0
                    ? label + QStringLiteral(" %1/%2").arg(QString::number(current), QString::number(total))
                    : label);
        });
        connect(sync, &SyncEngine::attachmentsChanged, this, [this] {
            m_editor->invalidateAttachmentCache();
            const QString noteId = editorNoteId();
            if (noteId.isEmpty())
                return;
            // The reload is forced: keep what was typed since the last autosave.
            if (saveCurrentNote())
                loadNoteInEditor(noteId, true);
        });
    }

    if (ZorvAccount::Client* account = m_appState->zorvAccount()) {
        connect(account, &ZorvAccount::Client::authStateChanged, this, [this](ZorvAccount::AuthState state) {
            m_statusBar->setSyncStatus(
                state == ZorvAccount::AuthState::Authenticated ? tr("Signed in") : tr("Not signed in"));
            if (m_welcomeScreen)
                m_welcomeScreen->updateForAuthState();
            updateEditorStackPage();
            updateAuthUI();
        });
    }
    updateAuthUI();
    showCurrentSyncState();

    connect(m_appState, &AppState::noteUpdatedExternally, this, [this](const QString& noteId, QObject* source) {
        // Typing not yet stored is saved first; the other text is kept as a version.
        if (source != this && noteId == editorNoteId() && saveCurrentNote())
            loadNoteInEditor(noteId, false);
    });
    connect(m_appState, &AppState::noteDeletedExternally, this, [this](const QString& noteId) {
        if (noteId != editorNoteId())
            return;
        clearEditorForTrash(noteId);
        updateEditorStackPage();
    });

    m_headerBar->setCanShare(m_appState->canShare());
    connect(m_appState, &AppState::canShareChanged, m_headerBar, &NoteHeaderBar::setCanShare);
    const auto showSharedActions = [this](bool canShare) {
        if (m_sharedWithMeAction)
            m_sharedWithMeAction->setVisible(canShare);
        if (m_sharedByMeAction)
            m_sharedByMeAction->setVisible(canShare);
    };
    showSharedActions(m_appState->canShare());
    connect(m_appState, &AppState::canShareChanged, this, showSharedActions);

    connectHeaderBar();
}

void MainWindow::connectHeaderBar()
{
    connect(m_headerBar, &NoteHeaderBar::focusToggleClicked, this, &MainWindow::toggleFocusMode);
    connect(m_headerBar, &NoteHeaderBar::notebookChipClicked, this, &MainWindow::onNotebookChipClicked);
    connect(m_headerBar, &NoteHeaderBar::copyAsPlainTextRequested, this, &MainWindow::copyAsPlainText);
    connect(m_headerBar, &NoteHeaderBar::copyAsMarkdownRequested, this, &MainWindow::copyAsMarkdown);
    connect(m_headerBar, &NoteHeaderBar::copyAsHtmlRequested, this, &MainWindow::copyAsHtml);
    connect(m_headerBar, &NoteHeaderBar::shareRequested, this, [this] { shareNote(editorNoteId()); });
    connect(m_headerBar, &NoteHeaderBar::historyRequested, this, &MainWindow::showVersionHistory);
    connect(m_headerBar, &NoteHeaderBar::includeInTodosToggled, this, &MainWindow::setIncludeInTodos);
    connect(m_headerBar, &NoteHeaderBar::moveToNotebookRequested, this, &MainWindow::moveEditorNoteToNotebook);
    connect(m_headerBar, &NoteHeaderBar::exportRequested, this, &MainWindow::exportEditorNote);
    connect(m_headerBar, &NoteHeaderBar::printRequested, this, &MainWindow::onPrintNote);
    // The header bar belongs to the note in the editor, whatever row the list has.
    connect(
        m_headerBar, &NoteHeaderBar::deleteRequested, this, [this] { trashNoteAndSelectNext(editorNoteId(), false); });
}

void MainWindow::showCurrentSyncState()
{
    const ZorvAccount::Client* account = m_appState->zorvAccount();
    const SyncEngine* sync = m_appState->syncEngine();
    if (account && account->isAuthenticated())
        m_statusBar->setSyncStatus(sync ? SyncEngine::stateDisplayName(sync->state()) : tr("Signed in"));
    else
        m_statusBar->setSyncStatus(tr("Not signed in"));
}

QString MainWindow::editorNoteId() const
{
    return m_editor ? m_editor->noteId() : QString();
}

void MainWindow::onNoteSelected(const QString& noteId)
{
    if (noteId == editorNoteId())
        return;
    if (m_editor->isModified()) {
        if (!saveCurrentNote()) {
            // The typing that could not be stored stays on screen: the list goes back to its note.
            QTimer::singleShot(0, this, [this] { m_noteList->selectNote(editorNoteId()); });
            return;
        }
        saveVersionIfChanged();
    }
    m_appState->setCurrentNoteId(noteId);
    loadNoteInEditor(noteId, false);
}

bool MainWindow::hasUnsavedTyping() const
{
    return !editorNoteId().isEmpty() && !m_editor->isReadOnly() && m_editor->isModified();
}

bool MainWindow::saveCurrentNote()
{
    if (!hasUnsavedTyping())
        return true;
    const bool stored = storeEditorBody(editorNoteId());
    if (stored) {
        m_editor->markSaved();
        updateHeaderMeta();
    }
    m_statusBar->setSaveFailed(!stored);
    return stored;
}

bool MainWindow::storeUnsavedTyping()
{
    return !hasUnsavedTyping() || storeEditorBody(editorNoteId());
}

bool MainWindow::storeEditorBody(const QString& noteId)
{
    // Taken from the editor before the store's write lock, which the sync's
    // pull waits for.
    const QString body = m_editor->saveToDelta();
    // Points at the note being written while its change is announced.
    const QScopedValueRollback<const Note*> ownSave(m_ownSave);
    bool versionKept = true;
    const NoteRepository::Modified modified = m_appState->notes()->modify(noteId, [&](Note& note) {
        if (body == note.body)
            return false;
        // Something else wrote the note while these edits waited for the
        // autosave: keep its text as a version before it is overwritten.
        if (note.body != m_storedBody) {
            versionKept = storeSnapshot(noteId, note.version, note.body);
            if (!versionKept)
                return false;
        }
        note.takeEditedBody(body, QDateTime::currentDateTimeUtc());
        m_ownSave = &note;
        return true;
    });
    const bool stored = modified == NoteRepository::Modified::Written
        || (modified == NoteRepository::Modified::Unchanged && versionKept);
    if (stored)
        m_storedBody = body;
    return stored;
}

void MainWindow::loadNoteInEditor(const QString& noteId, bool force)
{
    const std::optional<Note> note = m_appState->notes()->getById(noteId);
    // A note in the trash is shown nowhere as if it were live.
    if (note && !note->isDeleted()) {
        m_editor->loadNote(noteId, note->body, force);
        const bool editable = note->canEdit();
        m_toolbar->setEditorActive(editable);
        if (!editable)
            m_editor->setReadOnly(true);
        if (m_headerBar) {
            m_headerBar->setEditorActive(editable);
            QString notebookName;
            if (!note->notebookId.isEmpty()) {
                if (const std::optional<Notebook> notebook = m_appState->notebooks()->getById(note->notebookId))
                    notebookName = notebook->name;
            }
            m_headerBar->setNotebookName(notebookName);
            m_headerBar->setMeta(noteHeaderMeta(note->updatedAt, m_editor->wordCount()));
            m_headerBar->setIncludeInTodosChecked(m_appState->notes()->includeInTodos(noteId));
            m_headerBar->setIsShared(note->isShared);
        }
        m_lastSnapshotBody = note->body;
        m_storedBody = note->body;
    } else {
        m_editor->clearNote();
        m_toolbar->setEditorActive(false);
        if (m_headerBar)
            m_headerBar->setEditorActive(false);
        m_lastSnapshotBody.clear();
        m_storedBody.clear();
    }
    updateEditorStackPage();
}

// The relative time goes stale while the window is open.
void MainWindow::updateHeaderMeta()
{
    const QString noteId = editorNoteId();
    if (noteId.isEmpty() || !m_headerBar)
        return;
    if (const std::optional<Note> note = m_appState->notes()->getById(noteId))
        m_headerBar->setMeta(noteHeaderMeta(note->updatedAt, m_editor->wordCount()));
}

void MainWindow::saveVersionIfChanged()
{
    const QString noteId = editorNoteId();
    if (noteId.isEmpty() || m_editor->isReadOnly() || m_lastSnapshotBody.isEmpty())
        return;
    const QString body = m_editor->saveToDelta();
    if (body.isEmpty() || body == m_lastSnapshotBody)
        return;
    const std::optional<Note> note = m_appState->notes()->getById(noteId);
    if (!note)
        return;
    if (storeSnapshot(note->id, note->version, body))
        m_lastSnapshotBody = body;
}

bool MainWindow::storeSnapshot(const QString& noteId, int version, const QString& body)
{
    NoteSnapshot snapshot;
    snapshot.id = UuidGenerator::create();
    snapshot.noteId = noteId;
    snapshot.version = version;
    snapshot.body = body;
    snapshot.createdAt = QDateTime::currentDateTimeUtc();
    return m_appState->snapshots()->insert(snapshot);
}

bool MainWindow::clearEditorForTrash(const QString& noteId)
{
    if (noteId.isEmpty() || noteId != editorNoteId())
        return true;
    // What was typed since the last autosave goes to the trash with the note;
    // typing that cannot be stored stays in the editor.
    if (!saveCurrentNote())
        return false;
    m_editor->clearNote();
    m_toolbar->setEditorActive(false);
    if (m_headerBar)
        m_headerBar->setEditorActive(false);
    m_lastSnapshotBody.clear();
    m_storedBody.clear();
    return true;
}

void MainWindow::updateEditorStackPage()
{
    if (!m_editorStack || !m_welcomeScreen || !m_editorPage)
        return;
    const ZorvAccount::Client* account = m_appState->zorvAccount();
    const bool signedIn = account && account->isAuthenticated();
    m_editorStack->setCurrentWidget(
        editorNoteId().isEmpty() && !signedIn ? static_cast<QWidget*>(m_welcomeScreen) : m_editorPage);
}

// A write of one note changes that note's row alone, at once, so the
// window's commands find their rows; a batch (a pull, an import) names no
// note, and its signals, which may come in a run, are answered by one read
// off the GUI thread.
void MainWindow::onNotesChanged()
{
    const QString written = std::exchange(m_writtenNote, QString());
    if (written.isEmpty()) {
        requestNoteList();
        m_sidebarRefresh->start();
        return;
    }
    showWrittenNote(written);
}

// The note's row is taken out, moved or added as the list shows it; the
// counts are read off the GUI thread. Rows still being read, which may have
// been read before this write, and search results a live note may have
// joined or left are read again instead.
void MainWindow::showWrittenNote(const QString& noteId)
{
    // A body saved here changes no count.
    if (m_ownSave) {
        if (!moveSavedNoteInList(*m_ownSave))
            requestNoteList();
        return;
    }
    bool failed = false;
    const std::optional<NoteListEntry> live = m_appState->notes()->liveListEntry(noteId, &failed);
    const bool reading = m_listLoader->isPending();
    if (failed || (live && (reading || !m_listInTimeOrder))) {
        requestNoteList();
    } else if (!live) {
        // A note in the trash, or gone, is in no list.
        m_noteList->removeNote(noteId);
        if (reading)
            requestNoteList();
    } else {
        placeInList(*live);
    }
    // Rows on their way say it when they come.
    if (!m_listLoader->isPending())
        showListedCount();
    m_countLoader->request();
}

// In the notebook listed, newest first, or oldest first in steno order.
void MainWindow::placeInList(const NoteListEntry& entry)
{
    const QString notebookId = m_appState->currentNotebookId();
    if (!notebookId.isEmpty() && entry.notebookId != notebookId) {
        m_noteList->removeNote(entry.id);
        return;
    }
    if (!entry.notebookId.isEmpty() && !m_notebookNames.contains(entry.notebookId))
        showNotebookNamesInRows();
    m_noteList->placeNote(entry, m_appState->preferences()->getBool(StenoModePref, false));
}

QString MainWindow::searchQuery() const
{
    return m_searchEdit->text().trimmed();
}

void MainWindow::refreshNoteList()
{
    // A search never runs on the GUI thread, nor does anything before the first
    // rows came: there is no row yet for a command to find.
    if (m_firstListPending || !searchQuery().isEmpty()) {
        requestNoteList();
        return;
    }
    // A read still running is older than this one.
    m_listLoader->cancel();
    NoteRepository* notes = m_appState->notes();
    const QString notebookId = m_appState->currentNotebookId();
    showNoteList(notebookId.isEmpty() ? notes->listAll() : notes->listByNotebook(notebookId), false);
}

void MainWindow::requestNoteList()
{
    const QString query = searchQuery();
    if (query.isEmpty())
        m_listLoader->requestNotebook(m_appState->currentNotebookId());
    else
        m_listLoader->requestSearch(query);
}

void MainWindow::showNoteList(QList<NoteListEntry> list, bool searched)
{
    const QString notebookId = m_appState->currentNotebookId();
    readNotebookNames();
    // Search results are never reversed.
    if (!searched && m_appState->preferences()->getBool(StenoModePref, false))
        std::reverse(list.begin(), list.end());
    m_noteList->setNotes(list);
    m_listInTimeOrder = !searched;

    if (searched)
        m_noteList->setEmptyText(tr("No notes match your search"));
    else
        m_noteList->setEmptyText(notebookId.isEmpty() ? tr("No notes yet") : tr("No notes in this notebook"));
    showListedCount();

    if (std::exchange(m_firstListPending, false)) {
        // The editor's note, loaded before the rows came, is already shown: selecting its row changes nothing else.
        const QString noteId = editorNoteId();
        if (!noteId.isEmpty())
            m_noteList->selectNote(noteId);
    }
}

void MainWindow::readNotebookNames()
{
    m_notebookNames.clear();
    for (const Notebook& notebook : m_appState->notebooks()->getAll())
        m_notebookNames.insert(notebook.id, notebook.name);
}

void MainWindow::showNotebookNamesInRows()
{
    readNotebookNames();
    m_noteList->refreshNotebookNames();
}

void MainWindow::showListedCount()
{
    const QString notebookId = m_appState->currentNotebookId();
    QString label = tr("All Notes");
    if (!notebookId.isEmpty()) {
        if (const std::optional<Notebook> notebook = m_appState->notebooks()->getById(notebookId))
            label = notebook->name;
    }
    m_statusBar->setNotebookInfo(label, m_noteList->count());
}

bool MainWindow::moveSavedNoteInList(const Note& saved)
{
    if (!m_listInTimeOrder)
        return false;
    // Newest first, or oldest first in steno order: the row goes where the store
    // would put it. A note of another notebook than the one listed leaves the list as it is.
    m_noteList->moveNote(saved, m_appState->preferences()->getBool(StenoModePref, false));
    return true;
}

// The notebooks at once, with the counts last read; the counts are read
// again off the GUI thread and shown when they come.
void MainWindow::refreshNotebookSidebar()
{
    if (!m_notebookList)
        return;
    showNotebookSidebar();
    m_countLoader->request();
}

void MainWindow::showNotebookSidebar()
{
    m_notebookList->setNotebooks(
        m_appState->notebooks()->getAll(), m_noteCounts, m_appState->currentNotebookId(), m_notesInTrash);
}

// The rows are read off the GUI thread; until they come the list shows the
// notebook it showed, and a quicker switch supersedes this one's read.
void MainWindow::switchNotebook(const QString& notebookId)
{
    m_appState->setCurrentNotebookId(notebookId);
    requestNoteList();
}

void MainWindow::toggleFocusMode()
{
    setFocusMode(!m_focusMode);
}

void MainWindow::setFocusMode(bool on)
{
    m_focusMode = on;
    applyPaneToggle(m_focusModeAction, FocusModeKey, on);
}

void MainWindow::toggleNotebookSidebar()
{
    setNotebookSidebarVisible(!m_notebookSidebarVisible);
}

void MainWindow::setNotebookSidebarVisible(bool visible)
{
    m_notebookSidebarVisible = visible;
    applyPaneToggle(m_sidebarAction, SidebarVisibleKey, visible);
}

// The menu entry mirrors the state without firing again; the state is kept for the next start.
void MainWindow::applyPaneToggle(QAction* action, QLatin1String settingsKey, bool on)
{
    if (action) {
        const QSignalBlocker blocker(action);
        action->setChecked(on);
    }
    updateSidebarVisibility();
    QSettings settings;
    settings.beginGroup(SettingsGroup);
    settings.setValue(settingsKey, on);
}

void MainWindow::updateSidebarVisibility()
{
    const bool showSidebar = !m_focusMode && m_notebookSidebarVisible;
    const bool showList = !m_focusMode;
    if (m_sidebarPane)
        m_sidebarPane->setVisible(showSidebar);
    if (m_listPane)
        m_listPane->setVisible(showList);
    if (m_headerBar)
        m_headerBar->setFocusMode(m_focusMode);
    if (!m_splitter || m_splitter->count() != 3)
        return;
    const QList<int> base = m_normalSplitterSizes.size() == 3
        ? m_normalSplitterSizes
        : QList<int> {SidebarWidth, ListWidth, std::max(400, width() - SidebarWidth - ListWidth)};
    const int first = showSidebar ? base[0] : 0;
    const int second = showList ? base[1] : 0;
    m_splitter->setSizes({first, second, std::max(100, width() - first - second)});
}

void MainWindow::saveLayout()
{
    QSettings settings;
    settings.beginGroup(SettingsGroup);
    settings.setValue(GeometryKey, saveGeometry());
    settings.setValue(WindowStateKey, saveState(0));
    if (m_splitter && !m_focusMode && m_notebookSidebarVisible && m_sidebarPane->isVisible() && m_listPane->isVisible())
        m_normalSplitterSizes = m_splitter->sizes();
    if (m_normalSplitterSizes.size() == 3) {
        settings.setValue(SplitterSizesKey,
            QStringLiteral("%1,%2,%3")
                .arg(QString::number(m_normalSplitterSizes[0]), QString::number(m_normalSplitterSizes[1]),
                    QString::number(m_normalSplitterSizes[2])));
    }
}

void MainWindow::restoreLayout()
{
    QSettings settings;
    settings.beginGroup(SettingsGroup);
    const QByteArray geometry = settings.value(GeometryKey).toByteArray();
    const QByteArray state = settings.value(WindowStateKey).toByteArray();
    const QString sizes = settings.value(SplitterSizesKey).toString();
    if (geometry.isEmpty() || !restoreGeometry(geometry))
        resize(ScreenFit::fittedSize(this, QSize(1280, 1024)));
    else
        ScreenFit::bringOntoScreen(this);
    if (!state.isEmpty())
        restoreState(state, 0);
    if (!sizes.isEmpty()) {
        const QList<int> parsed = parseSplitterSizes(sizes);
        if (!parsed.isEmpty())
            m_normalSplitterSizes = parsed;
    }
}

void MainWindow::applyStenoMode()
{
    arrangeListPane();
    refreshNoteList();
}

void MainWindow::arrangeListPane()
{
    const bool steno = m_appState->preferences()->getBool(StenoModePref, false);
    auto* layout = m_listPane ? qobject_cast<QBoxLayout*>(m_listPane->layout()) : nullptr;
    QWidget* searchRow = m_searchEdit ? m_searchEdit->parentWidget() : nullptr;
    if (layout && searchRow && m_noteList) {
        layout->removeWidget(searchRow);
        layout->removeWidget(m_noteList);
        if (steno) {
            layout->addWidget(m_noteList);
            layout->addWidget(searchRow);
        } else {
            layout->addWidget(searchRow);
            layout->addWidget(m_noteList);
        }
    }
}

void MainWindow::onPreferenceChanged(const QString& key)
{
    if (key == ThemeModePref) {
        if (ThemeManager* theme = m_appState->themeManager())
            theme->applyTheme(m_appState->preferences()->get(ThemeModePref).value_or(QStringLiteral("system")));
        if (m_noteList)
            m_noteList->viewport()->update();
        if (m_notebookList)
            m_notebookList->viewport()->update();
    } else if (key == StenoModePref) {
        applyStenoMode();
    } else if (key == CloseToTrayPref || key == StartMinimizedPref) {
        applyTrayPreferences();
    }
}

void MainWindow::applyPaneSeparators()
{
    const QLatin1String colour(Style::Color::isDark() ? Style::Color::DarkBorder : Style::Color::LightBorder);
    m_splitter->setStyleSheet(QStringLiteral("QSplitter::handle { background-color: %1; }").arg(colour));
}

void MainWindow::applyTheme()
{
    applyPaneSeparators();
    restyleEditorNote();
}

void MainWindow::applyFontScale()
{
    m_editor->setFont(EditorTheme::bodyFont());
    restyleEditorNote();
    refreshNoteList();
    refreshNotebookSidebar();
}

// The note's formats were built with the theme's colours and sizes of their
// time: build them again.
void MainWindow::restyleEditorNote()
{
    // Typing that could not be stored stays on screen as it is.
    const QString noteId = editorNoteId();
    if (!noteId.isEmpty() && saveCurrentNote())
        loadNoteInEditor(noteId, true);
}

void MainWindow::applyTrayPreferences()
{
    const PreferencesRepository* preferences = m_appState->preferences();
    m_closeToTray = preferences->getBool(CloseToTrayPref, false);
    const bool wanted = m_closeToTray || preferences->getBool(StartMinimizedPref, false);
    if (wanted && !QSystemTrayIcon::isSystemTrayAvailable()) {
        m_closeToTray = false;
    } else if (wanted) {
        if (!m_trayIcon)
            createTrayIcon();
        m_trayIcon->show();
    } else if (m_trayIcon) {
        m_trayIcon->hide();
        m_trayIcon->deleteLater();
        m_trayIcon = nullptr;
    }
    // With an icon in the tray the program stays reachable without windows.
    QApplication::setQuitOnLastWindowClosed(m_trayIcon == nullptr);
}

void MainWindow::createTrayIcon()
{
    QIcon icon(QStringLiteral(":/icons/app-icon.png"));
    if (icon.isNull())
        icon = windowIcon();
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_FileIcon);
    m_trayIcon = new QSystemTrayIcon(icon, this);
    m_trayIcon->setToolTip(tr("Zorvelidane Notes"));

    auto* menu = new QMenu(this);
    QAction* showAction = menu->addAction(tr("Show Zorvelidane Notes"));
    const auto shownInFront = [this] { return isVisible() && !isMinimized(); };
    connect(showAction, &QAction::triggered, this, [this, shownInFront] {
        if (shownInFront()) {
            hide();
            return;
        }
        showNormal();
        raise();
        activateWindow();
    });
    menu->addSeparator();
    connect(menu->addAction(tr("New Note")), &QAction::triggered, this, &MainWindow::onNewNoteInWindow);
    connect(menu->addAction(tr("Search…")), &QAction::triggered, this, &MainWindow::showSearchWindow);
    connect(menu->addAction(tr("To-Dos")), &QAction::triggered, this, &MainWindow::showTodosWindow);
    menu->addSeparator();
    connect(menu->addAction(tr("Quit")), &QAction::triggered, this, [this] {
        if (closeAllWindowsToQuit())
            QCoreApplication::quit();
    });
    connect(menu, &QMenu::aboutToShow, this, [showAction, shownInFront] {
        showAction->setText(shownInFront() ? tr("Hide Zorvelidane Notes") : tr("Show Zorvelidane Notes"));
    });
    m_trayIcon->setContextMenu(menu);

    connect(m_trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick)
            return;
        showNormal();
        raise();
        activateWindow();
    });
}

void MainWindow::updateAuthUI()
{
    const ZorvAccount::Client* account = m_appState->zorvAccount();
    const bool signedIn = account && account->isAuthenticated();
    if (m_signInAction)
        m_signInAction->setVisible(!signedIn);
    if (m_manageAccountAction)
        m_manageAccountAction->setVisible(signedIn);
    if (m_signOutAction)
        m_signOutAction->setVisible(signedIn);
    // Nothing syncs while signed out: every note would show as waiting.
    m_noteList->setPendingSyncShown(signedIn);
    for (QAction* action : std::as_const(m_syncActions))
        action->setEnabled(signedIn);
}

// A window opened again is placed again: over the main window, where the work is.
void MainWindow::showAsWindow(QWidget* window, const QString& title, QSize size)
{
    window->setWindowTitle(title);
    if (!window->isVisible())
        ScreenFit::placeOver(window, size, this);
    window->show();
    window->raise();
    window->activateWindow();
}

namespace {

// One window of a kind per process, made on first use; it goes with the
// application state it reads from.
template <typename Screen, typename... Args>
Screen* screenOnce(QPointer<Screen>& window, AppState* appState, Args... args)
{
    if (!window) {
        window = new Screen(appState, args..., nullptr);
        Screen* created = window;
        QObject::connect(appState, &QObject::destroyed, created, [created] { delete created; });
    }
    return window;
}

} // namespace

void MainWindow::showSearchWindow()
{
    static QPointer<SearchScreen> w;
    SearchScreen* screen = screenOnce(w, m_appState);
    screen->refresh();
    screen->focusSearch();
    showAsWindow(screen, tr("Search — Zorvelidane Notes"), QSize(600, 500));
}

void MainWindow::showTrashWindow()
{
    static QPointer<TrashScreen> w;
    TrashScreen* screen = screenOnce(w, m_appState);
    screen->refresh();
    showAsWindow(screen, tr("Trash — Zorvelidane Notes"), QSize(500, 400));
}

void MainWindow::showSharedWithMeWindow()
{
    static QPointer<SharedScreen> w;
    SharedScreen* screen = screenOnce(w, m_appState, SharedScreen::SharedWithMe);
    screen->refresh();
    showAsWindow(screen, tr("Shared with Me — Zorvelidane Notes"), QSize(600, 500));
}

void MainWindow::showSharedByMeWindow()
{
    static QPointer<SharedScreen> w;
    SharedScreen* screen = screenOnce(w, m_appState, SharedScreen::SharedByMe);
    screen->refresh();
    showAsWindow(screen, tr("Shared by Me — Zorvelidane Notes"), QSize(600, 500));
}

void MainWindow::showTodosWindow()
{
    if (!m_todosWindow)
        m_todosWindow = new TodosScreen(m_appState, nullptr);
    m_todosWindow->refreshInBackground();
    showAsWindow(m_todosWindow, tr("To-Dos — Zorvelidane Notes"), QSize(600, 500));
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    saveLayout();
    const bool stored = saveCurrentNote();
    saveVersionIfChanged();
    if (m_closeToTray && m_trayIcon && m_trayIcon->isVisible()) {
        event->ignore();
        hide();
        return;
    }
    if (!stored && !mayDiscardUnsavedNote(m_appState, this, m_editor->toPlainText())) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}
