/*
 * Exercises the search, trash and shared screens against a SQLite note store that ScreenFixture
 * starts before each test and stops after it. Each test seeds notes through the fixture, builds a
 * screen over the fixture's AppState, drives it with QTest mouse and key events, then checks list
 * rows, button states and stored rows. Message boxes are answered by handlers registered before
 * the click that opens them, and the checks after the click rely on the question and its answer
 * having finished within that click. Some tests change the store behind the repository with raw
 * SQL, refusing triggers, an external sqlite3 process or a file-size limit, to reproduce failed
 * writes and edits made elsewhere.
 */
#include "FileSizeLimit.h"
#include "NextModal.h"
#include "ScreenFixture.h"

#include "app/EnglishPlurals.h"
#include "store/AttachmentRepository.h"
#include "store/SnapshotRepository.h"
#include "views/NoteListWidget.h"
#include "views/SearchScreen.h"
#include "views/SharedScreen.h"
#include "views/TrashScreen.h"

#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>

#include <optional>

namespace {

// Reads the id stored under NoteListRole::NoteId for each row from top to bottom, so comparing the
// result with a QStringList checks order as well as content.
QStringList rowIds(const NoteListWidget* list)
{
    QStringList ids;
    for (int row = 0; row < list->count(); ++row)
        ids.append(list->model()->index(row, 0).data(NoteListRole::NoteId).toString());
    return ids;
}

// Pixels of the placeholder grey in the list: the line of an empty pane.
int greyPixels(NoteListWidget* list)
{
    // grab() renders the viewport as it is painted now. Only pixels exactly equal to the
    // placeholder colour count, so blended text edges are missed and callers test against a small
    // threshold rather than an exact figure.
    const QImage picture = list->viewport()->grab().toImage();
    const QColor grey = list->palette().color(QPalette::PlaceholderText);
    int count = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            count += picture.pixelColor(x, y) == grey ? 1 : 0;
    return count;
}

// Searches every descendant push button for an exact text match. It returns the first match, or
// nullptr when no label matches; callers that dereference it at once assume the label exists.
QPushButton* button(QWidget* screen, const QString& text)
{
    for (QPushButton* candidate : screen->findChildren<QPushButton*>()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

void clickRow(NoteListWidget* list, int row)
{
    // Clicks the centre of the row's visual rectangle, so the row must already be laid out inside
    // a shown viewport.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
}

// Another program (the sqlite3 shell) takes the note out of the trash with
// new words, as a sync's pull brings a note a peer edited back to life.
QString takeOutOfTheTrashElsewhere(const QString& storePath, const QString& noteId)
{
    // The shell opens the same file the app holds open; ".timeout 5000" lets it wait up to five
    // seconds for a lock instead of failing as busy. The update clears deleted_at, replaces the
    // body with text carrying the marker wordPEER, adds one to version and marks the row synced.
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"),
        {QStringLiteral("-cmd"), QStringLiteral(".timeout 5000"), storePath,
            QStringLiteral("UPDATE notes SET deleted_at = NULL, body = '[{\"insert\":\"Back with wordPEER\\n\"}]', "
                           "version = version + 1, sync_status = 'synced' WHERE id = '%1';")
                .arg(noteId)});
    // Returns an empty string on success, otherwise the shell's error output. The caller reports
    // it after the click, because a failed QVERIFY inside a modal callback would only return from
    // that callback.
    if (!shell.waitForFinished(60000) || shell.exitStatus() != QProcess::NormalExit || shell.exitCode() != 0)
        return QStringLiteral("sqlite3 failed: ") + QString::fromUtf8(shell.readAllStandardError());
    return {};
}

// An attachment of the note, row and file; the file's path.
QString attachFile(AppState* state, const QString& noteId)
{
    // The id is built from the note id ("att-" + id), so this helper gives each note at most one
    // attachment; the three bytes saved match sizeBytes.
    Attachment attachment;
    attachment.id = QStringLiteral("att-") + noteId;
    attachment.noteId = noteId;
    attachment.filename = QStringLiteral("photo.png");
    attachment.mimeType = QStringLiteral("image/png");
    attachment.sizeBytes = 3;
    attachment.createdAt = QDateTime::currentDateTimeUtc();
    // The helper returns a path, so it cannot use QVERIFY; qFatal ends the whole run when the row
    // or the file cannot be stored.
    if (!state->attachments()->insert(attachment) || !state->attachments()->saveFile(attachment.id, "png"))
        qFatal("test attachment not stored");
    return AttachmentRepository::filePath(attachment.id);
}

// Keeps the repository's order, so comparing with rowIds also checks that the screen lists notes
// in the order getDeleted returns them.
QStringList idsOf(const QList<Note>& notes)
{
    QStringList ids;
    for (const Note& note : notes)
        ids.append(note.id);
    return ids;
}

} // namespace

// QtTest runs each private slot as a test with init before it and cleanup after it. A slot ending
// in _data supplies the rows that its namesake runs once each.
class TestNoteScreens : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void searchRunsAfterTypingPauses();
    void blankQueryListsNothing_data();
    void blankQueryListsNothing();
    void searchResultsSelectAndOpen();
    void focusSearchSelectsTheQuery();

