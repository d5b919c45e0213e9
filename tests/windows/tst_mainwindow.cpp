/*
 * Drives a real main window built by MainWindowFixture and checks its behaviour end to end: the
 * layout and its persistence in QSettings, loading and autosaving notes with snapshots, rows read
 * off the GUI thread, search, refreshes driven by sync signals, notebook switching, dragging
 * notes, and whether menu entries are enabled. Qt Test calls init and cleanup around every test
 * function and every data row, so each case starts on a fresh fixture. The private helpers look
 * widgets up under the fixture's current window by type or object name, so they are valid only
 * after openWindow. Checks that wait on timers poll with QTRY macros or wait for the editor's
 * noteModified signal.
 */
#include "MainWindowFixture.h"
#include "windows/HeaderMeta.h"

#include "editor/NoteEditor.h"
#include "editor/NoteHeaderBar.h"
#include "services/SyncEngine.h"
#include "store/Database.h"
#include "store/NoteSnapshot.h"
#include "store/PreferencesRepository.h"
#include "store/SnapshotRepository.h"
#include "views/NoteListWidget.h"
#include "views/NotebookListWidget.h"
#include "views/TodosScreen.h"
#include "views/TrashScreen.h"

#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QSplitter>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

class TestMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void firstStartHasTheDefaultLayout();
    void windowsFitTheScreen_data();
    void windowsFitTheScreen();
    void layoutComesBackAtTheNextStart();
    void malformedSplitterSizesAreIgnored_data();
    void malformedSplitterSizesAreIgnored();
    void focusModeAndSidebarHidePanes();

    void selectingANoteLoadsIt();
    void typingIsSavedAfterThePause();
    void selectingAnotherNoteSavesAndSnapshotsUnsavedEdits();
    void selectingAfterTheAutosaveTakesNoSnapshot();
    void aPullDuringTheAutosaveWaitIsKeptAsASnapshot();
    void forcedReloadKeepsUnsavedEdits();
    void otherWindowsSavesReloadTheEditor();
    void trashedCurrentNoteIsNotLoadedAtStart();
    void firstRowsAreReadWhileTheWindowAnswers_data();
    void firstRowsAreReadWhileTheWindowAnswers();

    void savedNoteMovesWhereTheStoreWouldList_data();
    void savedNoteMovesWhereTheStoreWouldList();
    void savingANoteOfAnotherNotebookLeavesTheList();
    void searchListsMatchesAfterThePause();
    void searchFindsWhatTheStoreFinds_data();
    void searchFindsWhatTheStoreFinds();
    void newerSearchIsNeverFollowedByAnOlderAnswer();
    void pullAndSyncEndRefreshTheListsOnce();
    void quickNotebookSwitchesShowTheLastNotebookOnly();
    void noteDraggedOntoANotebookMovesThere();
    void trashLeavesTheSidebarOnWhatTheListShows_data();
    void trashLeavesTheSidebarOnWhatTheListShows();
    void todoWindowShowsTheSameRowsAfterASyncAndEdits();
    void stenoModeListsOldestFirstWithSearchBelow();

    void menuEntriesThatCanDoNothingAreDisabled();
    void signedOutListShowsNoPendingGlyph();
    void headerTimeIsReadAgainWhileOpen();
    void headerFollowsEachSave();

private:
    // Each lookup runs again on every call, so after closeWindow and openWindow these helpers
    // reach the new window's widgets.
    NoteEditor* editor() const { return m_fixture.window()->findChild<NoteEditor*>(); }
    NoteListWidget* noteList() const { return m_fixture.window()->findChild<NoteListWidget*>(); }
    QSplitter* splitter() const { return m_fixture.window()->findChild<QSplitter*>(QStringLiteral("mainSplitter")); }
    QLineEdit* searchEdit() const { return m_fixture.window()->findChild<QLineEdit*>(QStringLiteral("searchEdit")); }
    // Appends at the end of the note without waiting for the autosave pause.
    void typeInEditor(const QString& text)
    {
        editor()->setFocus();
        editor()->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor(), text);
    }
    // The panes' widths, give or take the splitter handles.
    bool paneWidthsAre(const QList<int>& expected) const
    {
        // A mismatch in the number of panes fails at once. Otherwise each pane may differ by up to
        // 2 pixels; for example, 548 compares near to 550.
        const QList<int> sizes = splitter()->sizes();
        bool near = sizes.size() == expected.size();
        for (qsizetype i = 0; near && i < sizes.size(); ++i)
            near = qAbs(sizes[i] - expected[i]) <= 2;
        if (!near)
            qWarning() << "pane widths" << sizes << "expected" << expected;
        return near;
    }
    // The ids of the listed notes, top to bottom, without selecting anything.
    QStringList listedIds() const
    {
        QStringList ids;
        // Reads the NoteId role straight from the model, so neither the selection nor the current
        // row changes.
        for (int row = 0; row < noteList()->count(); ++row)
            ids.append(noteList()->model()->index(row, 0).data(NoteListRole::NoteId).toString());
        return ids;
    }
    // Where the user clicks for the sidebar row of that label.
    QPoint sidebarRowCentre(const QString& label) const
    {
        auto* sidebar = m_fixture.window()->findChild<NotebookListWidget*>();
        // Returns a default QPoint when no row carries that label.
        for (int row = 0; row < sidebar->count(); ++row) {
            if (sidebar->item(row)->data(NotebookListRole::Label).toString() == label)
                return sidebar->visualItemRect(sidebar->item(row)).center();
        }
        return {};
    }
    // The text of the status bar's notebook label, such as "All Notes (3 notes)".
    QString statusNotebookText() const
    {
        // Takes the first status bar label whose text starts with "All Notes".
        for (const QLabel* label : m_fixture.window()->statusBar()->findChildren<QLabel*>()) {
            if (label->text().startsWith(QLatin1String("All Notes")))
                return label->text();
        }
        return {};
    }
    // Clears the store of every note, trashing each one first and then deleting it for good, so
    // tests that count rows start from an empty list.
    void removeWelcomeNotes()
    {
        for (const Note& note : m_fixture.state()->notes()->getAll()) {
            QVERIFY(m_fixture.state()->notes()->softDelete(note.id));
            QVERIFY(m_fixture.state()->notes()->hardDelete(note.id));
        }
    }
    bool waitForAutosave()
    {
        // The spy is created here, so only a save that happens after the call is counted; the
        // result is true if noteModified arrives within 3 s.
        QSignalSpy saved(editor(), &NoteEditor::noteModified);
        return saved.wait(3000);
    }

    MainWindowFixture m_fixture;
};

