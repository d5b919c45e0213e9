/*
 * Drives VersionHistoryDialog through its own widgets against a new DialogStateFixture for each
 * test. It checks the snapshot list, the read-only preview, saving, restoring and the edit-right
 * gate against what the note and snapshot repositories hold afterwards. Each test seeds notes and
 * snapshots through the fixture's state, opens the dialog with openDialog, and then acts by real
 * mouse and key events on widgets found by their visible text. Message boxes that the dialog
 * raises are answered by answerBoxes, which must be armed before the click that opens them. Store
 * failures are provoked by SQL triggers installed through the fixture.
 */
#include "DialogStateFixture.h"

#include "editor/NoteEditor.h"
#include "store/NoteSnapshot.h"
#include "store/SnapshotRepository.h"
#include "views/EmptyPaneHint.h"
#include "views/VersionHistoryDialog.h"

#include <QAbstractButton>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Returns the first push button under dialog whose text matches exactly, or nullptr when none
// does. Buttons are looked up by label so the tests address them as the user sees them.
QPushButton* buttonNamed(const QWidget& dialog, const QString& text)
{
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// What one message box showed, and the answer given to it.
struct SeenBox
{
    QString title;
    QString text;
    // Defaults to NoIcon so every recorded entry has a defined value; the failure test compares it
    // with QMessageBox::Warning.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Answers the next message boxes one after the other and records them.
void answerBoxes(const QList<QMessageBox::StandardButton>& answers, QList<SeenBox>* seen)
{
    // An empty list ends the chain, so no handler is left waiting for a box that never opens.
    if (answers.isEmpty())
        return;
    // Each handler answers exactly one box with answers.first(). For {Yes, Ok}, the first box gets
    // Yes and a new handler armed with {Ok} waits for the second box.
    onNextModal<QMessageBox>([answers, seen](QMessageBox* box) {
        seen->append({box->windowTitle(), box->text(), box->icon()});
        // The next box opens only after this one has returned.
        answerBoxes(answers.mid(1), seen);
        // When the box has no such button, rejecting it still closes it, so the click that opened
        // it can return. The entry already recorded shows which box it was.
        QAbstractButton* button = box->button(answers.first());
        if (button)
            QTest::mouseClick(button, Qt::LeftButton);
        else
            box->reject();
    });
}

} // namespace

// Qt Test runs init before and cleanup after each slot, and each _data slot feeds rows to the test
// of the same name.
class TestVersionHistoryDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void listsSnapshotsNewestFirstAndPreviewsThem();
    void emptyHistoryShowsOnlyThePlaceholder();
    void saveSnapshotTakesTheStoredBody_data();
    void saveSnapshotTakesTheStoredBody();
    void restoreKeepsTheCurrentContentFirst_data();
    void restoreKeepsTheCurrentContentFirst();
    void answeringNoChangesNothing();
    void failedStoreWritesAreShownAndChangeNothing_data();
    void failedStoreWritesAreShownAndChangeNothing();
    void restoreFollowsTheNotesEditRight_data();
    void restoreFollowsTheNotesEditRight();

private:
    void addSnapshot(const QString& noteId, int version, const QString& body, const QDateTime& createdAt);
    std::unique_ptr<VersionHistoryDialog> openDialog(const QString& noteId);
    QListWidget* list(const VersionHistoryDialog& dialog) const { return dialog.findChild<QListWidget*>(); }
    QPushButton* restoreButton(const VersionHistoryDialog& dialog) const
    {
        return buttonNamed(dialog, QStringLiteral("Restore Selected"));
    }
    void clickRow(const VersionHistoryDialog& dialog, int row);

    std::unique_ptr<DialogStateFixture> m_fixture;
};

void TestVersionHistoryDialog::init()
{
    // A new fixture for every test; QVERIFY ends the test before any dialog opens if the fixture
    // is not ready.
    m_fixture = std::make_unique<DialogStateFixture>();
    QVERIFY(m_fixture->isReady());
}

void TestVersionHistoryDialog::cleanup()
{
    // Releases the fixture before the next init builds another one.
    m_fixture.reset();
}

