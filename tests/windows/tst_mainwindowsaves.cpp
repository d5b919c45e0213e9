/*
 * Drives the main window through faults of its store and through writes from other views, and
 * checks that typed text and notes are not lost or overwritten unseen. Each test gets a fresh
 * fixture from init and cleanup, adds notes and notebooks, opens the window, selects a note, and
 * then puts a store fault on the window's connection or lets another writer in before reading the
 * stored note back. Message boxes and dialogs are answered by handlers queued with onNextModal, so
 * each handler is set before the action that raises its box. Data-driven tests pick a fault,
 * writer or command by string, and the test bodies and runCommand branch on those strings.
 */
#include "InterleavedPull.h"
#include "MainWindowFixture.h"
#include "StoreFaults.h"

#include "editor/NoteEditor.h"
#include "editor/NoteHeaderBar.h"
#include "store/Database.h"
#include "store/LockWait.h"
#include "store/NoteSnapshot.h"
#include "store/SnapshotRepository.h"
#include "views/NoteListWidget.h"
#include "views/NotebookListWidget.h"
#include "views/TodosScreen.h"
#include "views/VersionHistoryDialog.h"
#include "views/WelcomeScreen.h"
#include "windows/NoteWindow.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeView>

#include <sqlite3.h>

#include <atomic>
#include <thread>

using storefaults::makeStoreFault;

// The main window with a store that will not take its writes, and with other
// views writing the note it shows: what the user typed is never dropped.
class TestMainWindowSaves : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void unstoredTypingStaysAndIsStoredLater_data();
    void unstoredTypingStaysAndIsStoredLater();
    void anotherNoteWaitsUntilTheTypingIsStored();
    void newNoteTheStoreRefusesIsReported();
    void closingWithUnstoredTypingAsksFirst();

    void newNoteTakesTheKeyboard_data();
    void newNoteTakesTheKeyboard();

    void otherWritersKeepTheTypingOfTheMainWindow_data();
    void otherWritersKeepTheTypingOfTheMainWindow();
    void pullBetweenReadAndWriteIsNotOverwritten_data();
    void pullBetweenReadAndWriteIsNotOverwritten();

    void trashOrMoveTheStoreRefusesIsReported_data();
    void trashOrMoveTheStoreRefusesIsReported();
    void trashOrMoveWaitsForAWriteInProgress_data();
    void trashOrMoveWaitsForAWriteInProgress();

private:
    // Each of these helpers looks its widget up afresh in the fixture's window, so they are only
    // usable after openWindow; findChild gives the first match of the type.
    NoteEditor* editor() const { return m_fixture.window()->findChild<NoteEditor*>(); }
    NoteListWidget* noteList() const { return m_fixture.window()->findChild<NoteListWidget*>(); }
    QLabel* saveFailedLabel() const
    {
        // Found by object name, since a plain findChild<QLabel*> would give whichever label comes
        // first.
        return m_fixture.window()->findChild<QLabel*>(QStringLiteral("saveFailedLabel"));
    }
    // The connection the window's repositories write through; makeStoreFault is given this one so
    // that the window's own writes meet the fault.
    QSqlDatabase& connection() const { return m_fixture.state()->repositories().database->db(); }
    void typeInEditor(const QString& text)
    {
        // Focus and a cursor at the end make the keystrokes append: a note whose body is "Start"
        // reads "Start typed" after typing " typed".
        editor()->setFocus();
        editor()->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor(), text);
    }
    bool waitForAutosave()
    {
        // The spy exists before the wait, so a noteModified sent during the wait is caught; the
        // tests take this signal as the sign that an autosave attempt ran, even one the store
        // refused. False if none comes within three seconds.
        QSignalSpy saved(editor(), &NoteEditor::noteModified);
        return saved.wait(3000);
    }
    bool anySnapshotContains(const QString& noteId, const QString& text) const
    {
        // Scans every snapshot of the note for the text as a substring of its body; a note with no
        // snapshots gives false.
        const QList<NoteSnapshot> snapshots = m_fixture.state()->snapshots()->getByNoteId(noteId);
        return std::any_of(snapshots.cbegin(), snapshots.cend(),
            [&text](const NoteSnapshot& snapshot) { return snapshot.body.contains(text); });
    }
    // Runs one of the window's trash or move commands on the note, as the user
    // gives it; a move goes to `target`.
    void runCommand(const QString& command, const Note& note, const QString& target);
    void showActive()
    {
        // QVERIFY inside a helper returns from the helper only: the failure is recorded, but the
        // calling test goes on.
        MainWindow* window = m_fixture.window();
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }

    // Set up afresh in init and torn down in cleanup, so no note, window or fault passes from one
    // test to the next.
    MainWindowFixture m_fixture;
};

