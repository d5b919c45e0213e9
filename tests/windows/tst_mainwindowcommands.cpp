/*
 * Drives the main window through its menus, keys, context menus and modal dialogs, then checks
 * what reached the note and notebook store, the preferences and the disk. QtTest calls init before
 * each slot and cleanup after it, so every slot starts from a fresh MainWindowFixture and opens
 * its own window. Each dialog a command will open is given its answer before the command is
 * triggered, through onNextModal, chooseInNextPopup or answerNextMessageBox, and nested answers
 * are queued inside the handler of the dialog that leads to them. The backup, restore and import
 * slots also run the external zip and unzip tools, and one holds an SQLite write lock from a
 * second connection.
 */
#include "../services/ArchiveBuilder.h"
#include "FileDialogAnswer.h"
#include "FileSizeLimit.h"
#include "MainWindowFixture.h"

#include "editor/NoteEditor.h"
#include "editor/NoteHeaderBar.h"
#include "store/AttachmentRepository.h"
#include "store/PreferencesRepository.h"
#include "views/ImportDialog.h"
#include "views/NoteListWidget.h"
#include "views/NotebookListWidget.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QThread>
#include <QToolButton>

#include <functional>

namespace {

// Calls back for each event of one type that reaches a widget.
class EventWatch : public QObject
{
public:
    // Installs itself as a filter on watched. It has no parent, so the caller owns it, and once
    // destroyed Qt drops it from the watched object's filter list, so a stack instance watches
    // only for its own scope.
    EventWatch(QObject* watched, QEvent::Type type, std::function<void()> seen)
        : m_type(type)
        , m_seen(std::move(seen))
    {
        watched->installEventFilter(this);
    }

    // Only observes: it returns the base class answer, which is false, so every event still goes
    // on to the watched object after m_seen has run.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == m_type)
            m_seen();
        return QObject::eventFilter(watched, event);
    }

private:
    // The one event type that triggers m_seen; all other types pass without a call.
    QEvent::Type m_type;
    // Runs synchronously inside the filter, on the thread delivering the event, so it must not
    // block or delete the watched object.
    std::function<void()> m_seen;
};

} // namespace

// Each private slot is one test function; the _data slots feed rows to the slot of the same name,
// which then runs once per row.
class TestMainWindowCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Gives each test function a fresh fixture state before it runs.
    void init();
    // Runs after every test function, even a failed one, so whatever the fixture and the
    // environment were given is undone.
    void cleanup();

    void menuEntryHasItsShortcut_data();
    void menuEntryHasItsShortcut();
    void sampleNotesOnlyInDeveloperMode_data();
    void sampleNotesOnlyInDeveloperMode();
    void signInItemsFollowTheSignInState();

    void ctrlBackspaceTrashesFromTheListOnly();
    void deleteKeyTrashesTheListRowAndSelectsTheNext();
    void headerDeleteTrashesTheNoteInTheEditor();
    void moveToTrashAsksFirst_data();
    void moveToTrashAsksFirst();
    void unsavedEditsGoToTheTrashWithTheNote();
    void deletingTheLastNoteShowsTheWelcomePage();
    void newNoteIsCreatedInTheCurrentNotebookAndLoaded();

    void deleteNotebookMovesItsNotesWithOneRefresh();
    void returnOnTheDeleteNotebookQuestionKeepsIt();
    void renameNotebookOnlyForANewName_data();
    void renameNotebookOnlyForANewName();
    void newNotebookIsHighlightedWhereItIsShown();
    void cancelledMoveMovesNothing();
    void notebookChipShowsTheNotesNotebook();
    void backupOntoAFullDiskKeepsTheEarlierOne();
    void backupHoldsOneMomentWhileTheWindowSaves();
    void quittingDuringABackupLeavesNoHalfArchive();
    void restoreOfABrokenArchiveReportsAnError();
    void restoreRunsWhileTheWindowTakesEvents();
    void importWaitsForTheLockWhileTheWindowTakesEvents();
    void restoreReportNamesWhatWasLeftOut();
    void menuShortcutsReachTheEditor();
    void findFocusesTheSearchBox();
    void welcomePageFollowsTheEditor();
    void quitRecordsOnlyLiveNoteWindows();
    void closeToTrayWithoutATrayCloses();
    void trayKeepsTheProgramAndQuitsThroughTheWindows();

private:
    // Looked up on every call rather than cached, so it always searches the window of the current
    // slot.
    NoteEditor* editor() const { return m_fixture.window()->findChild<NoteEditor*>(); }
    // Same lookup as editor(): the first NoteListWidget found under the current window.
    NoteListWidget* noteList() const { return m_fixture.window()->findChild<NoteListWidget*>(); }

    // Holds the window and the application state that every slot works on; setUp and tearDown
    // bracket each slot.
    MainWindowFixture m_fixture;
};

void TestMainWindowCommands::init()
{
    // Must run before any addNote, addNotebook or openWindow call in a slot.
    m_fixture.setUp();
}

void TestMainWindowCommands::cleanup()
{
    // Tears the fixture down first, then clears the variable that sampleNotesOnlyInDeveloperMode
    // may have set.
    m_fixture.tearDown();
    // Without this, the row that sets NOTES_DEV to "1" would leave developer mode on for every
    // later slot.
    qunsetenv("NOTES_DEV");
}