void TestVersionHistoryDialog::addSnapshot(
    const QString& noteId, int version, const QString& body, const QDateTime& createdAt)
{
    // Static, so snapshot ids stay distinct across every test in the run, for example snapshot-1,
    // snapshot-2 and so on.
    static int serial = 0;
    NoteSnapshot snapshot;
    snapshot.id = QStringLiteral("snapshot-%1").arg(++serial);
    snapshot.noteId = noteId;
    snapshot.version = version;
    snapshot.body = body;
    snapshot.createdAt = createdAt;
    // A QVERIFY inside a helper returns only from the helper, so after a failed insert the test
    // goes on and fails at a later check.
    QVERIFY(m_fixture->state()->snapshots()->insert(snapshot));
}

std::unique_ptr<VersionHistoryDialog> TestVersionHistoryDialog::openDialog(const QString& noteId)
{
    // With no parent, the returned unique_ptr is the only owner, and the dialog is destroyed when
    // the test's local goes out of scope.
    auto dialog = std::make_unique<VersionHistoryDialog>(m_fixture->state(), noteId, nullptr);
    dialog->show();
    dialog->activateWindow();
    // This only warns on a timeout. The later checks still run, and key clicks that depend on
    // focus may fail there instead.
    if (!QTest::qWaitForWindowActive(dialog.get()))
        qWarning("version history dialog not active");
    return dialog;
}

void TestVersionHistoryDialog::clickRow(const VersionHistoryDialog& dialog, int row)
{
    QListWidget* rows = list(dialog);
    // Clicks the centre of the row's rect on the viewport, so the row is chosen through the same
    // mouse path a user takes.
    const QRect rect = rows->visualItemRect(rows->item(row));
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rect.center());
}

void TestVersionHistoryDialog::listsSnapshotsNewestFirstAndPreviewsThem()
{
    // The note is at version 6 and its snapshots at 3 and 5. The other note's snapshot at 4 must
    // not appear, so a count of 2 proves the list is filtered by note id.
    const Note note = m_fixture->addNote(plainBody("now"), 6);
    const QDateTime created(QDate(2024, 3, 9), QTime(14, 5), Qt::UTC);
    addSnapshot(note.id, 3, plainBody("third version"), created);
    addSnapshot(note.id, 5, plainBody("fifth version"), created.addDays(1));
    addSnapshot(m_fixture->addNote(plainBody("other")).id, 4, plainBody("other note"), created);

    const auto dialog = openDialog(note.id);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Version History"));
    QListWidget* rows = list(*dialog);
    QCOMPARE(rows->count(), 2);
    // Row text is formatted from local time, so the expected string is converted the same way
    // rather than fixed, which keeps the test independent of the time zone.
    const QString expectedTime = created.toLocalTime().toString("MMM d, yyyy h:mm AP");
    // v3 was added first but sits in row 1 below v5, which shows that the newest snapshot is
    // listed first.
    QCOMPARE(rows->item(1)->text(), QStringLiteral("v3 \u2014 ") + expectedTime);
    QVERIFY(rows->item(0)->text().startsWith(QStringLiteral("v5 \u2014 ")));
    // Focus alone chooses no version.
    rows->setFocus(Qt::TabFocusReason);
    QCOMPARE(rows->currentRow(), -1);
    // Restore stays disabled until a row is current.
    QVERIFY(!restoreButton(*dialog)->isEnabled());

    auto* preview = dialog->findChild<NoteEditor*>();
    QVERIFY(preview->toPlainText().isEmpty());
    clickRow(*dialog, 1);
    QCOMPARE(preview->toPlainText(), QStringLiteral("third version"));
    QVERIFY(preview->isReadOnly());
    QVERIFY(restoreButton(*dialog)->isEnabled());
    clickRow(*dialog, 0);
    QCOMPARE(preview->toPlainText(), QStringLiteral("fifth version"));
    QVERIFY(preview->isReadOnly());

    // A read-only preview takes no typing.
    QTest::keyClicks(preview, "typed");
    QCOMPARE(preview->toPlainText(), QStringLiteral("fifth version"));
}