namespace {

// Answers the message boxes that come up one after the other.
void answerBoxesInTurn(QList<QMessageBox::StandardButton> buttons)
{
    // The chain ends when the list is used up, so one box is answered per button given.
    if (buttons.isEmpty())
        return;
    // The lambda owns its own copy of the list and is mutable, so takeFirst only shortens that
    // copy: for {Yes, Ok} the first box gets Yes and queues a handler holding {Ok}.
    onNextModal<QMessageBox>([buttons](QMessageBox* box) mutable {
        const QMessageBox::StandardButton button = buttons.takeFirst();
        // Queued before the click, because the click can open the next box at once, and its
        // handler must already be waiting.
        answerBoxesInTurn(buttons);
        box->button(button)->click();
    });
}

// Says Yes to the questions that come up and notes the first other box, which
// it closes.
void answerYesAndNoteTheOutcome(QString* title, QString* text)
{
    // A Question box gets Yes after the handler for the next box is queued; the first box with any
    // other icon has its title and text written out and ends the chain.
    onNextModal<QMessageBox>([title, text](QMessageBox* box) {
        if (box->icon() == QMessageBox::Question) {
            answerYesAndNoteTheOutcome(title, text);
            box->button(QMessageBox::Yes)->click();
            return;
        }
        *title = box->windowTitle();
        *text = box->text();
        // accept closes the box whatever buttons it has.
        box->accept();
    });
}

// Matches on the visible text with mnemonic ampersands taken out, so "&Discard Changes" matches
// "Discard Changes"; null when no button matches.
QAbstractButton* buttonNamed(const QMessageBox* box, const QString& text)
{
    for (QAbstractButton* button : box->buttons()) {
        if (button->text().remove(QLatin1Char('&')) == text)
            return button;
    }
    return nullptr;
}

} // namespace

void TestMainWindowSaves::init()
{
    m_fixture.setUp();
}

void TestMainWindowSaves::cleanup()
{
    m_fixture.tearDown();
}

void TestMainWindowSaves::unstoredTypingStaysAndIsStoredLater_data()
{
    // The two names are given to makeStoreFault as they stand.
    QTest::addColumn<QString>("fault");
    QTest::newRow("the store refuses the write") << QStringLiteral("refused");
    QTest::newRow("another process holds the write lock") << QStringLiteral("busy");
}

void TestMainWindowSaves::unstoredTypingStaysAndIsStoredLater()
{
    QFETCH(QString, fault);
    const Note note = m_fixture.addNote("Start");
    m_fixture.openWindow();
    noteList()->selectNote(note.id);
    // The fault goes on only after the note is loaded and selected; isActive confirms it took hold
    // before any typing.
    const auto storeFault = makeStoreFault(fault, connection());
    QVERIFY(storeFault->isActive());

    typeInEditor(" typed");
    QVERIFY(waitForAutosave());
    // The autosave ran, yet the store still holds the original "Start".
    QCOMPARE(m_fixture.storedBody(note.id), note.body);
    // The text stays on screen as unsaved, and the window says it was not saved.
    QVERIFY(editor()->toPlainText().contains("Start typed"));
    QVERIFY(editor()->isModified());
    QVERIFY(!saveFailedLabel()->isHidden());

    // Once the store takes writes again, the next try stores it without another keystroke.
    storeFault->lift();
    QTRY_VERIFY_WITH_TIMEOUT(m_fixture.storedBody(note.id).contains("Start typed"), 10000);
    QVERIFY(!editor()->isModified());
    QVERIFY(saveFailedLabel()->isHidden());
}