// One row per menu item: the menu title with its mnemonic, the item text, the expected shortcut
// and whether it must work application-wide.
void TestMainWindowCommands::menuEntryHasItsShortcut_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QKeySequence>("shortcut");
    QTest::addColumn<bool>("everywhere");

    // Rows are named "menu item", e.g. "&File New Note"; the item text is read as UTF-8 so entries
    // ending in a single ellipsis character match the action text exactly.
    const auto row = [](const char* menu, const char* item, const QKeySequence& keys, bool everywhere = false) {
        QTest::addRow("%s %s", menu, item) << QString(menu) << QString::fromUtf8(item) << keys << everywhere;
    };
    // The rows passing true (New Note, New Note in Window, Preferences… and Move to Trash…) expect
    // Qt::ApplicationShortcut; every other row defaults to false and so expects
    // Qt::WindowShortcut.
    row("&File", "New Note", QKeySequence("Ctrl+N"), true);
    row("&File", "New Note in Window", QKeySequence("Ctrl+Shift+N"), true);
    row("&File", "Save Snapshot", QKeySequence(QKeySequence::Save));
    // An empty QKeySequence means the item must have no shortcut at all.
    row("&File", "Import...", QKeySequence());
    row("&File", "Export...", QKeySequence("Ctrl+E"));
    row("&File", "Print...", QKeySequence(QKeySequence::Print));
    row("&File", "Print Preview...", QKeySequence("Ctrl+Shift+P"));
    row("&File", "Backup Database...", QKeySequence());
    row("&File", "Restore Database...", QKeySequence());
    row("&File", "&Manage Account…", QKeySequence());
    row("&File", "Sign &Out", QKeySequence());
    row("&File", "Preferences…", QKeySequence("Ctrl+,"), true);
    row("&File", "Quit", QKeySequence(QKeySequence::Quit));
    row("&Edit", "Undo", QKeySequence(QKeySequence::Undo));
    row("&Edit", "Redo", QKeySequence(QKeySequence::Redo));
    row("&Edit", "Find in Note...", QKeySequence(QKeySequence::Find));
    row("F&ormat", "Bold", QKeySequence(QKeySequence::Bold));
    row("F&ormat", "Italic", QKeySequence(QKeySequence::Italic));
    row("F&ormat", "Underline", QKeySequence(QKeySequence::Underline));
    row("F&ormat", "Strikethrough", QKeySequence("Ctrl+Shift+X"));
    // The backquote key is given as a key code combined with the modifier instead of a string.
    row("F&ormat", "Code", QKeySequence(Qt::CTRL | Qt::Key_QuoteLeft));
    row("F&ormat", "Heading 1", QKeySequence("Ctrl+1"));
    row("F&ormat", "Heading 2", QKeySequence("Ctrl+2"));
    row("F&ormat", "Heading 3", QKeySequence("Ctrl+3"));
    row("F&ormat", "Normal Text", QKeySequence("Ctrl+0"));
    row("F&ormat", "Bullet List", QKeySequence("Ctrl+Shift+8"));
    row("F&ormat", "Numbered List", QKeySequence("Ctrl+Shift+7"));
    row("F&ormat", "Checkbox List", QKeySequence("Ctrl+Shift+9"));
    row("F&ormat", "Code Block", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_QuoteLeft));
    row("F&ormat", "Blockquote", QKeySequence("Ctrl+Shift+B"));
    row("F&ormat", "Align Left", QKeySequence("Ctrl+Shift+L"));
    row("F&ormat", "Align Center", QKeySequence("Ctrl+Shift+E"));
    row("F&ormat", "Align Right", QKeySequence("Ctrl+Shift+R"));
    row("F&ormat", "Insert Link...", QKeySequence("Ctrl+K"));
    row("F&ormat", "Insert Divider", QKeySequence());
    row("F&ormat", "Insert Table...", QKeySequence("Ctrl+T"));
    row("&Note", "Move to Notebook...", QKeySequence("Ctrl+M"));
    row("&Note", "Version History...", QKeySequence("Ctrl+H"));
    row("&Note", "Open in New Window", QKeySequence("Ctrl+Shift+O"));
    row("&Note", "Move to Trash…", QKeySequence("Ctrl+D"), true);
    row("&View", "To-Dos", QKeySequence("Ctrl+Alt+T"));
    row("&View", "Find", QKeySequence(Qt::Key_F3));
    row("&View", "Search All Notes...", QKeySequence("Ctrl+Shift+F"));
    row("&View", "Trash", QKeySequence("Ctrl+Alt+D"));
    row("&View", "Shared with Me", QKeySequence("Ctrl+Alt+S"));
    row("&View", "Shared by Me", QKeySequence("Ctrl+Alt+Shift+S"));
    row("&View", "Focus Mode", QKeySequence(Qt::CTRL | Qt::Key_Backslash));
    row("&View", "Show Notebook Sidebar", QKeySequence("Ctrl+Alt+B"));
    row("&View", "Sync Now", QKeySequence("Ctrl+Alt+R"));
    row("&View", "Force Full Resync…", QKeySequence());
    row("&Help", "About Zorvelidane Notes", QKeySequence());
    row("&Help", "What's &New...", QKeySequence());
    row("&Help", "Check for &Updates...", QKeySequence());
    row("&Help", "Send &Feedback...", QKeySequence());
    row("&Help", "About Qt", QKeySequence());
}

// Looks the item up through the fixture, fails with "menu > item" in the message when it is
// missing, then compares both the key sequence and the context it is bound in.
void TestMainWindowCommands::menuEntryHasItsShortcut()
{
    QFETCH(QString, menu);
    QFETCH(QString, item);
    QFETCH(QKeySequence, shortcut);
    QFETCH(bool, everywhere);

    m_fixture.openWindow();
    QAction* action = m_fixture.action(menu, item);
    QVERIFY2(action, qPrintable(menu + " > " + item));
    QCOMPARE(action->shortcut(), shortcut);
    // ApplicationShortcut fires while any window of the program is active; WindowShortcut fires
    // only while the main window is.
    QCOMPARE(action->shortcutContext(), everywhere ? Qt::ApplicationShortcut : Qt::WindowShortcut);
}

// Three values of NOTES_DEV: unset, exactly "1", and another non-empty string.
void TestMainWindowCommands::sampleNotesOnlyInDeveloperMode_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("offered");
    // A null QByteArray marks the row in which the variable is not set at all.
    QTest::newRow("unset") << QByteArray() << false;
    // Only this row expects the sample notes item; "yes" in the next row does not count as on.
    QTest::newRow("one") << QByteArray("1") << true;
    QTest::newRow("other") << QByteArray("yes") << false;
}

void TestMainWindowCommands::sampleNotesOnlyInDeveloperMode()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, offered);
    // isNull rather than isEmpty tells the unset row apart; the variable has to be set before
    // openWindow builds the menus.
    if (!value.isNull())
        qputenv("NOTES_DEV", value);
    m_fixture.openWindow();
    // The fixture's lookup yields nullptr for an absent item, so presence alone is compared with
    // offered.
    QCOMPARE(m_fixture.action("&Help", "Load &Sample Notes") != nullptr, offered);
}

// Signed out, only the sign-in item is visible, while the account items and the shared view stay
// hidden.
void TestMainWindowCommands::signInItemsFollowTheSignInState()
{
    m_fixture.openWindow();
    QAction* signIn = m_fixture.action("&File", "Sign In…");
    QVERIFY(signIn && signIn->isVisible());
    QVERIFY(!m_fixture.action("&File", "Sign &Out")->isVisible());
    QVERIFY(!m_fixture.action("&File", "&Manage Account…")->isVisible());
    QVERIFY(!m_fixture.action("&View", "Shared with Me")->isVisible());

    // Signed out, the sign-in item brings the welcome page with its sign-in button.
    auto* stack = m_fixture.window()->findChild<QStackedWidget*>();
    // Forces the editor page first, so the trigger has to switch the stack back to the welcome
    // page at index 0.
    stack->setCurrentIndex(1);
    signIn->trigger();
    QCOMPARE(stack->currentIndex(), 0);
}

// Ctrl+Backspace edits text in the search box, does nothing in the sidebar, and trashes the
// selected note only when the note list has focus.
void TestMainWindowCommands::ctrlBackspaceTrashesFromTheListOnly()
{
    const Note first = m_fixture.addNote("Keep me");
    const Note second = m_fixture.addNote("Bin me");
    MainWindow* window = m_fixture.openWindow();
    window->show();
    window->activateWindow();
    // Key clicks need an active window for focus and shortcuts to behave as they would for a user.
    QVERIFY(QTest::qWaitForWindowActive(window));

    auto* search = window->findChild<QLineEdit*>(QStringLiteral("searchEdit"));
    search->setFocus();
    // With "two words" typed, Ctrl+Backspace removes the word before the cursor and leaves "two ".
    QTest::keyClicks(search, "two words");
    QTest::keyClick(search, Qt::Key_Backspace, Qt::ControlModifier);
    QCOMPARE(search->text(), QString("two "));
    // Cleared so the query does not filter the note list in the steps that follow.
    search->clear();

    noteList()->selectNote(second.id);
    // Elsewhere in the window the keys trash nothing.
    auto* sidebar = window->findChild<NotebookListWidget*>();
    sidebar->setFocus();
    QTest::keyClick(sidebar, Qt::Key_Backspace, Qt::ControlModifier);
    // The sidebar had focus, so the selected note is still live.
    QVERIFY(!m_fixture.state()->notes()->getById(second.id)->isDeleted());

    noteList()->setFocus();
    QTest::keyClick(noteList(), Qt::Key_Backspace, Qt::ControlModifier);
    QVERIFY(m_fixture.state()->notes()->getById(second.id)->isDeleted());
    // Only the selected note is trashed; the other note stays live.
    QVERIFY(!m_fixture.state()->notes()->getById(first.id)->isDeleted());
}