// An empty history says so in the grey line other empty panes have; there
// is no row to choose or restore.
void TestVersionHistoryDialog::emptyHistoryShowsOnlyThePlaceholder()
{
    // Without a version argument, the note is expected at version 1, and the last check confirms
    // the click left it there.
    const Note note = m_fixture->addNote(plainBody("only"));
    const auto dialog = openDialog(note.id);
    QListWidget* rows = list(*dialog);
    QCOMPARE(rows->count(), 0);
    const auto* hint = rows->findChild<EmptyPaneHint*>();
    QVERIFY(hint);
    QCOMPARE(hint->text(), QStringLiteral("No snapshots yet. Press Ctrl+S to save one."));

    // Clicks the empty viewport under the hint. With no item there, no row becomes current.
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->viewport()->rect().center());
    QVERIFY(!restoreButton(*dialog)->isEnabled());
    QVERIFY(dialog->findChild<NoteEditor*>()->toPlainText().isEmpty());
    QCOMPARE(m_fixture->state()->notes()->getById(note.id)->version, 1);
}

void TestVersionHistoryDialog::saveSnapshotTakesTheStoredBody_data()
{
    QTest::addColumn<QString>("trigger");
    // The three rows run the same checks through the button and through Ctrl+S with focus in the
    // list and in the preview, so the shortcut must work from either child.
    QTest::newRow("button") << "button";
    QTest::newRow("Ctrl+S in the list") << "list";
    QTest::newRow("Ctrl+S in the preview") << "preview";
}

void TestVersionHistoryDialog::saveSnapshotTakesTheStoredBody()
{
    QFETCH(QString, trigger);
    const Note note = m_fixture->addNote(plainBody("stored words"), 4);
    const auto dialog = openDialog(note.id);
    // One millisecond back, so a snapshot stamped in the same millisecond still passes the >=
    // check.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    auto save = [&] {
        if (trigger == "button") {
            QTest::mouseClick(buttonNamed(*dialog, "Save Snapshot Now"), Qt::LeftButton);
        } else {
            // The casts give both branches of the conditional the same pointer type.
            QWidget* target = trigger == "list" ? static_cast<QWidget*>(list(*dialog))
                                                : static_cast<QWidget*>(dialog->findChild<NoteEditor*>());
            target->setFocus();
            QTest::keyClick(target, Qt::Key_S, Qt::ControlModifier);
        }
    };

    save();
    QList<NoteSnapshot> stored = m_fixture->state()->snapshots()->getByNoteId(note.id);
    QCOMPARE(stored.size(), 1);
    // The snapshot takes the note's stored version 4 and body, not text from the preview.
    QCOMPARE(stored.first().version, 4);
    QCOMPARE(stored.first().body, note.body);
    QVERIFY(stored.first().createdAt >= before);
    QCOMPARE(list(*dialog)->count(), 1);
    QVERIFY(list(*dialog)->item(0)->text().startsWith(QStringLiteral("v4 \u2014 ")));
    // Saving chooses no row, so restore stays unavailable until the user picks one.
    QCOMPARE(list(*dialog)->currentRow(), -1);

    // Again without an edit: the same text is kept once, with the later time.
    const NoteSnapshot first = stored.first();
    // The 5 ms wait makes the second createdAt strictly later, which the > check below needs.
    QTest::qWait(5);
    save();
    stored = m_fixture->state()->snapshots()->getByNoteId(note.id);
    QCOMPARE(stored.size(), 1);
    // The same id means the existing snapshot was refreshed in place rather than a duplicate
    // added.
    QCOMPARE(stored.first().id, first.id);
    QVERIFY(stored.first().createdAt > first.createdAt);
    QCOMPARE(list(*dialog)->count(), 1);
}

void TestVersionHistoryDialog::restoreKeepsTheCurrentContentFirst_data()
{
    QTest::addColumn<int>("chosenVersion");
    QTest::newRow("an older version") << 3;
    // The pre-restore copy goes beside the chosen snapshot, which stays.
    QTest::newRow("the current version") << 7;
}

