/*
 * Renders the note list beside the notebook sidebar, and the search, trash and shared screens,
 * over one store, in every look row that ScreenLooks::addRows adds. init starts the fixture and
 * refills the store before each row, and cleanup resets the look and stops the fixture, so every
 * row starts from the same three notebooks and seven notes. Each test applies the row's look,
 * shows a widget, waits until it is exposed and checks its row counts. It then calls save, which
 * lets pending layout run, fails if any visible child sticks out of its parent, and hands the
 * widget to ScreenLooks::save. trashMessages also answers modal message boxes through onNextModal
 * and changes the store from a second SQLite connection while a question is open.
 */
#include "NextModal.h"
#include "ScreenFixture.h"
#include "ScreenLooks.h"

#include "app/EnglishPlurals.h"
#include "store/NotebookRepository.h"
#include "theme/ThemeManager.h"
#include "views/NoteListWidget.h"
#include "views/NotebookListWidget.h"
#include "views/SearchScreen.h"
#include "views/SharedScreen.h"
#include "views/TrashScreen.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QSplitter>
#include <QSqlDatabase>
#include <QSqlQuery>

// The lists and screens in both themes at two font scales; with
// ZORV_SCREENS_DIR set, each look is saved there as PNG for a look by eye.
class TestListScreens : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void listAndSidebar_data() { ScreenLooks::addRows(); }
    void listAndSidebar();
    void searchScreen_data() { ScreenLooks::addRows(); }
    void searchScreen();
    void trashScreen_data() { ScreenLooks::addRows(); }
    void trashScreen();
    void trashMessages_data() { ScreenLooks::addRows(); }
    void trashMessages();
    void sharedScreens_data() { ScreenLooks::addRows(); }
    void sharedScreens();

private:
    void fillStore();
    void save(QWidget& widget, const QString& name) const;
    void checkInside(QWidget& widget) const;

    ScreenLooks m_looks;
    ScreenFixture m_fixture;
    QStringList m_notebookIds;
};

void TestListScreens::initTestCase()
{
    m_looks.setUp(QStringLiteral(ZORV_FONTS_DIR));
    // Puts the pointer far from where the test windows open, so hovering should not change what is
    // painted.
    QCursor::setPos(3000, 3000);
}

void TestListScreens::init()
{
    // The fixture must be running before fillStore reaches its state and repositories.
    QVERIFY(m_fixture.start());
    fillStore();
}

void TestListScreens::cleanup()
{
    m_looks.reset();
    m_fixture.stop();
}

void TestListScreens::fillStore()
{
    NotebookRepository* notebooks = m_fixture.state()->notebooks();
    // init runs once per data row, so the ids are cleared; otherwise they would pile up, and the i
    // % size below would pick ids from earlier rows.
    m_notebookIds.clear();
    // The names are a short one, one far longer than the 240-pixel sidebar, and one made of markup
    // characters. Only index 1 is shared.
    const QStringList names {"Work", "Recipes and kitchen experiments from the whole family", "<b>Travel</b>"};
    for (int i = 0; i < names.size(); ++i) {
        Notebook notebook;
        notebook.id = QStringLiteral("nb-%1").arg(i);
        notebook.name = names.at(i);
        notebook.isShared = i == 1;
        notebook.createdAt = QDateTime::currentDateTimeUtc();
        notebook.updatedAt = notebook.createdAt;
        notebooks->insert(notebook);
        m_notebookIds.append(notebook.id);
    }
    const QStringList texts {
        "Quarterly planning\nGoals for the next three months, the budget review and the hiring plan for the team",
        "\nA note whose first line is blank shows its next line as the title",
        "Sourdough starter\nFeed twice a day with equal weights of flour and water; keep it warm",
        "<b>x</b><img src=/etc/passwd>\nmarkup shown as the characters it is made of",
        "",
        "A very long title that goes on and on well past the width of the note list column\nand a preview",
    };
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // One age per text, in minutes: 5 minutes, 90 minutes, 30 hours, 3 days, 40 days and 1 minute,
    // so the rows show a spread of relative dates.
    const int ageMinutes[] = {5, 90, 60 * 30, 60 * 24 * 3, 60 * 24 * 40, 1};
    for (int i = 0; i < texts.size(); ++i) {
        Note note = m_fixture.add(QStringLiteral("n%1").arg(i), texts.at(i));
        // Notes go round the notebooks: n0 and n3 to nb-0, n1 and n4 to nb-1, n2 and n5 to nb-2.
        note.notebookId = m_notebookIds.at(i % m_notebookIds.size());
        note.updatedAt = now.addSecs(-60 * ageMinutes[i]);
        // i % 3 gives n0 and n3 pending, n1 and n4 synced, and n2 and n5 in conflict.
        note.syncStatus = i % 3 == 0 ? SyncStatus::Pending : i % 3 == 1 ? SyncStatus::Synced : SyncStatus::Conflict;
        // n2 and n3 are shared, and n3 is the only note with an owner set, so sharedScreens
        // expects exactly one row shared with me.
        note.isShared = i == 2 || i == 3;
        if (i == 3)
            note.ownerId = QStringLiteral("member-2");
        m_fixture.notes()->update(note);
        m_fixture.notes()->moveToNotebook(note.id, note.notebookId);
        // n4 and n5 go to the trash. trashScreen expects those two, and listAndSidebar expects n0
        // to n3 plus n6, five rows.
        if (i >= 4)
            m_fixture.notes()->softDelete(note.id);
    }
    // Shift+Enter in the first line: the title is the line before the break.
    Note broken = m_fixture.add(QStringLiteral("n6"),
        QStringLiteral("Packing list") + QChar(QChar::LineSeparator) + QStringLiteral("for the weekend away\nSun cream")
            + QChar(QChar::LineSeparator) + QStringLiteral("and hats"));
    // n6 goes in the first notebook, thirty minutes old.
    broken.notebookId = m_notebookIds.at(0);
    broken.updatedAt = now.addSecs(-60 * 30);
    m_fixture.notes()->update(broken);
    m_fixture.notes()->moveToNotebook(broken.id, broken.notebookId);
    // Synced and shared flags as the service leaves them.
    m_fixture.run(QStringLiteral("UPDATE notes SET sync_status = 'synced' WHERE id IN ('n1', 'n4')"));
    m_fixture.run(QStringLiteral("UPDATE notes SET sync_status = 'conflict' WHERE id IN ('n2', 'n5')"));
}