// Trashing the selected row moves the selection, the editor and the current note all to the row
// that takes its place.
void TestMainWindowCommands::deleteKeyTrashesTheListRowAndSelectsTheNext()
{
    // The third argument gives the notes the order the expectations assume: Newest, Middle, Oldest
    // from the top of the list.
    const Note oldest = m_fixture.addNote("Oldest", QString(), 3);
    const Note middle = m_fixture.addNote("Middle", QString(), 2);
    const Note newest = m_fixture.addNote("Newest", QString(), 1);
    m_fixture.openWindow();
    noteList()->selectNote(middle.id);
    // The delete request is emitted straight from the list, and no message box answer is queued
    // here, unlike moveToTrashAsksFirst.
    Q_EMIT noteList()->noteDeleteRequested(middle.id);
    QVERIFY(m_fixture.state()->notes()->getById(middle.id)->isDeleted());
    // The row below took the deleted note's place.
    QCOMPARE(noteList()->selectedNoteId(), oldest.id);
    QCOMPARE(editor()->noteId(), oldest.id);
    QCOMPARE(m_fixture.state()->currentNoteId(), oldest.id);
    // newest is only there so Middle is not the last row.
    Q_UNUSED(newest);
}

// The header's delete acts on the note shown in the editor, even when the list has no selection.
void TestMainWindowCommands::headerDeleteTrashesTheNoteInTheEditor()
{
    const Note shown = m_fixture.addNote("Shown in editor");
    const Note other = m_fixture.addNote("zebrafish");
    MainWindow* window = m_fixture.openWindow();
    noteList()->selectNote(shown.id);
    // A search that hides the shown note leaves the list without a current row.
    QTest::keyClicks(window->findChild<QLineEdit*>(QStringLiteral("searchEdit")), "zebrafish");
    // QTRY waits for the filtered list: only "zebrafish" matches, so one row remains.
    QTRY_COMPARE(noteList()->count(), 1);
    QCOMPARE(noteList()->selectedNoteId(), QString());
    // The editor still shows the hidden note although the list has nothing selected.
    QCOMPARE(editor()->noteId(), shown.id);

    Q_EMIT window->findChild<NoteHeaderBar*>()->deleteRequested();
    QVERIFY(m_fixture.state()->notes()->getById(shown.id)->isDeleted());
    QVERIFY(!m_fixture.state()->notes()->getById(other.id)->isDeleted());
    // After the trash the editor loads the one note still shown in the list.
    QCOMPARE(editor()->noteId(), other.id);
}

// The answer is stored as an int and cast back to QMessageBox::StandardButton when used.
void TestMainWindowCommands::moveToTrashAsksFirst_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("trashed");
    QTest::newRow("yes") << int(QMessageBox::Yes) << true;
    QTest::newRow("no") << int(QMessageBox::No) << false;
}

// The menu command asks before trashing: Yes trashes the selected note, No leaves it live.
void TestMainWindowCommands::moveToTrashAsksFirst()
{
    QFETCH(int, answer);
    QFETCH(bool, trashed);
    const Note note = m_fixture.addNote("Question me");
    m_fixture.openWindow();
    noteList()->selectNote(note.id);
    // Registered before the trigger so the answer is waiting when the confirmation box opens.
    MainWindowFixture::answerNextMessageBox(QMessageBox::StandardButton(answer));
    m_fixture.action("&Note", "Move to Trash…")->trigger();
    QCOMPARE(m_fixture.state()->notes()->getById(note.id)->isDeleted(), trashed);
}

// Text typed but not yet saved is written with the note as it goes to the trash.
void TestMainWindowCommands::unsavedEditsGoToTheTrashWithTheNote()
{
    const Note note = m_fixture.addNote("Draft");
    m_fixture.openWindow();
    noteList()->selectNote(note.id);
    editor()->setFocus();
    editor()->moveCursor(QTextCursor::End);
    // Appended at the end of the loaded note, so the expected body text reads "Draft last words".
    QTest::keyClicks(editor(), " last words");
    Q_EMIT noteList()->noteDeleteRequested(note.id);
    const std::optional<Note> stored = m_fixture.state()->notes()->getById(note.id);
    QVERIFY(stored->isDeleted());
    // The stored body holds the typed words, so the pending edit was saved before or with the soft
    // delete.
    QVERIFY(stored->body.contains("Draft last words"));
}

// Trashing the only live note empties the list, clears the editor and brings the welcome page
// back.
void TestMainWindowCommands::deletingTheLastNoteShowsTheWelcomePage()
{
    // Whatever notes the store already holds are trashed, so "Only one" is the single live note.
    for (const Note& note : m_fixture.state()->notes()->getAll())
        m_fixture.state()->notes()->softDelete(note.id);
    const Note only = m_fixture.addNote("Only one");
    MainWindow* window = m_fixture.openWindow();
    noteList()->selectNote(only.id);
    auto* stack = window->findChild<QStackedWidget*>();
    // Index 1 is the editor page once a note is loaded; index 0 is the welcome page.
    QCOMPARE(stack->currentIndex(), 1);
    Q_EMIT noteList()->noteDeleteRequested(only.id);
    QCOMPARE(noteList()->count(), 0);
    QCOMPARE(editor()->noteId(), QString());
    QCOMPARE(stack->currentIndex(), 0);
}

// Ctrl+N creates a note in the current notebook, selects it in the list and loads it into the
// editor.
void TestMainWindowCommands::newNoteIsCreatedInTheCurrentNotebookAndLoaded()
{
    const Notebook ideas = m_fixture.addNotebook("Ideas");
    // Set before openWindow, so the window opens on the Ideas notebook.
    m_fixture.state()->setCurrentNotebookId(ideas.id);
    MainWindow* window = m_fixture.openWindow();
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    // Sent as a key sequence to the active window, so it goes through the shortcut and not through
    // the action directly.
    QTest::keySequence(window, QKeySequence("Ctrl+N"));
    const QString created = editor()->noteId();
    QVERIFY(!created.isEmpty());
    QCOMPARE(noteList()->selectedNoteId(), created);
    const std::optional<Note> note = m_fixture.state()->notes()->getById(created);
    QCOMPARE(note->notebookId, ideas.id);
    // A new note's body is the stored JSON of one insert holding a single newline.
    QCOMPARE(note->body, QString("[{\"insert\":\"\\n\"}]"));
}

// Deleting a notebook moves its live notes out of it and ends with exactly one notesChanged
// signal.
void TestMainWindowCommands::deleteNotebookMovesItsNotesWithOneRefresh()
{
    const Notebook old = m_fixture.addNotebook("Old");
    const Note a = m_fixture.addNote("a", old.id);
    const Note b = m_fixture.addNote("b", old.id);
    const Note trashed = m_fixture.addNote("c", old.id);
    // Trashed before the deletion, so it shows that trashed notes keep their notebook.
    m_fixture.state()->notes()->softDelete(trashed.id);
    m_fixture.state()->setCurrentNotebookId(old.id);
    MainWindow* window = m_fixture.openWindow();

    // The spy starts after openWindow, so only signals caused by the deletion are counted.
    QSignalSpy notesChanged(m_fixture.state(), &AppState::notesChanged);
    // Picks "Delete Notebook" in the context menu that opens next, then answers Yes on the box it
    // brings up.
    MainWindowFixture::chooseInNextPopup(
        "Delete Notebook", [] { MainWindowFixture::answerNextMessageBox(QMessageBox::Yes); });
    Q_EMIT window->findChild<NotebookListWidget*>()->notebookContextMenuRequested(old.id, window->pos());

    // Two notes move, yet the state announces the change only once.
    QCOMPARE(notesChanged.count(), 1);
    QCOMPARE(m_fixture.state()->notes()->getById(a.id)->notebookId, QString());
    QCOMPARE(m_fixture.state()->notes()->getById(b.id)->notebookId, QString());
    // The trashed note still names the deleted notebook.
    QCOMPARE(m_fixture.state()->notes()->getById(trashed.id)->notebookId, old.id);
    const std::optional<Notebook> notebook = m_fixture.state()->notebooks()->getById(old.id);
    // Passes whether the notebook row was removed or only marked deleted.
    QVERIFY(!notebook || notebook->isDeleted());
    // Deleting the current notebook leaves no current notebook.
    QCOMPARE(m_fixture.state()->currentNotebookId(), QString());
}