void TestMainWindowSaves::anotherNoteWaitsUntilTheTypingIsStored()
{
    const Note first = m_fixture.addNote("First", QString(), 1);
    const Note second = m_fixture.addNote("Second");
    m_fixture.openWindow();
    noteList()->selectNote(first.id);
    const auto storeFault = makeStoreFault(QStringLiteral("refused"), connection());
    typeInEditor(" edited");

    // While the typing of the first note is unstored, switching is turned back: the list selection
    // returns to the first note, and the editor and state keep it.
    noteList()->selectNote(second.id);
    // QTRY, since the list may go back to the first note only after the event loop turns.
    QTRY_COMPARE(noteList()->selectedNoteId(), first.id);
    QCOMPARE(editor()->noteId(), first.id);
    QVERIFY(editor()->toPlainText().contains("First edited"));
    QCOMPARE(m_fixture.state()->currentNoteId(), first.id);

    storeFault->lift();
    // With the store taking writes, the same switch goes through, and the first note's typing is
    // already stored when the editor shows the second, with no wait between.
    noteList()->selectNote(second.id);
    QCOMPARE(editor()->noteId(), second.id);
    QVERIFY(m_fixture.storedBody(first.id).contains("First edited"));
}

void TestMainWindowSaves::newNoteTheStoreRefusesIsReported()
{
    const Note note = m_fixture.addNote("Kept");
    m_fixture.openWindow();
    noteList()->selectNote(note.id);
    // Counted before the fault, so the check after the command shows that no note was added.
    const int notes = m_fixture.state()->notes()->listAll().size();
    const auto storeFault = makeStoreFault(QStringLiteral("refused"), connection());

    QString title;
    // Set before the trigger, since the modal box would hold up trigger until answered.
    onNextModal<QMessageBox>([&title](QMessageBox* box) {
        title = box->windowTitle();
        box->accept();
    });
    m_fixture.action("&File", "New Note")->trigger();
    QCOMPARE(title, QStringLiteral("New Note"));
    QCOMPARE(m_fixture.state()->notes()->listAll().size(), notes);
    QCOMPARE(editor()->noteId(), note.id);
}

void TestMainWindowSaves::closingWithUnstoredTypingAsksFirst()
{
    const Note note = m_fixture.addNote("Draft");
    MainWindow* window = m_fixture.openWindow();
    showActive();
    noteList()->selectNote(note.id);
    const auto storeFault = makeStoreFault(QStringLiteral("refused"), connection());
    typeInEditor(" unsaved words");

    QString title;
    // Cancel on the box makes close() return false and leaves the window open with the text.
    onNextModal<QMessageBox>([&title](QMessageBox* box) {
        title = box->windowTitle();
        box->button(QMessageBox::Cancel)->click();
    });
    QVERIFY(!window->close());
    QCOMPARE(title, QStringLiteral("Changes Not Saved"));
    QVERIFY(window->isVisible());
    QVERIFY(editor()->toPlainText().contains("Draft unsaved words"));

    // "Discard Changes" is not a standard button, so it is found by its text.
    onNextModal<QMessageBox>([](QMessageBox* box) { buttonNamed(box, QStringLiteral("Discard Changes"))->click(); });
    QVERIFY(window->close());
    // Discarding in the box does not by itself count as a lost edit.
    QVERIFY(!m_fixture.state()->hasLostEdits());
    // The window's last try at its end fails too: the run reports a lost edit.
    m_fixture.closeWindow();
    QVERIFY(m_fixture.state()->hasLostEdits());
    // The store still holds the original "Draft".
    QCOMPARE(m_fixture.storedBody(note.id), note.body);
}

