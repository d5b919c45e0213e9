/*
 * Shows one note in a top-level window of its own and keeps the editor and the note store in step.
 * The constructor builds the header bar, toolbar, editor and status bar. It connects the editor's
 * signals to saveNote and the application state's signals to reloading or closing, then restores
 * the stored geometry and loads the note. Each save goes through storeEditorBody, which compares
 * the stored body with m_baseBody, the body the editor last matched, so text changed in the store
 * meanwhile is kept as a snapshot first. Closing saves or asks to discard, takes a version,
 * removes an empty note, stores the geometry and emits windowClosed.
 */
#include "windows/NoteWindow.h"

#include "app/AppState.h"
#include "editor/EditorToolbar.h"
#include "editor/NoteEditor.h"
#include "editor/NoteHeaderBar.h"
#include "store/DateUtil.h"
#include "store/Note.h"
#include "store/NoteRepository.h"
#include "store/NoteSnapshot.h"
#include "store/Notebook.h"
#include "store/NotebookRepository.h"
#include "store/PreferencesRepository.h"
#include "store/SnapshotRepository.h"
#include "store/UuidGenerator.h"
#include "theme/ThemeManager.h"
#include "windows/HeaderMeta.h"
#include "windows/NoteCommands.h"
#include "windows/ScreenFit.h"
#include "windows/StatusBar.h"
#include "windows/UnsavedNoteQuestion.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Default client size before fitting: with the frame assumed for an unshown window (8, 32, 8, 8),
// a 1280x720 available area gives room 1264x680, so the window opens at 960x680.
constexpr int kDefaultWidth = 960;
constexpr int kDefaultHeight = 760;
// Pause between checks in closeWhenIdle while a modal dialog or popup is still open.
constexpr int kCloseRetryMs = 200;

// One preferences key per note id, so each note reopens where its own window was left; the value
// is saveGeometry in base64.
QString geometryKey(const QString& noteId)
{
    return QStringLiteral("note_window_geom/%1").arg(noteId);
}

// False both for an empty optional, a note that is gone, and for a note in the trash.
bool isLive(const std::optional<Note>& note)
{
    return note && !note->isDeleted();
}

} // namespace

NoteWindow::NoteWindow(AppState* state, const QString& noteId, QWidget* parent)
    : QMainWindow(parent)
    , m_state(state)
    , m_noteId(noteId)
{
    // The window deletes itself once closed; the factory creates it with no parent, so nothing
    // else owns it.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(ScreenFit::fittedSize(this, QSize(kDefaultWidth, kDefaultHeight)));
    // Installs the application-wide dialog filter; after the first window has installed it, this
    // returns at once.
    ScreenFit::keepDialogsOnScreen();

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_headerBar = new NoteHeaderBar(central);
    m_headerBar->setFocusToggleVisible(false);
    layout->addWidget(m_headerBar);
    m_toolbar = new EditorToolbar(central);
    layout->addWidget(m_toolbar);
    m_editor = new NoteEditor(central);
    m_editor->setAttachmentRepository(m_state->attachments());
    layout->addWidget(m_editor);
    setCentralWidget(central);
    m_toolbar->connectEditor(m_editor);

    // NoteCommands gets a callback that runs saveNote; it must exist before connectHeaderBar,
    // which connects header signals to it.
    m_commands = new NoteCommands(m_state, m_editor, this, [this] { saveNote(); });
    m_commands->setShareRemoveTooltip(tr("Remove Selected"));
    connectHeaderBar();

    m_statusBar = new StatusBar(this);
    setStatusBar(m_statusBar);
    m_statusBar->followSyncState(m_state->syncEngine(), m_state->zorvAccount());
    createMenuBar();

    // Each change the editor reports is stored at once; closeEvent cuts this connection so no late
    // signal saves after closing.
    connect(m_editor, &NoteEditor::noteModified, this, &NoteWindow::saveNote);
    connect(m_editor, &NoteEditor::wordCountChanged, m_statusBar, &StatusBar::setWordCount);
    connect(m_editor, &NoteEditor::savedStateChanged, m_statusBar, &StatusBar::setSavedState);
    connect(m_state, &AppState::noteUpdatedExternally, this, &NoteWindow::onNoteUpdatedExternally);
    // A deletion elsewhere closes through closeWhenIdle, not close, so an open dialog is not torn
    // down under its own event loop.
    connect(m_state, &AppState::noteDeletedExternally, this, [this](const QString& id) {
        if (id == m_noteId)
            closeWhenIdle();
    });
    connect(m_state, &AppState::notesChanged, this, &NoteWindow::onNotesChanged);
    if (const ThemeManager* theme = m_state->themeManager())
        connect(theme, &ThemeManager::themeChanged, this, &NoteWindow::restyleNote);
    // Parented to the window, so it stops with it; each timeout rereads the note and refreshes the
    // header's relative time.
    auto* minuteTimer = new QTimer(this);
    minuteTimer->setObjectName(QStringLiteral("relativeTimeTimer"));
    minuteTimer->setInterval(DateUtil::ListDateRefreshMs);
    connect(minuteTimer, &QTimer::timeout, this, &NoteWindow::updateHeaderMeta);
    minuteTimer->start();

    // Geometry is restored before the note loads; reloadNote may already schedule a close when the
    // note is not live.
    restoreStoredGeometry();
    reloadNote();
}