void TestVersionHistoryDialog::restoreKeepsTheCurrentContentFirst()
{
    QFETCH(int, chosenVersion);
    const Note note = m_fixture->addNote(plainBody("current words"), 7);
    // Two days back, so the chosen snapshot is older than the copy of the current content made
    // during the restore.
    const QDateTime created = QDateTime::currentDateTimeUtc().addDays(-2);
    addSnapshot(note.id, chosenVersion, plainBody("chosen words"), created);
    QSignalSpy updated(m_fixture->state(), &AppState::noteUpdatedExternally);
    QSignalSpy changed(m_fixture->state(), &AppState::notesChanged);

    const auto dialog = openDialog(note.id);
    clickRow(*dialog, 0);
    QList<SeenBox> boxes;
    // Armed before the click because the confirmation opens modally inside it. Yes confirms the
    // restore and Ok closes the success box.
    answerBoxes({QMessageBox::Yes, QMessageBox::Ok}, &boxes);
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    QTest::mouseClick(restoreButton(*dialog), Qt::LeftButton);

    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes.at(0).title, QStringLiteral("Restore Snapshot"));
    QCOMPARE(boxes.at(0).text,
        QStringLiteral("Replace current content with this snapshot? A snapshot of the current content will be saved "
                       "first."));
    QCOMPARE(boxes.at(1).title, QStringLiteral("Restored"));
    QCOMPARE(boxes.at(1).text, QStringLiteral("Snapshot restored successfully."));

    const Note restored = *m_fixture->state()->notes()->getById(note.id);
    QCOMPARE(restored.body, plainBody("chosen words"));
    // The restore raises the version from 7 to 8, marks the note Pending and stamps modifiedAt and
    // updatedAt with the same restore time.
    QCOMPARE(restored.version, 8);
    QCOMPARE(restored.syncStatus, SyncStatus::Pending);
    QVERIFY(restored.updatedAt >= before);
    QCOMPARE(restored.modifiedAt, restored.updatedAt);

    // Both texts stay: the current one at version 7, or just below the chosen one there.
    QStringList kept;
    for (const NoteSnapshot& snapshot : m_fixture->state()->snapshots()->getByNoteId(note.id))
        kept.append(QStringLiteral("v%1 %2").arg(snapshot.version).arg(snapshot.body));
    // Listed newest first. For 7, the chosen v7 leads and the copy sits at 6 (7 minus 1). For 3,
    // the copy at v7 leads and v3 follows.
    QCOMPARE(kept,
        chosenVersion == 7 ? QStringList({"v7 " + plainBody("chosen words"), "v6 " + plainBody("current words")})
                           : QStringList({"v7 " + plainBody("current words"), "v3 " + plainBody("chosen words")}));
    // The list is reloaded with no row chosen, so restore is disabled again.
    QVERIFY(list(*dialog)->item(0)->text().startsWith(QStringLiteral("v7 \u2014 ")));
    QCOMPARE(list(*dialog)->currentRow(), -1);
    QVERIFY(!restoreButton(*dialog)->isEnabled());

    QCOMPARE(updated.count(), 1);
    QCOMPARE(updated.first().at(0).toString(), note.id);
    // The signal carries the note id and the dialog itself as its second argument.
    QCOMPARE(updated.first().at(1).value<QObject*>(), dialog.get());
    // Only a lower bound is checked for notesChanged.
    QVERIFY(changed.count() >= 1);
}

void TestVersionHistoryDialog::answeringNoChangesNothing()
{
    const Note note = m_fixture->addNote(plainBody("current words"), 7);
    addSnapshot(note.id, 3, plainBody("chosen words"), QDateTime::currentDateTimeUtc());
    QSignalSpy updated(m_fixture->state(), &AppState::noteUpdatedExternally);
    const auto dialog = openDialog(note.id);
    clickRow(*dialog, 0);
    QList<SeenBox> boxes;
    // A single answer: after No, no second box may open, so boxes keeps one entry.
    answerBoxes({QMessageBox::No}, &boxes);
    QTest::mouseClick(restoreButton(*dialog), Qt::LeftButton);

    QCOMPARE(boxes.size(), 1);
    const Note unchanged = *m_fixture->state()->notes()->getById(note.id);
    QCOMPARE(unchanged.body, note.body);
    QCOMPARE(unchanged.version, 7);
    // Still only the seeded snapshot, because declining writes no copy of the current content.
    QCOMPARE(m_fixture->state()->snapshots()->getByNoteId(note.id).size(), 1);
    QCOMPARE(updated.count(), 0);
    // The chosen row survives a declined restore.
    QCOMPARE(list(*dialog)->currentRow(), 0);
}