void TestMainWindowSaves::newNoteTakesTheKeyboard_data()
{
    QTest::addColumn<bool>("fromTheList");
    QTest::newRow("from the note list") << true;
    QTest::newRow("from the welcome page") << false;
}

void TestMainWindowSaves::newNoteTakesTheKeyboard()
{
    QFETCH(bool, fromTheList);
    const Note note = m_fixture.addNote("Existing");
    m_fixture.openWindow();
    showActive();
    // Two places the keyboard can start from: the note list with a note selected, or the first
    // push button of the welcome screen, which the test expects to be visible when no note is
    // selected.
    if (fromTheList) {
        noteList()->selectNote(note.id);
        noteList()->setFocus();
    } else {
        auto* welcome = m_fixture.window()->findChild<WelcomeScreen*>();
        QVERIFY(welcome->isVisible());
        welcome->findChild<QPushButton*>()->setFocus();
    }
    QWidget* before = QApplication::focusWidget();
    // Focus must start off the editor, or the focus check below would prove nothing.
    QVERIFY(before && before != editor());

    // Ctrl+N goes to the focused widget, as a user's shortcut would.
    QTest::keyClick(before, Qt::Key_N, Qt::ControlModifier);
    // The editor now shows a note id that is neither the existing note's nor empty.
    QVERIFY(editor()->noteId() != note.id && !editor()->noteId().isEmpty());
    QTRY_COMPARE(QApplication::focusWidget(), editor());
    // Typing into whatever holds focus; the editor then holds exactly "First line", so the new
    // note started empty.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("First line"));
    QCOMPARE(editor()->toPlainText(), QStringLiteral("First line"));
}

void TestMainWindowSaves::otherWritersKeepTheTypingOfTheMainWindow_data()
{
    // Which other view writes the note, and a text that must turn up in some snapshot afterwards.
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("keptAsVersion");
    QTest::newRow("to-do tick") << QStringLiteral("todo") << QStringLiteral("\"list\":\"checked\"");
    QTest::newRow("version restore") << QStringLiteral("restore") << QStringLiteral("An older text");
    QTest::newRow("note window autosave") << QStringLiteral("window") << QStringLiteral("from the window");
}