void TestMainWindow::init()
{
    m_fixture.setUp();
}

void TestMainWindow::cleanup()
{
    m_fixture.tearDown();
}

void TestMainWindow::firstStartHasTheDefaultLayout()
{
    // The first-start size of 1280 wide is split 200 + 260 + 820 across the sidebar, the list and
    // the editor.
    MainWindow* window = m_fixture.openWindow();
    QCOMPARE(window->size(), QSize(1280, 1024));
    QCOMPARE(window->windowTitle(), QStringLiteral("Zorvelidane Notes"));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(paneWidthsAre({200, 260, 820}));
    QVERIFY(!m_fixture.action("&View", "Focus Mode")->isChecked());
    QVERIFY(m_fixture.action("&View", "Show Notebook Sidebar")->isChecked());
}

void TestMainWindow::windowsFitTheScreen_data()
{
    QTest::addColumn<QByteArray>("geometry");
    // An empty geometry leaves the setting unset, so the window takes the first-start path.
    QTest::newRow("first start") << QByteArray();
    // A stored geometry built by savedWindowGeometry from a frame and a normal rectangle larger
    // than the default.
    QTest::newRow("saved on a larger screen")
        << savedWindowGeometry(QRect(300, 400, 1284, 1052), QRect(302, 426, 1280, 1024), 1920);
}

// Whatever the screen: the first start's size only where it fits, and a
// saved place that no longer fits is brought back onto the screen.
void TestMainWindow::windowsFitTheScreen()
{
    QFETCH(QByteArray, geometry);
    if (!geometry.isEmpty())
        QSettings().setValue("mainWindow/geometry", geometry);
    MainWindow* window = m_fixture.openWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(liesOnItsScreen(*window));

    // The To-Dos window, as a restart brings it back.
    window->showTodosWindow();
    // Finds the To-Dos window by its title prefix; when several match, the last visible one wins.
    QWidget* todos = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->windowTitle().startsWith(QLatin1String("To-Dos")))
            todos = top;
    }
    QVERIFY(todos);
    QVERIFY(QTest::qWaitForWindowExposed(todos));
    QVERIFY(liesOnItsScreen(*todos));
}

// Format entries with no note in the editor, and sync entries while signed
// out, would do nothing: they are disabled, and come alive when they can act.
void TestMainWindow::menuEntriesThatCanDoNothingAreDisabled()
{
    const Note note = m_fixture.addNote("Plans");
    MainWindow* window = m_fixture.openWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QList<std::pair<const char*, const char*>> noteEntries {{"F&ormat", "Bold"}, {"F&ormat", "Heading 1"},
        {"F&ormat", "Align Center"}, {"F&ormat", "Insert Link..."}, {"F&ormat", "Insert Table..."}, {"&Edit", "Undo"},
        {"&Edit", "Redo"}, {"&Note", "Move to Notebook..."}, {"&Note", "Version History..."},
        {"&Note", "Open in New Window"}, {"&Note", "Move to Trash…"}};
    // QVERIFY2 reports the entry's text, so a failure names the menu entry.
    for (const auto& [menu, entry] : noteEntries)
        QVERIFY2(!m_fixture.action(menu, entry)->isEnabled(), entry);
    QVERIFY(!m_fixture.action("&View", "Sync Now")->isEnabled());
    QVERIFY(!m_fixture.action("&View", "Force Full Resync…")->isEnabled());

    // Selecting a note enables every entry in the list, while Sync Now stays disabled because no
    // account is signed in.
    noteList()->selectNote(note.id);
    for (const auto& [menu, entry] : noteEntries)
        QVERIFY2(m_fixture.action(menu, entry)->isEnabled(), entry);
    QVERIFY(!m_fixture.action("&View", "Sync Now")->isEnabled());
}

// Nothing syncs while signed out: a note waiting for sync shows no glyph.
void TestMainWindow::signedOutListShowsNoPendingGlyph()
{
    // Both notes carry the same title, so their rows can differ only through their sync state.
    Note pending = m_fixture.addNote("Same title");
    Note synced = m_fixture.addNote("Same title");
    synced.syncStatus = SyncStatus::Synced;
    QVERIFY(m_fixture.state()->notes()->update(synced));
    MainWindow* window = m_fixture.openWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const auto rowOf = [this](const QString& id) {
        for (int row = 0; row < noteList()->count(); ++row) {
            if (noteList()->model()->index(row, 0).data(NoteListRole::NoteId).toString() == id)
                return noteList()->model()->index(row, 0);
        }
        return QModelIndex();
    };
    const auto rowPicture = [this, &rowOf](const QString& id) {
        return noteList()->viewport()->grab(noteList()->visualRect(rowOf(id))).toImage();
    };
    // The model does report different sync states, so identical pixels prove that the view draws
    // no glyph for Pending.
    QCOMPARE(rowOf(pending.id).data(NoteListRole::SyncState).toInt(), int(SyncStatus::Pending));
    QCOMPARE(rowOf(synced.id).data(NoteListRole::SyncState).toInt(), int(SyncStatus::Synced));
    QCOMPARE(rowPicture(pending.id), rowPicture(synced.id));
}