    void trashButtonsFollowTheSelection();
    void restoreTakesTheNoteOutOfTheTrash();
    void deletePermanentlyAsksFirst_data();
    void deletePermanentlyAsksFirst();
    void emptyTrashDeletesWhatItCountedWithOneNotification();
    void emptyTrashOnEmptyTrashAsksNothing();
    void emptyPanesSaySo();
    void emptyTrashCountsInWordsAndDefaultsToNo_data();
    void emptyTrashCountsInWordsAndDefaultsToNo();
    void failedWritesShowAMessageAndKeepTheList_data();
    void failedWritesShowAMessageAndKeepTheList();
    void deleteKeepsANoteTakenOutOfTheTrashWhileAsked_data();
    void deleteKeepsANoteTakenOutOfTheTrashWhileAsked();
    void emptyTrashOnAFullDiskCountsAndKeepsWhatStayed_data();
    void emptyTrashOnAFullDiskCountsAndKeepsWhatStayed();

    void sharedScreenListsItsModeOrSaysSo();
    void sharedScreenFollowsChangesOnlyWhileShown();
    void sharedNoteSelectsAndOpensWithReturn();

private:
    // One fixture is reused across tests. The tests rely on each start() giving a store that holds
    // only what the test adds, for example exact row counts and an empty trash.
    ScreenFixture m_fixture;
};

void TestNoteScreens::init()
{
    // If the store cannot start, the test fails here before its own slot runs.
    QVERIFY(m_fixture.start());
}

void TestNoteScreens::cleanup()
{
    m_fixture.stop();
}

void TestNoteScreens::searchRunsAfterTypingPauses()
{
    m_fixture.add(QStringLiteral("a"), QStringLiteral("Lantern festival\nred paper"));
    m_fixture.add(QStringLiteral("b"), QStringLiteral("Harbour lantern\nblue glass"), 1);
    m_fixture.add(QStringLiteral("c"), QStringLiteral("Unrelated"), 2);
    SearchScreen screen(m_fixture.state());
    screen.show();
    auto* box = screen.findChild<QLineEdit*>();
    auto* list = screen.findChild<NoteListWidget*>();
    QCOMPARE(box->placeholderText(), QStringLiteral("Search all notes..."));
    QVERIFY(box->isClearButtonEnabled());

    box->setFocus();
    // keyClicks delivers the keys directly without running the event loop, so no timer has fired
    // when the next check runs.
    QTest::keyClicks(box, QStringLiteral("lant"));
    // Still typing (no event has run since the last key): nothing has been searched yet.
    QCOMPARE(list->count(), 0);
    // QTRY_COMPARE spins the event loop until the delayed search runs and the count reaches 2, or
    // its timeout expires.
    QTRY_COMPARE(list->count(), 2);
    const QStringList found = rowIds(list);
    // Compared as sets because this test does not fix the order of search results.
    QCOMPARE(QSet<QString>(found.begin(), found.end()), QSet<QString>({"a", "b"}));
    // Search rows carry no notebook names.
    QCOMPARE(list->model()->index(0, 0).data(NoteListRole::NotebookName).toString(), QString());

    // The box now reads "lantern harb". Only "Harbour lantern" contains both words, and in the
    // opposite order, so each word of the query is matched on its own.
    QTest::keyClicks(box, QStringLiteral("ern harb"));
    QTRY_COMPARE(rowIds(list), QStringList {"b"});
}

void TestNoteScreens::blankQueryListsNothing_data()
{
    QTest::addColumn<QString>("query");
    QTest::newRow("cleared") << QString();
    QTest::newRow("only spaces") << QStringLiteral("   ");
}

void TestNoteScreens::blankQueryListsNothing()
{
    QFETCH(QString, query);
    m_fixture.add(QStringLiteral("a"), QStringLiteral("Anything at all"));
    SearchScreen screen(m_fixture.state());
    screen.show();
    auto* box = screen.findChild<QLineEdit*>();
    auto* list = screen.findChild<NoteListWidget*>();
    box->setText(QStringLiteral("anything"));
    // refresh() runs the search now instead of waiting for the typing pause.
    screen.refresh();
    QTRY_COMPARE(list->count(), 1);
    // Both rows, a null string and three spaces, must clear the list, so the query is treated as
    // blank after spaces are removed.
    box->setText(query);
    QTRY_COMPARE(list->count(), 0);
    // An explicit refresh on a blank query must not bring back the earlier results.
    screen.refresh();
    QCOMPARE(list->count(), 0);
}

