/*
 * Drives note windows end to end through NoteWindowFixture. Each test builds a fresh fixture,
 * checks isReady, adds notes to its store and opens windows through the fixture or AppState. It
 * then types, closes, emits signals or installs store faults, and checks what the store,
 * snapshots, preferences, status bar and clipboard hold afterwards. The anonymous-namespace
 * helpers read that state back from the store rather than from widgets, except statusText, which
 * reads a label. Dialogs are answered by callbacks registered with onNextModal before the action
 * that opens them, because that action blocks until the dialog ends.
 */
#include "NoteWindowFixture.h"

#include "StoreFaults.h"
#include <QScrollBar>

#include "app/EnglishPlurals.h"
#include "editor/EditorToolbar.h"
#include "editor/NoteHeaderBar.h"
#include "services/SyncEngine.h"
#include "store/AttachmentRepository.h"
#include "store/Database.h"
#include "store/DateUtil.h"
#include "store/NoteSnapshot.h"
#include "store/Notebook.h"
#include "store/NotebookRepository.h"
#include "store/PreferencesRepository.h"
#include "store/SnapshotRepository.h"

#include <ZorvAccount/Client.h>

#include <QClipboard>
#include <QDataStream>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>

// Registers SyncStatus with the meta-type system, so emptyNoteOnClose_data can declare it as a
// column and emptyNoteOnClose can read it with QFETCH.
Q_DECLARE_METATYPE(SyncStatus)

namespace {

// What QWidget::saveGeometry writes for a window with this frame and client
// area, saved on a screen of the given width.
QByteArray savedWindowGeometry(const QRect& frame, const QRect& client, int screenWidth)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // Pins the stream version, so the QRect and integer encodings follow one fixed layout whatever
    // the running Qt's default is.
    stream.setVersion(QDataStream::Qt_4_0);
    // The magic and version fields are written first, and the client rect appears in two fields.
    // Only the frame, the client rect and the screen width vary between callers, which lets a test
    // claim a geometry saved on a wider screen.
    stream << quint32(0x1D9D0CB) << quint16(3) << quint16(0) << frame << client << qint32(0) << quint8(0) << quint8(0)
           << qint32(screenWidth) << client;
    return bytes;
}

QString geometryKey(const QString& noteId)
{
    // Builds the per-note preference key, for example note id "n1" gives "note_window_geom/n1".
    // Tests read it to see whether a close stored a geometry, and write it to seed one before
    // opening.
    return QStringLiteral("note_window_geom/%1").arg(noteId);
}

QString storedBody(NoteRepository* notes, const QString& id)
{
    // A missing note yields an empty string rather than an empty optional, so callers can compare
    // or call contains without checking first.
    const std::optional<Note> note = notes->getById(id);
    return note ? note->body : QString();
}

QStringList snapshotBodies(AppState* state, const QString& noteId)
{
    // Bodies are kept in the order getByNoteId returns them. The tests only use contains and size,
    // so that order does not matter here.
    QStringList bodies;
    for (const NoteSnapshot& snapshot : state->snapshots()->getByNoteId(noteId))
        bodies.append(snapshot.body);
    return bodies;
}

QString statusText(NoteWindow* window, const char* label)
{
    // Expects the status bar to have a child QLabel with exactly this objectName and returns the
    // text the window currently shows in it.
    return window->statusBar()->findChild<QLabel*>(QLatin1String(label))->text();
}

} // namespace

// QTest runs the private slots in declaration order. Each slot ending in _data supplies the rows
// for the slot of the same name without the suffix, and initTestCase runs once before all of them.
class NoteWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void oneWindowPerNoteTitledByItsFirstLine_data();
    void oneWindowPerNoteTitledByItsFirstLine();
    void minimisedWindowComesBack();
    void windowsFitTheScreen_data();
    void windowsFitTheScreen();
    void typingIsStoredAfterThePauseAndOnClose();
    void newWindowTakesTheKeyboard();
    void longNoteOpensAtItsTop();
    void unstoredTypingStaysAndIsStoredLater_data();
    void unstoredTypingStaysAndIsStoredLater();
    void closingWithUnstoredTypingAsksFirst();
    void emptyNoteOnClose_data();
    void emptyNoteOnClose();
    void readOnlyNoteIsNeverWrittenOrDeleted();
    void trashedOrMissingNoteClosesTheWindow_data();
    void trashedOrMissingNoteClosesTheWindow();
    void trashedNoteIsNeverOpened();
    void closeWaitsForAnOpenDialog();
    void editsElsewhereReloadTheWindow();
    void notesChangedDoesNotReloadWhileTyping();
    void storedBodyChangedWhileTypingIsKeptAsVersion();
    void otherViewsSaveDoesNotDropUnsavedTyping();
    void versionSnapshotOnlyWhenChanged();
    void geometryIsRememberedPerNote_data();
    void geometryIsRememberedPerNote();
    void statusBarShowsNotebookAndSyncState_data();
    void statusBarShowsNotebookAndSyncState();
    void headerMetaAndIncludeInTodos();
    void formatShortcutsActOnTheEditor_data();
    void formatShortcutsActOnTheEditor();
    void closeShortcutRunsTheClosingSequence();
    void moveToTrashFromTheMenuDoesNotAsk();
    void trashTheStoreRefusesKeepsTheWindow();
    void headerDeleteAsksWithNoAsDefault_data();
    void headerDeleteAsksWithNoAsDefault();
    void copyPutsTheRightClipboardContent_data();
    void copyPutsTheRightClipboardContent();
};

// Counted texts read as the program shows them.
void NoteWindowTest::initTestCase()
{
    // The translator is parented to the test object, so it is installed once and stays in place
    // for every test that follows.
    QCoreApplication::installTranslator(new EnglishPlurals(this));
}

void NoteWindowTest::oneWindowPerNoteTitledByItsFirstLine_data()
{
    // Each row gives a note body and the exact window title expected for it.
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("title");

    // The doubled backslashes reach textBody as a literal backslash and letter, matching the
    // escapes used across this file. The title is the first line followed by the app-name suffix
    // after an em dash.
    QTest::newRow("first line") << textBody(QStringLiteral("Groceries\\nmilk")) << "Groceries \u2014 Zorvelidane Notes";
    // An empty body and a body whose first line is blank both fall back to "Untitled".
    QTest::newRow("empty note") << kEmptyBody << "Untitled \u2014 Zorvelidane Notes";
    QTest::newRow("empty first line") << textBody(QStringLiteral("\\nsecond")) << "Untitled \u2014 Zorvelidane Notes";
    // The U+2028 forced line break also ends the first line, so the title keeps only "Alpha words"
    // and drops "Beta words".
    QTest::newRow("forced line break") << textBody(QStringLiteral("Alpha words\\u2028Beta words\\nmore"))
                                       << "Alpha words \u2014 Zorvelidane Notes";
}