void TestMainWindowSaves::otherWritersKeepTheTypingOfTheMainWindow()
{
    QFETCH(QString, writer);
    QFETCH(QString, keptAsVersion);
    const Note note = m_fixture.addNote("placeholder");
    Note stored = *m_fixture.state()->notes()->getById(note.id);
    // A JSON list of insert operations: a heading "Shopping", a list item "Buy milk" marked
    // unchecked, and a last line "Remarks", so typing at the end of the main editor gives "Remarks
    // typed-in-main".
    stored.body = QStringLiteral(R"([{"insert":"Shopping\n"},{"insert":"Buy milk"},)"
                                 R"({"attributes":{"list":"unchecked"},"insert":"\n"},{"insert":"Remarks\n"}])");
    QVERIFY(m_fixture.state()->notes()->update(stored));
    // A snapshot dated a day back, which the restore row selects as row 0 of the version history
    // and expects back as "An older text".
    NoteSnapshot older;
    older.id = UuidGenerator::create();
    older.noteId = note.id;
    older.version = 1;
    older.body = MainWindowFixture::bodyOf("An older text");
    older.createdAt = QDateTime::currentDateTimeUtc().addDays(-1);
    QVERIFY(m_fixture.state()->snapshots()->insert(older));

    m_fixture.openWindow();
    noteList()->selectNote(note.id);
    // A note window typed into just before: its autosave comes first.
    QPointer<NoteWindow> noteWindow;
    // The note window is typed into before the main editor, so its autosave comes due first.
    if (writer == QLatin1String("window")) {
        noteWindow = new NoteWindow(m_fixture.state(), note.id);
        noteWindow->show();
        auto* windowEditor = noteWindow->findChild<NoteEditor*>();
        windowEditor->moveCursor(QTextCursor::End);
        QTest::keyClicks(windowEditor, " from the window");
    }
    typeInEditor(" typed-in-main");

    // Another view writes the note during the autosave pause.
    if (writer == QLatin1String("todo")) {
        // A to-do screen on the same state with no parent; after refresh the task is found by the
        // prefix "Buy milk" and ticked through the model's check state role, which writes the
        // note.
        TodosScreen todos(m_fixture.state(), nullptr);
        todos.refresh();
        QAbstractItemModel* tasks = todos.findChild<QTreeView*>()->model();
        QModelIndex task;
        for (int row = 0; row < tasks->rowCount() && !task.isValid(); ++row) {
            if (tasks->index(row, 0).data().toString().startsWith("Buy milk"))
                task = tasks->index(row, 0);
        }
        QVERIFY(task.isValid());
        QVERIFY(tasks->setData(task, Qt::Checked, Qt::CheckStateRole));
    } else if (writer == QLatin1String("restore")) {
        VersionHistoryDialog history(m_fixture.state(), note.id, nullptr);
        history.show();
        auto* rows = history.findChild<QListWidget*>();
        rows->setCurrentRow(0);
        // Queued before the click: Yes for the question, then Ok for the box that follows.
        answerBoxesInTurn({QMessageBox::Yes, QMessageBox::Ok});
        QPushButton* restore = nullptr;
        // The button is found by its label; if several match, the last one wins.
        for (QPushButton* button : history.findChildren<QPushButton*>()) {
            if (button->text() == QLatin1String("Restore Selected"))
                restore = button;
        }
        QVERIFY(restore);
        QTest::mouseClick(restore, Qt::LeftButton);
    } else {
        // Waits for the note window's own save of " from the window".
        QSignalSpy windowSaved(noteWindow->findChild<NoteEditor*>(), &NoteEditor::noteModified);
        QVERIFY(windowSaved.wait(3000));
    }

    // After the other write, the main editor still shows its typing, the store holds it, and the
    // other view's text survives in a snapshot.
    QVERIFY(editor()->toPlainText().contains("Remarks typed-in-main"));
    QVERIFY(m_fixture.storedBody(note.id).contains("Remarks typed-in-main"));
    QVERIFY2(anySnapshotContains(note.id, keptAsVersion), "the other view's text is kept as a version");
    // The QPointer is null if the window is already gone, so it is closed only while it still
    // exists.
    if (noteWindow)
        noteWindow->close();
}

void TestMainWindowSaves::pullBetweenReadAndWriteIsNotOverwritten_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("written");
    QTest::newRow("main window autosave") << QStringLiteral("main") << QStringLiteral("Remarks typed-in-main");
    QTest::newRow("note window autosave") << QStringLiteral("window") << QStringLiteral("from the window");
    QTest::newRow("to-do tick") << QStringLiteral("todo") << QStringLiteral("\"list\":\"checked\"");
    QTest::newRow("version restore") << QStringLiteral("restore") << QStringLiteral("An older text");
}