NoteWindow::~NoteWindow() = default;

// The factory gives null for a note that is not live; each window it builds reports its closing to
// the state's onNoteWindowClosed.
void NoteWindow::installFactory(AppState* state)
{
    state->setNoteWindowFactory([](AppState* owner, const QString& noteId) -> QWidget* {
        // A note in the trash or gone is never opened as a live note.
        if (!isLive(owner->notes()->getById(noteId)))
            return nullptr;
        auto* window = new NoteWindow(owner, noteId, nullptr);
        connect(window, &NoteWindow::windowClosed, owner, &AppState::onNoteWindowClosed);
        return window;
    });
}

void NoteWindow::restoreStoredGeometry()
{
    const QString stored = m_state->preferences()->get(geometryKey(m_noteId), QString());
    if (stored.isEmpty())
        return;
    // Decoding aborts on any bad base64; a failed decode, an empty result or a failed
    // restoreGeometry leaves the fitted default size.
    const QByteArray::FromBase64Result decoded
        = QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Geometry saved under another screen setup is shrunk and moved back onto the available area.
    if (decoded && !decoded.decoded.isEmpty() && restoreGeometry(decoded.decoded))
        ScreenFit::bringOntoScreen(this);
}

void NoteWindow::reloadNote()
{
    const std::optional<Note> note = m_state->notes()->getById(m_noteId);
    // A note gone or trashed clears the editor, turns editing off and forgets both bodies, so
    // nothing of the old note remains as a base, then closes the window.
    if (!isLive(note)) {
        m_editor->clearNote();
        m_toolbar->setEditorActive(false);
        m_headerBar->setEditorActive(false);
        m_lastSnapshotBody.clear();
        m_baseBody.clear();
        closeWhenIdle();
        return;
    }

    // Loading compares the whole document; skip it when nothing can differ.
    const bool unchanged = m_editor->noteId() == m_noteId && !m_editor->isModified() && note->body == m_baseBody;
    // When the editor holds unsaved typing, loadNote replaces it; this is why
    // onNoteUpdatedExternally saves first.
    if (!unchanged)
        m_editor->loadNote(m_noteId, note->body);
    // The base follows the store after every reload, even when the editor was not reloaded.
    m_baseBody = note->body;
    const bool editable = note->canEdit();
    m_toolbar->setEditorActive(editable);
    // An editable note is not set back to writable here; only a note that cannot be edited is
    // switched.
    if (!editable)
        m_editor->setReadOnly(true);
    updateTitle();

    const std::optional<Notebook> notebook
        = note->notebookId.isEmpty() ? std::nullopt : m_state->notebooks()->getById(note->notebookId);
    m_statusBar->setNotebookInfo(notebook ? notebook->name : tr("Notes"), -1);

    m_headerBar->setEditorActive(editable);
    m_headerBar->setNotebookName(notebook ? notebook->name : QString());
    m_headerBar->setMeta(noteHeaderMeta(note->updatedAt, m_editor->wordCount()));
    m_headerBar->setIncludeInTodosChecked(m_state->notes()->includeInTodos(m_noteId));
    m_headerBar->setIsShared(note->isShared);
    // The close-time version is compared with this body, so closing without changes adds no
    // snapshot.
    m_lastSnapshotBody = note->body;
}