void TestNoteScreens::searchResultsSelectAndOpen()
{
    m_fixture.add(QStringLiteral("a"), QStringLiteral("Orchid care"));
    SearchScreen screen(m_fixture.state());
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    screen.findChild<QLineEdit*>()->setText(QStringLiteral("orchid"));
    auto* list = screen.findChild<NoteListWidget*>();
    QTRY_COMPARE(list->count(), 1);
    clickRow(list, 0);
    // A single click only makes the note current; opening it needs a double click on this screen.
    QCOMPARE(m_fixture.state()->currentNoteId(), QStringLiteral("a"));
    // The double click opens the note in a window of its own, which the fixture can find by note
    // id.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    QVERIFY(m_fixture.state()->isNoteOpenInWindow(QStringLiteral("a")));
    QVERIFY(m_fixture.windowOf(QStringLiteral("a"))->isVisible());
    // Return and Delete do nothing on this screen.
    QTest::keyClick(list, Qt::Key_Delete);
    QVERIFY(!m_fixture.notes()->getById(QStringLiteral("a"))->isDeleted());
}

void TestNoteScreens::focusSearchSelectsTheQuery()
{
    SearchScreen screen(m_fixture.state());
    screen.show();
    QVERIFY(QTest::qWaitForWindowActive(&screen));
    auto* box = screen.findChild<QLineEdit*>();
    box->setText(QStringLiteral("earlier query"));
    // Focus is moved to the list first, so the check below proves that focusSearch moves it back.
    screen.findChild<NoteListWidget*>()->setFocus();
    screen.focusSearch();
    QVERIFY(box->hasFocus());
    // With the whole earlier query selected, the next typed key replaces it instead of appending
    // to it.
    QCOMPARE(box->selectedText(), QStringLiteral("earlier query"));
}

void TestNoteScreens::trashButtonsFollowTheSelection()
{
    m_fixture.add(QStringLiteral("t1"), QStringLiteral("Trashed one"));
    m_fixture.notes()->softDelete(QStringLiteral("t1"));
    TrashScreen screen(m_fixture.state());
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QPushButton* restore = button(&screen, QStringLiteral("Restore"));
    QPushButton* remove = button(&screen, QStringLiteral("Delete Permanently"));
    QPushButton* empty = button(&screen, QStringLiteral("Empty Trash"));
    QVERIFY(restore && remove && empty);
    // Before any refresh nothing is selected: Restore and Delete Permanently wait for a choice,
    // while Empty Trash is already enabled.
    QVERIFY(!restore->isEnabled() && !remove->isEnabled() && empty->isEnabled());

    screen.refresh();
    auto* list = screen.findChild<NoteListWidget*>();
    QCOMPARE(rowIds(list), QStringList {"t1"});
    clickRow(list, 0);
    // A user click on the row enables both per-note buttons.
    QVERIFY(restore->isEnabled() && remove->isEnabled());
    // A refresh keeps the row selected but the buttons wait for a new choice.
    screen.refresh();
    QCOMPARE(list->selectedNoteId(), QStringLiteral("t1"));
    QVERIFY(!restore->isEnabled() && !remove->isEnabled());
}

void TestNoteScreens::restoreTakesTheNoteOutOfTheTrash()
{
    m_fixture.add(QStringLiteral("t1"), QStringLiteral("Back again"));
    m_fixture.add(QStringLiteral("t2"), QStringLiteral("Stays"));
    m_fixture.notes()->softDelete(QStringLiteral("t1"));
    m_fixture.notes()->softDelete(QStringLiteral("t2"));
    // Version is read after the note is trashed, so the check below proves that restoring adds
    // exactly one.
    const int versionInTrash = m_fixture.notes()->getById(QStringLiteral("t1"))->version;
    TrashScreen screen(m_fixture.state());
    screen.show();
    screen.refresh();
    auto* list = screen.findChild<NoteListWidget*>();
    // Programmatic selection is enough for Restore to act on t1.
    list->selectNote(QStringLiteral("t1"));
    QTest::mouseClick(button(&screen, QStringLiteral("Restore")), Qt::LeftButton);

    const std::optional<Note> restored = m_fixture.notes()->getById(QStringLiteral("t1"));
    QVERIFY(restored && !restored->isDeleted());
    // A restored note is marked Pending, not left synced.
    QCOMPARE(restored->syncStatus, SyncStatus::Pending);
    QCOMPARE(restored->version, versionInTrash + 1);
    // The list drops the restored note without a refresh call from the test, and Restore is
    // disabled again once nothing is selected.
    QCOMPARE(rowIds(list), QStringList {"t2"});
    QVERIFY(!button(&screen, QStringLiteral("Restore"))->isEnabled());
}

void TestNoteScreens::deletePermanentlyAsksFirst_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("yes") << int(QMessageBox::Yes) << true;
    QTest::newRow("no") << int(QMessageBox::No) << false;
}