// "Updated 1 min ago" is read again each minute while the note stays open.
void TestMainWindow::headerTimeIsReadAgainWhileOpen()
{
    Note note = m_fixture.addNote("Timed");
    // Set to 55 s ago, the note first reads as "just now" and passes the one-minute mark within
    // about 5 s of real time.
    note.updatedAt = QDateTime::currentDateTimeUtc().addSecs(-55);
    QVERIFY(m_fixture.state()->notes()->update(note));
    MainWindow* window = m_fixture.openWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    noteList()->selectNote(note.id);
    auto* meta = window->findChild<QLabel*>(QStringLiteral("metaLabel"));
    QVERIFY(meta->text().startsWith(QLatin1String("Updated just now")));
    // One timer moves the list's dates and the header's, so they never disagree.
    QCOMPARE(window->findChildren<QTimer*>(QStringLiteral("relativeTimeTimer")).size(), 1);
    auto* timer = noteList()->findChild<QTimer*>(QStringLiteral("relativeTimeTimer"));
    QVERIFY(timer);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 60 * 1000);
    // Ticks every 20 ms from here on, so the label is read again soon after the note's age passes
    // 60 s, well inside the 10000 ms timeout.
    timer->setInterval(20);
    QTRY_VERIFY_WITH_TIMEOUT(meta->text().startsWith(QLatin1String("Updated 1 min ago")), 10000);
}

// A save is an update: the header says so at once, with the words saved.
void TestMainWindow::headerFollowsEachSave()
{
    // The header then reads "10 min ago" for this note, as the next check expects.
    const Note note = m_fixture.addNote("Older", QString(), 10);
    MainWindow* window = m_fixture.openWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    noteList()->selectNote(note.id);
    auto* meta = window->findChild<QLabel*>(QStringLiteral("metaLabel"));
    QVERIFY(meta->text().startsWith(QLatin1String("Updated 10 min ago")));
    typeInEditor(QStringLiteral(" two more"));
    QVERIFY(waitForAutosave());
    // The expected text is built by noteHeaderMeta from the current time and the editor's word
    // count, and polled because the header may update after the signal.
    QTRY_COMPARE(meta->text(), noteHeaderMeta(QDateTime::currentDateTimeUtc(), editor()->wordCount()));
    QVERIFY(meta->text().startsWith(QLatin1String("Updated just now")));
}

void TestMainWindow::layoutComesBackAtTheNextStart()
{
    MainWindow* window = m_fixture.openWindow();
    window->resize(1000, 700);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // These add up to 998 at a window width of 1000. The string saved on close is exactly what was
    // set, and on reopening the editor pane takes the remainder: 150 + 300 + 550.
    splitter()->setSizes({150, 300, 548});
    window->close();
    QSettings settings;
    QCOMPARE(settings.value("mainWindow/normalSplitterSizes").toString(), QString("150,300,548"));
    QVERIFY(!settings.value("mainWindow/geometry").toByteArray().isEmpty());

    // Closing and opening again stands in for a restart; the new window reads the geometry and the
    // splitter sizes from QSettings.
    m_fixture.closeWindow();
    window = m_fixture.openWindow();
    QCOMPARE(window->size(), QSize(1000, 700));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(paneWidthsAre({150, 300, 550}));
    // Toggling the sidebar is written to settings at once, before any close.
    m_fixture.action("&View", "Show Notebook Sidebar")->trigger();
    QCOMPARE(settings.value("mainWindow/notebookSidebarVisible").toBool(), false);

    m_fixture.closeWindow();
    window = m_fixture.openWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(!m_fixture.action("&View", "Show Notebook Sidebar")->isChecked());
    // The hidden sidebar gives its width to the editor; the list keeps its own.
    QVERIFY(paneWidthsAre({0, 300, 700}));
}

void TestMainWindow::malformedSplitterSizesAreIgnored_data()
{
    // Each row is malformed in a different way, and every one must fall back to the default
    // widths.
    QTest::addColumn<QString>("stored");
    QTest::newRow("empty part") << "200,,800";
    QTest::newRow("two parts") << "1,2";
    QTest::newRow("negative") << "-5,260,800";
    QTest::newRow("not a number") << "a,b,c";
}

void TestMainWindow::malformedSplitterSizesAreIgnored()
{
    QFETCH(QString, stored);
    QSettings settings;
    settings.setValue("mainWindow/normalSplitterSizes", stored);
    // Flushed so the window reads the stored value when it starts.
    settings.sync();
    MainWindow* window = m_fixture.openWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(paneWidthsAre({200, 260, 820}));
}

void TestMainWindow::focusModeAndSidebarHidePanes()
{
    MainWindow* window = m_fixture.openWindow();
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTest::keySequence(window, QKeySequence(Qt::CTRL | Qt::Key_Backslash));
    QVERIFY(m_fixture.action("&View", "Focus Mode")->isChecked());
    QVERIFY(paneWidthsAre({0, 0, 1280}));
    QVERIFY(!noteList()->isVisible());
    QCOMPARE(QSettings().value("mainWindow/focusMode").toBool(), true);

    // The header bar's chevron leaves focus mode as well.
    window->findChild<QToolButton*>(QStringLiteral("focusToggle"))->click();
    QVERIFY(!m_fixture.action("&View", "Focus Mode")->isChecked());
    QVERIFY(noteList()->isVisible());

    // Ctrl+Alt+B hides only the sidebar; its 200 goes to the editor, 820 + 200 = 1020, and the
    // list keeps 260.
    QTest::keySequence(window, QKeySequence(QStringLiteral("Ctrl+Alt+B")));
    QVERIFY(paneWidthsAre({0, 260, 1020}));
    QVERIFY(!m_fixture.action("&View", "Show Notebook Sidebar")->isChecked());
}