// The note's formats were built with the theme's colours of their time:
// build them again, once what was typed is stored.
void NoteWindow::restyleNote()
{
    saveNote();
    // If saveNote failed, the editor stays modified and keeps its old formats; otherwise it is
    // rebuilt from m_baseBody.
    if (m_editor->noteId() == m_noteId && !m_editor->isModified())
        m_editor->loadNote(m_noteId, m_baseBody, true);
}

// The relative time goes stale while the window is open.
void NoteWindow::updateHeaderMeta()
{
    if (const std::optional<Note> note = m_state->notes()->getById(m_noteId); isLive(note))
        m_headerBar->setMeta(noteHeaderMeta(note->updatedAt, m_editor->wordCount()));
}

void NoteWindow::updateTitle()
{
    const std::optional<Note> note = m_state->notes()->getById(m_noteId);
    // Only a missing note gets the bare application title; a trashed note still shows its own
    // title.
    if (!note) {
        setWindowTitle(tr("Zorvelidane Notes"));
        return;
    }
    const QString title = note->title().isEmpty() ? tr("Untitled") : note->title();
    setWindowTitle(QStringLiteral("%1 \u2014 Zorvelidane Notes").arg(title));
}

bool NoteWindow::hasUnsavedTyping() const
{
    // An empty id or a read-only editor never counts as unsaved, so saveNote returns true for them
    // without writing.
    return !m_noteId.isEmpty() && !m_editor->isReadOnly() && m_editor->isModified();
}

bool NoteWindow::saveNote()
{
    if (!hasUnsavedTyping())
        return true;
    const StoreResult result = storeEditorBody();
    // Cleared by each successful store as well as set by a failed one.
    m_statusBar->setSaveFailed(result == StoreResult::Failed);
    if (result == StoreResult::Failed)
        return false;
    // Marked saved for Unchanged too: the store already holds the editor's text.
    m_editor->markSaved();
    if (result == StoreResult::Written) {
        // Only a real write is announced; passing this as the source makes this window's own
        // onNoteUpdatedExternally ignore it.
        m_state->emitNoteUpdatedFrom(m_noteId, this);
        updateTitle();
    }
    return true;
}

bool NoteWindow::storeUnsavedTyping()
{
    // Stores without touching the status bar, the editor's saved mark or the update signal; true
    // when nothing needed storing.
    return !hasUnsavedTyping() || storeEditorBody() != StoreResult::Failed;
}

NoteWindow::StoreResult NoteWindow::storeEditorBody()
{
    // Taken from the editor before the store's write lock: on a long note this
    // takes a while, and the sync's pull waits for the lock meanwhile.
    const QString body = m_editor->saveToDelta();
    // Becomes false only when the snapshot of the store's other text cannot be inserted; the
    // callback then returns false, the same answer as for an identical body, and this flag tells
    // the two apart below.
    bool versionKept = true;
    const NoteRepository::Modified modified = m_state->notes()->modify(m_noteId, [&](Note& note) {
        if (body == note.body)
            return false;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Changed in the store while the user typed (a pull): keep that text as a version.
        if (note.body != m_baseBody) {
            NoteSnapshot stored;
            stored.id = UuidGenerator::create();
            stored.noteId = note.id;
            // The snapshot keeps the note's version from before takeEditedBody.
            stored.version = note.version;
            stored.body = note.body;
            stored.createdAt = now;
            versionKept = m_state->snapshots()->insert(stored);
            if (!versionKept)
                return false;
        }
        note.takeEditedBody(body, now);
        return true;
    });
    switch (modified) {
    case NoteRepository::Modified::Written:
        // The base becomes the text just stored, so the next save compares against it.
        m_baseBody = body;
        return StoreResult::Written;
    case NoteRepository::Modified::Unchanged:
        if (!versionKept)
            return StoreResult::Failed;
        // The store already had exactly this body, so it becomes the base.
        m_baseBody = body;
        return StoreResult::Unchanged;
    case NoteRepository::Modified::Missing:
    case NoteRepository::Modified::Failed:
        break;
    }
    return StoreResult::Failed;
}