void TestNoteScreens::deletePermanentlyAsksFirst()
{
    QFETCH(int, answer);
    QFETCH(bool, deleted);
    m_fixture.add(QStringLiteral("t1"), QStringLiteral("Doomed"));
    m_fixture.notes()->softDelete(QStringLiteral("t1"));
    TrashScreen screen(m_fixture.state());
    screen.show();
    screen.refresh();
    auto* list = screen.findChild<NoteListWidget*>();
    list->selectNote(QStringLiteral("t1"));

    MessageBoxAnswer asked;
    // The answer travels through the data table as an int and is cast back to a button before it
    // is queued ahead of the click.
    answerNextMessageBox(QMessageBox::StandardButton(answer), &asked, &screen);
    QTest::mouseClick(button(&screen, QStringLiteral("Delete Permanently")), Qt::LeftButton);
    QVERIFY(asked.seen);
    QCOMPARE(asked.title, QStringLiteral("Delete Permanently"));
    QCOMPARE(asked.text, QStringLiteral("This note will be permanently deleted. This cannot be undone."));
    QCOMPARE(asked.buttons, QMessageBox::Yes | QMessageBox::No);
    // No is the default, so pressing Return in the question keeps the note.
    QCOMPARE(asked.defaultButton, QMessageBox::No);
    // A permanent delete removes the row entirely: getById finds nothing, whereas a soft delete
    // only marks it.
    QCOMPARE(m_fixture.notes()->getById(QStringLiteral("t1")).has_value(), !deleted);
    QCOMPARE(list->count(), deleted ? 0 : 1);
}

void TestNoteScreens::emptyTrashDeletesWhatItCountedWithOneNotification()
{
    for (int i = 0; i < 3; ++i) {
        const QString id = QStringLiteral("t%1").arg(i);
        m_fixture.add(id, QStringLiteral("Old %1").arg(i), i);
        m_fixture.notes()->softDelete(id);
    }
    m_fixture.add(QStringLiteral("late"), QStringLiteral("Trashed while asked"));
    m_fixture.add(QStringLiteral("live"), QStringLiteral("Alive"));
    TrashScreen screen(m_fixture.state());
    screen.show();
    screen.refresh();
    // The spies are created after all setup writes, so only signals from the emptying and from the
    // late soft delete are counted.
    QSignalSpy changed(m_fixture.notes(), &NoteRepository::notesChanged);
    QSignalSpy stateChanged(m_fixture.state(), &AppState::notesChanged);

    MessageBoxAnswer asked;
    // A note trashed while the question is open is not part of what was counted.
    QTimer::singleShot(0, &screen, [this] { m_fixture.notes()->softDelete(QStringLiteral("late")); });
    answerNextMessageBox(QMessageBox::Yes, &asked, &screen);
    changed.clear();
    QTest::mouseClick(button(&screen, QStringLiteral("Empty Trash")), Qt::LeftButton);
    QVERIFY(asked.seen);
    QCOMPARE(asked.title, QStringLiteral("Empty Trash"));
    // With no translator installed, the plural form shows as "note(s)".
    QCOMPARE(asked.text, QStringLiteral("Permanently delete the 3 note(s) in the trash? This cannot be undone."));

    const QList<Note> trash = m_fixture.notes()->getDeleted();
    QCOMPARE(trash.size(), 1);
    QCOMPARE(trash.first().id, QStringLiteral("late"));
    QVERIFY(m_fixture.notes()->getById(QStringLiteral("live")));
    // One softDelete of "late" and one for the whole emptying.
    QCOMPARE(changed.count(), 2);
    // After emptying, the list shows exactly what is still trashed.
    QCOMPARE(rowIds(screen.findChild<NoteListWidget*>()), QStringList {"late"});
}

void TestNoteScreens::emptyTrashCountsInWordsAndDefaultsToNo_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    QTest::newRow("one") << 1 << "Permanently delete the 1 note in the trash? This cannot be undone.";
    QTest::newRow("two") << 2 << "Permanently delete the 2 notes in the trash? This cannot be undone.";
}

// With the program's plural forms: "1 note", not "1 notes"; and a slip of
// the Return key keeps the notes.
void TestNoteScreens::emptyTrashCountsInWordsAndDefaultsToNo()
{
    QFETCH(int, count);
    QFETCH(QString, text);
    // EnglishPlurals turns the counted "note(s)" into "note" or "notes", as the two data rows
    // expect.
    EnglishPlurals plurals(nullptr);
    QCoreApplication::installTranslator(&plurals);
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("t%1").arg(i);
        m_fixture.add(id, QStringLiteral("Old %1").arg(i), i);
        m_fixture.notes()->softDelete(id);
    }
    TrashScreen screen(m_fixture.state());
    screen.show();
    screen.refresh();
    MessageBoxAnswer asked;
    answerNextMessageBox(QMessageBox::No, &asked, &screen);
    QTest::mouseClick(button(&screen, QStringLiteral("Empty Trash")), Qt::LeftButton);
    // Removed straight after the click, before any check can return early and leave a stack object
    // installed as a translator.
    QCoreApplication::removeTranslator(&plurals);
    QVERIFY(asked.seen);
    QCOMPARE(asked.text, text);
    QCOMPARE(asked.defaultButton, QMessageBox::No);
    // Answering No leaves every trashed note in place, matching the count from the data row.
    QCOMPARE(m_fixture.notes()->getDeleted().size(), count);
}