void NoteWindowTest::oneWindowPerNoteTitledByItsFirstLine()
{
    QFETCH(QString, body);
    QFETCH(QString, title);
    NoteWindowFixture fixture;
    QVERIFY(fixture.isReady());
    const Note note = fixture.addNote(body);

    NoteWindow* first = fixture.open(note.id);
    QVERIFY(first);
    // Opening the same note a second time must return the pointer already returned, not a new
    // window.
    NoteWindow* second = fixture.open(note.id);
    QCOMPARE(second, first);
    // Counts every top-level NoteWindow, so a hidden duplicate that open did not return would
    // still fail the test.
    int windows = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        windows += qobject_cast<NoteWindow*>(top) ? 1 : 0;
    QCOMPARE(windows, 1);
    QCOMPARE(first->windowTitle(), title);
    // With no stored geometry the window opens at the default 960x760.
    QCOMPARE(first->size(), QSize(960, 760));
    QVERIFY(fixture.state()->isNoteOpenInWindow(note.id));
}

void NoteWindowTest::minimisedWindowComesBack()
{
    NoteWindowFixture fixture;
    QVERIFY(fixture.isReady());
    const Note note = fixture.addNote(textBody(QStringLiteral("Plan")));
    NoteWindow* window = fixture.open(note.id);
    QVERIFY(window);
    window->showMinimized();
    QVERIFY(window->isMinimized());

    // Asking AppState to open a note whose window is minimised must bring that same window back
    // rather than building another one.
    fixture.state()->openNoteInWindow(note.id);
    QVERIFY(!window->isMinimized());
    QVERIFY(window->isVisible());
}

void NoteWindowTest::newWindowTakesTheKeyboard()
{
    NoteWindowFixture fixture;
    QVERIFY(fixture.isReady());
    QWidget* window = fixture.state()->openNewNoteWindow();
    QVERIFY(window);
    // Focus only lands in an active window, so the test waits for activation first. QTRY is used
    // because focus may move only after more events run.
    QVERIFY(QTest::qWaitForWindowActive(window));
    NoteEditor* editor = NoteWindowFixture::editorOf(qobject_cast<NoteWindow*>(window));
    QTRY_COMPARE(QApplication::focusWidget(), editor);
    // Typing into whatever widget holds focus proves the keystrokes reach the editor without the
    // test setting focus itself.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("First line"));
    QCOMPARE(editor->toPlainText(), QStringLiteral("First line"));
}

void NoteWindowTest::unstoredTypingStaysAndIsStoredLater_data()
{
    // The fault name is passed to storefaults::makeStoreFault, which builds the matching fault for
    // the database.
    QTest::addColumn<QString>("fault");
    QTest::newRow("the store refuses the write") << QStringLiteral("refused");
    QTest::newRow("another process holds the write lock") << QStringLiteral("busy");
}

void NoteWindowTest::unstoredTypingStaysAndIsStoredLater()
{
    QFETCH(QString, fault);
    NoteWindowFixture fixture;
    QVERIFY(fixture.isReady());
    const Note note = fixture.addNote(textBody(QStringLiteral("Start")));
    NoteWindow* window = fixture.open(note.id);
    QVERIFY(window);
    NoteEditor* editor = NoteWindowFixture::editorOf(window);
    // The fault is installed after the window has loaded the note, so only the later save meets
    // it.
    const auto storeFault = storefaults::makeStoreFault(fault, fixture.notes()->database()->db());
    QVERIFY(storeFault->isActive());
    QSignalSpy updated(fixture.state(), &AppState::noteUpdatedExternally);

    // Types without waiting for the pause. The spy is created afterwards, so it counts only the
    // save attempt after the pause, which the wait allows up to 3 s to arrive.
    NoteWindowFixture::typeWithoutPause(window, QStringLiteral(" typed"));
    QSignalSpy autosave(editor, &NoteEditor::noteModified);
    QVERIFY(autosave.wait(3000));
    // The failed save leaves the stored body as added, the editor still marked modified with the
    // typed text, and the failure label visible.
    QCOMPARE(storedBody(fixture.notes(), note.id), note.body);
    QVERIFY(editor->isModified());
    QVERIFY(editor->toPlainText().contains(QStringLiteral("Start typed")));
    QVERIFY(!window->statusBar()->findChild<QLabel*>(QStringLiteral("saveFailedLabel"))->isHidden());
    // Nothing was stored, so no other view is told to reload.
    QCOMPARE(updated.count(), 0);

    storeFault->lift();
    // Once the fault is lifted, the window must store the typing on its own within 10 s. After
    // that the editor is clean and the label hidden.
    QTRY_VERIFY_WITH_TIMEOUT(storedBody(fixture.notes(), note.id).contains(QStringLiteral("Start typed")), 10000);
    QVERIFY(!editor->isModified());
    QVERIFY(window->statusBar()->findChild<QLabel*>(QStringLiteral("saveFailedLabel"))->isHidden());
    // Exactly one noteUpdatedExternally is emitted, for the write that succeeded.
    QCOMPARE(updated.count(), 1);
}