void NoteWindow::saveVersionIfChanged()
{
    // An empty m_lastSnapshotBody means no live note was loaded, so no version is taken.
    if (m_noteId.isEmpty() || m_editor->isReadOnly() || m_lastSnapshotBody.isEmpty())
        return;
    const QString body = m_editor->saveToDelta();
    // An empty body or one equal to the last version adds nothing: open, type, undo everything and
    // close gives no snapshot.
    if (body.isEmpty() || body == m_lastSnapshotBody)
        return;
    const std::optional<Note> note = m_state->notes()->getById(m_noteId);
    if (!note)
        return;
    NoteSnapshot snapshot;
    snapshot.id = UuidGenerator::create();
    snapshot.noteId = note->id;
    snapshot.version = note->version;
    snapshot.body = body;
    snapshot.createdAt = QDateTime::currentDateTimeUtc();
    // The last version body moves only after a successful insert.
    if (m_state->snapshots()->insert(snapshot))
        m_lastSnapshotBody = body;
}

bool NoteWindow::removeIfEmpty()
{
    // Read-only notes are never removed.
    if (m_noteId.isEmpty() || m_editor->isReadOnly())
        return false;
    const std::optional<Note> note = m_state->notes()->getById(m_noteId);
    // A note already in the trash stays there as it is.
    if (!isLive(note) || !note->isEmpty())
        return false;
    // Only a note never saved since it was created disappears outright.
    if (note->syncStatus == SyncStatus::Pending && note->version == 1)
        return m_state->notes()->purgeNeverSaved(m_noteId);
    // Any other empty note goes to the trash; a true result keeps closeEvent from storing the
    // geometry.
    return m_state->notes()->softDelete(m_noteId);
}

void NoteWindow::closeEvent(QCloseEvent* event)
{
    // A close after the first one has finished is accepted without saving again.
    if (m_closed) {
        event->accept();
        return;
    }
    // A close arriving while the discard question is open is refused, so it is not asked twice nor
    // the window closed beneath it.
    if (m_askingToDiscard) {
        event->ignore();
        return;
    }
    if (!saveNote()) {
        m_askingToDiscard = true;
        // Asked only when saving failed; the editor's plain text is handed to the question.
        const bool discard = mayDiscardUnsavedNote(m_state, this, m_editor->toPlainText());
        m_askingToDiscard = false;
        if (!discard) {
            event->ignore();
            return;
        }
        // A discarded edit is recorded with the state before the window goes.
        m_state->recordLostEdit(m_noteId);
    }
    // Set before the remaining steps, so closeWhenIdle and later close events treat the window as
    // closed.
    m_closed = true;
    saveVersionIfChanged();
    const bool removed = removeIfEmpty();
    // A removed note keeps no geometry.
    if (!removed && !m_noteId.isEmpty())
        m_state->preferences()->set(geometryKey(m_noteId), QString::fromLatin1(saveGeometry().toBase64()));
    // A pause timer still running in the editor must not save after the window is gone.
    disconnect(m_editor, nullptr, this, nullptr);
    // Emitted before the base close handling; with WA_DeleteOnClose the window is deleted after
    // the close is accepted.
    Q_EMIT windowClosed(m_noteId);
    QMainWindow::closeEvent(event);
}

