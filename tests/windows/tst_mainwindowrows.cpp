#include "MainWindowFixture.h"

#include "editor/NoteEditor.h"
#include "store/Database.h"
#include "views/MoveToNotebookDialog.h"
#include "views/TrashScreen.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>

#include <sqlite3.h>

namespace {

// Counts the steps of SQLite's virtual machine on the window's own
// connection, the one the GUI thread reads and writes through: reading
// every note takes several per note, a read or write of one note a few
// dozen.
class StoreStepMeter
{
public:
    explicit StoreStepMeter(Database* database)
        : m_handle(database->handle())
    {
        if (m_handle)
            sqlite3_progress_handler(m_handle, 1, &StoreStepMeter::onStep, this);
    }
    ~StoreStepMeter()
    {
        if (m_handle)
            sqlite3_progress_handler(m_handle, 0, nullptr, nullptr);
    }
    StoreStepMeter(const StoreStepMeter&) = delete;
    StoreStepMeter& operator=(const StoreStepMeter&) = delete;

    bool isReady() const { return m_handle != nullptr; }
    qint64 steps() const { return m_steps; }

private:
    static int onStep(void* meter)
    {
        ++static_cast<StoreStepMeter*>(meter)->m_steps;
        return 0;
    }

    sqlite3* m_handle;
    qint64 m_steps = 0;
};

// Notes of a notebook of their own, older than the others, so that reading
// all notes again shows in the steps taken.
constexpr int kArchivedNotes = 5000;

} // namespace

// What the note list of the main window does when notes change: one note
// trashed, moved or restored changes its own row and nothing else, at once,
// without the store being listed again; a change of many notes has the rows
// and the counts read again off the GUI thread, once.
class TestMainWindowRows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void oneNoteChangesItsRowAlone_data();
    void oneNoteChangesItsRowAlone();
    void rowsInViewStayWhereTheyAre();
    void deletesOneAfterAnother();
    void manyNotesAreReadAgainOffTheGuiThread();

private:
    NoteEditor* editor() const { return m_fixture.window()->findChild<NoteEditor*>(); }
    NoteListWidget* noteList() const { return m_fixture.window()->findChild<NoteListWidget*>(); }
    NotebookListWidget* sidebar() const { return m_fixture.window()->findChild<NotebookListWidget*>(); }

    void showWindow()
    {
        MainWindow* window = m_fixture.openWindow();
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }
    // The listed notes, top to bottom, but for the archived ones (all listed below the others).
    QStringList listedIds() const
    {
        QStringList ids;
        for (int row = 0; row < noteList()->count(); ++row) {
            const QString id = noteList()->noteIdAt(row);
            if (!m_archived.contains(id))
                ids.append(id);
        }
        return ids;
    }
    // The ids of the notes of those names, "" staying "".
    QStringList idsOf(const QStringList& names) const
    {
        QStringList ids;
        for (const QString& name : names)
            ids.append(m_notes.value(name).id);
        return ids;
    }
    // The count the sidebar shows beside the row of that label.
    int sidebarCount(const QString& label) const
    {
        for (int row = 0; row < sidebar()->count(); ++row) {
            if (sidebar()->item(row)->data(NotebookListRole::Label).toString() == label)
                return sidebar()->item(row)->data(NotebookListRole::Count).toInt();
        }
        return -1;
    }
    QList<int> sidebarCounts() const
    {
        // The archived notes are left out of All Notes.
        return {sidebarCount("All Notes") - kArchivedNotes, sidebarCount("Home"), sidebarCount("Work"),
            sidebarCount("Trash")};
    }
    // The status bar's words about the list, such as "Home (2 notes)".
    QString statusListText() const
    {
        for (const QLabel* label : m_fixture.window()->statusBar()->findChildren<QLabel*>()) {
            if (label->text().endsWith(QLatin1String("notes)")) || label->text().endsWith(QLatin1String("note)")))
                return label->text();
        }
        return {};
    }
    void clickSidebarRow(const QString& label)
    {
        for (int row = 0; row < sidebar()->count(); ++row) {
            if (sidebar()->item(row)->data(NotebookListRole::Label).toString() == label) {
                QTest::mouseClick(sidebar()->viewport(), Qt::LeftButton, {},
                    sidebar()->visualItemRect(sidebar()->item(row)).center());
                return;
            }
        }
        QFAIL(qPrintable("no sidebar row " + label));
    }
    TrashScreen* trashScreen() const
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* screen = qobject_cast<TrashScreen*>(top); screen && screen->isVisible())
                return screen;
        }
        return nullptr;
    }
    void runCommand(const QString& command, const QString& noteId);

    MainWindowFixture m_fixture;
    QHash<QString, Note> m_notes;
    QSet<QString> m_archived;
};