void NoteWindowTest::closingWithUnstoredTypingAsksFirst()
{
    NoteWindowFixture fixture;
    QVERIFY(fixture.isReady());
    const Note note = fixture.addNote(textBody(QStringLiteral("Draft")));
    NoteWindow* window = fixture.open(note.id);
    QVERIFY(window);
    // While this object is alive note writes are refused. It lives to the end of the test, so the
    // save tried on close fails too.
    storefaults::RefusedNoteWrites refused(fixture.notes()->database()->db());
    NoteWindowFixture::typeWithoutPause(window, QStringLiteral(" unsaved words"));
    QSignalSpy closed(window, &NoteWindow::windowClosed);

    QString title;
    // The handler is registered before close() because close blocks inside the dialog. Cancel
    // makes close return false and leaves the window open and registered.
    onNextModal<QMessageBox>([&title](QMessageBox* box) {
        title = box->windowTitle();
        box->button(QMessageBox::Cancel)->click();
    });
    QVERIFY(!window->close());
    QCOMPARE(title, QStringLiteral("Changes Not Saved"));
    QVERIFY(window->isVisible());
    QCOMPARE(closed.count(), 0);
    QVERIFY(fixture.state()->isNoteOpenInWindow(note.id));

    onNextModal<QMessageBox>([](QMessageBox* box) {
        for (QAbstractButton* button : box->buttons()) {
            // Button texts may carry '&' accelerator marks, so they are stripped before the label
            // is compared.
            if (button->text().remove(QLatin1Char('&')) == QLatin1String("Discard Changes"))
                button->click();
        }
    });
    // Discarding lets the close finish and records lost edits, while the store keeps the body the
    // note was added with.
    QVERIFY(window->close());
    QCOMPARE(closed.count(), 1);
    QVERIFY(fixture.state()->hasLostEdits());
    QCOMPARE(storedBody(fixture.notes(), note.id), note.body);
}

void NoteWindowTest::typingIsStoredAfterThePauseAndOnClose()
{
    NoteWindowFixture fixture;
    QVERIFY(fixture.isReady());
    // The note starts Synced at version 3, so one save must give version 4 and Pending status.
    const Note note = fixture.addNote(textBody(QStringLiteral("Start")), SyncStatus::Synced, 3);
    NoteWindow* window = fixture.open(note.id);
    QVERIFY(window);
    QSignalSpy updated(fixture.state(), &AppState::noteUpdatedExternally);

    // typeAndWait outlasts the pause, so the autosave has run before the store is read.
    NoteWindowFixture::typeAndWait(window, QStringLiteral(" more"));
    std::optional<Note> stored = fixture.notes()->getById(note.id);
    QVERIFY(stored->body.contains(QStringLiteral("Start more")));
    QCOMPARE(stored->version, 4);
    QCOMPARE(stored->syncStatus, SyncStatus::Pending);
    QVERIFY(stored->updatedAt > note.updatedAt);
    QCOMPARE(stored->modifiedAt, stored->updatedAt);
    QCOMPARE(updated.count(), 1);
    QCOMPARE(updated.first().at(0).toString(), note.id);
    // The second signal argument is the window itself, marking this window as the source of the
    // update.
    QCOMPARE(updated.first().at(1).value<QObject*>(), window);
    QCOMPARE(window->windowTitle(), QStringLiteral("Start more \u2014 Zorvelidane Notes"));

    // Closed within the pause: the close stores it.
    QSignalSpy closed(window, &NoteWindow::windowClosed);
    // The text is typed within the pause and then closed. The store is read right after close with
    // no waiting, so close must write pending typing before it returns.
    NoteWindowFixture::typeWithoutPause(window, QStringLiteral(" and last"));
    window->close();
    QCOMPARE(closed.count(), 1);
    QCOMPARE(closed.first().at(0).toString(), note.id);
    QVERIFY(storedBody(fixture.notes(), note.id).contains(QStringLiteral("Start more and last")));
    QVERIFY(!fixture.state()->isNoteOpenInWindow(note.id));
    // A note kept after closing leaves a geometry entry under its key.
    QVERIFY(!fixture.state()->preferences()->get(geometryKey(note.id), QString()).isEmpty());
}

void NoteWindowTest::emptyNoteOnClose_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<SyncStatus>("status");
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("eraseText");
    QTest::addColumn<QString>("outcome");

    // A Pending version-1 empty note is purged on close. A Synced or version-2 one goes to the
    // trash instead, because it was stored before.
    QTest::newRow("new note left untouched") << kEmptyBody << SyncStatus::Pending << 1 << false << "purged";
    QTest::newRow("synced empty note") << kEmptyBody << SyncStatus::Synced << 4 << false << "trash";
    // Emptied by the user: the close stamps it pending, yet it was saved before.
    QTest::newRow("synced note emptied") << textBody(QStringLiteral("Old")) << SyncStatus::Synced << 4 << true
                                         << "trash";
    QTest::newRow("saved once, emptied") << textBody(QStringLiteral("Old")) << SyncStatus::Pending << 2 << true
                                         << "trash";
    // A note with text is kept, and only this outcome stores the window geometry.
    QTest::newRow("note with text") << textBody(QStringLiteral("Keep")) << SyncStatus::Pending << 1 << false << "kept";
}

void NoteWindowTest::emptyNoteOnClose()
{
    QFETCH(QString, body);
    QFETCH(SyncStatus, status);
    QFETCH(int, version);
    QFETCH(bool, eraseText);
    QFETCH(QString, outcome);
    NoteWindowFixture fixture;
    QVERIFY(fixture.isReady());
    const Note note = fixture.addNote(body, status, version);
    NoteWindow* window = fixture.open(note.id);
    QVERIFY(window);
    if (eraseText) {
        NoteEditor* editor = NoteWindowFixture::editorOf(window);
        editor->setFocus();
        // Select-all followed by Delete empties the editor before the close.
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_Delete);
    }
    QSignalSpy closed(window, &NoteWindow::windowClosed);
    window->close();
    QCOMPARE(closed.count(), 1);

    const std::optional<Note> stored = fixture.notes()->getById(note.id);
    const bool geometryStored = !fixture.state()->preferences()->get(geometryKey(note.id), QString()).isEmpty();
    if (outcome == QLatin1String("purged")) {
        QVERIFY(!stored);
    } else if (outcome == QLatin1String("trash")) {
        QVERIFY(stored);
        QVERIFY(stored->isDeleted());
    } else {
        QVERIFY(stored && !stored->isDeleted());
    }
    // Empty notes, whether purged or trashed, leave no geometry entry; only kept notes store one.
    QCOMPARE(geometryStored, outcome == QLatin1String("kept"));
}