void NoteWindow::closeWhenIdle()
{
    // One pending close at a time: repeated deletions or reloads of a missing note schedule it
    // once.
    if (m_closed || m_closeScheduled)
        return;
    m_closeScheduled = true;
    // A zero delay runs after the current event, so a caller such as reloadNote returns before the
    // window closes.
    QTimer::singleShot(0, this, [this] {
        m_closeScheduled = false;
        // While a modal dialog or popup is up, the check repeats every kCloseRetryMs, keeping
        // m_closeScheduled set so no second chain starts.
        if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
            m_closeScheduled = true;
            QTimer::singleShot(kCloseRetryMs, this, [this] {
                m_closeScheduled = false;
                closeWhenIdle();
            });
            return;
        }
        close();
    });
}

void NoteWindow::onNoteUpdatedExternally(const QString& noteId, QObject* source)
{
    // Updates this window announced itself, and those of other notes, are ignored.
    if (source == this || noteId != m_noteId)
        return;
    // Typing not yet stored is kept: saved first, with the other text kept as a version.
    if (saveNote())
        reloadNote();
}

void NoteWindow::onNotesChanged()
{
    // loadNote would overwrite pending typing, so a modified editor waits for its own save.
    if (m_noteId.isEmpty() || m_editor->isModified())
        return;
    reloadNote();
}

void NoteWindow::printNote()
{
    if (m_noteId.isEmpty())
        return;
    m_commands->print(m_noteId);
}

void NoteWindow::deleteWithConfirmation()
{
    if (m_commands->confirmMoveToTrash(m_noteId))
        moveToTrashAndClose();
}

void NoteWindow::moveToTrashAndClose()
{
    // A note the store kept stays open, as it is.
    if (m_commands->moveToTrash(m_noteId))
        close();
}

void NoteWindow::connectHeaderBar()
{
    // Set now, then kept in step with the state's canShareChanged.
    m_headerBar->setCanShare(m_state->canShare());
    connect(m_state, &AppState::canShareChanged, m_headerBar, &NoteHeaderBar::setCanShare);
    connect(m_headerBar, &NoteHeaderBar::copyAsPlainTextRequested, m_commands, &NoteCommands::copyAsPlainText);
    connect(m_headerBar, &NoteHeaderBar::copyAsMarkdownRequested, m_commands, &NoteCommands::copyAsMarkdown);
    connect(m_headerBar, &NoteHeaderBar::copyAsHtmlRequested, m_commands, &NoteCommands::copyAsHtml);
    connect(m_headerBar, &NoteHeaderBar::shareRequested, this, [this] { m_commands->shareNote(m_noteId); });
    connect(m_headerBar, &NoteHeaderBar::historyRequested, this, [this] { m_commands->showVersionHistory(m_noteId); });
    connect(m_headerBar, &NoteHeaderBar::includeInTodosToggled, this,
        [this](bool include) { m_commands->setIncludeInTodos(m_noteId, include); });
    // The header and status bar show the notebook name, so a successful move reloads the note.
    connect(m_headerBar, &NoteHeaderBar::moveToNotebookRequested, this, [this] {
        if (m_commands->moveToNotebook(m_noteId))
            reloadNote();
    });
    connect(m_headerBar, &NoteHeaderBar::exportRequested, this, [this] { m_commands->exportNote(m_noteId); });
    connect(m_headerBar, &NoteHeaderBar::printRequested, this, &NoteWindow::printNote);
    connect(m_headerBar, &NoteHeaderBar::deleteRequested, this, &NoteWindow::deleteWithConfirmation);
}