void TestMainWindowRows::init()
{
    m_fixture.setUp();
    for (const Note& note : m_fixture.state()->notes()->getAll()) {
        QVERIFY(m_fixture.state()->notes()->softDelete(note.id));
        QVERIFY(m_fixture.state()->notes()->hardDelete(note.id));
    }
    const QString home = m_fixture.addNotebook("Home").id;
    const QString work = m_fixture.addNotebook("Work").id;
    // Different lengths, so a search for "apple" ranks them second, fourth, first.
    m_notes.clear();
    m_notes.insert("first", m_fixture.addNote("First apple pie crust", home, 1));
    m_notes.insert("second", m_fixture.addNote("Second apple", home, 2));
    m_notes.insert("trashed", m_fixture.addNote("Trashed", home, 3));
    m_notes.insert("third", m_fixture.addNote("Third", work, 4));
    m_notes.insert("fourth", m_fixture.addNote("Fourth apple pie", home, 5));
    QVERIFY(m_fixture.state()->notes()->softDelete(m_notes.value("trashed").id));

    const QString archive = m_fixture.addNotebook("Archive").id;
    QList<Note> archived;
    m_archived.clear();
    const QDateTime longAgo = QDateTime::currentDateTimeUtc().addDays(-30);
    for (int i = 0; i < kArchivedNotes; ++i) {
        Note note;
        note.id = UuidGenerator::create();
        note.notebookId = archive;
        note.body = MainWindowFixture::bodyOf(QStringLiteral("Archived %1").arg(i));
        note.createdAt = longAgo.addSecs(-i);
        note.updatedAt = note.createdAt;
        note.modifiedAt = note.createdAt;
        archived.append(note);
        m_archived.insert(note.id);
    }
    QVERIFY(m_fixture.state()->notes()->insertBatch(archived));
}

void TestMainWindowRows::cleanup()
{
    m_fixture.tearDown();
}