void NoteWindowTest::readOnlyNoteIsNeverWrittenOrDeleted()
{
    NoteWindowFixture fixture;
    QVERIFY(fixture.isReady());
    // The note is built by hand with another owner and "view" permission and inserted straight
    // into the repository, rather than through addNote.
    Note note;
    note.id = QStringLiteral("shared-1");
    note.body = kEmptyBody;
    note.createdAt = QDateTime::currentDateTimeUtc();
    note.updatedAt = note.createdAt;
    note.modifiedAt = note.createdAt;
    note.ownerId = QStringLiteral("someone-else");
    note.permission = QStringLiteral("view");
    QVERIFY(fixture.notes()->insert(note));

    NoteWindow* window = fixture.open(note.id);
    QVERIFY(window);
    NoteEditor* editor = NoteWindowFixture::editorOf(window);
    // A read-only note opens with a read-only editor, a hidden formatting toolbar and a disabled
    // header "more" button.
    QVERIFY(editor->isReadOnly());
    QVERIFY(!window->findChild<EditorToolbar*>()->isVisible());
    QVERIFY(!window->findChild<NoteHeaderBar*>()->findChild<QWidget*>(QStringLiteral("moreButton"))->isEnabled());
    // These keystrokes must change nothing, because the editor is read-only.
    QTest::keyClicks(editor, QStringLiteral("typed"));

    window->close();
    // Although its body is empty, the note is neither trashed nor rewritten. Its version stays 1
    // and no snapshot is taken, yet the window geometry is still stored.
    const std::optional<Note> stored = fixture.notes()->getById(note.id);
    QVERIFY(stored && !stored->isDeleted());
    QCOMPARE(stored->body, kEmptyBody);
    QCOMPARE(stored->version, 1);
    QVERIFY(snapshotBodies(fixture.state(), note.id).isEmpty());
    QVERIFY(!fixture.state()->preferences()->get(geometryKey(note.id), QString()).isEmpty());
}

void NoteWindowTest::trashedOrMissingNoteClosesTheWindow_data()
{
    QTest::addColumn<bool>("purge");

    QTest::newRow("moved to the trash elsewhere") << false;
    QTest::newRow("purged elsewhere") << true;
}

void NoteWindowTest::trashedOrMissingNoteClosesTheWindow()
{
    QFETCH(bool, purge);
    NoteWindowFixture fixture;
    QVERIFY(fixture.isReady());
    const Note note = fixture.addNote(textBody(QStringLiteral("Going")));
    NoteWindow* window = fixture.open(note.id);
    QVERIFY(window);
    // The QPointer turns null once the window object is deleted, which shows the window was
    // destroyed and not just hidden.
    QPointer<NoteWindow> guard(window);
    QSignalSpy closed(window, &NoteWindow::windowClosed);

    if (purge) {
        // Purging removes the note row entirely.
        QVERIFY(fixture.notes()->purgeNeverSaved(note.id));
    } else {
        // The unsaved typing goes in first, so the test can check that the window stores it into
        // the trashed note before closing.
        NoteWindowFixture::typeWithoutPause(window, QStringLiteral(" unsaved"));
        QVERIFY(fixture.notes()->softDelete(note.id));
    }

    // The close follows the store change through later events, so both the signal count and the
    // deletion are polled.
    QTRY_COMPARE(closed.count(), 1);
    QVERIFY(!fixture.state()->isNoteOpenInWindow(note.id));
    QTRY_VERIFY(guard.isNull());
    if (!purge) {
        const std::optional<Note> stored = fixture.notes()->getById(note.id);
        QVERIFY(stored->isDeleted());
        QVERIFY(stored->body.contains(QStringLiteral("Going unsaved")));
    }
}

void NoteWindowTest::trashedNoteIsNeverOpened()
{
    NoteWindowFixture fixture;
    QVERIFY(fixture.isReady());
    const Note note = fixture.addNote(textBody(QStringLiteral("In the trash")));
    QVERIFY(fixture.notes()->softDelete(note.id));

    // Opening a trashed note, or an id with no note, must create no window and register nothing.
    fixture.state()->openNoteInWindow(note.id);
    QVERIFY(!NoteWindowFixture::windowFor(note.id));
    QVERIFY(!fixture.state()->isNoteOpenInWindow(note.id));
    fixture.state()->openNoteInWindow(QStringLiteral("no-such-note"));
    QVERIFY(fixture.state()->openNoteWindowIds().isEmpty());

    // Built directly for a note that is gone, the window closes itself.
    auto* window = new NoteWindow(fixture.state(), QStringLiteral("no-such-note"));
    QPointer<NoteWindow> guard(window);
    window->show();
    QVERIFY(NoteWindowFixture::editorOf(window)->isReadOnly());
    QTRY_VERIFY(guard.isNull());
}

void NoteWindowTest::closeWaitsForAnOpenDialog()
{
    NoteWindowFixture fixture;
    QVERIFY(fixture.isReady());
    const Note note = fixture.addNote(textBody(QStringLiteral("Busy")));
    NoteWindow* window = fixture.open(note.id);
    QVERIFY(window);
    QPointer<NoteWindow> guard(window);
    QSignalSpy closed(window, &NoteWindow::windowClosed);

    bool stillOpenDuringDialog = false;
    // The callback runs while the modal About dialog is up. It trashes the note and waits 400 ms
    // to confirm the window neither closes nor emits windowClosed meanwhile.
    onNextModal([&](QWidget* dialog) {
        fixture.notes()->softDelete(note.id);
        QTest::qWait(400);
        stillOpenDuringDialog = !guard.isNull() && guard->isVisible() && dialog->isVisible() && closed.isEmpty();
    });
    // trigger returns only after the modal dialog ends. The close that was held back must happen
    // after that.
    NoteWindowFixture::action(window, QStringLiteral("About Zorvelidane Notes"))->trigger();

    QVERIFY(stillOpenDuringDialog);
    QTRY_COMPARE(closed.count(), 1);
    QTRY_VERIFY(guard.isNull());
}

void NoteWindowTest::editsElsewhereReloadTheWindow()
{
    NoteWindowFixture fixture;
    QVERIFY(fixture.isReady());
    Note note = fixture.addNote(textBody(QStringLiteral("Before")));
    NoteWindow* window = fixture.open(note.id);
    QVERIFY(window);
    NoteEditor* editor = NoteWindowFixture::editorOf(window);

    // Another view saves and says so.
    QObject otherView;
    note.body = textBody(QStringLiteral("After"));
    // The version is raised as a real save from another view would raise it.
    note.version += 1;
    QVERIFY(fixture.notes()->update(note));
    // Emitting with another sender makes the window reload at once: the editor text and the title
    // both change to "After" with no wait.
    fixture.state()->emitNoteUpdatedFrom(note.id, &otherView);
    QCOMPARE(editor->toPlainText(), QStringLiteral("After"));
    QCOMPARE(window->windowTitle(), QStringLiteral("After \u2014 Zorvelidane Notes"));
}