void NoteWindow::createMenuBar()
{
    // Every binding of the platform: Close is both Ctrl+F4 and Ctrl+W.
    const auto add = [this](QMenu* menu, const QString& text, const QList<QKeySequence>& shortcuts, auto slot) {
        QAction* action = menu->addAction(text);
        action->setShortcuts(shortcuts);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    const auto keys = [](const char* text) { return QList<QKeySequence> {QKeySequence(QString::fromLatin1(text))}; };
    // Format actions capture the editor pointer; the editor and the actions both belong to this
    // window.
    NoteEditor* editor = m_editor;

    QMenu* file = menuBar()->addMenu(tr("&File"));
    // Stores pending typing through saveNote; it inserts no version snapshot itself.
    add(file, tr("Save Snapshot"), QKeySequence::keyBindings(QKeySequence::Save), [this] { saveNote(); });
    add(file, tr("Export..."), keys("Ctrl+E"), [this] { m_commands->exportNote(m_noteId); });
    file->addSeparator();
    add(file, tr("Close"), QKeySequence::keyBindings(QKeySequence::Close), [this] { close(); });

    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    add(edit, tr("Undo"), QKeySequence::keyBindings(QKeySequence::Undo), [editor] { editor->undo(); });
    add(edit, tr("Redo"), QKeySequence::keyBindings(QKeySequence::Redo), [editor] { editor->redo(); });
    edit->addSeparator();
    // Searching inside a note window is not offered.
    add(edit, tr("Find in Note..."), QKeySequence::keyBindings(QKeySequence::Find), [] {})->setEnabled(false);

    QMenu* format = menuBar()->addMenu(tr("F&ormat"));
    add(format, tr("Bold"), QKeySequence::keyBindings(QKeySequence::Bold), [editor] { editor->toggleBold(); });
    add(format, tr("Italic"), QKeySequence::keyBindings(QKeySequence::Italic), [editor] { editor->toggleItalic(); });
    add(format, tr("Underline"), QKeySequence::keyBindings(QKeySequence::Underline),
        [editor] { editor->toggleUnderline(); });
    add(format, tr("Strikethrough"), keys("Ctrl+Shift+X"), [editor] { editor->toggleStrikethrough(); });
    format->addSeparator();
    add(format, tr("Heading 1"), keys("Ctrl+1"), [editor] { editor->setHeading(1); });
    add(format, tr("Heading 2"), keys("Ctrl+2"), [editor] { editor->setHeading(2); });
    add(format, tr("Heading 3"), keys("Ctrl+3"), [editor] { editor->setHeading(3); });
    add(format, tr("Normal Text"), keys("Ctrl+0"), [editor] { editor->setHeading(0); });
    format->addSeparator();
    add(format, tr("Bullet List"), keys("Ctrl+Shift+8"), [editor] { editor->toggleBulletList(); });
    add(format, tr("Numbered List"), keys("Ctrl+Shift+7"), [editor] { editor->toggleOrderedList(); });
    add(format, tr("Checkbox List"), keys("Ctrl+Shift+9"), [editor] { editor->toggleCheckboxList(); });
    format->addSeparator();
    add(format, tr("Code Block"), keys("Ctrl+Shift+`"), [editor] { editor->toggleCodeBlock(); });
    add(format, tr("Blockquote"), keys("Ctrl+Shift+B"), [editor] { editor->toggleBlockquote(); });
    format->addSeparator();
    // An empty list: no shortcut.
    add(format, tr("Insert Divider"), {}, [editor] { editor->insertDivider(); });
    add(format, tr("Insert Table..."), keys("Ctrl+T"), [this] {
        // A cancelled prompt gives no spec and inserts nothing.
        if (const std::optional<NoteEditor::TableSpec> spec = NoteEditor::promptForTableSpec(this))
            m_editor->insertTable(spec->rows, spec->columns, spec->headerRow);
    });

    QMenu* note = menuBar()->addMenu(tr("&Note"));
    // No Ctrl+Backspace here: in the editor that key deletes the previous word.
    add(note, tr("Move to Trash"), {}, [this] { moveToTrashAndClose(); });

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    add(help, tr("About Zorvelidane Notes"), {}, [this] {
        QMessageBox::about(
            this, tr("About"), QStringLiteral("Zorvelidane Notes %1").arg(QCoreApplication::applicationVersion()));
    });
}