void TestMainWindow::selectingANoteLoadsIt()
{
    const Note note = m_fixture.addNote("Groceries and more");
    m_fixture.openWindow();
    // Selecting loads the note into an editable editor and makes it AppState's current note.
    noteList()->selectNote(note.id);
    QCOMPARE(editor()->noteId(), note.id);
    QVERIFY(editor()->toPlainText().contains("Groceries and more"));
    QVERIFY(!editor()->isReadOnly());
    QCOMPARE(m_fixture.state()->currentNoteId(), note.id);
}

void TestMainWindow::typingIsSavedAfterThePause()
{
    const Note note = m_fixture.addNote("Start");
    m_fixture.openWindow();
    noteList()->selectNote(note.id);
    typeInEditor(" typed");
    // Before the pause the store still holds the original body.
    QCOMPARE(m_fixture.storedBody(note.id), note.body);
    QVERIFY(waitForAutosave());
    const std::optional<Note> stored = m_fixture.state()->notes()->getById(note.id);
    QVERIFY(stored->body.contains("Start typed"));
    // An autosave raises the version by one, marks the note Pending and sets modifiedAt equal to
    // updatedAt.
    QCOMPARE(stored->version, note.version + 1);
    QCOMPARE(stored->syncStatus, SyncStatus::Pending);
    QCOMPARE(stored->modifiedAt, stored->updatedAt);
    // The window's own save does not reload the editor under the cursor.
    QCOMPARE(editor()->textCursor().position(), editor()->document()->characterCount() - 1);
}

void TestMainWindow::selectingAnotherNoteSavesAndSnapshotsUnsavedEdits()
{
    const Note first = m_fixture.addNote("First", QString(), 1);
    const Note second = m_fixture.addNote("Second");
    m_fixture.openWindow();
    noteList()->selectNote(first.id);
    typeInEditor(" edited");
    // Switching notes before the pause elapses saves the edit at once and keeps exactly one
    // snapshot of the edited body.
    noteList()->selectNote(second.id);

    QVERIFY(m_fixture.storedBody(first.id).contains("First edited"));
    const QList<NoteSnapshot> snapshots = m_fixture.state()->snapshots()->getByNoteId(first.id);
    QCOMPARE(snapshots.size(), 1);
    QVERIFY(snapshots.first().body.contains("First edited"));
    QCOMPARE(editor()->noteId(), second.id);
}

void TestMainWindow::selectingAfterTheAutosaveTakesNoSnapshot()
{
    const Note first = m_fixture.addNote("First", QString(), 1);
    const Note second = m_fixture.addNote("Second");
    m_fixture.openWindow();
    noteList()->selectNote(first.id);
    typeInEditor(" edited");
    // Once the autosave has run there are no unsaved edits left, so switching notes takes no
    // snapshot.
    QVERIFY(waitForAutosave());
    noteList()->selectNote(second.id);
    QVERIFY(m_fixture.state()->snapshots()->getByNoteId(first.id).isEmpty());
}

void TestMainWindow::aPullDuringTheAutosaveWaitIsKeptAsASnapshot()
{
    const Note note = m_fixture.addNote("Mine");
    m_fixture.openWindow();
    noteList()->selectNote(note.id);
    typeInEditor(" and more");

    // A pull is simulated by writing another body with version 7 under the editor while typed text
    // waits for the pause. The autosave then stores the local text and keeps the pulled body as a
    // snapshot.
    Note pulled = *m_fixture.state()->notes()->getById(note.id);
    pulled.body = MainWindowFixture::bodyOf("Written elsewhere");
    pulled.version = 7;
    QVERIFY(m_fixture.state()->notes()->update(pulled));
    QVERIFY(waitForAutosave());

    QVERIFY(m_fixture.storedBody(note.id).contains("Mine and more"));
    const QList<NoteSnapshot> snapshots = m_fixture.state()->snapshots()->getByNoteId(note.id);
    QCOMPARE(snapshots.size(), 1);
    QCOMPARE(snapshots.first().body, pulled.body);
    QCOMPARE(snapshots.first().version, 7);
}

void TestMainWindow::forcedReloadKeepsUnsavedEdits()
{
    const Note note = m_fixture.addNote("Picture note");
    m_fixture.openWindow();
    noteList()->selectNote(note.id);
    typeInEditor(" caption");
    // attachmentsChanged forces a reload of the note; the typed caption survives it and is stored.
    Q_EMIT m_fixture.state()->syncEngine()->attachmentsChanged();
    QVERIFY(editor()->toPlainText().contains("Picture note caption"));
    QVERIFY(m_fixture.storedBody(note.id).contains("Picture note caption"));
}

void TestMainWindow::otherWindowsSavesReloadTheEditor()
{
    const Note note = m_fixture.addNote("Old text");
    MainWindow* window = m_fixture.openWindow();
    noteList()->selectNote(note.id);

    Note changed = *m_fixture.state()->notes()->getById(note.id);
    changed.body = MainWindowFixture::bodyOf("New text");
    // A store update from outside the window reloads the editor through the repository's signal.
    QVERIFY(m_fixture.state()->notes()->update(changed));
    QVERIFY(editor()->toPlainText().contains("New text"));

    // A notification that this window sent itself is not acted on.
    QSignalBlocker blocker(m_fixture.state()->notes());
    changed.body = MainWindowFixture::bodyOf("Third text");
    QVERIFY(m_fixture.state()->notes()->update(changed));
    // With the repository's signals blocked, only this explicit notification can reach the window.
    // A sender equal to the window is ignored, while any other sender, such as otherWindow,
    // triggers a reload.
    Q_EMIT m_fixture.state()->noteUpdatedExternally(note.id, window);
    QVERIFY(editor()->toPlainText().contains("New text"));
    QObject otherWindow;
    Q_EMIT m_fixture.state()->noteUpdatedExternally(note.id, &otherWindow);
    QVERIFY(editor()->toPlainText().contains("Third text"));
}