void NoteWindowTest::notesChangedDoesNotReloadWhileTyping()
{
    NoteWindowFixture fixture;
    QVERIFY(fixture.isReady());
    Note note = fixture.addNote(textBody(QStringLiteral("Mine")));
    NoteWindow* window = fixture.open(note.id);
    QVERIFY(window);
    NoteEditor* editor = NoteWindowFixture::editorOf(window);

    NoteWindowFixture::typeWithoutPause(window, QStringLiteral(" typing"));
    // Adding a different note changes the note set while this window has unsaved typing. The
    // editor must keep "Mine typing", and the autosave must still store it.
    fixture.addNote(textBody(QStringLiteral("Another note")));
    QCOMPARE(editor->toPlainText(), QStringLiteral("Mine typing"));
    QTRY_VERIFY_WITH_TIMEOUT(!editor->isModified(), 5000);
    QVERIFY(storedBody(fixture.notes(), note.id).contains(QStringLiteral("Mine typing")));
}

void NoteWindowTest::storedBodyChangedWhileTypingIsKeptAsVersion()
{
    NoteWindowFixture fixture;
    QVERIFY(fixture.isReady());
    // The note starts Synced at version 2.
    Note note = fixture.addNote(textBody(QStringLiteral("Local")), SyncStatus::Synced, 2);
    NoteWindow* window = fixture.open(note.id);
    QVERIFY(window);

    NoteWindowFixture::typeWithoutPause(window, QStringLiteral(" edit"));
    // A pull writes the note during the pause.
    Note pulled = note;
    // The pulled body is written straight to the repository at version 5 with no update signal, so
    // the window only sees the change when it saves.
    pulled.body = textBody(QStringLiteral("From another device"));
    pulled.version = 5;
    QVERIFY(fixture.notes()->update(pulled));
    QTRY_VERIFY_WITH_TIMEOUT(!NoteWindowFixture::editorOf(window)->isModified(), 5000);

    // At that save the pulled body is kept as a snapshot and the local text is stored on top. Its
    // version becomes 6, one past the pulled 5.
    QVERIFY(snapshotBodies(fixture.state(), note.id).contains(pulled.body));
    const std::optional<Note> stored = fixture.notes()->getById(note.id);
    QVERIFY(stored->body.contains(QStringLiteral("Local edit")));
    QCOMPARE(stored->version, 6);

    // Saving again with nothing changed elsewhere takes no further version.
    NoteWindowFixture::typeAndWait(window, QStringLiteral("!"));
    QCOMPARE(snapshotBodies(fixture.state(), note.id).size(), 1);
}

void NoteWindowTest::otherViewsSaveDoesNotDropUnsavedTyping()
{
    NoteWindowFixture fixture;
    QVERIFY(fixture.isReady());
    Note note = fixture.addNote(textBody(QStringLiteral("Shared")));
    NoteWindow* window = fixture.open(note.id);
    QVERIFY(window);
    NoteWindowFixture::typeWithoutPause(window, QStringLiteral(" mine"));

    QObject otherView;
    Note other = note;
    other.body = textBody(QStringLiteral("Theirs"));
    // Another view stores "Theirs" at version 2 and signals it while this window holds unsaved
    // typing.
    other.version = 2;
    QVERIFY(fixture.notes()->update(other));
    fixture.state()->emitNoteUpdatedFrom(note.id, &otherView);

    // The check runs straight after the signal with no waiting. The window must have stored
    // "Shared mine" over "Theirs", kept "Theirs" as a snapshot and left its own editor text alone.
    QVERIFY(storedBody(fixture.notes(), note.id).contains(QStringLiteral("Shared mine")));
    QVERIFY(snapshotBodies(fixture.state(), note.id).contains(other.body));
    QCOMPARE(NoteWindowFixture::editorOf(window)->toPlainText(), QStringLiteral("Shared mine"));
}

void NoteWindowTest::versionSnapshotOnlyWhenChanged()
{
    NoteWindowFixture fixture;
    QVERIFY(fixture.isReady());
    const Note untouched = fixture.addNote(textBody(QStringLiteral("Same")));
    // Opening and closing without an edit must take no snapshot.
    NoteWindow* window = fixture.open(untouched.id);
    QVERIFY(window);
    window->close();
    QVERIFY(snapshotBodies(fixture.state(), untouched.id).isEmpty());

    const Note edited = fixture.addNote(textBody(QStringLiteral("Draft")));
    window = fixture.open(edited.id);
    QVERIFY(window);
    // After an edit and a close there is exactly one snapshot, and it equals the body now in the
    // store.
    NoteWindowFixture::typeAndWait(window, QStringLiteral(" two"));
    window->close();
    const QStringList bodies = snapshotBodies(fixture.state(), edited.id);
    QCOMPARE(bodies.size(), 1);
    QCOMPARE(bodies.first(), storedBody(fixture.notes(), edited.id));
}

void NoteWindowTest::geometryIsRememberedPerNote_data()
{
    // An empty stored value means the row first sets a geometry through a real close; otherwise
    // the string is written to the preference as is.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("restored");

    QTest::newRow("from the last close") << QString() << true;
    // Text that is not base64, and "====", which decodes to no bytes, must both fall back to the
    // default 960x760.
    QTest::newRow("not base64") << QStringLiteral("!!not*base64!!") << false;
    QTest::newRow("decodes to nothing") << QStringLiteral("====") << false;
}

void NoteWindowTest::windowsFitTheScreen_data()
{
    QTest::addColumn<QByteArray>("geometry");
    // An empty array means nothing is stored, so the window uses its default placement.
    QTest::newRow("first opening") << QByteArray();
    // A 964x788 frame at 500,600 reaches x 1464 and y 1388, so it overhangs any available area
    // smaller than that.
    QTest::newRow("saved on a larger screen")
        << savedWindowGeometry(QRect(500, 600, 964, 788), QRect(502, 626, 960, 760), 1920);
}