void TestVersionHistoryDialog::failedStoreWritesAreShownAndChangeNothing_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<int>("snapshotsAfter");
    QTest::addColumn<QString>("warning");
    // Each row installs an SQLite trigger that aborts one write. The first aborts the snapshot
    // insert before restoring, leaving 1 snapshot. The second aborts the note update after the
    // copy was stored, leaving 2.
    QTest::newRow("pre-restore snapshot fails")
        << "CREATE TRIGGER fail_snapshot BEFORE INSERT ON note_snapshots BEGIN SELECT RAISE(ABORT, 'disk full'); END"
        << 1 << "The current content could not be saved as a snapshot, so nothing was restored.";
    QTest::newRow("note update fails")
        << "CREATE TRIGGER fail_note BEFORE UPDATE ON notes BEGIN SELECT RAISE(ABORT, 'disk full'); END" << 2
        << "The snapshot could not be restored. The note keeps its current content.";
}

void TestVersionHistoryDialog::failedStoreWritesAreShownAndChangeNothing()
{
    QFETCH(QString, trigger);
    QFETCH(int, snapshotsAfter);
    QFETCH(QString, warning);
    const Note note = m_fixture->addNote(plainBody("current words"), 7);
    addSnapshot(note.id, 3, plainBody("chosen words"), QDateTime::currentDateTimeUtc());
    // Installed after seeding, so only writes made by the dialog hit the trigger.
    QVERIFY(m_fixture->exec(trigger));
    QSignalSpy updated(m_fixture->state(), &AppState::noteUpdatedExternally);

    const auto dialog = openDialog(note.id);
    clickRow(*dialog, 0);
    QList<SeenBox> boxes;
    answerBoxes({QMessageBox::Yes, QMessageBox::Ok}, &boxes);
    // Hides the expected repository warning, and also fails the test if that warning never
    // appears, which proves the write was attempted and refused.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("::(insert|update) failed:.*disk full"));
    QTest::mouseClick(restoreButton(*dialog), Qt::LeftButton);

    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes.at(1).title, QStringLiteral("Restore Failed"));
    QCOMPARE(boxes.at(1).text, warning);
    QCOMPARE(boxes.at(1).icon, QMessageBox::Warning);
    const Note unchanged = *m_fixture->state()->notes()->getById(note.id);
    QCOMPARE(unchanged.body, note.body);
    QCOMPARE(unchanged.version, 7);
    // Still Synced, so nothing was marked for upload.
    QCOMPARE(unchanged.syncStatus, SyncStatus::Synced);
    QCOMPARE(updated.count(), 0);
    QCOMPARE(m_fixture->state()->snapshots()->getByNoteId(note.id).size(), snapshotsAfter);
    // The list shows exactly what the store kept, including a copy saved before a failed note
    // update.
    QCOMPARE(list(*dialog)->count(), snapshotsAfter);
}

void TestVersionHistoryDialog::restoreFollowsTheNotesEditRight_data()
{
    QTest::addColumn<QString>("ownerId");
    QTest::addColumn<QString>("permission");
    QTest::addColumn<bool>("canRestore");
    // Empty ownerId and permission mean the user's own note. A shared note enables restore only
    // with the edit permission.
    QTest::newRow("own note") << ""
                              << "" << true;
    QTest::newRow("shared with edit right") << "owner-1"
                                            << "edit" << true;
    QTest::newRow("shared to view") << "owner-1"
                                    << "view" << false;
}

void TestVersionHistoryDialog::restoreFollowsTheNotesEditRight()
{
    QFETCH(QString, ownerId);
    QFETCH(QString, permission);
    QFETCH(bool, canRestore);
    Note note = m_fixture->addNote(plainBody("current words"), 2);
    note.ownerId = ownerId;
    note.permission = permission;
    // Written back through the repository, so the dialog reads owner and permission from the
    // store.
    QVERIFY(m_fixture->state()->notes()->update(note));
    addSnapshot(note.id, 1, plainBody("chosen words"), QDateTime::currentDateTimeUtc());

    const auto dialog = openDialog(note.id);
    clickRow(*dialog, 0);
    // The preview works whatever the permission.
    QCOMPARE(dialog->findChild<NoteEditor*>()->toPlainText(), QStringLiteral("chosen words"));
    QCOMPARE(restoreButton(*dialog)->isEnabled(), canRestore);
    // Saving a snapshot stays possible: it changes nothing of the note.
    QVERIFY(buttonNamed(*dialog, "Save Snapshot Now")->isEnabled());
}

QTEST_MAIN(TestVersionHistoryDialog)
#include "tst_versionhistorydialog.moc"