void TestMainWindow::trashedCurrentNoteIsNotLoadedAtStart()
{
    const Note note = m_fixture.addNote("Gone");
    // The note is made current and then trashed, so at start the editor stays empty and read-only.
    m_fixture.state()->setCurrentNoteId(note.id);
    QVERIFY(m_fixture.state()->notes()->softDelete(note.id));
    m_fixture.openWindow();
    QCOMPARE(editor()->noteId(), QString());
    QVERIFY(editor()->isReadOnly());
}

void TestMainWindow::firstRowsAreReadWhileTheWindowAnswers_data()
{
    QTest::addColumn<bool>("withNotes");
    QTest::newRow("notes, one of them open last time") << true;
    QTest::newRow("no notes") << false;
}

// The rows of a large store take seconds to read: the window is built, shown
// and answers while they are read off the GUI thread (held back here by the
// window's own connection keeping the store to itself), and says nothing
// about them meanwhile, not that there are none. When they come, the note of
// the last session, shown at once, is selected, the keyboard stays where it
// was, and the status bar and the sidebar count them.
void TestMainWindow::firstRowsAreReadWhileTheWindowAnswers()
{
    QFETCH(bool, withNotes);
    QString lastNoteId;
    if (withNotes) {
        m_fixture.addNote("Newer", QString(), 1);
        lastNoteId = m_fixture.addNote("Open last time", QString(), 5).id;
        m_fixture.state()->setCurrentNoteId(lastNoteId);
    } else {
        removeWelcomeNotes();
    }
    // The query runs on the repository's own connection, the one that will hold the lock.
    QSqlQuery store(m_fixture.state()->notes()->database()->db());
    // Taken with the next write and kept: every other connection waits.
    QVERIFY(store.exec("PRAGMA locking_mode=EXCLUSIVE"));
    QVERIFY(store.exec("BEGIN IMMEDIATE"));
    // An immediate transaction takes the write lock, and exclusive locking mode keeps it after the
    // commit, so the window's background read blocks.
    QVERIFY(store.exec("COMMIT"));

    MainWindow* window = m_fixture.beginOpeningWindow();
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    bool answered = false;
    // A zero-delay timer fires only once the event loop turns, which proves the GUI thread is not
    // stuck behind the locked read.
    QTimer::singleShot(0, window, [&answered] { answered = true; });
    QTRY_VERIFY(answered);
    // While the read is pending the list is empty, its empty-pane hint is blank rather than "No
    // notes yet", and the editor already shows the last session's note.
    QCOMPARE(noteList()->count(), 0);
    QCOMPARE(noteList()->findChild<EmptyPaneHint*>()->text(), QString());
    QCOMPARE(editor()->noteId(), lastNoteId);
    // The sidebar's rows are there; their numbers come with the read.
    auto* sidebar = window->findChild<NotebookListWidget*>();
    QCOMPARE(sidebar->item(0)->data(NotebookListRole::Label).toString(), QStringLiteral("All Notes"));
    QCOMPARE(sidebar->item(0)->data(NotebookListRole::Count).toInt(), 0);
    QWidget* keyboard = QApplication::focusWidget();
    QVERIFY(keyboard);
    if (withNotes) {
        // A note written meanwhile is in the rows that come; nothing is read here.
        m_fixture.addNote("Written meanwhile");
        QCOMPARE(noteList()->count(), 0);
    }
    // Counted on the holding connection, so the count includes the note written meanwhile.
    const int live = int(m_fixture.state()->notes()->listAll().size());

    QVERIFY(store.exec("PRAGMA locking_mode=NORMAL"));
    // The next read lets the store go.
    QVERIFY(store.exec("SELECT count(*) FROM notes"));
    // Finishing the statement lets the read complete, so the lock is given up.
    store.finish();
    // The generous timeout covers the background read catching up once the store is free.
    QTRY_VERIFY_WITH_TIMEOUT(m_fixture.showsWhatItRead(), 30000);
    QCOMPARE(noteList()->count(), live);
    QCOMPARE(sidebar->item(0)->data(NotebookListRole::Count).toInt(), live);
    QCOMPARE(noteList()->findChild<EmptyPaneHint*>()->text(), QStringLiteral("No notes yet"));
    QCOMPARE(noteList()->selectedNoteId(), lastNoteId);
    QCOMPARE(editor()->noteId(), lastNoteId);
    QCOMPARE(QApplication::focusWidget(), keyboard);
    // The label pluralises the count: 1 gives "note", and 3 gives "notes".
    QCOMPARE(statusNotebookText(), QStringLiteral("All Notes (%1 %2)").arg(live).arg(live == 1 ? "note" : "notes"));
}

void TestMainWindow::savedNoteMovesWhereTheStoreWouldList_data()
{
    QTest::addColumn<bool>("steno");
    QTest::newRow("newest first") << false;
    QTest::newRow("steno, oldest first") << true;
}

void TestMainWindow::savedNoteMovesWhereTheStoreWouldList()
{
    QFETCH(bool, steno);
    const Notebook diary = m_fixture.addNotebook("Diary");
    // Added in the order oldest, middle, newest; the edit then makes middle the most recently
    // updated note.
    const Note oldest = m_fixture.addNote("Oldest", diary.id, 30);
    const Note middle = m_fixture.addNote("Middle", diary.id, 20);
    const Note newest = m_fixture.addNote("Newest", diary.id, 10);
    m_fixture.state()->setCurrentNotebookId(diary.id);
    m_fixture.state()->preferences()->setBool("steno_mode", steno);
    m_fixture.openWindow();
    noteList()->selectNote(middle.id);
    typeInEditor(" edited");
    QVERIFY(waitForAutosave());

    // Newest first puts the edited note at the top. Steno mode lists the oldest first, so the
    // edited note moves to the bottom.
    const QStringList expected
        = steno ? QStringList {oldest.id, newest.id, middle.id} : QStringList {middle.id, newest.id, oldest.id};
    QCOMPARE(listedIds(), expected);
    QCOMPARE(noteList()->selectedNoteId(), middle.id);
    const QModelIndex current = noteList()->currentIndex();
    // The refreshed row shows the edit in either its preview or its title.
    QVERIFY(current.data(NoteListRole::Preview).toString().contains("edited")
        || current.data(NoteListRole::Title).toString().contains("edited"));
    // A full read of the store lists them the same way.
    m_fixture.state()->notes()->emitNotesChanged();
    QCOMPARE(listedIds(), expected);
}