// The usual size only where it fits; a saved place that no longer fits is
// brought back onto the screen.
void NoteWindowTest::windowsFitTheScreen()
{
    QFETCH(QByteArray, geometry);
    NoteWindowFixture fixture;
    QVERIFY(fixture.isReady());
    const Note note = fixture.addNote(textBody(QStringLiteral("Placed")));
    if (!geometry.isEmpty())
        fixture.state()->preferences()->set(geometryKey(note.id), QString::fromLatin1(geometry.toBase64()));
    NoteWindow* window = fixture.open(note.id);
    QVERIFY(window);
    // The window must be exposed before its frame geometry and screen are read.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QRect area = window->screen()->availableGeometry();
    // On failure the message prints the frame's size and position.
    QVERIFY2(area.contains(window->frameGeometry()),
        qPrintable(QStringLiteral("%1x%2 at %3,%4")
                       .arg(window->frameGeometry().width())
                       .arg(window->frameGeometry().height())
                       .arg(window->frameGeometry().x())
                       .arg(window->frameGeometry().y())));
}

void NoteWindowTest::geometryIsRememberedPerNote()
{
    QFETCH(QString, stored);
    QFETCH(bool, restored);
    NoteWindowFixture fixture;
    QVERIFY(fixture.isReady());
    const Note note = fixture.addNote(textBody(QStringLiteral("Placed")));
    if (stored.isEmpty()) {
        NoteWindow* first = fixture.open(note.id);
        QVERIFY(first);
        // The first window is resized to 700x500 and closed. Deferred deletes are then flushed so
        // it is destroyed, which forces the next open to build a new window that reads the stored
        // geometry.
        first->resize(700, 500);
        first->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } else {
        fixture.state()->preferences()->set(geometryKey(note.id), stored);
    }

    NoteWindow* window = fixture.open(note.id);
    QVERIFY(window);
    QCOMPARE(window->size(), restored ? QSize(700, 500) : QSize(960, 760));
}

void NoteWindowTest::statusBarShowsNotebookAndSyncState_data()
{
    QTest::addColumn<QString>("notebookName");
    QTest::addColumn<QString>("shown");

    // With no notebook the label reads "Notes".
    QTest::newRow("no notebook") << QString() << "Notes";
    QTest::newRow("named") << "Work"
                           << "Work";
    // A name containing "%1" must appear verbatim and not be treated as an argument placeholder.
    QTest::newRow("percent signs") << "100% %1 done"
                                   << "100% %1 done";
}

void NoteWindowTest::statusBarShowsNotebookAndSyncState()
{
    QFETCH(QString, notebookName);
    QFETCH(QString, shown);
    NoteWindowFixture fixture;
    QVERIFY(fixture.isReady());
    QString notebookId;
    if (!notebookName.isEmpty()) {
        Notebook notebook;
        notebook.id = QStringLiteral("nb-1");
        notebook.name = notebookName;
        notebook.createdAt = QDateTime::currentDateTimeUtc();
        notebook.updatedAt = notebook.createdAt;
        QVERIFY(fixture.state()->notebooks()->insert(notebook));
        notebookId = notebook.id;
    }
    // The notebook id stays empty when no notebook was inserted, which gives the "no notebook"
    // row.
    const Note note = fixture.addNote(textBody(QStringLiteral("Three words here")), SyncStatus::Pending, 1, notebookId);
    NoteWindow* window = fixture.open(note.id);
    QVERIFY(window);

    QCOMPARE(statusText(window, "notebookLabel"), shown);
    QCOMPARE(statusText(window, "wordLabel"), QStringLiteral("Words: 3"));
    QCOMPARE(statusText(window, "syncLabel"), QStringLiteral("Not signed in"));

    SyncEngine* engine = fixture.state()->syncEngine();
    // The sync engine's signals are emitted directly to drive the label through each state without
    // a real sync.
    Q_EMIT engine->stateChanged(SyncEngine::SyncState::Syncing);
    QCOMPARE(statusText(window, "syncLabel"), SyncEngine::stateDisplayName(SyncEngine::SyncState::Syncing));
    // Progress with a total appends "done/total", here "2/5". With zero counts only the step text
    // is shown.
    Q_EMIT engine->syncProgress(QStringLiteral("Pushing notes"), 2, 5);
    QCOMPARE(statusText(window, "syncLabel"), QStringLiteral("Pushing notes 2/5"));
    Q_EMIT engine->syncProgress(QStringLiteral("Pulling"), 0, 0);
    QCOMPARE(statusText(window, "syncLabel"), QStringLiteral("Pulling"));
    // Auth changes from the account client replace the sync text with "Signed in" or "Not signed
    // in".
    Q_EMIT fixture.state()->zorvAccount()->authStateChanged(ZorvAccount::AuthState::Authenticated);
    QCOMPARE(statusText(window, "syncLabel"), QStringLiteral("Signed in"));
    Q_EMIT fixture.state()->zorvAccount()->authStateChanged(ZorvAccount::AuthState::Unauthenticated);
    QCOMPARE(statusText(window, "syncLabel"), QStringLiteral("Not signed in"));

    NoteWindowFixture::typeAndWait(window, QStringLiteral(" four"));
    // Once the typing is stored, the word count rises to 4 and gains the "· Saved" suffix.
    QCOMPARE(statusText(window, "wordLabel"), QStringLiteral("Words: 4 \u00B7 Saved"));
}

void NoteWindowTest::headerMetaAndIncludeInTodos()
{
    NoteWindowFixture fixture;
    QVERIFY(fixture.isReady());
    const Note withWords = fixture.addNote(textBody(QStringLiteral("two words")));
    NoteWindow* window = fixture.open(withWords.id);
    QVERIFY(window);
    auto* header = window->findChild<NoteHeaderBar*>();
    auto* meta = header->findChild<QLabel*>(QStringLiteral("metaLabel"));
    // The header shows the list-format update date and the word count, here "2 words". The empty
    // note further down shows the date alone.
    QCOMPARE(
        meta->text(), QStringLiteral("Updated %1 \u00B7 2 words").arg(DateUtil::formatListDate(withWords.updatedAt)));
    QVERIFY(!header->findChild<QWidget*>(QStringLiteral("focusToggle"))->isVisible());

    // Notes added by the fixture start included in To-Dos. Triggering the action must clear that
    // flag in the store.
    QAction* include = NoteWindowFixture::action(header, QStringLiteral("Include in To-Dos"));
    QVERIFY(include->isChecked());
    include->trigger();
    QVERIFY(!fixture.notes()->includeInTodos(withWords.id));

    const Note empty = fixture.addNote(kEmptyBody);
    // The flag is cleared before the window opens, so the action must start unchecked.
    fixture.notes()->setIncludeInTodos(empty.id, false);
    window = fixture.open(empty.id);
    header = window->findChild<NoteHeaderBar*>();
    QCOMPARE(header->findChild<QLabel*>(QStringLiteral("metaLabel"))->text(),
        QStringLiteral("Updated %1").arg(DateUtil::formatListDate(empty.updatedAt)));
    QVERIFY(!NoteWindowFixture::action(header, QStringLiteral("Include in To-Dos"))->isChecked());
}