// The question about an irreversible step defaults to No: Return keeps the notebook.
void TestMainWindowCommands::returnOnTheDeleteNotebookQuestionKeepsIt()
{
    // Nothing else is set up, so only the chosen notebook is involved.
    const Notebook kept = m_fixture.addNotebook("Kept");
    MainWindow* window = m_fixture.openWindow();
    bool asked = false;
    // The box handler is queued from inside the popup handler, so it is ready by the time the
    // chosen menu entry opens the box.
    MainWindowFixture::chooseInNextPopup("Delete Notebook", [&asked] {
        MainWindowFixture::onNextModal<QMessageBox>([&asked](QMessageBox* box) {
            asked = true;
            QTest::keyClick(box, Qt::Key_Return);
        });
    });
    Q_EMIT window->findChild<NotebookListWidget*>()->notebookContextMenuRequested(kept.id, window->pos());
    // Fails if no box appeared, so the notebook cannot be kept merely by skipping the question.
    QVERIFY(asked);
    const std::optional<Notebook> notebook = m_fixture.state()->notebooks()->getById(kept.id);
    QVERIFY(notebook && !notebook->isDeleted());
}

// A typed name is trimmed: "  Projects  " becomes "Projects" and the version goes from 1 to 2;
// typing the current name "Work" stores nothing, so the version stays 1.
void TestMainWindowCommands::renameNotebookOnlyForANewName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("version");
    QTest::newRow("new name") << "  Projects  "
                              << "Projects" << 2;
    QTest::newRow("same name") << "Work"
                               << "Work" << 1;
}

void TestMainWindowCommands::renameNotebookOnlyForANewName()
{
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QFETCH(int, version);
    const Notebook work = m_fixture.addNotebook("Work");
    MainWindow* window = m_fixture.openWindow();
    // The entry text ends in a single ellipsis character, hence the UTF-8 literal; typed is
    // captured by value because the handlers run after this slot's locals are read.
    MainWindowFixture::chooseInNextPopup(QString::fromUtf8("Rename Notebook\u2026"), [typed] {
        MainWindowFixture::onNextModal<QDialog>([typed](QDialog* dialog) {
            auto* edit = dialog->findChild<QLineEdit*>();
            edit->setText(typed);
            // Return accepts the dialog with the text just set.
            QTest::keyClick(edit, Qt::Key_Return);
        });
    });
    Q_EMIT window->findChild<NotebookListWidget*>()->notebookContextMenuRequested(work.id, window->pos());
    const std::optional<Notebook> stored = m_fixture.state()->notebooks()->getById(work.id);
    QCOMPARE(stored->name, expected);
    // The version shows whether a write happened, not only what name ended up stored.
    QCOMPARE(stored->version, version);
}

// The sidebar, the list and the status bar all show the new notebook.
void TestMainWindowCommands::newNotebookIsHighlightedWhereItIsShown()
{
    const Notebook home = m_fixture.addNotebook("Home");
    m_fixture.addNote("At home", home.id);
    MainWindow* window = m_fixture.openWindow();
    window->show();
    // Mouse clicks on the sidebar need the window mapped so item rectangles are real.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto* sidebar = window->findChild<NotebookListWidget*>();
    // Finds a sidebar row by its Label role; the nullptr is cast so both returns give the lambda
    // the one type QListWidgetItem*.
    const auto rowNamed = [sidebar](const QString& name) {
        for (int row = 0; row < sidebar->count(); ++row) {
            if (sidebar->item(row)->data(NotebookListRole::Label).toString() == name)
                return sidebar->item(row);
        }
        return static_cast<QListWidgetItem*>(nullptr);
    };
    // Clicks in the viewport at the row's centre, the way a user selects it.
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, sidebar->visualItemRect(rowNamed("Home")).center());
    QCOMPARE(sidebar->selectedNotebookId(), home.id);

    // The name dialog's answer is queued before the "New Notebook…" row is clicked, since that
    // click opens it.
    MainWindowFixture::onNextModal<QDialog>([](QDialog* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>();
        QTest::keyClicks(edit, "Garden");
        QTest::keyClick(edit, Qt::Key_Return);
    });
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {},
        sidebar->visualItemRect(rowNamed(QString::fromUtf8("New Notebook\u2026"))).center());
    // QTRY waits until the rebuilt sidebar holds a row for the new notebook.
    QTRY_VERIFY(rowNamed("Garden"));
    // The new notebook has no known id beforehand, so it is read from the current notebook and
    // checked by name.
    const QString gardenId = m_fixture.state()->currentNotebookId();
    QCOMPARE(m_fixture.state()->notebooks()->getById(gardenId)->name, QString("Garden"));
    // The new row is both the current item and the selection, not just present.
    QCOMPARE(sidebar->currentItem(), rowNamed("Garden"));
    QCOMPARE(sidebar->selectedNotebookId(), gardenId);
    // The list switches to the new, empty notebook, so its "At home" note is no longer shown.
    QTRY_COMPARE(noteList()->count(), 0);
}