void TestMainWindow::savingANoteOfAnotherNotebookLeavesTheList()
{
    const Notebook home = m_fixture.addNotebook("Home");
    const Notebook work = m_fixture.addNotebook("Work");
    const Note shown = m_fixture.addNote("At home", home.id, 5);
    const Note listed = m_fixture.addNote("At work", work.id, 1);
    m_fixture.state()->setCurrentNotebookId(home.id);
    MainWindow* window = m_fixture.openWindow();
    noteList()->selectNote(shown.id);
    // The sidebar shows another notebook; the editor keeps its note.
    Q_EMIT window->findChild<NotebookListWidget*>()->notebookSelected(work.id);
    QTRY_COMPARE(listedIds(), QStringList {listed.id});
    typeInEditor(" today");
    QVERIFY(waitForAutosave());
    QVERIFY(m_fixture.storedBody(shown.id).contains("At home today"));
    // Saving a note of the notebook that is not shown does not bring it into the list.
    QCOMPARE(listedIds(), QStringList {listed.id});
}

void TestMainWindow::searchListsMatchesAfterThePause()
{
    const Notebook work = m_fixture.addNotebook("Work");
    const Note apple = m_fixture.addNote("apple pie");
    const Note banana = m_fixture.addNote("banana bread", work.id);
    m_fixture.state()->setCurrentNotebookId(work.id);
    m_fixture.openWindow();
    QCOMPARE(listedIds(), QStringList {banana.id});
    QTest::keyClicks(searchEdit(), "apple");
    // The search is delayed by a pause, so right after typing the list is unchanged.
    QCOMPARE(listedIds(), QStringList {banana.id});
    // Matches come from every notebook.
    QTRY_COMPARE(listedIds(), QStringList {apple.id});
}

void TestMainWindow::searchFindsWhatTheStoreFinds_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("word") << "banana" << QStringList {"bread"};
    // Prefix matching ignores case: "APP" finds both "apple pie recipe" and "banana bread with
    // apple", which sort to bread, pie.
    QTest::newRow("prefix, any case") << "APP" << QStringList {"bread", "pie"};
    QTest::newRow("phrase") << "\"banana bread\"" << QStringList {"bread"};
    // These queries do not parse as they stand, so the search retries them split into plain words.
    QTest::newRow("apostrophe, retried as words") << "don't" << QStringList {"mail"};
    QTest::newRow("hyphen, retried as words") << "e-mail" << QStringList {"mail"};
    QTest::newRow("unbalanced quote, retried as words") << "\"recipe" << QStringList {"pie"};
    QTest::newRow("nothing") << "cherry" << QStringList {};
}

void TestMainWindow::searchFindsWhatTheStoreFinds()
{
    QFETCH(QString, query);
    QFETCH(QStringList, found);
    removeWelcomeNotes();
    const QHash<QString, QString> ids {{m_fixture.addNote("apple pie recipe").id, "pie"},
        {m_fixture.addNote("banana bread with apple").id, "bread"},
        {m_fixture.addNote("send the e-mail, I don't know").id, "mail"}};
    m_fixture.openWindow();
    QTest::keyClicks(searchEdit(), query);
    // Maps listed ids to short names and sorts them, so the check ignores row order.
    const auto listedNames = [this, &ids] {
        QStringList names;
        for (const QString& id : listedIds())
            names.append(ids.value(id));
        names.sort();
        return names;
    };
    QTRY_COMPARE(listedNames(), found);
    // Clearing the box lists the notebook again.
    searchEdit()->clear();
    // An empty box lists the notebook again, which here holds all three notes.
    QTRY_COMPARE(listedIds().size(), 3);
}

void TestMainWindow::newerSearchIsNeverFollowedByAnOlderAnswer()
{
    removeWelcomeNotes();
    const Note apple = m_fixture.addNote("apple");
    const Note banana = m_fixture.addNote("banana");
    m_fixture.openWindow();
    QList<QStringList> shown;
    const QObject watch;
    // A refill empties the list first; its rows are taken once it is done.
    connect(noteList()->model(), &QAbstractItemModel::modelReset, &watch,
        [this, &shown, &watch] { QTimer::singleShot(0, &watch, [this, &shown] { shown.append(listedIds()); }); });
    // The first query, "apple", is typed here.
    QTest::keyClicks(searchEdit(), "apple");
    // The pause passes and the search for "apple" is on its way when the query changes.
    QTest::qWait(310);
    searchEdit()->selectAll();
    QTest::keyClicks(searchEdit(), "banana");
    QTRY_COMPARE(listedIds(), QStringList {banana.id});
    // Allows time for a late answer to the "apple" search to arrive if one were still coming.
    QTest::qWait(400);
    QCOMPARE(shown.last(), QStringList {banana.id});
    // From the first time banana is shown onwards, apple's rows must never appear.
    const qsizetype bananaShown = shown.indexOf(QStringList {banana.id});
    QVERIFY(!shown.mid(bananaShown).contains(QStringList {apple.id}));
}