void TestMainWindowRows::runCommand(const QString& command, const QString& noteId)
{
    if (command == "Delete key") {
        noteList()->setFocus();
        QTest::keyClick(noteList(), Qt::Key_Delete);
    } else if (command == "context menu Move to Trash") {
        MainWindowFixture::chooseInNextPopup("Move to Trash");
        Q_EMIT noteList()->noteContextMenuRequested(noteId, m_fixture.window()->pos());
    } else if (command == "Move to Notebook") {
        MainWindowFixture::onNextModal<MoveToNotebookDialog>([](MoveToNotebookDialog* dialog) {
            const QList<QListWidgetItem*> work = dialog->findChild<QListWidget*>()->findItems("Work", Qt::MatchExactly);
            QCOMPARE(work.size(), 1);
            work.first()->listWidget()->setCurrentItem(work.first());
            QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        m_fixture.action("&Note", "Move to Notebook...")->trigger();
    } else if (command == "Restore in the trash") {
        TrashScreen* trash = trashScreen();
        QVERIFY(trash);
        trash->findChild<NoteListWidget*>()->selectNote(m_notes.value("trashed").id);
        for (QPushButton* button : trash->findChildren<QPushButton*>()) {
            if (button->text() == "Restore")
                QTest::mouseClick(button, Qt::LeftButton);
        }
    } else {
        QFAIL(qPrintable("no command " + command));
    }
}

void TestMainWindowRows::oneNoteChangesItsRowAlone_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("selected");
    // The sidebar row clicked after the selection, or the words searched for.
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("removedRow");
    QTest::addColumn<int>("insertedRow");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("inEditor");
    // All Notes, Home, Work, Trash.
    QTest::addColumn<QList<int>>("counts");

    const QStringList all {"first", "second", "third", "fourth"};
    const QStringList home {"first", "second", "fourth"};
    const QList<int> trashedOne {3, 2, 1, 2};
    const QList<int> movedOne {4, 2, 2, 1};
    const QList<int> restored {5, 4, 1, 0};

    QTest::newRow("Delete key, All Notes: the next row")
        << "Delete key"
        << "second"
        << "All Notes"
        << "" << all << QStringList {"first", "third", "fourth"} << 1 << -1 << "third"
        << "third" << trashedOne;
    QTest::newRow("Delete key on a notebook's last row: the row above")
        << "Delete key"
        << "fourth"
        << "Home"
        << "" << home << QStringList {"first", "second"} << 2 << -1 << "second"
        << "second" << trashedOne;
    QTest::newRow("Delete key in search results")
        << "Delete key"
        << "fourth"
        << "All Notes"
        << "apple" << QStringList {"second", "fourth", "first"} << QStringList {"second", "first"} << 1 << -1 << "first"
        << "first" << trashedOne;
    QTest::newRow("context menu Move to Trash: no other row chosen")
        << "context menu Move to Trash"
        << "second"
        << "All Notes"
        << "" << all << QStringList {"first", "third", "fourth"} << 1 << -1 << ""
        << "" << trashedOne;
    QTest::newRow("Move to Notebook within All Notes: the row stays") << "Move to Notebook"
                                                                      << "second"
                                                                      << "All Notes"
                                                                      << "" << all << all << -1 << -1 << "second"
                                                                      << "second" << movedOne;
    QTest::newRow("Move to Notebook out of the notebook shown")
        << "Move to Notebook"
        << "second"
        << "Home"
        << "" << home << QStringList {"first", "fourth"} << 1 << -1 << ""
        << "second" << movedOne;
    QTest::newRow("Move to Notebook into the notebook shown")
        << "Move to Notebook"
        << "second"
        << "Work"
        << "" << QStringList {"third"} << QStringList {"second", "third"} << -1 << 0 << ""
        << "second" << movedOne;
    QTest::newRow("Restore in the trash, All Notes: its place by time")
        << "Restore in the trash"
        << "first"
        << "All Notes"
        << "" << all << QStringList {"first", "second", "trashed", "third", "fourth"} << -1 << 2 << "first"
        << "first" << restored;
    QTest::newRow("Restore in the trash into the notebook shown")
        << "Restore in the trash"
        << "fourth"
        << "Home"
        << "" << home << QStringList {"first", "second", "trashed", "fourth"} << -1 << 2 << "fourth"
        << "fourth" << restored;
    QTest::newRow("Restore in the trash, another notebook shown")
        << "Restore in the trash"
        << "third"
        << "Work"
        << "" << QStringList {"third"} << QStringList {"third"} << -1 << -1 << "third"
        << "third" << restored;
}

// The row changes at once, the list and the editor waiting for no reading
// thread, and the window reads neither the rows nor the counts on its own
// thread: the steps its connection takes do not grow with the notes stored.
// The sidebar's counts follow, read off the GUI thread.
void TestMainWindowRows::oneNoteChangesItsRowAlone()
{
    QFETCH(QString, command);
    QFETCH(QString, selected);
    QFETCH(QString, shown);
    QFETCH(QString, search);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(int, removedRow);
    QFETCH(int, insertedRow);
    QFETCH(QString, current);
    QFETCH(QString, inEditor);
    QFETCH(QList<int>, counts);

    showWindow();
    noteList()->selectNote(m_notes.value(selected).id);
    QCOMPARE(editor()->noteId(), m_notes.value(selected).id);
    if (shown != "All Notes")
        clickSidebarRow(shown);
    if (!search.isEmpty())
        QTest::keyClicks(m_fixture.window()->findChild<QLineEdit*>(QStringLiteral("searchEdit")), search);
    QTRY_COMPARE(listedIds(), idsOf(before));
    if (command == "Restore in the trash")
        m_fixture.action("&View", "Trash")->trigger();
    m_fixture.window()->activateWindow();

    QAbstractItemModel* model = noteList()->model();
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    const StoreStepMeter meter(m_fixture.state()->notes()->database());
    QVERIFY(meter.isReady());
    runCommand(command, m_notes.value(selected).id);
    // The command's own work, before the thread is back in its event loop.
    QVERIFY2(meter.steps() < kArchivedNotes, qPrintable(QString::number(meter.steps())));

    QCOMPARE(listedIds(), idsOf(after));
    QCOMPARE(resets.count(), 0);
    QCOMPARE(removed.count(), removedRow < 0 ? 0 : 1);
    if (removedRow >= 0)
        QCOMPARE(removed.first().at(1).toInt(), removedRow);
    QCOMPARE(inserted.count(), insertedRow < 0 ? 0 : 1);
    if (insertedRow >= 0)
        QCOMPARE(inserted.first().at(1).toInt(), insertedRow);
    QCOMPARE(noteList()->selectedNoteId(), m_notes.value(current).id);
    QCOMPARE(editor()->noteId(), m_notes.value(inEditor).id);
    const int rows = int(after.size()) + (shown == "All Notes" && search.isEmpty() ? kArchivedNotes : 0);
    const QString label = search.isEmpty() ? shown : QStringLiteral("All Notes");
    QCOMPARE(statusListText(), QStringLiteral("%1 (%2 %3)").arg(label).arg(rows).arg(rows == 1 ? "note" : "notes"));

    QTRY_COMPARE(sidebarCounts(), counts);
    // Nothing more comes: no read of the whole list was on its way.
    QTest::qWait(200);
    QCOMPARE(resets.count(), 0);
    QCOMPARE(listedIds(), idsOf(after));
    QVERIFY2(meter.steps() < kArchivedNotes, qPrintable(QString::number(meter.steps())));
}

// A row leaving or joining the list above the rows in view leaves those rows
// where they are; a row trashed in view lets the rows below move up.
void TestMainWindowRows::rowsInViewStayWhereTheyAre()
{
    showWindow();
    const int middle = noteList()->count() / 2;
    noteList()->scrollTo(noteList()->model()->index(middle, 0), QAbstractItemView::PositionAtTop);
    const auto topRow = [this] { return noteList()->indexAt(QPoint(1, 1)).row(); };
    const int top = topRow();
    QVERIFY(top > 10);
    const QString topId = noteList()->noteIdAt(top);
    const auto topIdNow = [this, &topRow] { return noteList()->noteIdAt(topRow()); };

    // Another window trashes a note far above, then the trash gives it back.
    const QString above = noteList()->noteIdAt(5);
    QVERIFY(m_fixture.state()->notes()->softDelete(above));
    QCOMPARE(topIdNow(), topId);
    QVERIFY(m_fixture.state()->notes()->restore(above));
    QCOMPARE(topIdNow(), topId);
    QCOMPARE(noteList()->noteIdAt(5), above);

    // The Delete key on a row in view: the row under it takes its place.
    const QString below = noteList()->noteIdAt(top + 3);
    noteList()->selectNote(noteList()->noteIdAt(top + 2));
    noteList()->setFocus();
    QTest::keyClick(noteList(), Qt::Key_Delete);
    QCOMPARE(topIdNow(), topId);
    QCOMPARE(noteList()->selectedNoteId(), below);
    QCOMPARE(noteList()->currentRow(), top + 2);
}

// Delete after Delete, each pressed before the counts of the one before
// came and with the trash filling: every key takes its own row out and
// makes the next row current at once, reading neither the rows nor the
// counts on the GUI thread, whatever was trashed before it.
void TestMainWindowRows::deletesOneAfterAnother()
{
    showWindow();
    NoteRepository* notes = m_fixture.state()->notes();
    // Half of the archive already in the trash.
    int trashed = 0;
    {
        const QSignalBlocker blocker(notes);
        int seen = 0;
        for (const QString& id : std::as_const(m_archived)) {
            if (seen++ % 2 == 0) {
                QVERIFY(notes->softDelete(id));
                ++trashed;
            }
        }
    }
    notes->emitNotesChanged();
    const int live = 4 + kArchivedNotes - trashed;
    QTRY_COMPARE(noteList()->count(), live);
    QTRY_COMPARE(sidebarCount("Trash"), 1 + trashed);

    noteList()->selectNote(m_notes.value("first").id);
    noteList()->setFocus();
    QSignalSpy resets(noteList()->model(), &QAbstractItemModel::modelReset);
    const StoreStepMeter meter(notes->database());
    QVERIFY(meter.isReady());
    QStringList expected = listedIds();
    for (int key = 0; key < 3; ++key) {
        const QString next = expected.at(1);
        expected.removeFirst();
        const qint64 before = meter.steps();
        QTest::keyClick(noteList(), Qt::Key_Delete);
        QVERIFY2(meter.steps() - before < kArchivedNotes, qPrintable(QString::number(meter.steps() - before)));
        QCOMPARE(listedIds(), expected);
        QCOMPARE(noteList()->selectedNoteId(), next);
        QCOMPARE(editor()->noteId(), next);
    }
    QCOMPARE(resets.count(), 0);
    QCOMPARE(noteList()->count(), live - 3);
    QTRY_COMPARE(sidebarCount("Trash"), 1 + trashed + 3);
    QCOMPARE(sidebarCount("All Notes"), live - 3);
    QCOMPARE(resets.count(), 0);
}

// Many notes trashed at once, as a pull does, with one change signal: the
// rows are not read at once on the GUI thread but off it, in one refill, and
// so are the counts; the steps of the window's own connection do not grow
// with the notes stored.
void TestMainWindowRows::manyNotesAreReadAgainOffTheGuiThread()
{
    showWindow();
    const QStringList all = idsOf({"first", "second", "third", "fourth"});
    QCOMPARE(listedIds(), all);
    QCOMPARE(sidebarCounts(), QList<int>({4, 3, 1, 1}));
    QSignalSpy resets(noteList()->model(), &QAbstractItemModel::modelReset);
    NoteRepository* notes = m_fixture.state()->notes();
    {
        const QSignalBlocker blocker(notes);
        QVERIFY(notes->softDelete(m_notes.value("first").id));
        QVERIFY(notes->softDelete(m_notes.value("third").id));
    }
    const StoreStepMeter meter(notes->database());
    QVERIFY(meter.isReady());
    notes->emitNotesChanged();
    QCOMPARE(listedIds(), all);
    QCOMPARE(resets.count(), 0);

    QTRY_COMPARE(listedIds(), idsOf({"second", "fourth"}));
    QTRY_COMPARE(sidebarCounts(), QList<int>({2, 2, 0, 3}));
    QTest::qWait(200);
    QCOMPARE(resets.count(), 1);
    QVERIFY2(meter.steps() < kArchivedNotes, qPrintable(QString::number(meter.steps())));
}

QTEST_MAIN(TestMainWindowRows)
#include "tst_mainwindowrows.moc"