// An empty trash and a search that found nothing each say so in one grey
// line; a blank search, which looked for nothing, stays blank.
void TestNoteScreens::emptyPanesSaySo()
{
    TrashScreen trash(m_fixture.state());
    trash.show();
    QVERIFY(QTest::qWaitForWindowExposed(&trash));
    trash.refresh();
    // More than 10 placeholder pixels means the empty trash painted its one-line message.
    QVERIFY(greyPixels(trash.findChild<NoteListWidget*>()) > 10);

    m_fixture.add(QStringLiteral("a"), QStringLiteral("Anything at all"));
    SearchScreen search(m_fixture.state());
    search.show();
    QVERIFY(QTest::qWaitForWindowExposed(&search));
    auto* list = search.findChild<NoteListWidget*>();
    search.refresh();
    // A search with no query has searched for nothing, so no message is painted.
    QCOMPARE(greyPixels(list), 0);
    search.findChild<QLineEdit*>()->setText(QStringLiteral("zebra"));
    search.refresh();
    QCOMPARE(list->count(), 0);
    // "zebra" matches no note, so the empty result paints the message.
    QVERIFY(greyPixels(list) > 10);
}

void TestNoteScreens::emptyTrashOnEmptyTrashAsksNothing()
{
    m_fixture.add(QStringLiteral("live"), QStringLiteral("Alive"));
    TrashScreen screen(m_fixture.state());
    screen.show();
    QPushButton* empty = button(&screen, QStringLiteral("Empty Trash"));
    // Enabled until the first refresh; clicking then finds nothing to ask about.
    QVERIFY(empty->isEnabled());
    MessageBoxAnswer asked;
    answerNextMessageBox(QMessageBox::Yes, &asked, &screen);
    QTest::mouseClick(empty, Qt::LeftButton);
    // The short wait gives any queued question time to open; asked.seen staying false proves none
    // did.
    QTest::qWait(50);
    QVERIFY(!asked.seen);
    screen.refresh();
    // After a refresh with nothing in the trash, Empty Trash is disabled.
    QVERIFY(!empty->isEnabled());
}

void TestNoteScreens::failedWritesShowAMessageAndKeepTheList_data()
{
    QTest::addColumn<QString>("buttonText");
    QTest::addColumn<QString>("trigger");
    // RAISE(ABORT) in a BEFORE trigger makes the matching statement fail, so each row breaks the
    // write that its button performs.
    QTest::newRow("restore")
        << "Restore"
        << "CREATE TRIGGER refuse BEFORE UPDATE ON notes BEGIN SELECT RAISE(ABORT, 'refused'); END";
    QTest::newRow("delete permanently")
        << "Delete Permanently"
        << "CREATE TRIGGER refuse BEFORE DELETE ON notes BEGIN SELECT RAISE(ABORT, 'refused'); END";
    // Only the deletion of t1 is refused, so emptying fails on one row while the others could be
    // deleted.
    QTest::newRow("empty trash") << "Empty Trash"
                                 << "CREATE TRIGGER refuse BEFORE DELETE ON notes WHEN old.id = 't1' "
                                    "BEGIN SELECT RAISE(ABORT, 'refused'); END";
}

void TestNoteScreens::failedWritesShowAMessageAndKeepTheList()
{
    QFETCH(QString, buttonText);
    QFETCH(QString, trigger);
    m_fixture.add(QStringLiteral("t1"), QStringLiteral("Kept"), 1);
    m_fixture.add(QStringLiteral("t2"), QStringLiteral("Other"), 2);
    m_fixture.notes()->softDelete(QStringLiteral("t2"));
    m_fixture.notes()->softDelete(QStringLiteral("t1"));
    TrashScreen screen(m_fixture.state());
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    screen.refresh();
    auto* list = screen.findChild<NoteListWidget*>();
    // The row is found by id because the order of t1 and t2 in the trash is not assumed.
    clickRow(list, rowIds(list).indexOf(QStringLiteral("t1")));
    // The trigger is installed after seeding and loading, so only the button's own write meets it.
    QVERIFY(m_fixture.run(trigger));

    // Restore acts without a question; the other two buttons ask first.
    const bool asks = buttonText != QLatin1String("Restore");
    MessageBoxAnswer question;
    MessageBoxAnswer failure;
    if (asks)
        answerNextMessageBox(QMessageBox::Yes, &question, &screen);
    // For the asking buttons the failure handler is registered 100 ms later, so the question is
    // answered by the first handler and the failure message by the second. Restore asks nothing,
    // so a zero timer registers it instead.
    QTimer::singleShot(asks ? 100 : 0, &screen, [&] { answerNextMessageBox(QMessageBox::Ok, &failure, &screen); });
    QTest::mouseClick(button(&screen, buttonText), Qt::LeftButton);

    QVERIFY(failure.seen);
    // Only the shared fragment "could not be" is checked, since each action words its failure
    // message differently.
    QVERIFY2(failure.text.contains(QLatin1String("could not be")), qPrintable(failure.text));
    // The note is still in the trash, and the screen still lists it.
    QVERIFY(m_fixture.notes()->getById(QStringLiteral("t1"))->isDeleted());
    QVERIFY(rowIds(list).contains(QStringLiteral("t1")));
    const QStringList trashIds = [&] {
        QStringList ids;
        for (const Note& note : m_fixture.notes()->getDeleted())
            ids.append(note.id);
        return ids;
    }();
    // The whole list must equal the trash as stored, in the same order, after the failure.
    QCOMPARE(rowIds(list), trashIds);
}