void NoteWindowTest::formatShortcutsActOnTheEditor_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("attribute");

    // Each row pairs a shortcut with text that saveToDelta must contain once the shortcut has
    // acted.
    QTest::newRow("bold") << QKeySequence(QKeySequence::Bold) << "\"bold\":true";
    QTest::newRow("heading 2") << QKeySequence(QStringLiteral("Ctrl+2")) << "\"header\":2";
    QTest::newRow("bullet list") << QKeySequence(QStringLiteral("Ctrl+Shift+8")) << "\"list\":\"bullet\"";
    QTest::newRow("checkbox list") << QKeySequence(QStringLiteral("Ctrl+Shift+9")) << "\"list\":\"unchecked\"";
    QTest::newRow("blockquote") << QKeySequence(QStringLiteral("Ctrl+Shift+B")) << "\"blockquote\":true";
    QTest::newRow("strikethrough") << QKeySequence(QStringLiteral("Ctrl+Shift+X")) << "\"strike\":true";
}

void NoteWindowTest::formatShortcutsActOnTheEditor()
{
    QFETCH(QKeySequence, keys);
    QFETCH(QString, attribute);
    NoteWindowFixture fixture;
    QVERIFY(fixture.isReady());
    const Note note = fixture.addNote(textBody(QStringLiteral("Format me")));
    NoteWindow* window = fixture.open(note.id);
    QVERIFY(window);
    NoteEditor* editor = NoteWindowFixture::editorOf(window);
    editor->setFocus();
    // Select-all makes the format apply to the whole text "Format me".
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);

    // The sequence goes to the window, while focus stays in the editor.
    QTest::keySequence(window, keys);
    QVERIFY2(editor->saveToDelta().contains(attribute), qPrintable(editor->saveToDelta()));
}

void NoteWindowTest::closeShortcutRunsTheClosingSequence()
{
    NoteWindowFixture fixture;
    QVERIFY(fixture.isReady());
    const Note note = fixture.addNote(textBody(QStringLiteral("Shortcut")));
    NoteWindow* window = fixture.open(note.id);
    QVERIFY(window);
    QSignalSpy closed(window, &NoteWindow::windowClosed);
    NoteWindowFixture::typeWithoutPause(window, QStringLiteral(" kept"));

    // Ctrl+W sent to the editor must run the same close as close(): windowClosed is emitted and
    // the pending typing is stored.
    QTest::keyClick(NoteWindowFixture::editorOf(window), Qt::Key_W, Qt::ControlModifier);
    QCOMPARE(closed.count(), 1);
    QVERIFY(storedBody(fixture.notes(), note.id).contains(QStringLiteral("Shortcut kept")));
}

void NoteWindowTest::moveToTrashFromTheMenuDoesNotAsk()
{
    NoteWindowFixture fixture;
    QVERIFY(fixture.isReady());
    const Note note = fixture.addNote(textBody(QStringLiteral("Bin me")));
    NoteWindow* window = fixture.open(note.id);
    QVERIFY(window);
    QSignalSpy closed(window, &NoteWindow::windowClosed);

    // In the editor the key deletes a word; it never trashes the note.
    NoteWindowFixture::typeWithoutPause(window, QStringLiteral(" extra"));
    // Ctrl+Backspace in the editor removes only the word "extra", so "Bin me extra" becomes "Bin
    // me ", and the note stays untrashed.
    QTest::keyClick(NoteWindowFixture::editorOf(window), Qt::Key_Backspace, Qt::ControlModifier);
    QCOMPARE(NoteWindowFixture::editorOf(window)->toPlainText(), QStringLiteral("Bin me "));
    QVERIFY(closed.isEmpty());
    QVERIFY(!fixture.notes()->getById(note.id)->isDeleted());

    // The menu's Move to Trash trashes and closes at once, with no question.
    NoteWindowFixture::action(window->menuBar(), QStringLiteral("Move to Trash"))->trigger();
    QCOMPARE(closed.count(), 1);
    QVERIFY(fixture.notes()->getById(note.id)->isDeleted());
    // The note is in the trash with its text, so its place is remembered.
    QVERIFY(!fixture.state()->preferences()->get(geometryKey(note.id), QString()).isEmpty());
}

void NoteWindowTest::trashTheStoreRefusesKeepsTheWindow()
{
    NoteWindowFixture fixture;
    QVERIFY(fixture.isReady());
    const Note note = fixture.addNote(textBody(QStringLiteral("Stays here")));
    NoteWindow* window = fixture.open(note.id);
    QVERIFY(window);
    QSignalSpy closed(window, &NoteWindow::windowClosed);
    // Refused writes make the trash fail. The window shows a "Move to Trash" message and keeps
    // both itself and the note.
    storefaults::RefusedNoteWrites refused(fixture.notes()->database()->db());

    QString title;
    onNextModal<QMessageBox>([&title](QMessageBox* box) {
        title = box->windowTitle();
        box->accept();
    });
    NoteWindowFixture::action(window->menuBar(), QStringLiteral("Move to Trash"))->trigger();
    QCOMPARE(title, QStringLiteral("Move to Trash"));
    QVERIFY(closed.isEmpty());
    QVERIFY(window->isVisible());
    QVERIFY(!fixture.notes()->getById(note.id)->isDeleted());
}

void NoteWindowTest::headerDeleteAsksWithNoAsDefault_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("answerYes");
    QTest::addColumn<QString>("question");

    // The question quotes the note's title. The "<b>" row must appear literally, which the test
    // checks through PlainText format.
    QTest::newRow("no") << textBody(QStringLiteral("Keep <b>me</b>")) << false << "Move \"Keep <b>me</b>\" to Trash?";
    QTest::newRow("yes") << textBody(QStringLiteral("Drop me")) << true << "Move \"Drop me\" to Trash?";
    // A note with a blank first line is called "this note" in the question.
    QTest::newRow("untitled") << textBody(QStringLiteral("\\nbody")) << false << "Move \"this note\" to Trash?";
}