// A pull stores its notes with the repository's signals blocked and sends one
// change signal, then the run's end sends another: the list is read once,
// the sidebar counts follow.
void TestMainWindow::pullAndSyncEndRefreshTheListsOnce()
{
    removeWelcomeNotes();
    const Note kept = m_fixture.addNote("kept", QString(), 5);
    m_fixture.openWindow();
    QCOMPARE(listedIds(), QStringList {kept.id});
    int fills = 0;
    const QObject watch;
    // Each modelReset counts as one refill of the list.
    connect(noteList()->model(), &QAbstractItemModel::modelReset, &watch, [&fills] { ++fills; });
    QStringList pulled;
    {
        // Blocking the repository's signals lets both notes go in without any change notification,
        // as a pull does.
        const QSignalBlocker blocker(m_fixture.state()->notes());
        pulled
            = {m_fixture.addNote("pulled first", QString(), 1).id, m_fixture.addNote("pulled second", QString(), 2).id};
    }
    m_fixture.state()->notes()->emitNotesChanged();
    Q_EMIT m_fixture.state()->syncEngine()->dataChanged();
    // The expected order is pulled first, pulled second, then kept.
    QTRY_COMPARE(listedIds(), QStringList({pulled.at(0), pulled.at(1), kept.id}));
    QTest::qWait(200);
    // The two signals are coalesced into one refill of the list.
    QCOMPARE(fills, 1);
    auto* sidebar = m_fixture.window()->findChild<NotebookListWidget*>();
    // The sidebar's All Notes count follows the same read: 3.
    QCOMPARE(sidebar->item(0)->data(NotebookListRole::Count).toInt(), 3);
}

// Clicking through notebooks faster than their rows are read shows the last
// one's rows, once: no earlier notebook's rows arrive late or flash by. The
// note being edited stays selected where it is listed.
void TestMainWindow::quickNotebookSwitchesShowTheLastNotebookOnly()
{
    removeWelcomeNotes();
    const Notebook home = m_fixture.addNotebook("Home");
    const Notebook work = m_fixture.addNotebook("Work");
    const Note atHome = m_fixture.addNote("At home", home.id, 2);
    const Note atWork = m_fixture.addNote("At work", work.id, 1);
    const Note later = m_fixture.addNote("Later at work", work.id, 0);
    MainWindow* window = m_fixture.openWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    noteList()->selectNote(atWork.id);
    QCOMPARE(editor()->noteId(), atWork.id);
    QList<QStringList> shown;
    const QObject watch;
    // Records the rows after each refill, read on the next event loop turn so the refill has
    // finished.
    connect(noteList()->model(), &QAbstractItemModel::modelReset, &watch,
        [this, &shown, &watch] { QTimer::singleShot(0, &watch, [this, &shown] { shown.append(listedIds()); }); });
    // Any noteSelected signal would reload the editor; none is expected.
    QSignalSpy selected(noteList(), &NoteListWidget::noteSelected);

    auto* sidebar = window->findChild<NotebookListWidget*>();
    // Two clicks back to back, Home and then Work, before Home's rows could arrive.
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, sidebarRowCentre("Home"));
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, sidebarRowCentre("Work"));
    QTRY_COMPARE(listedIds(), QStringList({later.id, atWork.id}));
    QTest::qWait(300);
    // Exactly one refill was seen, and it held Work's rows; Home's never flashed by.
    QCOMPARE(shown, QList<QStringList> {QStringList({later.id, atWork.id})});
    QCOMPARE(noteList()->selectedNoteId(), atWork.id);
    QCOMPARE(selected.count(), 0);
    QCOMPARE(editor()->noteId(), atWork.id);
    QVERIFY(!listedIds().contains(atHome.id));
}

void TestMainWindow::trashLeavesTheSidebarOnWhatTheListShows_data()
{
    QTest::addColumn<QString>("shown");
    QTest::newRow("all notes") << "All Notes";
    QTest::newRow("a notebook") << "Work";
}

// The Trash row opens the trash in a window of its own; the list beside the
// sidebar still shows the notebook, and the sidebar says so.
void TestMainWindow::trashLeavesTheSidebarOnWhatTheListShows()
{
    QFETCH(QString, shown);
    removeWelcomeNotes();
    const Notebook work = m_fixture.addNotebook("Work");
    const Note atWork = m_fixture.addNote("At work", work.id, 2);
    const Note loose = m_fixture.addNote("Loose", QString(), 1);
    const Note binned = m_fixture.addNote("Binned", work.id, 0);
    QVERIFY(m_fixture.state()->notes()->softDelete(binned.id));
    MainWindow* window = m_fixture.openWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto* sidebar = window->findChild<NotebookListWidget*>();
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, sidebarRowCentre(shown));
    // Work lists only its live note; All Notes lists loose and atWork. The trashed note appears in
    // neither.
    const QStringList listed = shown == "Work" ? QStringList {atWork.id} : QStringList {loose.id, atWork.id};
    QTRY_COMPARE(listedIds(), listed);

    // Done twice, closing the trash each time, so the second pass starts from the sidebar state
    // the first one left.
    for (int click = 0; click < 2; ++click) {
        QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, sidebarRowCentre("Trash"));
        TrashScreen* trash = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            // Keeps the last visible TrashScreen among the top-level widgets.
            if (auto* screen = qobject_cast<TrashScreen*>(top); screen && screen->isVisible())
                trash = screen;
        }
        QVERIFY(trash);
        QCOMPARE(listedIds(), listed);
        QVERIFY(sidebar->currentItem());
        QCOMPARE(sidebar->currentItem()->data(NotebookListRole::Label).toString(), shown);
        QVERIFY(sidebar->currentItem()->isSelected());
        // The sidebar's selection agrees with AppState's current notebook.
        QCOMPARE(sidebar->selectedNotebookId(), m_fixture.state()->currentNotebookId());
        trash->close();
    }
}