// The sync's pull writes the note on its own connection: a write of the
// program that read the note before the pull committed must not overwrite the
// pulled text unseen. The pull either waits for the write or is kept as a version.
void TestMainWindowSaves::pullBetweenReadAndWriteIsNotOverwritten()
{
    QFETCH(QString, writer);
    QFETCH(QString, written);
    const Note note = m_fixture.addNote("placeholder");
    Note stored = *m_fixture.state()->notes()->getById(note.id);
    stored.body = QStringLiteral(R"([{"insert":"Shopping\n"},{"insert":"Buy milk"},)"
                                 R"({"attributes":{"list":"unchecked"},"insert":"\n"},{"insert":"Remarks\n"}])");
    QVERIFY(m_fixture.state()->notes()->update(stored));
    NoteSnapshot older;
    older.id = UuidGenerator::create();
    older.noteId = note.id;
    older.version = 1;
    older.body = MainWindowFixture::bodyOf("An older text");
    older.createdAt = QDateTime::currentDateTimeUtc().addDays(-1);
    QVERIFY(m_fixture.state()->snapshots()->insert(older));
    m_fixture.openWindow();
    noteList()->selectNote(note.id);

    const QString pulledText = QStringLiteral("Pulled from another device");
    // The pull gets the database, the text of an UPDATE on notes, the note id and the pulled body;
    // the checks below ask whether it fired, whether its text landed, and whether it could still
    // write.
    InterleavedPull pull(m_fixture.state()->repositories().database, "UPDATE notes SET notebook_id", note.id,
        MainWindowFixture::bodyOf(pulledText));
    // Must be armed before any writer runs, or it could miss the write it has to come between.
    QVERIFY(pull.isReady());
    QPointer<NoteWindow> noteWindow;
    if (writer == QLatin1String("main")) {
        typeInEditor(" typed-in-main");
        QVERIFY(waitForAutosave());
    } else if (writer == QLatin1String("window")) {
        noteWindow = new NoteWindow(m_fixture.state(), note.id);
        noteWindow->show();
        auto* windowEditor = noteWindow->findChild<NoteEditor*>();
        windowEditor->moveCursor(QTextCursor::End);
        QSignalSpy windowSaved(windowEditor, &NoteEditor::noteModified);
        QTest::keyClicks(windowEditor, " from the window");
        QVERIFY(windowSaved.wait(3000));
    } else if (writer == QLatin1String("todo")) {
        TodosScreen todos(m_fixture.state(), nullptr);
        todos.refresh();
        QAbstractItemModel* tasks = todos.findChild<QTreeView*>()->model();
        QModelIndex task;
        for (int row = 0; row < tasks->rowCount() && !task.isValid(); ++row) {
            if (tasks->index(row, 0).data().toString().startsWith("Buy milk"))
                task = tasks->index(row, 0);
        }
        QVERIFY(task.isValid());
        QVERIFY(tasks->setData(task, Qt::Checked, Qt::CheckStateRole));
    } else {
        VersionHistoryDialog history(m_fixture.state(), note.id, nullptr);
        history.show();
        history.findChild<QListWidget*>()->setCurrentRow(0);
        answerBoxesInTurn({QMessageBox::Yes, QMessageBox::Ok});
        QPushButton* restore = nullptr;
        for (QPushButton* button : history.findChildren<QPushButton*>()) {
            if (button->text() == QLatin1String("Restore Selected"))
                restore = button;
        }
        QVERIFY(restore);
        QTest::mouseClick(restore, Qt::LeftButton);
    }

    // Two outcomes pass: the pull landed and its text is kept in a snapshot, or it did not, and
    // then the writer's text is stored and the pull must still be able to write.
    QVERIFY(pull.fired());
    QVERIFY2(!pull.landed() || anySnapshotContains(note.id, pulledText), "the pulled text was overwritten unseen");
    if (!pull.landed()) {
        QVERIFY(m_fixture.storedBody(note.id).contains(written));
        // A successful write of the pull shows the program let go of the write lock after its own
        // write.
        QVERIFY2(pull.write(), "the write lock was not given back");
    }
    if (noteWindow)
        noteWindow->close();
}