void TestNoteScreens::deleteKeepsANoteTakenOutOfTheTrashWhileAsked_data()
{
    QTest::addColumn<QString>("buttonText");
    QTest::addColumn<QString>("told");
    QTest::newRow("delete permanently")
        << "Delete Permanently"
        << "The note was kept: a sync or another program took it out of the trash while you were asked.";
    QTest::newRow("empty trash")
        << "Empty Trash"
        << "Kept 1 note(s) that a sync or another program took out of the trash while you were asked.";
}

// While the question is open, another program takes the note out of the
// trash with new words (as a pull does): Yes deletes only what is still in
// the trash, and says what was kept.
void TestNoteScreens::deleteKeepsANoteTakenOutOfTheTrashWhileAsked()
{
    QFETCH(QString, buttonText);
    QFETCH(QString, told);
    // The test needs a second program writing the same file, so it is skipped when the sqlite3
    // shell is not on the path.
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        QSKIP("the sqlite3 program is not installed (scripts/setup.sh installs it)");
    m_fixture.add(QStringLiteral("back"), QStringLiteral("Taken back"), 1);
    m_fixture.add(QStringLiteral("old"), QStringLiteral("Still trashed"), 2);
    // Two snapshots and, below, an attachment row with its file let the test check that a kept
    // note keeps everything it owns.
    for (int version = 1; version <= 2; ++version) {
        NoteSnapshot snapshot;
        snapshot.id = QStringLiteral("snap-%1").arg(version);
        snapshot.noteId = QStringLiteral("back");
        snapshot.version = version;
        snapshot.body = QStringLiteral("[{\"insert\":\"Version %1\\n\"}]").arg(version);
        snapshot.createdAt = QDateTime::currentDateTimeUtc();
        QVERIFY(m_fixture.state()->snapshots()->insert(snapshot));
    }
    const QString file = attachFile(m_fixture.state(), QStringLiteral("back"));
    // "old" is trashed too, so Empty Trash has something it may still delete.
    QVERIFY(m_fixture.notes()->softDelete(QStringLiteral("old")));
    QVERIFY(m_fixture.notes()->softDelete(QStringLiteral("back")));
    TrashScreen screen(m_fixture.state());
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    screen.refresh();
    auto* list = screen.findChild<NoteListWidget*>();
    clickRow(list, rowIds(list).indexOf(QStringLiteral("back")));

    // The shell is given the path of the database file the repository has open.
    const QString storePath = m_fixture.notes()->database()->db().databaseName();
    // The message stays non-empty if the question never opens, so the check after the click fails
    // instead of passing silently.
    QString elsewhere = QStringLiteral("the question never came");
    QString result;
    // Inside the question, the note is first taken out of the trash elsewhere, then the handler
    // for the result box is registered, and only then is Yes clicked. The result box opens within
    // that click, so the handler must exist before it.
    onNextModal<QMessageBox>([&](QMessageBox* question) {
        elsewhere = takeOutOfTheTrashElsewhere(storePath, QStringLiteral("back"));
        onNextModal<QMessageBox>([&result](QMessageBox* box) {
            result = box->text();
            box->button(QMessageBox::Ok)->click();
        });
        question->button(QMessageBox::Yes)->click();
    });
    QTest::mouseClick(button(&screen, buttonText), Qt::LeftButton);

    // An empty string means the sqlite3 update ran and exited cleanly.
    QVERIFY2(elsewhere.isEmpty(), qPrintable(elsewhere));
    QCOMPARE(result, told);
    const std::optional<Note> back = m_fixture.notes()->getById(QStringLiteral("back"));
    QVERIFY(back && !back->isDeleted());
    // The marker shows that the body written elsewhere survived and was not overwritten with the
    // trashed copy.
    QVERIFY(back->body.contains(QLatin1String("wordPEER")));
    QCOMPARE(m_fixture.state()->snapshots()->getByNoteId(QStringLiteral("back")).size(), 2);
    QCOMPARE(m_fixture.state()->attachments()->getByNoteId(QStringLiteral("back")).size(), 1);
    QVERIFY(QFile::exists(file));
    // Empty Trash still deletes the rest; Delete Permanently touched only its note.
    QCOMPARE(m_fixture.notes()->getById(QStringLiteral("old")).has_value(), buttonText == "Delete Permanently");
    QCOMPARE(rowIds(list), idsOf(m_fixture.notes()->getDeleted()));
}