// A note dragged from the list onto a notebook in the sidebar is filed there,
// and leaves a list of the notebook it came from.
void TestMainWindow::noteDraggedOntoANotebookMovesThere()
{
    removeWelcomeNotes();
    const Notebook home = m_fixture.addNotebook("Home");
    const Notebook work = m_fixture.addNotebook("Work");
    const Note moved = m_fixture.addNote("Moving out", home.id, 1);
    const Note stays = m_fixture.addNote("Staying", home.id, 0);
    m_fixture.state()->setCurrentNotebookId(home.id);
    MainWindow* window = m_fixture.openWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(listedIds(), QStringList({stays.id, moved.id}));

    // The user presses on the row; the drag carries what the list hands a drag of its selection.
    const QPoint onRow = noteList()->visualRect(noteList()->model()->index(1, 0)).center();
    QTest::mouseClick(noteList()->viewport(), Qt::LeftButton, {}, onRow);
    QCOMPARE(noteList()->selectedNoteId(), moved.id);
    QAbstractItemModel* model = noteList()->model();
    QVERIFY(model->flags(noteList()->currentIndex()).testFlag(Qt::ItemIsDragEnabled));
    // Owned here through unique_ptr for the whole simulated drag.
    std::unique_ptr<QMimeData> data(model->mimeData(noteList()->selectionModel()->selectedIndexes()));
    QVERIFY(data);
    const Qt::DropActions offered = model->supportedDragActions();

    auto* sidebar = window->findChild<NotebookListWidget*>();
    const QPoint target = sidebarRowCentre("Work");
    // Enter, move and drop are sent in the order a real drag delivers them, and each must be
    // accepted. The move's chosen action must be one of those the list offers.
    QDragEnterEvent enter(target, offered, data.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(sidebar->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDragMoveEvent move(target, offered, data.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(sidebar->viewport(), &move);
    QVERIFY(move.isAccepted());
    QVERIFY(offered.testFlag(move.dropAction()));
    QDropEvent drop(QPointF(target), offered, data.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(sidebar->viewport(), &drop);
    QVERIFY(drop.isAccepted());

    // The drop refiles the note in the store, and the list of Home then drops it.
    QCOMPARE(m_fixture.state()->notes()->getById(moved.id)->notebookId, work.id);
    QTRY_COMPARE(listedIds(), QStringList {stays.id});
    QCOMPARE(m_fixture.state()->notes()->getById(stays.id)->notebookId, home.id);
}

void TestMainWindow::todoWindowShowsTheSameRowsAfterASyncAndEdits()
{
    // Builds a delta body whose single line is an unchecked list item holding the task.
    const auto taskBody = [](const QString& task) {
        return QStringLiteral("[{\"insert\":\"%1\"},{\"attributes\":{\"list\":\"unchecked\"},\"insert\":\"\\n\"}]")
            .arg(task);
    };
    removeWelcomeNotes();
    Note first = m_fixture.addNote("first");
    first.body = taskBody("water plants");
    QVERIFY(m_fixture.state()->notes()->update(first));
    MainWindow* window = m_fixture.openWindow();
    window->showTodosWindow();
    TodosScreen* todos = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* screen = qobject_cast<TodosScreen*>(top))
            todos = screen;
    }
    QVERIFY(todos);
    const auto rowsOf = [](const TodosScreen& screen) {
        QStringList rows;
        const QAbstractItemModel* model = screen.findChild<QTreeView*>()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            rows.append(model->index(row, 0).data().toString());
        return rows;
    };
    const auto freshRows = [this, &rowsOf] {
        TodosScreen fresh(m_fixture.state(), nullptr);
        fresh.refresh();
        return rowsOf(fresh);
    };
    QTRY_COMPARE(rowsOf(*todos), freshRows());

    // A pull, then the sync's end.
    {
        const QSignalBlocker blocker(m_fixture.state()->notes());
        Note pulled = m_fixture.addNote("pulled", QString(), 3);
        pulled.body = taskBody("pay rent");
        QVERIFY(m_fixture.state()->notes()->update(pulled));
    }
    m_fixture.state()->notes()->emitNotesChanged();
    Q_EMIT m_fixture.state()->syncEngine()->dataChanged();
    // After the pull, the open window lists two tasks.
    QTRY_COMPARE(rowsOf(*todos).size(), 2);
    QCOMPARE(rowsOf(*todos), freshRows());

    // An edit of one note.
    first.body = taskBody("water the garden");
    // The timestamp is updated with the body so the edited note counts as the latest.
    first.updatedAt = QDateTime::currentDateTimeUtc();
    QVERIFY(m_fixture.state()->notes()->update(first));
    QTRY_COMPARE(rowsOf(*todos), freshRows());
    // The edited task now heads the rows.
    QVERIFY(rowsOf(*todos).first().startsWith("water the garden"));
    todos->close();
}

void TestMainWindow::stenoModeListsOldestFirstWithSearchBelow()
{
    const Notebook diary = m_fixture.addNotebook("Diary");
    const Note older = m_fixture.addNote("Monday", diary.id, 10);
    const Note newer = m_fixture.addNote("Tuesday", diary.id, 1);
    m_fixture.state()->setCurrentNotebookId(diary.id);
    MainWindow* window = m_fixture.openWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(listedIds(), QStringList({newer.id, older.id}));

    // Switched while running: the list reorders at once, checked without polling, and the search
    // box moves below the list.
    m_fixture.state()->preferences()->setBool("steno_mode", true);
    QCOMPARE(listedIds(), QStringList({older.id, newer.id}));
    QTRY_VERIFY(searchEdit()->mapTo(window, QPoint()).y() > noteList()->mapTo(window, QPoint()).y());

    // Started in steno mode, the window comes up the same way.
    m_fixture.closeWindow();
    window = m_fixture.openWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(listedIds(), QStringList({older.id, newer.id}));
    QTRY_VERIFY(searchEdit()->mapTo(window, QPoint()).y() > noteList()->mapTo(window, QPoint()).y());
}

// Creates the QApplication that these window tests need and runs every private slot as a test.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