void TestMainWindowSaves::runCommand(const QString& command, const Note& note, const QString& target)
{
    MainWindow* window = m_fixture.window();
    // Each command string matches a data row; a string that matches no branch does nothing, and
    // the test then fails only at its later checks.
    if (command == QLatin1String("delete key")) {
        noteList()->setFocus();
        QTest::keyClick(noteList(), Qt::Key_Delete);
    } else if (command == QLatin1String("header delete")) {
        // The header bar's signals are emitted directly, as its buttons would.
        Q_EMIT window->findChild<NoteHeaderBar*>()->deleteRequested();
    } else if (command == QLatin1String("menu trash")) {
        m_fixture.action("&Note", QString::fromUtf8("Move to Trash\u2026"))->trigger();
    } else if (command == QLatin1String("context menu trash")) {
        // The menu choice is queued before the context menu is asked for, as the menu is shown
        // when the signal is handled.
        MainWindowFixture::chooseInNextPopup(QStringLiteral("Move to Trash"));
        Q_EMIT noteList()->noteContextMenuRequested(note.id, window->pos());
    } else if (command == QLatin1String("header move")) {
        // Picks the row whose UserRole data equals the target notebook id and accepts; if no row
        // matches, the current row stays as it was.
        MainWindowFixture::onNextModal<QDialog>([target](QDialog* dialog) {
            auto* notebooks = dialog->findChild<QListWidget*>();
            for (int row = 0; row < notebooks->count(); ++row) {
                if (notebooks->item(row)->data(Qt::UserRole).toString() == target)
                    notebooks->setCurrentRow(row);
            }
            dialog->accept();
        });
        Q_EMIT window->findChild<NoteHeaderBar*>()->moveToNotebookRequested();
    } else if (command == QLatin1String("dropped on a notebook")) {
        Q_EMIT window->findChild<NotebookListWidget*>()->noteDroppedOnNotebook(note.id, target);
    } else if (command == QLatin1String("delete notebook")) {
        MainWindowFixture::chooseInNextPopup(QStringLiteral("Delete Notebook"));
        // Asks for the notebook the note is in, so deleting it would trash both notes of the test.
        Q_EMIT window->findChild<NotebookListWidget*>()->notebookContextMenuRequested(note.notebookId, window->pos());
    }
}

void TestMainWindowSaves::trashOrMoveTheStoreRefusesIsReported_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("title");
    // Fourteen rows: each of seven commands under both faults, named "command, fault", with the
    // title the window's error box should carry.
    for (const QString& fault : {QStringLiteral("busy"), QStringLiteral("refused")}) {
        const auto row = [&fault](const char* command, const char* title) {
            QTest::addRow("%s, %s", command, qPrintable(fault)) << QString(command) << fault << QString(title);
        };
        row("delete key", "Move to Trash");
        row("header delete", "Move to Trash");
        row("menu trash", "Move to Trash");
        row("context menu trash", "Move to Trash");
        row("header move", "Move to Notebook");
        row("dropped on a notebook", "Move to Notebook");
        row("delete notebook", "Delete Notebook");
    }
}

// A trash or move the store does not take says so, and the note stays as and
// where it was, still shown.
void TestMainWindowSaves::trashOrMoveTheStoreRefusesIsReported()
{
    QFETCH(QString, command);
    QFETCH(QString, fault);
    QFETCH(QString, title);
    const Notebook home = m_fixture.addNotebook(QStringLiteral("Home"));
    const Notebook elsewhere = m_fixture.addNotebook(QStringLiteral("Elsewhere"));
    // A second note in the same notebook, so a notebook delete would reach it too, and the check
    // below sees it untouched.
    const Note other = m_fixture.addNote("Other", home.id, 1);
    const Note note = m_fixture.addNote("Kept in place", home.id);
    m_fixture.openWindow();
    noteList()->selectNote(note.id);
    QCOMPARE(editor()->noteId(), note.id);
    const auto storeFault = makeStoreFault(fault, connection());
    QVERIFY(storeFault->isActive());

    QString shownTitle;
    QString shownText;
    // Queued before the command: Yes to any confirmation, then the error box's title and text are
    // noted.
    answerYesAndNoteTheOutcome(&shownTitle, &shownText);
    runCommand(command, note, elsewhere.id);
    // QTRY keeps the event loop turning until the error box has been answered, for up to thirty
    // seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!shownTitle.isEmpty(), 30000);
    QCOMPARE(shownTitle, title);
    QVERIFY2(shownText.contains(QLatin1String("could not be")), qPrintable(shownText));

    // Lifted before the reads, so the checks read the store rather than meet the fault.
    storeFault->lift();
    // Both notes stay undeleted, in Home and at their first version, so nothing of the refused
    // command went in.
    for (const Note& unchanged : {note, other}) {
        const std::optional<Note> stored = m_fixture.state()->notes()->getById(unchanged.id);
        QVERIFY(stored && !stored->isDeleted());
        QCOMPARE(stored->notebookId, home.id);
        QCOMPARE(stored->version, unchanged.version);
    }
    QVERIFY(!m_fixture.state()->notebooks()->getById(home.id)->isDeleted());
    QCOMPARE(editor()->noteId(), note.id);
}