void TestNoteScreens::emptyTrashOnAFullDiskCountsAndKeepsWhatStayed_data()
{
    // Notes with many versions are deleted first: theirs fill SQLite's page
    // cache, which then writes pages to the log before the commit.
    QTest::addColumn<int>("largeNotes");
    QTest::addColumn<int>("smallNotes");
    // Where files stop growing: at once, or once the log holds a few pages.
    QTest::addColumn<int>("limitBytes");
    // A limit of zero bytes lets no store file grow at all, so the commit itself fails.
    QTest::newRow("the commit fails") << 0 << 3 << 0;
    // A 1 MiB limit, 1048576 bytes. Each large note carries 400 snapshots of 3000 hex characters,
    // about 1.2 MB, so three large notes overflow the limit part-way through the deletes.
    QTest::newRow("rolled back part-way") << 3 << 2 << 1024 * 1024;
}

// The disk fills while the trash is emptied: the notes that stay in the trash
// keep their attachment files, and the message counts those notes.
void TestNoteScreens::emptyTrashOnAFullDiskCountsAndKeepsWhatStayed()
{
    QFETCH(int, largeNotes);
    QFETCH(int, smallNotes);
    QFETCH(int, limitBytes);
    QStringList ids;
    QHash<QString, QString> files;
    for (int i = 0; i < smallNotes + largeNotes; ++i) {
        // The first smallNotes indices are small, the rest large; for the second row: small-0,
        // small-1, large-2, large-3, large-4.
        const bool large = i >= smallNotes;
        const QString id = QStringLiteral("%1-%2").arg(large ? "large" : "small").arg(i);
        m_fixture.add(id, QStringLiteral("Note %1").arg(i), i);
        files.insert(id, attachFile(m_fixture.state(), id));
        if (large) {
            // A recursive CTE counts i from 1 to 400 and inserts one snapshot per i, with a body
            // of 1500 random bytes written as hex.
            QVERIFY(m_fixture.run(QStringLiteral("INSERT INTO note_snapshots (id, note_id, version, body, created_at) "
                                                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                                 "WHERE i < 400) SELECT '%1-' || i, '%1', i, hex(randomblob(1500)), "
                                                 "'2026-03-01T09:00:00.000Z' FROM n")
                                      .arg(id)));
        }
        // Trashed in this order, so the trash lists the large notes first.
        QVERIFY(m_fixture.run(QStringLiteral("UPDATE notes SET deleted_at = '2026-03-02T10:%1:00.000Z' WHERE id = '%2'")
                                  .arg(i, 2, 10, QLatin1Char('0'))
                                  .arg(id)));
        ids.append(id);
    }
    // SQLite's temporary files (a savepoint's journal) are on a disk with
    // room: what fails is a write to the store's own files.
    QVERIFY(m_fixture.run(QStringLiteral("PRAGMA temp_store = MEMORY")));
    // The log starts over empty, so a limit in bytes is a limit in pages.
    QSqlQuery checkpoint(m_fixture.notes()->database()->db());
    // The first column of wal_checkpoint is 1 while the checkpoint is blocked; retrying until it
    // is 0 ensures the log was fully truncated.
    QTRY_VERIFY(checkpoint.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")) && checkpoint.next()
        && checkpoint.value(0).toInt() == 0);
    // finish() releases the statement before the screen starts writing.
    checkpoint.finish();
    TrashScreen screen(m_fixture.state());
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    screen.refresh();

    // The limit is in force only while fullDisk holds a value.
    std::optional<FileSizeLimit> fullDisk;
    QString result;
    onNextModal<QMessageBox>([&](QMessageBox* question) {
        onNextModal<QMessageBox>([&](QMessageBox* box) {
            fullDisk.reset();
            result = box->text();
            box->button(QMessageBox::Ok)->click();
        });
        // The limit is set inside the question, just before Yes is clicked, so loading and asking
        // run with room. The result handler lifts it as soon as the message opens, so the reads
        // below can proceed.
        fullDisk.emplace(rlim_t(limitBytes));
        question->button(QMessageBox::Yes)->click();
    });
    QTest::mouseClick(button(&screen, QStringLiteral("Empty Trash")), Qt::LeftButton);
    // Lifted again in case the result message never opened.
    fullDisk.reset();

    const QStringList stayed = idsOf(m_fixture.notes()->getDeleted());
    // At least one note must have stayed, or the failure path was not reached.
    QVERIFY(!stayed.isEmpty());
    QCOMPARE(result, QStringLiteral("%1 note(s) could not be deleted and will stay in the trash.").arg(stayed.size()));
    for (const QString& id : std::as_const(ids)) {
        const bool inTrash = stayed.contains(id);
        // A note's attachment file exists exactly when the note stayed in the trash: files of
        // deleted notes are gone, files of kept notes remain.
        QVERIFY2(QFile::exists(files.value(id)) == inTrash, qPrintable(id));
        QCOMPARE(m_fixture.state()->attachments()->getByNoteId(id).size(), inTrash ? 1 : 0);
    }
    QCOMPARE(rowIds(screen.findChild<NoteListWidget*>()), stayed);
}