// Escaping the move dialog leaves the note in its notebook and unwritten.
void TestMainWindowCommands::cancelledMoveMovesNothing()
{
    const Notebook home = m_fixture.addNotebook("Home");
    m_fixture.addNotebook("Elsewhere");
    const Note note = m_fixture.addNote("Stay", home.id);
    MainWindow* window = m_fixture.openWindow();
    noteList()->selectNote(note.id);
    // Escape rejects the dialog as soon as it opens.
    MainWindowFixture::onNextModal<QDialog>([](QDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
    Q_EMIT window->findChild<NoteHeaderBar*>()->moveToNotebookRequested();
    const std::optional<Note> stored = m_fixture.state()->notes()->getById(note.id);
    QCOMPARE(stored->notebookId, home.id);
    // An unchanged version shows no write reached the store.
    QCOMPARE(stored->version, note.version);
}

// The chip in the header switches the current notebook to the one holding the shown note.
void TestMainWindowCommands::notebookChipShowsTheNotesNotebook()
{
    const Notebook travel = m_fixture.addNotebook("Travel");
    const Note note = m_fixture.addNote("Passport", travel.id);
    MainWindow* window = m_fixture.openWindow();
    noteList()->selectNote(note.id);
    // Selecting the note alone leaves no current notebook.
    QCOMPARE(m_fixture.state()->currentNotebookId(), QString());
    window->findChild<QPushButton*>(QStringLiteral("notebookChip"))->click();
    QCOMPARE(m_fixture.state()->currentNotebookId(), travel.id);
    // Once the list follows the new notebook it shows Travel's one note.
    QTRY_COMPARE(noteList()->count(), 1);
}

// A failed backup leaves the earlier archive byte for byte and no other file beside it, and the
// command becomes usable again.
void TestMainWindowCommands::backupOntoAFullDiskKeepsTheEarlierOne()
{
    QTemporaryDir dir;
    const QString archive = dir.filePath("backup.zip");
    // The earlier archive's exact bytes, compared again once the backup has failed.
    const QByteArray earlier("an earlier backup of forty-one bytes .....");
    {
        QFile file(archive);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(earlier), qint64(earlier.size()));
    }
    m_fixture.addNote("Worth keeping");
    m_fixture.openWindow();
    QString report;
    // The handlers nest in the order the dialogs open: file chooser, question about replacing the
    // existing file, then the failure box.
    MainWindowFixture::onNextModal<QFileDialog>([archive, &report](QFileDialog* chooser) {
        // Asked whether to replace the earlier backup, a user says yes.
        MainWindowFixture::onNextModal<QMessageBox>([&report](QMessageBox* replace) {
            // The backup runs on its own thread: its failure is told when it comes.
            ::onNextModal<QMessageBox>(
                [&report](QMessageBox* failed) {
                    report = failed->windowTitle() + "|" + failed->text();
                    failed->button(QMessageBox::Ok)->click();
                },
                60000);
            // The failure handler is registered before Yes is clicked, so it is in place when the
            // failure box shows.
            replace->button(QMessageBox::Yes)->click();
        });
        answerFileDialog(chooser, archive);
    });
    {
        // The trigger and the wait sit inside this scope so fullDisk is in force for the whole
        // backup and ends before the archive is read back.
        const FileSizeLimit fullDisk(0);
        QVERIFY(fullDisk.isActive());
        m_fixture.action("&File", "Backup Database...")->trigger();
        // The report is filled in only by the failure box handler, so this waits for the backup
        // thread's result.
        QTRY_VERIFY_WITH_TIMEOUT(!report.isEmpty(), 60000);
    }
    QVERIFY2(report.startsWith("Backup Failed|Failed to write backup: "), qPrintable(report));
    QFile file(archive);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), earlier);
    // QDir::Hidden is included so a hidden leftover file would also show up in the listing.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"backup.zip"});
    // The command is enabled again after the failure.
    QVERIFY(m_fixture.action("&File", "Backup Database...")->isEnabled());
}

namespace {

// The progress bar of the backup under way, shown beside the window.
QProgressBar* backupProgressBar(const QWidget* window)
{
    // Looks for a visible top-level window other than the main one titled "Backup Database";
    // nullptr means no backup progress is showing.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top != window && top->isVisible() && top->windowTitle() == "Backup Database")
            return top->findChild<QProgressBar*>();
    }
    return nullptr;
}

// Reads one member through unzip -p, which writes its contents to standard output.
QByteArray archiveMember(const QString& archive, const QString& member)
{
    QProcess unzip;
    unzip.start("unzip", {"-p", archive, member});
    unzip.waitForFinished(60000);
    // A nonzero exit gives an empty array, which parses to an empty JSON object, so later
    // comparisons fail instead of reading garbage.
    return unzip.exitCode() == 0 ? unzip.readAllStandardOutput() : QByteArray();
}

// Whether the real unzip finds the archive whole.
bool archiveIsWhole(const QString& archive)
{
    // Asks the external unzip to test every member quietly.
    QProcess unzip;
    unzip.start("unzip", {"-tq", archive});
    // True only when unzip finished within 60000 ms, exited normally and returned 0.
    return unzip.waitForFinished(60000) && unzip.exitStatus() == QProcess::NormalExit && unzip.exitCode() == 0;
}

// Lists member names through unzip -Z1, which prints one name per line.
QStringList archiveMembers(const QString& archive)
{
    QProcess unzip;
    unzip.start("unzip", {"-Z1", archive});
    unzip.waitForFinished(60000);
    // SkipEmptyParts drops the empty piece after the final newline.
    return QString::fromUtf8(unzip.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

// The backup reads the store on a thread of its own while the window goes
// on working: a save, a note trashed and one added while the notes are
// being read all land in the store, and the archive holds the store as it
// stood before them, every note once.
void TestMainWindowCommands::backupHoldsOneMomentWhileTheWindowSaves()
{
    // Enough notes that the progress bar passes through values above zero while the window is
    // still taking events.
    constexpr int kNotes = 400;
    QList<Note> notes;
    for (int i = 0; i < kNotes; ++i)
        notes.append(m_fixture.addNote(QStringLiteral("Note %1").arg(i), QString(), i));
    const Note edited = notes.at(0);
    const Note trashed = notes.at(1);
    NoteRepository* store = m_fixture.state()->notes();
    // Counts live and trashed notes together, the total the archive and the status message are
    // expected to hold.
    const int notesBefore = int(store->getAll().size() + store->getDeleted().size());
    QTemporaryDir dir;
    const QString archive = dir.filePath("backup.zip");

    MainWindow* window = m_fixture.openWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    noteList()->selectNote(edited.id);
    // QTRY waits until the editor has loaded the note the edit will go into.
    QTRY_COMPARE(editor()->noteId(), edited.id);
    MainWindowFixture::onNextModal<QFileDialog>(
        [archive](QFileDialog* chooser) { answerFileDialog(chooser, archive); });
    m_fixture.action("&File", "Backup Database...")->trigger();
    // Found right after trigger, so the command returns while the backup is still running.
    QProgressBar* bar = backupProgressBar(window);
    QVERIFY2(bar, "no progress is shown beside the window while the backup runs");
    // Disabled while a backup runs, which keeps a second one from starting.
    QVERIFY(!m_fixture.action("&File", "Backup Database...")->isEnabled());

    Note added;
    bool wroteDuringBackup = false;
    // Acts on the first positive progress value only: wroteDuringBackup stays true afterwards, so
    // later values return at once.
    connect(bar, &QProgressBar::valueChanged, this, [&](int value) {
        if (value <= 0 || wroteDuringBackup)
            return;
        // Notes are being read: the window works on meanwhile.
        wroteDuringBackup = true;
        editor()->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor(), " edited");
        m_fixture.action("&File", "Save Snapshot")->trigger();
        // A failed QVERIFY here leaves only the lambda; wroteDuringBackup and the later checks
        // still catch the outcome.
        QVERIFY(store->softDelete(trashed.id));
        added = m_fixture.addNote("Written during the backup");
    });
    // The message counts the notes at the moment the backup began, e.g. 400 plus any notes the
    // store held before.
    const QString saved = QStringLiteral("Backup saved: %1 note(s)").arg(notesBefore);
    QTRY_COMPARE_WITH_TIMEOUT(window->statusBar()->currentMessage(), saved, 60000);
    QVERIFY(wroteDuringBackup);
    QVERIFY(m_fixture.action("&File", "Backup Database...")->isEnabled());

    // The window's writes landed.
    QVERIFY2(m_fixture.storedBody(edited.id).contains(" edited"), qPrintable(m_fixture.storedBody(edited.id)));
    QVERIFY(store->getById(trashed.id)->deletedAt.has_value());
    QVERIFY(store->getById(added.id).has_value());

    // The archive holds the moment before them.
    QVERIFY(archiveIsWhole(archive));
    // Keeps only note records, members named "notes/<id>.json".
    const QStringList noteMembers = archiveMembers(archive).filter(QRegularExpression("^notes/.+\\.json$"));
    QCOMPARE(noteMembers.size(), notesBefore);
    // A set of the same size as the list shows that no note appears twice.
    QCOMPARE(QSet<QString>(noteMembers.cbegin(), noteMembers.cend()).size(), notesBefore);
    const QJsonObject manifest = QJsonDocument::fromJson(archiveMember(archive, "manifest.json")).object();
    QCOMPARE(manifest.value("noteCount").toInt(), notesBefore);
    const QJsonObject editedRecord
        = QJsonDocument::fromJson(archiveMember(archive, "notes/" + edited.id + ".json")).object();
    // The archived body is the one before " edited" was typed and saved.
    QCOMPARE(editedRecord.value("body").toString(), edited.body);
    const QJsonObject trashedRecord
        = QJsonDocument::fromJson(archiveMember(archive, "notes/" + trashed.id + ".json")).object();
    QCOMPARE(trashedRecord.value("id").toString(), trashed.id);
    // No deletedAt field: the trash that happened during the backup did not reach the archive.
    QVERIFY(!trashedRecord.contains("deletedAt"));
    // The note added during the backup is absent from the archive.
    QVERIFY(!noteMembers.contains("notes/" + added.id + ".json"));
}

// Quitting while a backup is written stops it: the window goes, and the
// destination holds the earlier archive or a whole new one, nothing half
// written and no leftovers beside it.
void TestMainWindowCommands::quittingDuringABackupLeavesNoHalfArchive()
{
    // Enough notes that the backup is still reading them when the quit comes.
    QList<Note> notes;
    // One shared time, each note i seconds older than the last, so the notes get a fixed order.
    const QDateTime time = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 3000; ++i) {
        Note note;
        note.id = QStringLiteral("note-%1").arg(i);
        note.body = MainWindowFixture::bodyOf(QStringLiteral("Note %1").arg(i));
        note.createdAt = note.updatedAt = note.modifiedAt = time.addSecs(-i);
        notes.append(note);
    }
    // Inserted in a single batch rather than through addNote, one per note.
    QVERIFY(m_fixture.state()->notes()->insertBatch(notes));
    const qsizetype notesBefore = m_fixture.state()->notes()->getAll().size();
    QTemporaryDir dir;
    const QString archive = dir.filePath("backup.zip");
    // The same earlier bytes as the full-disk case, so the file can be told apart afterwards.
    const QByteArray earlier("an earlier backup of forty-one bytes .....");
    {
        QFile file(archive);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(earlier), qint64(earlier.size()));
    }
    MainWindow* window = m_fixture.openWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // The chooser answers the path and the following question replaces the existing file.
    MainWindowFixture::onNextModal<QFileDialog>([archive](QFileDialog* chooser) {
        MainWindowFixture::onNextModal<QMessageBox>(
            [](QMessageBox* replace) { replace->button(QMessageBox::Yes)->click(); });
        answerFileDialog(chooser, archive);
    });
    m_fixture.action("&File", "Backup Database...")->trigger();
    QVERIFY2(backupProgressBar(window), "no progress is shown beside the window while the backup runs");
    // Quit comes while the progress window is still showing.
    m_fixture.action("&File", "Quit")->trigger();
    QVERIFY(!window->isVisible());
    // The progress window is gone along with the main window.
    QVERIFY(!backupProgressBar(window));
    // What the end of the program does once its event loop is over: the window goes.
    m_fixture.closeWindow();

    // No temporary or partial file is left beside the archive.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"backup.zip"});
    QFile file(archive);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Either the earlier bytes were never touched, or the external unzip finds the new archive
    // whole.
    QVERIFY2(bytes == earlier || archiveIsWhole(archive), "the archive is half written");
    // Quitting during the backup neither lost nor added notes.
    QCOMPARE(m_fixture.state()->notes()->getAll().size(), notesBefore);
}