void TestListScreens::save(QWidget& widget, const QString& name) const
{
    // As the window shows it once the event loop has laid out the refilled rows.
    QCoreApplication::processEvents();
    checkInside(widget);
    ScreenLooks::save(widget, name);
}

void TestListScreens::checkInside(QWidget& widget) const
{
    for (QWidget* child : widget.findChildren<QWidget*>()) {
        // Hidden widgets and separate windows are skipped, because neither is laid out inside its
        // parent.
        if (!child->isVisible() || child->isWindow())
            continue;
        // geometry() is in the parent's coordinates and rect() starts at the origin, so this holds
        // only when the child lies wholly inside its parent.
        QVERIFY2(child->parentWidget()->rect().contains(child->geometry()),
            qPrintable(QString::fromLatin1(child->metaObject()->className()) + QLatin1String(" sticks out")));
    }
}

void TestListScreens::listAndSidebar()
{
    m_looks.apply();
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* sidebar = new NotebookListWidget(&window);
    auto* list = new NoteListWidget(&window);
    // A fixed sidebar width makes the saved looks comparable between rows.
    sidebar->setFixedWidth(240);
    layout->addWidget(sidebar);
    layout->addWidget(list);
    window.resize(700, 640);

    const QList<Notebook> notebooks = m_fixture.state()->notebooks()->getAll();
    // nb-1, the long shared name, is drawn as selected, and the trash count is the number of
    // soft-deleted notes (two).
    sidebar->setNotebooks(notebooks, m_fixture.notes()->countByNotebook(), m_notebookIds.at(1),
        int(m_fixture.notes()->getDeleted().size()));
    QHash<QString, QString> names;
    for (const Notebook& notebook : notebooks)
        names.insert(notebook.id, notebook.name);
    // The hash is captured by value, so the resolver still works after this function's local copy
    // is gone.
    list->setNotebookNameResolver([names](const QString& id) { return names.value(id); });
    list->setNotes(m_fixture.notes()->getAll());
    list->setCurrentRow(1);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Five list rows (n0 to n3 and n6) and six sidebar rows: All Notes, the three notebooks, Trash
    // and New Notebook.
    QCOMPARE(list->count(), 5);
    QCOMPARE(sidebar->count(), 6);
    save(window, QStringLiteral("notelist-sidebar"));
}

void TestListScreens::searchScreen()
{
    m_looks.apply();
    SearchScreen screen(m_fixture.state());
    screen.resize(520, 460);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    // The query goes into the screen's line edit before refresh. QTRY_VERIFY then keeps the event
    // loop running until results show.
    screen.findChild<QLineEdit*>()->setText(QStringLiteral("the"));
    screen.refresh();
    QTRY_VERIFY(screen.findChild<NoteListWidget*>()->count() > 0);
    save(screen, QStringLiteral("search"));
}

void TestListScreens::trashScreen()
{
    m_looks.apply();
    TrashScreen screen(m_fixture.state());
    screen.resize(520, 360);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    screen.refresh();
    // The two trashed notes, n4 and n5.
    QCOMPARE(screen.findChild<NoteListWidget*>()->count(), 2);
    save(screen, QStringLiteral("trash"));
}