void NoteWindowTest::headerDeleteAsksWithNoAsDefault()
{
    QFETCH(QString, body);
    QFETCH(bool, answerYes);
    QFETCH(QString, question);
    NoteWindowFixture fixture;
    QVERIFY(fixture.isReady());
    const Note note = fixture.addNote(body);
    NoteWindow* window = fixture.open(note.id);
    QVERIFY(window);
    QPointer<NoteWindow> guard(window);

    QString asked;
    bool noIsDefault = false;
    Qt::TextFormat format = Qt::AutoText;
    onNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        // On failure QVERIFY returns from this lambda only, so the later checks report what was
        // missed.
        QVERIFY(box);
        asked = box->text();
        format = box->textFormat();
        // No must be the default button, so pressing Enter keeps the note.
        noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
        box->button(answerYes ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    NoteWindowFixture::action(window->findChild<NoteHeaderBar*>(), QStringLiteral("Move to Trash"))->trigger();

    QCOMPARE(asked, question);
    QCOMPARE(format, Qt::PlainText);
    QVERIFY(noIsDefault);
    // The note is trashed exactly when Yes was chosen. Only then does the window go away.
    QCOMPARE(fixture.notes()->getById(note.id)->isDeleted(), answerYes);
    if (answerYes)
        QTRY_VERIFY(guard.isNull());
    else
        QVERIFY(guard && guard->isVisible());
}

void NoteWindowTest::copyPutsTheRightClipboardContent_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("html");

    // Plain text shows the attachment as its filename in brackets, the divider as dashes and table
    // cells separated by tabs.
    QTest::newRow("plain text") << "Copy as Plain Text"
                                << "Title\n[report.pdf]\n----------\nCity\tNights\nLisbon\t3\nDone\nbold and more"
                                << QStringList();
    // The markdown and HTML commands both put the same markdown into the text part. The HTML row
    // also checks fragments of the html part.
    QTest::newRow("markdown")
        << "Copy as Markdown"
        << "# Title\n\n[report.pdf]\n\n---\n\n| City | Nights |\n| --- | --- |\n| Lisbon | 3 |\n\n"
           "- [x] Done\n\n**bold** and more"
        << QStringList();
    QTest::newRow("html") << "Copy as HTML"
                          << "# Title\n\n[report.pdf]\n\n---\n\n| City | Nights |\n| --- | --- |\n| Lisbon | 3 |\n\n"
                             "- [x] Done\n\n**bold** and more"
                          << QStringList {"<p>[report.pdf]</p>", "<hr>", "<td>Lisbon</td>",
                                 "<li><input type=\"checkbox\" disabled checked> Done</li>", "<strong>bold</strong>"};
}

void NoteWindowTest::copyPutsTheRightClipboardContent()
{
    QFETCH(QString, command);
    QFETCH(QString, text);
    QFETCH(QStringList, html);
    NoteWindowFixture fixture;
    QVERIFY(fixture.isReady());
    // The body is given as a raw delta with a header, an attachment link, a divider, a table, a
    // checked list item and bold text.
    const Note note = fixture.addNote(QString::fromUtf8(
        R"([{"insert":"Title"},{"insert":"\n","attributes":{"header":1}},)"
        R"({"insert":{"zorvelidane-notes-attachment":"zorvelidane-notes://attachment/att-report"}},{"insert":"\n"},)"
        R"({"insert":{"divider":"hr"}},{"insert":"\n"},)"
        R"({"insert":{"table":"{\"cells\":[[\"City\",\"Nights\"],[\"Lisbon\",\"3\"]],\"hasHeader\":true}"}},)"
        R"({"insert":"\n"},{"insert":"Done"},{"insert":"\n","attributes":{"list":"checked"}},)"
        R"({"insert":"bold","attributes":{"bold":true}},{"insert":" and\n"}])"));
    // The attachment row and its stored file let the copy show "report.pdf" for the link id
    // att-report.
    Attachment report;
    report.id = QStringLiteral("att-report");
    report.noteId = note.id;
    report.filename = QStringLiteral("report.pdf");
    report.mimeType = QStringLiteral("application/pdf");
    report.createdAt = QDateTime::currentDateTimeUtc();
    QVERIFY(fixture.state()->attachments()->saveFile(report.id, "%PDF-1.4"));
    QVERIFY(fixture.state()->attachments()->insert(report));
    NoteWindow* window = fixture.open(note.id);
    QVERIFY(window);
    // The clipboard is cleared first, so content left by an earlier row cannot pass the check.
    QGuiApplication::clipboard()->clear();
    // " more" is typed without waiting, so it is still unstored when the copy runs.
    NoteWindowFixture::typeWithoutPause(window, QStringLiteral(" more"));

    NoteWindowFixture::action(window->findChild<NoteHeaderBar*>(), command)->trigger();

    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    // Trimming ignores trailing newlines around the copied text.
    QCOMPARE(copied->text().trimmed(), text);
    for (const QString& element : html)
        QVERIFY2(copied->html().contains(element), qPrintable(copied->html()));
    // Plain text copies what is shown; the other two store the note first.
    const bool saved = storedBody(fixture.notes(), note.id).contains(QStringLiteral(" and more"));
    QCOMPARE(saved, command != QLatin1String("Copy as Plain Text"));
}

// A long note opens where it begins, as a document does.
void NoteWindowTest::longNoteOpensAtItsTop()
{
    QString text;
    // 300 lines, with the same escaped newline the other bodies use.
    for (int line = 1; line <= 300; ++line)
        text += QStringLiteral("Line %1 of a long note\\n").arg(line);
    NoteWindowFixture fixture;
    QVERIFY(fixture.isReady());
    const Note note = fixture.addNote(textBody(text));
    NoteWindow* window = fixture.open(note.id);
    QVERIFY(window);
    NoteEditor* editor = NoteWindowFixture::editorOf(window);
    // The test waits until layout gives the scroll bar a range. Otherwise a value of 0 would prove
    // nothing.
    QTRY_VERIFY(editor->verticalScrollBar()->maximum() > 0);
    // The short wait lets any late scroll run before the position is checked.
    QTest::qWait(200);
    // The note must open scrolled to the top with the cursor at position 0.
    QCOMPARE(editor->verticalScrollBar()->value(), 0);
    QCOMPARE(editor->textCursor().position(), 0);
}

// Creates the QApplication that widgets need and runs every slot of NoteWindowTest.
QTEST_MAIN(NoteWindowTest)
#include "tst_notewindow.moc"