namespace {

// File > Restore Database... with the archive chosen and Yes answered:
// `report` gets the closing box's title and text once it shows. `answered`
// runs as Yes is clicked.
void restoreThroughTheMenu(
    MainWindowFixture& fixture, const QString& archive, QString* report, const std::function<void()>& answered = {})
{
    // The chooser's handler queues the question's handler, which queues the closing box's handler,
    // one level per dialog.
    MainWindowFixture::onNextModal<QFileDialog>([archive, report, answered](QFileDialog* chooser) {
        MainWindowFixture::onNextModal<QMessageBox>([report, answered](QMessageBox* question) {
            // Runs before Yes is clicked, so a caller can start watching just as the restore
            // begins.
            if (answered)
                answered();
            question->button(QMessageBox::Yes)->click();
            // Registered from within the question's handler, ahead of the closing box the restore
            // opens once it ends.
            MainWindowFixture::onNextModal<QMessageBox>([report](QMessageBox* done) {
                *report = done->windowTitle() + "|" + done->text();
                done->button(QMessageBox::Ok)->click();
            });
        });
        answerFileDialog(chooser, archive);
    });
    fixture.action("&File", "Restore Database...")->trigger();
}

} // namespace

// Bytes that are not an archive end in a closing box that reports one error and why.
void TestMainWindowCommands::restoreOfABrokenArchiveReportsAnError()
{
    QTemporaryDir dir;
    const QString archive = dir.filePath("broken.zip");
    QFile file(archive);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a zip archive");
    file.close();

    m_fixture.openWindow();
    QString report;
    restoreThroughTheMenu(m_fixture, archive, &report);
    // The counts, and under them why the restore stopped.
    QTRY_COMPARE(report,
        QString("Restore Complete|Imported: 0\nSkipped: 0\nErrors: 1\n\nFailed to extract backup: not a ZIP archive"));
}