namespace {

// Another connection takes the note out of the trash, as a sync's pull does.
bool takeOutOfTheTrashElsewhere(const QString& storePath, const QString& noteId)
{
    // A connection with its own name leaves the default connection used by the fixture untouched.
    const QString name = QStringLiteral("elsewhere");
    bool taken = false;
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        other.setDatabaseName(storePath);
        QSqlQuery restore(other);
        // taken turns false when opening or preparing fails, and exec runs only when both worked.
        taken = other.open() && restore.prepare(QStringLiteral("UPDATE notes SET deleted_at = NULL WHERE id = ?"));
        restore.addBindValue(noteId);
        taken = taken && restore.exec();
        restore.finish();
        other.close();
    }
    QSqlDatabase::removeDatabase(name);
    return taken;
}

} // namespace

// What the trash screen says when notes left the trash while it asked, or
// could not be deleted.
void TestListScreens::trashMessages()
{
    m_looks.apply();
    EnglishPlurals plurals(nullptr);
    QCoreApplication::installTranslator(&plurals);
    TrashScreen screen(m_fixture.state());
    screen.resize(520, 360);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    screen.refresh();
    // The second connection opens the same SQLite file as the fixture.
    const QString storePath = m_fixture.notes()->database()->db().databaseName();
    // Presses every button whose text matches, wherever it sits in the screen.
    const auto click = [&screen](const QString& text) {
        for (QPushButton* button : screen.findChildren<QPushButton*>()) {
            if (button->text() == text)
                QTest::mouseClick(button, Qt::LeftButton);
        }
    };
    // Arms a handler for the confirmation question. Before answering Yes, it takes a note out of
    // the trash through the other connection. It also arms a second handler for the result box
    // that follows, which records the box's text, checks its layout, saves its look and presses
    // Ok. The second handler is armed before Yes is clicked, because the result box opens while
    // that click is still running.
    const auto answerYesAndLook = [&](const QString& takenOut, const QString& name, QString* told) {
        // takenOut, name and told are copied into the handler, since it runs after
        // answerYesAndLook has returned and its parameters are gone.
        onNextModal<QMessageBox>([&, takenOut, name, told](QMessageBox* question) {
            QVERIFY(takeOutOfTheTrashElsewhere(storePath, takenOut));
            onNextModal<QMessageBox>([this, name, told](QMessageBox* box) {
                *told = box->text();
                checkInside(*box);
                ScreenLooks::save(*box, name);
                box->button(QMessageBox::Ok)->click();
            });
            question->button(QMessageBox::Yes)->click();
        });
    };

    QString kept;
    // n5 is made current so that Delete Permanently asks about it, while the handler restores n5
    // behind the question.
    screen.findChild<NoteListWidget*>()->selectNote(QStringLiteral("n5"));
    answerYesAndLook(QStringLiteral("n5"), QStringLiteral("trash-kept-one"), &kept);
    click(QStringLiteral("Delete Permanently"));
    QCOMPARE(kept,
        QStringLiteral("The note was kept: a sync or another program took it out of the trash while you were asked."));

    // n5 goes back to the trash, so the trash again holds n4 and n5 before Empty Trash is clicked.
    QVERIFY(m_fixture.notes()->softDelete(QStringLiteral("n5")));
    screen.refresh();
    // A SQLite TEMP trigger lives only on the fixture's connection. It makes deleting n5 fail,
    // while n4 is restored elsewhere: one note kept and one that stays.
    QVERIFY(m_fixture.run(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE DELETE ON notes WHEN old.id = 'n5' "
                                         "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    QString mixed;
    answerYesAndLook(QStringLiteral("n4"), QStringLiteral("trash-kept-and-stayed"), &mixed);
    click(QStringLiteral("Empty Trash"));
    // Removed before the compare, because a failed QCOMPARE returns from the test at once.
    QCoreApplication::removeTranslator(&plurals);
    QCOMPARE(mixed,
        QStringLiteral("Kept 1 note that a sync or another program took out of the trash while you were asked.\n\n"
                       "1 note could not be deleted and will stay in the trash."));
}

void TestListScreens::sharedScreens()
{
    m_looks.apply();
    SharedScreen withMe(m_fixture.state(), SharedScreen::SharedWithMe);
    withMe.resize(520, 300);
    withMe.show();
    QVERIFY(QTest::qWaitForWindowExposed(&withMe));
    // Only n3 has an owner, so one row is shared with me.
    QCOMPARE(withMe.findChild<NoteListWidget*>()->count(), 1);
    save(withMe, QStringLiteral("shared-with-me"));

    // Clearing every shared flag leaves nothing shared by me, so that screen shows its empty
    // state.
    m_fixture.run(QStringLiteral("UPDATE notes SET is_shared = 0"));
    SharedScreen byMe(m_fixture.state(), SharedScreen::SharedByMe);
    byMe.resize(520, 300);
    byMe.show();
    QVERIFY(QTest::qWaitForWindowExposed(&byMe));
    // With no rows, the screen hides its list.
    QVERIFY(!byMe.findChild<NoteListWidget*>()->isVisible());
    save(byMe, QStringLiteral("shared-by-me-empty"));
}

QTEST_MAIN(TestListScreens)
#include "tst_listscreens.moc"