void TestMainWindowSaves::trashOrMoveWaitsForAWriteInProgress_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("trashes");
    // trashes tells whether the row moves the note to the trash or to Elsewhere.
    QTest::newRow("delete key") << "delete key" << true;
    QTest::newRow("context menu trash") << "context menu trash" << true;
    QTest::newRow("header move") << "header move" << false;
    QTest::newRow("dropped on a notebook") << "dropped on a notebook" << false;
}

// Another connection (the sync's pull) holds the write lock when the command
// comes: the command waits its turn, as a save does, and goes in.
void TestMainWindowSaves::trashOrMoveWaitsForAWriteInProgress()
{
    QFETCH(QString, command);
    QFETCH(bool, trashes);
    const Notebook home = m_fixture.addNotebook(QStringLiteral("Home"));
    const Notebook elsewhere = m_fixture.addNotebook(QStringLiteral("Elsewhere"));
    const Note note = m_fixture.addNote("Goes on", home.id);
    const Note pulled = m_fixture.addNote("Pulled meanwhile", home.id, 1);
    m_fixture.openWindow();
    noteList()->selectNote(note.id);

    // The test reads waitUnderWay from this LockWait: the other thread holds the lock until it
    // becomes nonzero, taken as a write of the program waiting its turn.
    const std::shared_ptr<const LockWait> waits = m_fixture.state()->repositories().database->lockWait();
    std::atomic_bool holding = false;
    std::atomic_bool sawTheWait = false;
    const QByteArray path = connection().databaseName().toUtf8();
    const QByteArray pulledId = pulled.id.toUtf8();
    // A thread with its own SQLite connection to the same file: BEGIN IMMEDIATE takes the write
    // lock, the pulled note's version goes up by one, and the lock is held until a wait shows or
    // thirty seconds pass.
    std::thread other([&] {
        sqlite3* writer = nullptr;
        sqlite3_open_v2(path.constData(), &writer, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        const QByteArray update = "UPDATE notes SET version=version+1 WHERE id='" + pulledId + "'";
        sqlite3_exec(writer, update.constData(), nullptr, nullptr, nullptr);
        // Set only once the lock is held, so the command below is given while the lock is taken.
        holding = true;
        // Until a write of the program waits for the lock.
        QElapsedTimer deadline;
        deadline.start();
        while (waits->waitUnderWay() == 0 && deadline.elapsed() < 30000)
            std::this_thread::yield();
        // Read before the commit, as the wait should end once the lock is free.
        sawTheWait = waits->waitUnderWay() != 0;
        sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close_v2(writer);
    });
    // Spins until the thread holds the lock.
    while (!holding)
        std::this_thread::yield();
    QString warning;
    QString warningText;
    answerYesAndNoteTheOutcome(&warning, &warningText);
    runCommand(command, note, elsewhere.id);
    // Joined after the command, so sawTheWait and the pulled note's version are settled when
    // checked.
    other.join();

    QVERIFY(sawTheWait);
    // No error box may have come; its text is printed if one did.
    QVERIFY2(warning.isEmpty(), qPrintable(warningText));
    const std::optional<Note> stored = m_fixture.state()->notes()->getById(note.id);
    // Trash rows leave the note deleted and in Home; move rows leave it undeleted and in
    // Elsewhere.
    QCOMPARE(stored->isDeleted(), trashes);
    QCOMPARE(stored->notebookId, trashes ? home.id : elsewhere.id);
    // The other connection's update went in as well: one more than the version the note was added
    // with.
    QCOMPARE(m_fixture.state()->notes()->getById(pulled.id)->version, pulled.version + 1);
}

// QTEST_MAIN gives the test its main function, with the application object the widgets need.
QTEST_MAIN(TestMainWindowSaves)
#include "tst_mainwindowsaves.moc"