// A backup whose attachment file no record names: the box says why it was left out.
void TestMainWindowCommands::restoreReportNamesWhatWasLeftOut()
{
    QTemporaryDir dir;
    QDir tree(dir.filePath("tree"));
    // All three directories are made even though notebooks stays empty.
    QVERIFY(tree.mkpath("notes") && tree.mkpath("notebooks") && tree.mkpath("attachments"));
    const QString time = "2025-11-03T08:15:42.123Z";
    const QList<QPair<QString, QByteArray>> files {
        {"manifest.json", QJsonDocument(QJsonObject {{"version", 1}}).toJson()},
        {"notes/left-out-report.json",
            QJsonDocument(QJsonObject {{"id", "left-out-report"}, {"notebookId", ""},
                              {"body", MainWindowFixture::bodyOf("Restored")}, {"createdAt", time}, {"updatedAt", time},
                              {"modifiedAt", time}, {"version", 1}})
                .toJson()},
        {"attachments/stray-file", "stray bytes"}};
    // Each pair gives a path inside the tree and the bytes written there.
    for (const auto& [name, bytes] : files) {
        QFile file(tree.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }
    const QString archive = dir.filePath("backup.zip");
    QProcess zip;
    zip.setWorkingDirectory(tree.path());
    // Run from inside the tree with "." so member names start at notes/ and attachments/.
    zip.start("zip", {"-qr", archive, "."});
    QVERIFY(zip.waitForFinished(60000) && zip.exitCode() == 0);

    m_fixture.openWindow();
    QString report;
    restoreThroughTheMenu(m_fixture, archive, &report);
    QTRY_VERIFY_WITH_TIMEOUT(!report.isEmpty(), 60000);
    QCOMPARE(report,
        QString("Restore Complete|Imported: 1\nSkipped: 1\nErrors: 0\n\n"
                "1 member of the archive was not imported:\n"
                "attachments/stray-file: no attachment record names it"));
    // The stray member was not written into the attachment store.
    QVERIFY(!QFile::exists(AttachmentRepository::filePath("stray-file")));
}

void TestMainWindowCommands::restoreRunsWhileTheWindowTakesEvents()
{
    // A backup as the program writes it, packed by the real zip tool.
    constexpr int kNotes = 2000;
    QTemporaryDir dir;
    QDir tree(dir.filePath("tree"));
    QVERIFY(tree.mkpath("notes") && tree.mkpath("notebooks") && tree.mkpath("attachments"));
    // Returns false when the file cannot be opened or nothing was written, so the QVERIFYs catch a
    // failed write.
    const auto write = [&](const QString& name, const QJsonObject& object) {
        QFile file(tree.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(object).toJson()) > 0;
    };
    // The manifest states the counts the note files below match.
    QVERIFY(write("manifest.json", {{"version", 1}, {"noteCount", kNotes}, {"notebookCount", 0}}));
    const QString time = "2025-11-03T08:15:42.123Z";
    for (int i = 0; i < kNotes; ++i) {
        const QString id = QStringLiteral("restored-%1").arg(i);
        QVERIFY(write("notes/" + id + ".json",
            {{"id", id}, {"notebookId", ""}, {"body", MainWindowFixture::bodyOf(QStringLiteral("Restored %1").arg(i))},
                {"createdAt", time}, {"updatedAt", time}, {"modifiedAt", time}, {"version", 1}}));
    }
    const QString archive = dir.filePath("backup.zip");
    QProcess zip;
    zip.setWorkingDirectory(tree.path());
    zip.start("zip", {"-qr", archive, "."});
    QVERIFY(zip.waitForFinished(60000) && zip.exitCode() == 0);

    MainWindow* window = m_fixture.openWindow();
    window->show();
    const qsizetype notesBefore = m_fixture.state()->notes()->getAll().size();
    QSignalSpy notesChanged(m_fixture.state(), &AppState::notesChanged);
    // Ticks of the window's own event loop while the restore's progress is shown.
    int ticksDuringRestore = 0;
    // Fires every millisecond on the window's thread; it counts a tick only while the active modal
    // dialog holds a progress bar.
    QTimer ticker;
    ticker.setInterval(1);
    connect(&ticker, &QTimer::timeout, [&] {
        auto* shown = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (shown && shown->findChild<QProgressBar*>())
            ++ticksDuringRestore;
    });
    QString report;
    // The ticker starts as Yes is clicked, so ticks are counted only once the restore has begun.
    restoreThroughTheMenu(m_fixture, archive, &report, [&ticker] { ticker.start(); });
    QTRY_VERIFY_WITH_TIMEOUT(!report.isEmpty(), 60000);
    ticker.stop();
    QCOMPARE(report, QString("Restore Complete|Imported: %1\nSkipped: 0\nErrors: 0").arg(kNotes));
    // At least one tick shows the window's event loop ran during the restore.
    QVERIFY2(ticksDuringRestore > 0, "the window took no events while the restore ran");
    QCOMPARE(m_fixture.state()->notes()->getAll().size(), notesBefore + kNotes);
    // 2000 notes arrive with a single notesChanged.
    QCOMPARE(notesChanged.size(), 1);
    // The list refreshes after the signal, hence the QTRY.
    QTRY_COMPARE(noteList()->count(), notesBefore + kNotes);
}

// Another program holds the store's write lock while the import's final
// write waits for it: meanwhile the window's own event loop runs, repaints
// and, here, lets the other program go, after which every note arrives.
void TestMainWindowCommands::importWaitsForTheLockWhileTheWindowTakesEvents()
{
    constexpr int kNotes = 300;
    QTemporaryDir dir;
    ArchiveBuilder::Tar tar;
    for (int i = 0; i < kNotes; ++i) {
        // Each id is i written in base 10 and padded with zeros to 32 characters.
        const QString id = QStringLiteral("%1").arg(i, 32, 10, QLatin1Char('0'));
        tar.file(id.toUtf8() + ".md",
            ArchiveBuilder::joplinItem(QStringLiteral("Imported %1\n\nlighthouse words").arg(i), id, 1));
    }
    const QString archive = dir.filePath("notes.jex");
    // The archive is written as a tar file under the .jex name.
    QVERIFY(tar.write(archive));

    MainWindow* window = m_fixture.openWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const qsizetype notesBefore = m_fixture.state()->notes()->getAll().size();
    QList<QThread*> notesChangedOn;
    // With a direct connection the slot runs on the emitting thread, so the list records which
    // thread announced each change.
    connect(
        m_fixture.state(), &AppState::notesChanged, this,
        [&notesChangedOn] { notesChangedOn.append(QThread::currentThread()); }, Qt::DirectConnection);

    // Staging needs no lock of the store: only the final write waits for this one.
    const QString holderName = QStringLiteral("another program");
    {
        // A second connection to the same database file; BEGIN IMMEDIATE takes SQLite's write
        // lock, which blocks other writers until COMMIT.
        QSqlDatabase holder = QSqlDatabase::addDatabase("QSQLITE", holderName);
        holder.setDatabaseName(m_fixture.state()->repositories().database->db().databaseName());
        QVERIFY(holder.open());
        QVERIFY(QSqlQuery(holder).exec("BEGIN IMMEDIATE"));
    }
    // The connection stays registered under holderName after the block's handle is gone and is
    // fetched again here without opening it.
    const auto releaseLock = [&holderName] {
        QSqlDatabase holder = QSqlDatabase::database(holderName, false);
        // Acts only on an open connection, so a second call after the first release does nothing.
        if (holder.isOpen()) {
            QSqlQuery(holder).exec("COMMIT");
            holder.close();
        }
    };

    // Once every note was handed to the writer, the window's thread ticks,
    // repaints the window and then lets the lock go.
    int ticksWhileWaiting = 0;
    bool repaintAsked = false;
    bool repainted = false;
    bool released = false;
    // A paint counts only after the repaint was asked for, so earlier paints do not satisfy the
    // check.
    EventWatch paints(window, QEvent::Paint, [&] { repainted = repainted || repaintAsked; });
    QTimer ticker;
    ticker.setInterval(1);
    // Each tick looks for the wizard's progress page and counts only once every note has been
    // reported or the writing label shows.
    connect(&ticker, &QTimer::timeout, [&] {
        auto* wizard = window->findChild<ImportDialog*>();
        auto* bar = wizard ? wizard->page(ImportDialog::ProgressPage)->findChild<QProgressBar*>() : nullptr;
        auto* label = bar ? bar->parentWidget()->findChild<QLabel*>() : nullptr;
        const bool everyNoteReported = bar && bar->maximum() > 0 && bar->value() == bar->maximum();
        const bool writing = label && label->text() == QStringLiteral("Writing the imported notes...");
        if (released || !(everyNoteReported || writing))
            return;
        ++ticksWhileWaiting;
        // First counted tick: ask for a repaint; later ticks release the lock once the paint came
        // and at least three ticks passed.
        if (!repaintAsked) {
            repaintAsked = true;
            window->update();
        } else if (repainted && ticksWhileWaiting >= 3) {
            releaseLock();
            released = true;
        }
    });
    // Started before the import so ticks are already running when the write begins to wait.
    ticker.start();

    m_fixture.action("&File", "Import...")->trigger();
    auto* wizard = window->findChild<ImportDialog*>();
    QVERIFY(wizard);
    QVERIFY(QTest::qWaitForWindowExposed(wizard));
    // Leaves the first page for the one holding the Browse... button.
    QTest::mouseClick(wizard->button(QWizard::NextButton), Qt::LeftButton);
    // The chooser's answer is queued before Browse... is clicked, since that click opens it.
    MainWindowFixture::onNextModal<QFileDialog>(
        [archive](QFileDialog* chooser) { answerFileDialog(chooser, archive); });
    for (QAbstractButton* button : wizard->currentPage()->findChildren<QAbstractButton*>()) {
        if (button->text() == QStringLiteral("Browse..."))
            QTest::mouseClick(button, Qt::LeftButton);
    }
    // Starts the import, which shows the progress page at once.
    QTest::mouseClick(wizard->button(QWizard::NextButton), Qt::LeftButton);
    QCOMPARE(wizard->currentId(), int(ImportDialog::ProgressPage));
    // The result page appears only after the waiting write got the lock.
    QTRY_VERIFY_WITH_TIMEOUT(wizard->currentId() == ImportDialog::ResultPage, 60000);
    ticker.stop();
    // Releases again in case the ticker never did, so the lock is not held past this point.
    releaseLock();
    // Removed only after every handle to the connection is gone.
    QSqlDatabase::removeDatabase(holderName);

    const QString result = wizard->page(ImportDialog::ResultPage)->findChild<QLabel*>()->text();
    // Accepts either wording of the count, e.g. "Imported: 300 notes" or "Imported: 300 note(s)".
    QVERIFY2(QRegularExpression(QStringLiteral("^Imported: %1 note(s|\\(s\\))$").arg(kNotes)).match(result).hasMatch(),
        qPrintable(result));
    QVERIFY2(released, "the window's thread never let the lock go while the import waited for it");
    QCOMPARE(m_fixture.state()->notes()->getAll().size(), notesBefore + kNotes);
    // Once, on the window's thread.
    QCOMPARE(notesChangedOn, QList<QThread*> {window->thread()});
    QTRY_COMPARE(noteList()->count(), notesBefore + kNotes);
    // Finish closes the wizard.
    QTest::mouseClick(wizard->button(QWizard::FinishButton), Qt::LeftButton);
}

// Ctrl+I, a Format menu shortcut, reaches the focused editor: the selected text turns italic and
// the note is marked modified.
void TestMainWindowCommands::menuShortcutsReachTheEditor()
{
    const Note note = m_fixture.addNote("slanted words");
    MainWindow* window = m_fixture.openWindow();
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    noteList()->selectNote(note.id);
    editor()->setFocus();
    editor()->selectAll();
    QTest::keyClick(editor(), Qt::Key_I, Qt::ControlModifier);
    QVERIFY(editor()->textCursor().charFormat().fontItalic());
    // The format change counts as an edit.
    QVERIFY(editor()->isModified());
}

// F3 moves focus to the search box and selects its earlier text, so typing replaces the query.
void TestMainWindowCommands::findFocusesTheSearchBox()
{
    MainWindow* window = m_fixture.openWindow();
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    auto* search = window->findChild<QLineEdit*>(QStringLiteral("searchEdit"));
    search->setText("earlier query");
    editor()->setFocus();
    // Sent to the window while the editor has focus, so the shortcut has to act across widgets.
    QTest::keyClick(window, Qt::Key_F3);
    QVERIFY(search->hasFocus());
    QCOMPARE(search->selectedText(), QString("earlier query"));
}

void TestMainWindowCommands::welcomePageFollowsTheEditor()
{
    const Note note = m_fixture.addNote("Elsewhere trashed");
    MainWindow* window = m_fixture.openWindow();
    auto* stack = window->findChild<QStackedWidget*>();
    // Signed out and nothing loaded: the welcome page; dismissing it shows the empty editor page.
    QCOMPARE(stack->currentIndex(), 0);
    noteList()->selectNote(note.id);
    QCOMPARE(stack->currentIndex(), 1);

    // Trashed from another window: cleared here, and signed out the welcome page is back.
    m_fixture.state()->notes()->softDelete(note.id);
    // The window notices the trash on its own and clears its editor.
    QCOMPARE(editor()->noteId(), QString());
    QCOMPARE(stack->currentIndex(), 0);
}

// On quit only windows of live notes are recorded, and the to-do window is recorded as closed.
void TestMainWindowCommands::quitRecordsOnlyLiveNoteWindows()
{
    const Note live = m_fixture.addNote("Live");
    const Note binned = m_fixture.addNote("Binned");
    m_fixture.openWindow();
    // Both notes get their own window before one of them is trashed.
    m_fixture.state()->openNoteInWindow(live.id);
    m_fixture.state()->openNoteInWindow(binned.id);
    m_fixture.state()->notes()->softDelete(binned.id);
    m_fixture.action("&File", "Quit")->trigger();
    PreferencesRepository* preferences = m_fixture.state()->preferences();
    // Only the live note's id is stored, the trashed one dropped.
    QCOMPARE(preferences->get("restore_note_windows").value_or(QString()), live.id);
    // The to-do window is stored as closed although the default read here is true.
    QCOMPARE(preferences->getBool("restore_todos_window", true), false);
}

// With close_to_tray set but no tray on the display, closing really closes and the program still
// quits on its last window.
void TestMainWindowCommands::closeToTrayWithoutATrayCloses()
{
    // Only meaningful without a tray, so displays that have one skip it.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        QSKIP("this display has a system tray");
    m_fixture.state()->preferences()->setBool("close_to_tray", true);
    MainWindow* window = m_fixture.openWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // close returns true, so the close was accepted and not turned into a hide.
    QVERIFY(window->close());
    QVERIFY(!window->isVisible());
    QVERIFY(QApplication::quitOnLastWindowClosed());
}

void TestMainWindowCommands::trayKeepsTheProgramAndQuitsThroughTheWindows()
{
    // A tray started with the display may take a moment to claim its place.
    const bool trayFound = QGuiApplication::platformName() == "xcb"
        && QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 5000);
    if (!trayFound)
        QSKIP("no system tray on this display; run under a desktop or Xvfb with a tray");
    const Note note = m_fixture.addNote("Tray note");
    m_fixture.state()->preferences()->setBool("close_to_tray", true);
    MainWindow* window = m_fixture.openWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto* tray = window->findChild<QSystemTrayIcon*>();
    QVERIFY(tray && tray->isVisible());
    // With a tray the program keeps running after its last window closes.
    QVERIFY(!QApplication::quitOnLastWindowClosed());

    QMenu* menu = tray->contextMenu();
    // The menu's first entry toggles the window; its text is set when the menu is about to show.
    QAction* first = menu->actions().first();
    // Emitted by hand to refresh the entry's text without opening the menu.
    Q_EMIT menu->aboutToShow();
    QCOMPARE(first->text(), QString("Hide Zorvelidane Notes"));
    // Minimized, the entry reads "Show".
    window->showMinimized();
    Q_EMIT menu->aboutToShow();
    QCOMPARE(first->text(), QString("Show Zorvelidane Notes"));
    // Reading "Show", the entry shows the window even when it was not the active one.
    first->trigger();
    QVERIFY(window->isVisible() && !window->isMinimized());
    // Reading "Hide", it hides the window even while another window is active.
    QWidget other;
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    QApplication::setActiveWindow(&other);
    Q_EMIT menu->aboutToShow();
    QCOMPARE(first->text(), QString("Hide Zorvelidane Notes"));
    first->trigger();
    QVERIFY(!window->isVisible());
    // Triggered again without refreshing its text, the entry brings the window back.
    first->trigger();
    QVERIFY(window->isVisible());
    other.close();

    // Closing hides to the tray; the note typed so far is saved all the same.
    noteList()->selectNote(note.id);
    editor()->setFocus();
    editor()->moveCursor(QTextCursor::End);
    // Typed but not saved before the close.
    QTest::keyClicks(editor(), " kept");
    window->close();
    QVERIFY(!window->isVisible());
    // Hiding to the tray saved the typed words.
    QVERIFY(m_fixture.storedBody(note.id).contains("Tray note kept"));

    // Quit from the tray closes every window for real.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // The last entry of the tray menu is Quit.
    menu->actions().last()->trigger();
    QVERIFY(!window->isVisible());
}

// Creates the application object and runs every slot of the class in turn.
QTEST_MAIN(TestMainWindowCommands)
#include "tst_mainwindowcommands.moc"