void TestNoteScreens::sharedScreenListsItsModeOrSaysSo()
{
    m_fixture.add(QStringLiteral("mine"), QStringLiteral("Shared by me"));
    m_fixture.add(QStringLiteral("theirs"), QStringLiteral("Shared with me"));
    // A shared note with no owner_id counts as shared by me; one owned by another member counts as
    // shared with me.
    QVERIFY(m_fixture.run("UPDATE notes SET is_shared = 1 WHERE id = 'mine'"));
    QVERIFY(m_fixture.run("UPDATE notes SET is_shared = 1, owner_id = 'member-2' WHERE id = 'theirs'"));

    SharedScreen byMe(m_fixture.state(), SharedScreen::SharedByMe);
    SharedScreen withMe(m_fixture.state(), SharedScreen::SharedWithMe);
    byMe.show();
    withMe.show();
    QCOMPARE(rowIds(byMe.findChild<NoteListWidget*>()), QStringList {"mine"});
    QCOMPARE(rowIds(withMe.findChild<NoteListWidget*>()), QStringList {"theirs"});
    QVERIFY(byMe.findChild<NoteListWidget*>()->isVisible());
    // While the list has rows, the empty-state label is hidden.
    QVERIFY(!byMe.findChild<QLabel*>()->isVisible());

    QVERIFY(m_fixture.run("UPDATE notes SET is_shared = 0, owner_id = NULL"));
    // Raw SQL bypasses the repository, so the change signal is emitted by hand for the screens to
    // reload.
    m_fixture.notes()->emitNotesChanged();
    for (SharedScreen* screen : {&byMe, &withMe}) {
        auto* label = screen->findChild<QLabel*>();
        QVERIFY(label->isVisible());
        // The empty-state label is disabled, centred and plain text, so note text or markup is
        // never rendered as rich text.
        QVERIFY(!label->isEnabled());
        QCOMPARE(label->alignment(), Qt::AlignCenter);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(!screen->findChild<NoteListWidget*>()->isVisible());
    }
    QCOMPARE(byMe.findChild<QLabel*>()->text(), QStringLiteral("You haven't shared any notes yet."));
    QCOMPARE(withMe.findChild<QLabel*>()->text(), QStringLiteral("No notes have been shared with you yet."));
}

void TestNoteScreens::sharedScreenFollowsChangesOnlyWhileShown()
{
    m_fixture.add(QStringLiteral("mine"), QStringLiteral("Shared by me"));
    QVERIFY(m_fixture.run("UPDATE notes SET is_shared = 1 WHERE id = 'mine'"));
    SharedScreen screen(m_fixture.state(), SharedScreen::SharedByMe);
    auto* list = screen.findChild<NoteListWidget*>();
    // Nothing is read before the screen is shown or refreshed.
    m_fixture.notes()->emitNotesChanged();
    // The screen has not been shown, so the signal reads nothing.
    QCOMPARE(list->count(), 0);
    screen.show();
    QCOMPARE(rowIds(list), QStringList {"mine"});

    screen.hide();
    m_fixture.add(QStringLiteral("second"), QStringLiteral("Also shared"), 5);
    QVERIFY(m_fixture.run("UPDATE notes SET is_shared = 1 WHERE id = 'second'"));
    m_fixture.notes()->emitNotesChanged();
    // A hidden screen ignores changes and keeps the row count it had.
    QCOMPARE(list->count(), 1);
    screen.show();
    // Showing the screen again reloads, so the second shared note appears.
    QCOMPARE(list->count(), 2);
    // softDelete emits its own signal, and the shown screen drops the note at once.
    m_fixture.notes()->softDelete(QStringLiteral("second"));
    QCOMPARE(rowIds(list), QStringList {"mine"});
}

void TestNoteScreens::sharedNoteSelectsAndOpensWithReturn()
{
    // A title made of markup checks that the shared list keeps it as text.
    m_fixture.add(QStringLiteral("theirs"), QStringLiteral("<b>x</b><img src=/etc/passwd>"));
    QVERIFY(m_fixture.run("UPDATE notes SET is_shared = 1, owner_id = 'member-2' WHERE id = 'theirs'"));
    SharedScreen screen(m_fixture.state(), SharedScreen::SharedWithMe);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    auto* list = screen.findChild<NoteListWidget*>();
    // The title role returns the markup unchanged as plain text.
    QCOMPARE(list->model()->index(0, 0).data(NoteListRole::Title).toString(),
        QStringLiteral("<b>x</b><img src=/etc/passwd>"));
    clickRow(list, 0);
    QCOMPARE(m_fixture.state()->currentNoteId(), QStringLiteral("theirs"));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    // Unlike the search screen, a double click here only selects the note; it does not open it.
    QVERIFY(!m_fixture.state()->isNoteOpenInWindow(QStringLiteral("theirs")));
    // Return on the selected row opens the note in its own window.
    QTest::keyClick(list, Qt::Key_Return);
    QVERIFY(m_fixture.state()->isNoteOpenInWindow(QStringLiteral("theirs")));
}

// QTEST_MAIN creates the application object and runs every test slot. The moc include is needed
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestNoteScreens)
#include "tst_notescreens.moc"
