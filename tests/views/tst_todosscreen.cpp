
#include "StandInNoteWindow.h"

#include "app/AppState.h"
#include "store/Database.h"
#include "store/DateUtil.h"
#include "store/Note.h"
#include "store/NoteRepository.h"
#include "store/Platform.h"
#include "views/EmptyPaneHint.h"
#include "views/TodosScreen.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTreeView>

namespace {

// One paragraph of a body: its text and the list attribute of its own "\n".
struct Line
{
    // The paragraph's text. When empty, no text operation is written, only the paragraph end.
    QString text;
    // "checked" or "unchecked" for a check-list paragraph, or empty for a plain one.
    QString list;
};

// For each line, writes the text as one insert (if there is any) and then the "\n" insert,
// carrying the list attribute when one is set. For example, {{"Groceries", ""}, {"Milk",
// "checked"}} gives
// [{"insert":"Groceries"},{"insert":"\n"},{"insert":"Milk"},{"insert":"\n","attributes":{"list":"checked"}}].
// Tests compare stored bodies with this output as strings, so the compact form and QJsonObject's
// sorted key order must match what the screen writes back.
QString bodyOf(const QList<Line>& lines)
{
    QJsonArray operations;
    for (const Line& line : lines) {
        if (!line.text.isEmpty())
            operations.append(QJsonObject {{"insert", line.text}});
        QJsonObject end {{"insert", "\n"}};
        if (!line.list.isEmpty())
            end.insert("attributes", QJsonObject {{"list", line.list}});
        operations.append(end);
    }
    return QString::fromUtf8(QJsonDocument(operations).toJson(QJsonDocument::Compact));
}

// The display text of column 0 for each row, top to bottom.
QStringList itemTexts(const QTreeView* list)
{
    QStringList texts;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        texts.append(list->model()->index(row, 0).data().toString());
    return texts;
}

// The first row whose text starts with start, or an invalid index when none does. The persistent
// index follows the row through model changes and becomes invalid if the row is removed.
QPersistentModelIndex itemStartingWith(const QTreeView* list, const QString& start)
{
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        if (index.data().toString().startsWith(start))
            return index;
    }
    return {};
}

// The occurrence-th row whose text starts so, counted from 0.
QPersistentModelIndex nthItemStartingWith(const QTreeView* list, const QString& start, int occurrence)
{
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        // occurrence counts down only on matching rows. With occurrence 1, the first match is
        // skipped and the second is returned.
        if (index.data().toString().startsWith(start) && occurrence-- == 0)
            return index;
    }
    return {};
}

QModelIndex rowAt(const QTreeView* list, int row)
{
    return list->model()->index(row, 0);
}

Qt::CheckState checkStateOf(const QModelIndex& index)
{
    // A row without check-state data gives an invalid QVariant, which reads as Qt::Unchecked, the
    // enum's zero.
    return index.data(Qt::CheckStateRole).value<Qt::CheckState>();
}

bool isTickable(const QModelIndex& index)
{
    return index.flags() & Qt::ItemIsUserCheckable;
}

bool isStruckOut(const QModelIndex& index)
{
    // With no font role set, a default QFont comes back, which is never struck out.
    return index.data(Qt::FontRole).value<QFont>().strikeOut();
}

QColor foregroundOf(const QModelIndex& index)
{
    // With no foreground role set, the default brush's colour is black.
    return index.data(Qt::ForegroundRole).value<QBrush>().color();
}

// Everything a row shows and carries, to compare two lists row by row.
QStringList rowsOf(const QTreeView* list)
{
    // One string per row: the text, note id, line index, source, whether it is tickable, the check
    // state as a number, strike-out and colour. Two lists are equal only when all of these match
    // row by row.
    QStringList rows;
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QModelIndex index = rowAt(list, row);
        rows.append(QStringLiteral("%1 | %2:%3 source %4 | %5 %6 %7 %8")
                        .arg(index.data().toString(), index.data(TodosScreen::NoteIdRole).toString())
                        .arg(index.data(TodosScreen::LineIndexRole).toInt())
                        .arg(index.data(TodosScreen::SourceRole).toInt())
                        .arg(isTickable(index) ? "tickable" : "fixed")
                        .arg(int(checkStateOf(index)))
                        .arg(isStruckOut(index) ? "struck" : "plain")
                        .arg(foregroundOf(index).name()));
    }
    return rows;
}

// Each value names one store change that apply() makes to the five notes seeded in
// reloadShowsWhatAFreshScreenShows.
enum class Change {
    NewestEdited,
    OlderEdited,
    TaskRenamedInPlace,
    Trashed,
    Restored,
    Purged,
    Excluded,
    Included,
    Moved,
    SharedReadOnly,
    PulledWithSameStamps,
    NoteAdded,
    TasksRemoved,
    TasksAddedToPlainNote,
    LeftOutNoteEdited,
    NotesAddedInBatch,
    TickedHere,
    TwoNotesEdited,
    OlderTaskRenamed,
};

// Where the row's check box is drawn, as the style lays it out.
QPoint checkIndicatorCentre(QTreeView* list, const QModelIndex& index)
{
    // Builds the same kind of style option a view item gets, so the style places the check
    // indicator where the real delegate draws it. A click at its centre toggles the check instead
    // of only selecting the row.
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.rect = list->visualRect(index);
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.text = index.data().toString();
    // The row's own font, such as a struck-out one, is completed from the list's font so that the
    // text measures the same as on screen.
    option.font = index.data(Qt::FontRole).value<QFont>().resolve(list->font());
    option.fontMetrics = QFontMetrics(option.font);
    option.checkState = checkStateOf(index);
    option.widget = list;
    return list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list).center();
}

} // namespace

// Both declarations are needed so that Change and QList<Line> can be data columns read by QFETCH.
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(QList<Line>)

class TestTodosScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void tickSavesTheCheckListStateAsALocalEdit_data();
    void tickSavesTheCheckListStateAsALocalEdit();
    void tickKeepsTheListWhereItWas();
    void itemsThatCannotBeWrittenBackAreNotTickable_data();
    void itemsThatCannotBeWrittenBackAreNotTickable();
    void tickThatCannotBeSavedInPlaceIsSwitchedBack();
    void failedSaveIsSwitchedBackAndShown();
    void listShowsFiltersAndSorts_data();
    void listShowsFiltersAndSorts();
    void filterWaitsForTypingToPause();
    void filterSortAndCompletedUseTheLastRead();
    void notesLeftOutOfToDosAreNotListed();
    void unreadableBodiesNeverBreakTheList();
    void outsideTextIsShownAsWritten();
    void forcedLineBreakReadsOnOneLine_data();
    void forcedLineBreakReadsOnOneLine();
    void doubleClickOpensTheNote();
    void storeChangesReloadOnlyWhileShown();
    void reloadShowsWhatAFreshScreenShows_data();
    void reloadShowsWhatAFreshScreenShows();
    void reloadKeepsTheRowsThatDidNotChange();
    void writeOfOneNoteReadsThatNoteAlone();
    void rowsAreLaidOutAfterEachChange();
    void tickOfAStaleRowShowsTheStoreOnReload();
    void tickFindsItsTaskInTheBodyAsStoredNow_data();
    void tickFindsItsTaskInTheBodyAsStoredNow();
    void noToDosSaysSo();
    void readingSaysSoUntilTheRowsAreIn();

private:
    void apply(Change change);
    void addNote(const QString& id, const QString& body, int minutesAgo = 0, const QString& ownerId = QString(),
        const QString& permission = QString());
    Note storedNote(const QString& id) const;
    void writeBodyElsewhere(const QString& id, const QString& body);
    void showScreen();

    std::unique_ptr<AppState> m_state;
    // Built in init after the store is emptied. It is reset in cleanup before m_state, which it
    // was given.
    std::unique_ptr<TodosScreen> m_screen;
    // The first QTreeView child of the screen, found in init.
    QTreeView* m_list = nullptr;
};

void TestTodosScreen::init()
{
    QDir(Platform::dataDir()).removeRecursively();
    m_state = std::make_unique<AppState>();
    QVERIFY(m_state->initialize());
    // Note windows come from makeStandInNoteWindow, which is what doubleClickOpensTheNote opens
    // through.
    m_state->setNoteWindowFactory(makeStandInNoteWindow);
    // The welcome notes hold to-dos of their own.
    QSqlQuery query(m_state->repositories().database->db());
    // Cleared before the screen is built, so its first read sees only the notes each test adds.
    QVERIFY(query.exec("DELETE FROM notes"));
    m_screen = std::make_unique<TodosScreen>(m_state.get(), nullptr);
    m_list = m_screen->findChild<QTreeView*>();
    QVERIFY(m_list);
}

void TestTodosScreen::cleanup()
{
    // The screen goes first because it was given a pointer to the state.
    m_screen.reset();
    m_state.reset();
}

void TestTodosScreen::addNote(
    const QString& id, const QString& body, int minutesAgo, const QString& ownerId, const QString& permission)
{
    // The extra hour means every seeded note is at least 3600 s old, so an edit stamped now always
    // comes out newest. For example, minutesAgo 5 stamps the note 3900 s before now.
    const QDateTime time = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo - 3600);
    Note note;
    note.id = id;
    note.body = body;
    note.createdAt = time;
    note.updatedAt = time;
    note.modifiedAt = time;
    // Synced with version 3, so a saved tick shows as version 4 and Pending, while a refused one
    // leaves the version at 3.
    note.syncStatus = SyncStatus::Synced;
    note.version = 3;
    note.ownerId = ownerId;
    note.permission = permission;
    QVERIFY(m_state->notes()->insert(note));
}

Note TestTodosScreen::storedNote(const QString& id) const
{
    // An unknown id gives a default Note instead of failing.
    return m_state->notes()->getById(id).value_or(Note());
}

// Writes a new version of a note's body through a connection of its own, as
// the sync's pull writes: the screen hears nothing of it.
void TestTodosScreen::writeBodyElsewhere(const QString& id, const QString& body)
{
    const QString name = QStringLiteral("elsewhere");
    {
        // Opens a second, named connection to the same SQLite file.
        QSqlDatabase elsewhere = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        elsewhere.setDatabaseName(m_state->repositories().database->db().databaseName());
        QVERIFY(elsewhere.open());
        QSqlQuery query(elsewhere);
        // The version rises by one, and tickFindsItsTaskInTheBodyAsStoredNow reads it back as
        // versionSince.
        query.prepare("UPDATE notes SET body = ?, version = version + 1 WHERE id = ?");
        query.addBindValue(body);
        query.addBindValue(id);
        QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
        // Exactly one row must change, so a wrong id fails here and not later.
        QCOMPARE(query.numRowsAffected(), 1);
    }
    // The inner scope has already destroyed the handle and the query, so the connection is no
    // longer in use when it is removed.
    QSqlDatabase::removeDatabase(name);
}

void TestTodosScreen::showScreen()
{
    m_screen->resize(600, 400);
    m_screen->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_screen.get()));
    // Refreshed after the window is exposed. refresh reads the rows at once, so the assertions
    // that follow see them.
    m_screen->refresh();
}

// With nothing to do the list says so in one grey line, not a blank pane.
void TestTodosScreen::noToDosSaysSo()
{
    showScreen();
    QCOMPARE(m_list->model()->rowCount(), 0);
    // Counts the pixels that differ from the base colour. More than 10 means something was drawn
    // in the empty pane.
    const QImage picture = m_list->viewport()->grab().toImage();
    const QColor base = m_list->palette().color(QPalette::Base);
    int inked = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            inked += picture.pixelColor(x, y) != base ? 1 : 0;
    QVERIFY(inked > 10);
}

void TestTodosScreen::tickSavesTheCheckListStateAsALocalEdit_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<bool>("byMouse");
    QTest::addColumn<QString>("expected");

    QTest::newRow("tick by mouse") << "unchecked" << true << "checked";
    QTest::newRow("tick by space") << "unchecked" << false << "checked";
    QTest::newRow("untick") << "checked" << true << "unchecked";
}

void TestTodosScreen::tickSavesTheCheckListStateAsALocalEdit()
{
    QFETCH(QString, initial);
    QFETCH(bool, byMouse);
    QFETCH(QString, expected);

    const QString body = bodyOf({{"Groceries", ""}, {"Milk", "checked"}, {"Buy bread", initial}, {"tail", ""}});
    addNote("n1", body, 5);
    const Note before = storedNote("n1");
    // Completed tasks are shown, so the row stays listed after it is ticked and can be looked up
    // again below.
    m_screen->findChild<QCheckBox*>()->setChecked(true);
    showScreen();

    QPersistentModelIndex item = itemStartingWith(m_list, "Buy bread");
    QVERIFY(item.isValid());
    // A row reads as the task, two spaces, an em dash, a space and the note's first line.
    QCOMPARE(item.data().toString(), QStringLiteral("Buy bread  \u2014 Groceries"));
    QSignalSpy updated(m_state.get(), &AppState::noteUpdatedExternally);
    // One millisecond earlier, so a stamp taken in the same millisecond as this line still passes
    // the >= check.
    const QDateTime clickTime = QDateTime::currentDateTimeUtc().addMSecs(-1);
    if (byMouse) {
        QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, checkIndicatorCentre(m_list, item));
    } else {
        m_list->setCurrentIndex(item);
        // The space key toggles the current row's check, just as a click on the indicator does.
        QTest::keyClick(m_list, Qt::Key_Space);
    }

    const Note after = storedNote("n1");
    QCOMPARE(after.body, bodyOf({{"Groceries", ""}, {"Milk", "checked"}, {"Buy bread", expected}, {"tail", ""}}));
    // A tick is saved as a local edit: the version goes up by one, the sync status becomes
    // Pending, updatedAt and modifiedAt share one stamp, and createdAt is left alone.
    QCOMPARE(after.version, before.version + 1);
    QCOMPARE(after.syncStatus, SyncStatus::Pending);
    QVERIFY(after.updatedAt >= clickTime);
    QCOMPARE(after.modifiedAt, after.updatedAt);
    QCOMPARE(after.createdAt, before.createdAt);
    QCOMPARE(updated.count(), 1);
    QCOMPARE(updated.at(0).at(0).toString(), QStringLiteral("n1"));
    // The second argument is the screen itself, so listeners can tell the change came from it.
    QCOMPARE(updated.at(0).at(1).value<QObject*>(), m_screen.get());

    // The list was rebuilt from the store: the item shows its new state.
    item = itemStartingWith(m_list, "Buy bread");
    QCOMPARE(checkStateOf(item), expected == "checked" ? Qt::Checked : Qt::Unchecked);
    QCOMPARE(isStruckOut(item), expected == "checked");
}

void TestTodosScreen::tickKeepsTheListWhereItWas()
{
    QList<Line> lines = {{"Long list", ""}};
    // More rows than one layout batch holds.
    for (int task = 0; task < 250; ++task)
        lines.append({QStringLiteral("task %1").arg(task, 3, 10, QLatin1Char('0')), "unchecked"});
    addNote("n1", bodyOf(lines));
    showScreen();
    QScrollBar* scrollBar = m_list->verticalScrollBar();
    const QPersistentModelIndex item = itemStartingWith(m_list, "task 248");
    // The rows are laid out in batches: scroll once they all are.
    QTRY_VERIFY(scrollBar->maximum() >= 200);
    m_list->scrollTo(item);
    QTRY_VERIFY(m_list->viewport()->rect().contains(m_list->visualRect(item)));
    // The scroll position just before the tick.
    const int position = scrollBar->value();
    QVERIFY(position > 0);

    QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, checkIndicatorCentre(m_list, item));
    QTRY_VERIFY(storedNote("n1").body.contains("\"list\":\"checked\""));
    // Completed tasks are hidden here, so the ticked row leaves the list after the reload.
    QVERIFY(!itemStartingWith(m_list, "task 248").isValid());
    // The position comes back, capped at the new maximum now that one row fewer is listed.
    QTRY_COMPARE(scrollBar->value(), std::min(position, scrollBar->maximum()));
    QVERIFY(scrollBar->value() > 0);

    // A new filter starts at the top.
    QTest::keyClicks(m_screen->findChild<QLineEdit*>(), "task");
    // QTRY because the filter applies only after a pause in typing.
    QTRY_COMPARE(scrollBar->value(), 0);
}

void TestTodosScreen::itemsThatCannotBeWrittenBackAreNotTickable_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("ownerId");
    QTest::addColumn<QString>("permission");
    QTest::addColumn<int>("source");

    QTest::newRow("markdown box") << bodyOf({{"- [ ] Call Anna", ""}}) << QString() << QString()
                                  << int(Task::MarkdownCheckbox);
    QTest::newRow("todo line") << bodyOf({{"TODO: Call Anna", ""}}) << QString() << QString() << int(Task::TodoPrefix);
    QTest::newRow("check list, shared read-only") << bodyOf({{"Call Anna", "unchecked"}}) << "owner-7"
                                                  << "view" << int(Task::CheckboxList);
    QTest::newRow("check list, shared no permission")
        << bodyOf({{"Call Anna", "unchecked"}}) << "owner-7" << QString() << int(Task::CheckboxList);
}

void TestTodosScreen::itemsThatCannotBeWrittenBackAreNotTickable()
{
    QFETCH(QString, body);
    QFETCH(QString, ownerId);
    QFETCH(QString, permission);
    QFETCH(int, source);

    addNote("n1", body, 0, ownerId, permission);
    showScreen();
    QCOMPARE(m_list->model()->rowCount(), 1);
    const QModelIndex item = rowAt(m_list, 0);
    QCOMPARE(item.data(TodosScreen::SourceRole).toInt(), source);
    QVERIFY(!isTickable(item));
    QCOMPARE(checkStateOf(item), Qt::Unchecked);

    // Both the mouse and the space key are tried on the same row.
    QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, checkIndicatorCentre(m_list, item));
    m_list->setCurrentIndex(item);
    QTest::keyClick(m_list, Qt::Key_Space);
    QCOMPARE(checkStateOf(item), Qt::Unchecked);
    // Even a change that gets through is refused and never saved.
    QVERIFY(!m_list->model()->setData(item, Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(checkStateOf(rowAt(m_list, 0)), Qt::Unchecked);
    QCOMPARE(storedNote("n1").body, body);
    // Still version 3 from addNote: nothing was written.
    QCOMPARE(storedNote("n1").version, 3);
}

void TestTodosScreen::tickThatCannotBeSavedInPlaceIsSwitchedBack()
{
    // The text and its paragraph end share one operation.
    const QString body = "[{\"insert\":\"Pay rent\\n\",\"attributes\":{\"list\":\"unchecked\"}}]";
    addNote("n1", body);
    showScreen();
    // With the text and its paragraph end in one operation, the note's first line is the task
    // itself, so the title reads "Pay rent" too.
    QCOMPARE(itemTexts(m_list), QStringList({"Pay rent  \u2014 Pay rent"}));
    const QModelIndex item = rowAt(m_list, 0);
    // Listed as tickable, yet the click below must leave the store as it was.
    QVERIFY(isTickable(item));

    QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, checkIndicatorCentre(m_list, item));
    QCOMPARE(storedNote("n1").body, body);
    // Nothing was saved, so the list does not claim otherwise.
    QCOMPARE(checkStateOf(rowAt(m_list, 0)), Qt::Unchecked);
}

void TestTodosScreen::failedSaveIsSwitchedBackAndShown()
{
    const QString title = "<b>Plans</b><img src=/etc/passwd>";
    const QString body = bodyOf({{title, ""}, {"Book flights", "unchecked"}});
    addNote("n1", body);
    showScreen();
    QSqlQuery query(m_state->repositories().database->db());
    // The trigger aborts every update on notes, so any save fails.
    QVERIFY2(query.exec("CREATE TRIGGER refuse_updates BEFORE UPDATE ON notes "
                        "BEGIN SELECT RAISE(ABORT, 'disk is full'); END"),
        qPrintable(query.lastError().text()));

    QSignalSpy updated(m_state.get(), &AppState::noteUpdatedExternally);
    const QPersistentModelIndex item = itemStartingWith(m_list, "Book flights");
    // The expected warning is consumed. If it is never logged, the test fails.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^NoteRepository::update failed:"));
    QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, checkIndicatorCentre(m_list, item));

    // The row goes back to unchecked and no change is announced.
    QCOMPARE(checkStateOf(item), Qt::Unchecked);
    QCOMPARE(storedNote("n1").body, body);
    QCOMPARE(updated.count(), 0);
    QMessageBox* box = nullptr;
    // QTRY because the message box may appear only after the click's handling returns.
    QTRY_VERIFY((box = m_screen->findChild<QMessageBox*>()) && box->isVisible());
    // Plain text, so the markup in the title shows as written.
    QCOMPARE(box->textFormat(), Qt::PlainText);
    QVERIFY(box->text().contains(title));
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    // The box is gone once OK is pressed.
    QTRY_VERIFY(!m_screen->findChild<QMessageBox*>());
}

void TestTodosScreen::listShowsFiltersAndSorts_data()
{
    QTest::addColumn<bool>("showCompleted");
    QTest::addColumn<QString>("sort");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");

    // Notes: "Home" updated most recently, then "Work", then an untitled one.
    QTest::newRow("updated, open only") << false << "Note Updated" << QString()
                                        << QStringList {"buy milk  \u2014 Home", "Water plants  \u2014 Home",
                                               "Budget review  \u2014 Work", "archive mail"};
    // The "- [x]" markdown line is completed, so it appears only when completed tasks are shown.
    QTest::newRow("updated, with completed")
        << true << "Note Updated" << QString()
        << QStringList {"buy milk  \u2014 Home", "Fix door  \u2014 Home", "Water plants  \u2014 Home",
               "Budget review  \u2014 Work", "archive mail"};
    // Case is ignored: archive, Budget, buy, Water. "Bud" sorts before "buy" because d comes
    // before y.
    QTest::newRow("alphabetical ignores case") << false << "Alphabetical" << QString()
                                               << QStringList {"archive mail", "Budget review  \u2014 Work",
                                                      "buy milk  \u2014 Home", "Water plants  \u2014 Home"};
    // The blanks around "MIL" are dropped and case is ignored, so only "buy milk" matches.
    QTest::newRow("filter in capitals") << false << "Note Updated"
                                        << "  MIL " << QStringList {"buy milk  \u2014 Home"};
    // A filter made only of blanks filters nothing.
    QTest::newRow("filter of blanks") << false << "Alphabetical"
                                      << "   "
                                      << QStringList {"archive mail", "Budget review  \u2014 Work",
                                             "buy milk  \u2014 Home", "Water plants  \u2014 Home"};
    QTest::newRow("filter reaches completed") << true << "Note Updated"
                                              << "door" << QStringList {"Fix door  \u2014 Home"};
}

void TestTodosScreen::listShowsFiltersAndSorts()
{
    QFETCH(bool, showCompleted);
    QFETCH(QString, sort);
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);

    // Ages of 1, 30 and 90 minutes give the order Home, Work, untitled. The untitled note's row
    // has no dash part.
    addNote("work", bodyOf({{"Work", ""}, {"TODO: Budget review", ""}}), 30);
    addNote("home",
        bodyOf({{"Home", ""}, {"buy milk", "unchecked"}, {"- [x] Fix door", ""}, {"Water plants", "unchecked"}}), 1);
    addNote("untitled", bodyOf({{"", ""}, {"archive mail", "unchecked"}}), 90);
    showScreen();

    m_screen->findChild<QCheckBox*>()->setChecked(showCompleted);
    auto* combo = m_screen->findChild<QComboBox*>();
    combo->setCurrentIndex(combo->findText(sort));
    if (!filter.isEmpty()) {
        QTest::keyClicks(m_screen->findChild<QLineEdit*>(), filter);
        // Filtering applies after a pause in typing, so the rows are awaited.
        QTRY_COMPARE(itemTexts(m_list), expected);
    }
    QCOMPARE(itemTexts(m_list), expected);

    for (int row = 0; row < m_list->model()->rowCount(); ++row) {
        const QModelIndex item = rowAt(m_list, row);
        const bool completed = checkStateOf(item) == Qt::Checked;
        QCOMPARE(isStruckOut(item), completed);
        if (completed)
            QCOMPARE(foregroundOf(item), QColor("#9E9E9E"));
    }
}

void TestTodosScreen::filterWaitsForTypingToPause()
{
    addNote("n1", bodyOf({{"List", ""}, {"alpha", "unchecked"}, {"beta", "unchecked"}, {"gamma", "unchecked"}}));
    showScreen();
    auto* filter = m_screen->findChild<QLineEdit*>();
    QCOMPARE(m_list->model()->rowCount(), 3);

    QElapsedTimer sinceFirstKey;
    sinceFirstKey.start();
    QTest::keyClicks(filter, "a");
    // Right after the first key, the list is still unfiltered.
    QCOMPARE(m_list->model()->rowCount(), 3);
    QTest::qWait(200);
    QElapsedTimer sinceLastKey;
    sinceLastKey.start();
    QTest::keyClicks(filter, "l");
    QTest::qWait(200);
    // Past the pause after the first key, within it after the last one. A
    // machine too busy to come back in time cannot show that: it is not checked then.
    const qint64 first = sinceFirstKey.elapsed();
    const int rows = m_list->model()->rowCount();
    // The assertion runs only when at least 300 ms have passed since the first key and fewer than
    // 300 ms since the last. Then the list must still be unfiltered, because the pause is timed
    // from the last key.
    if (first >= 300 && sinceLastKey.elapsed() < 300)
        QCOMPARE(rows, 3);
    // Only "alpha" contains "al". "beta" and "gamma" do not.
    QTRY_COMPARE(itemTexts(m_list), QStringList({"alpha  \u2014 List"}));
}

void TestTodosScreen::filterSortAndCompletedUseTheLastRead()
{
    addNote("n1", bodyOf({{"List", ""}, {"first", "unchecked"}, {"second", "checked"}}));
    showScreen();
    QCOMPARE(itemTexts(m_list), QStringList({"first  \u2014 List"}));

    // A change the screen is not told about stays unseen until the next read.
    QSqlQuery query(m_state->repositories().database->db());
    // No WHERE clause, so every note changes. Here that is n1 alone.
    QVERIFY(query.exec(
        QStringLiteral("UPDATE notes SET body = '%1'").arg(bodyOf({{"List", ""}, {"renamed", "unchecked"}}))));

    m_screen->findChild<QCheckBox*>()->setChecked(true);
    // Showing completed tasks, sorting and filtering all work on the rows from the last read:
    // "renamed" does not appear.
    QCOMPARE(itemTexts(m_list), QStringList({"first  \u2014 List", "second  \u2014 List"}));
    auto* combo = m_screen->findChild<QComboBox*>();
    combo->setCurrentIndex(1);
    QCOMPARE(itemTexts(m_list), QStringList({"first  \u2014 List", "second  \u2014 List"}));
    QTest::keyClicks(m_screen->findChild<QLineEdit*>(), "s");
    // Both "first" and "second" contain an "s".
    QTRY_COMPARE(itemTexts(m_list), QStringList({"first  \u2014 List", "second  \u2014 List"}));

    m_screen->refresh();
    // refresh reads the store again. "renamed" has no "s", so with the filter still set nothing is
    // listed.
    QCOMPARE(itemTexts(m_list), QStringList());
    m_screen->findChild<QLineEdit*>()->clear();
    QTRY_COMPARE(itemTexts(m_list), QStringList({"renamed  \u2014 List"}));
}

void TestTodosScreen::notesLeftOutOfToDosAreNotListed()
{
    addNote("kept", bodyOf({{"Kept", ""}, {"stay", "unchecked"}}));
    addNote("out", bodyOf({{"Out", ""}, {"leave", "unchecked"}}));
    // Left out before the first read, so its task never appears.
    QVERIFY(m_state->notes()->setIncludeInTodos("out", false));
    showScreen();
    QCOMPARE(itemTexts(m_list), QStringList({"stay  \u2014 Kept"}));

    QVERIFY(m_state->notes()->setIncludeInTodos("out", true));
    // Taken back in, then read again: both notes' tasks are listed.
    m_screen->refresh();
    QCOMPARE(m_list->model()->rowCount(), 2);
}

void TestTodosScreen::unreadableBodiesNeverBreakTheList()
{
    const QStringList bodies = {
        "TODO: plain text is not a body",
        "[{\"insert\":\"cut off",
        "{\"insert\":\"an object\\n\"}",
        "[1, null, \"text\", [\"nested\"], {\"insert\":5}, {\"insert\":\"\\n\",\"attributes\":\"odd\"}]",
        "[{\"insert\":{\"image\":\"x\"}},{\"insert\":\"\\n\",\"attributes\":{\"list\":7}}]",
        "",
        "[]",
    };
    // Each unreadable body gets its own note, 0 to 6 minutes old.
    for (int index = 0; index < bodies.size(); ++index)
        addNote(QStringLiteral("bad-%1").arg(index), bodies.at(index), index);
    addNote("good", bodyOf({{"Fine", ""}, {"still listed", "unchecked"}}), 50);
    showScreen();
    // None of the unreadable notes adds a row, and none stops the readable note from being listed.
    QCOMPARE(itemTexts(m_list), QStringList({"still listed  \u2014 Fine"}));

    m_screen->findChild<QCheckBox*>()->setChecked(true);
    // Showing completed tasks and switching to the second sort still leave one row.
    m_screen->findChild<QComboBox*>()->setCurrentIndex(1);
    QCOMPARE(m_list->model()->rowCount(), 1);
}

void TestTodosScreen::outsideTextIsShownAsWritten()
{
    const QString markup = "<b>x</b><img src=/etc/passwd>";
    addNote("n1", bodyOf({{markup, ""}, {markup, "unchecked"}}));
    showScreen();
    // The markup is shown verbatim both in the task and in the title part.
    QCOMPARE(itemTexts(m_list), QStringList({markup + "  \u2014 " + markup}));
}

void TestTodosScreen::forcedLineBreakReadsOnOneLine_data()
{
    QTest::addColumn<QList<Line>>("lines");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("row");
    // Empty: the task cannot be ticked.
    QTest::addColumn<QList<Line>>("ticked");

    // The forced line break character that the editor stores for Shift+Enter.
    const QString lineBreak(QChar(0x2028));
    // Shift+Enter in the editor puts a forced line break (U+2028) into the paragraph.
    QTest::newRow("in a check-list task")
        << QList<Line> {{"Errands", ""}, {"Buy milk" + lineBreak + "and eggs", "unchecked"}} << "milk and"
        << "Buy milk and eggs  \u2014 Errands"
        << QList<Line> {{"Errands", ""}, {"Buy milk" + lineBreak + "and eggs", "checked"}};
    QTest::newRow("in the note's first line")
        << QList<Line> {{"Alpha words" + lineBreak + "Beta words", ""}, {"pay rent", "unchecked"}} << "rent"
        << "pay rent  \u2014 Alpha words"
        << QList<Line> {{"Alpha words" + lineBreak + "Beta words", ""}, {"pay rent", "checked"}};
    QTest::newRow("in a TODO line") << QList<Line> {{"Calls", ""}, {"TODO: call" + lineBreak + "the bank", ""}}
                                    << "call the"
                                    << "call the bank  \u2014 Calls" << QList<Line> {};
    QTest::newRow("in both") << QList<Line> {{"Home" + lineBreak + "Weekend", ""},
        {"- [ ] fix" + lineBreak + "the door", ""}}
                             << "fix the"
                             << "fix the door  \u2014 Home" << QList<Line> {};
}

// A forced line break shows as a space: the task reads on one line with its note's title.
void TestTodosScreen::forcedLineBreakReadsOnOneLine()
{
    QFETCH(QList<Line>, lines);
    QFETCH(QString, filter);
    QFETCH(QString, row);
    QFETCH(QList<Line>, ticked);

    // broken is one minute old and plain two, so broken's row comes first.
    addNote("broken", bodyOf(lines), 1);
    addNote("plain", bodyOf({{"Plain", ""}, {"one line", "unchecked"}}), 2);
    showScreen();
    QCOMPARE(itemTexts(m_list), QStringList({row, "one line  \u2014 Plain"}));
    // As tall as a row of one line: nothing of it is cut off.
    QTRY_COMPARE(m_list->visualRect(rowAt(m_list, 0)).height(), m_list->visualRect(rowAt(m_list, 1)).height());

    QTest::keyClicks(m_screen->findChild<QLineEdit*>(), filter);
    QTRY_COMPARE(itemTexts(m_list), QStringList({row}));

    const QModelIndex item = rowAt(m_list, 0);
    QCOMPARE(isTickable(item), !ticked.isEmpty());
    if (ticked.isEmpty())
        return;
    QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, checkIndicatorCentre(m_list, item));
    // The saved body still holds the forced line break in the paragraph. Only the list attribute
    // changes.
    QCOMPARE(storedNote("broken").body, bodyOf(ticked));
}

void TestTodosScreen::doubleClickOpensTheNote()
{
    addNote("n1", bodyOf({{"One", ""}, {"task one", "unchecked"}}), 1);
    addNote("n2", bodyOf({{"Two", ""}, {"TODO: task two", ""}}), 2);
    showScreen();
    const QModelIndex item = itemStartingWith(m_list, "task two");
    const QPoint centre = m_list->visualRect(item).center();
    // A single click first selects the row, as a real double click would start.
    QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(m_list->viewport(), Qt::LeftButton, {}, centre);
    QVERIFY(m_state->isNoteOpenInWindow("n2"));
    QVERIFY(!m_state->isNoteOpenInWindow("n1"));
    // Exactly one window is open, and it belongs to the clicked row's note.
    QCOMPARE(m_state->openNoteWindowIds(), QStringList({"n2"}));
    // Closed before cleanup destroys the state.
    m_state->closeAllNoteWindows();
}

void TestTodosScreen::storeChangesReloadOnlyWhileShown()
{
    addNote("n1", bodyOf({{"One", ""}, {"first", "unchecked"}}));
    showScreen();
    QCOMPARE(m_list->model()->rowCount(), 1);

    addNote("n2", bodyOf({{"Two", ""}, {"second", "unchecked"}}));
    // An insert through the repository reloads the shown screen straight away.
    QCOMPARE(m_list->model()->rowCount(), 2);

    m_screen->hide();
    addNote("n3", bodyOf({{"Three", ""}, {"third", "unchecked"}}));
    // While hidden, the screen does not react to the insert.
    QCOMPARE(m_list->model()->rowCount(), 2);
    m_screen->show();
    // After it is shown again, a refresh picks up the note it missed.
    m_screen->refresh();
    QCOMPARE(m_list->model()->rowCount(), 3);
}

void TestTodosScreen::apply(Change change)
{
    NoteRepository* notes = m_state->notes();
    Note note;
    switch (change) {
    // A new body stamped now, with the version raised.
    case Change::NewestEdited:
        note = storedNote("newest");
        note.body = bodyOf({{"Newest", ""}, {"walk the dog, twice", "unchecked"}, {"- [x] fed", ""}});
        note.updatedAt = QDateTime::currentDateTimeUtc();
        note.version += 1;
        QVERIFY(notes->update(note));
        break;
    case Change::OlderEdited:
        // Stamped now, so the oldest listed note moves to the top. It gains a check-list task and
        // a plain line.
        note = storedNote("older");
        note.body
            = bodyOf({{"Older", ""}, {"TODO: file taxes now", ""}, {"extra line", ""}, {"new task", "unchecked"}});
        note.updatedAt = QDateTime::currentDateTimeUtc();
        note.version += 1;
        QVERIFY(notes->update(note));
        break;
    case Change::TaskRenamedInPlace: {
        // The body changes behind the screen's back, without new stamps.
        QSqlQuery query(m_state->repositories().database->db());
        query.prepare("UPDATE notes SET body = ? WHERE id = 'middle'");
        query.addBindValue(bodyOf({{"Middle", ""}, {"call Bea", "checked"}, {"call Cy", "unchecked"}}));
        QVERIFY(query.exec());
        m_state->notes()->emitNotesChanged();
        break;
    }
    case Change::Trashed:
        QVERIFY(notes->softDelete("middle"));
        break;
    // The refresh between trashing and restoring lets the screen read the trashed state first. The
    // list then ends as it began.
    case Change::Restored:
        QVERIFY(notes->softDelete("middle"));
        m_screen->refresh();
        QVERIFY(notes->restore("middle"));
        break;
    case Change::Purged:
        // Trashed, then removed for good.
        QVERIFY(notes->softDelete("older"));
        QVERIFY(notes->hardDelete("older"));
        break;
    case Change::Excluded:
        QVERIFY(notes->setIncludeInTodos("middle", false));
        m_screen->refresh();
        break;
    // Left out, read, taken back in and read again, so the list ends where it began.
    case Change::Included:
        QVERIFY(notes->setIncludeInTodos("older", false));
        m_screen->refresh();
        QVERIFY(notes->setIncludeInTodos("older", true));
        m_screen->refresh();
        break;
    case Change::Moved:
        // Moving to another notebook leaves the list as it was.
        QVERIFY(notes->moveToNotebook("older", "nb-2"));
        break;
    case Change::SharedReadOnly:
        // The note becomes shared with "view" permission, so its check-list rows stop being
        // tickable.
        note = storedNote("middle");
        note.ownerId = "owner-9";
        note.permission = "view";
        QVERIFY(notes->update(note));
        break;
    case Change::PulledWithSameStamps: {
        note = storedNote("older");
        note.body = bodyOf({{"Older", ""}, {"TODO: file taxes later", ""}});
        {
            // The blocker silences the repository's own signal for this update. Only
            // emitNotesChanged, which names no note, tells the screen.
            const QSignalBlocker blocker(notes);
            QVERIFY(notes->update(note));
        }
        notes->emitNotesChanged();
        break;
    }
    case Change::NoteAdded:
        // Seven minutes plus addNote's hour places it below the seeded notes.
        addNote("added", bodyOf({{"Added", ""}, {"- [ ] brand new", ""}}), 7);
        break;
    case Change::TasksRemoved:
        note = storedNote("middle");
        // No version change: the new stamp and body alone take the tasks away.
        note.body = bodyOf({{"Middle", ""}, {"nothing to do", ""}});
        note.updatedAt = QDateTime::currentDateTimeUtc();
        QVERIFY(notes->update(note));
        break;
    case Change::TasksAddedToPlainNote:
        note = storedNote("plain");
        note.body = bodyOf({{"No tasks here", ""}, {"until now", "unchecked"}, {"TODO: and this", ""}});
        note.updatedAt = QDateTime::currentDateTimeUtc();
        QVERIFY(notes->update(note));
        break;
    case Change::LeftOutNoteEdited:
        QVERIFY(notes->setIncludeInTodos("older", false));
        m_screen->refresh();
        note = storedNote("older");
        note.body = bodyOf({{"Older", ""}, {"TODO: file taxes", ""}, {"more", "unchecked"}});
        note.updatedAt = QDateTime::currentDateTimeUtc();
        QVERIFY(notes->update(note));
        break;
    case Change::NotesAddedInBatch: {
        Note first;
        first.id = "batch-1";
        first.body = bodyOf({{"Batch", ""}, {"call Cleo", "unchecked"}});
        // 7000 s back is older than any seeded note, which is at most 3900 s old, so the batch's
        // rows go to the bottom.
        first.createdAt = first.updatedAt = first.modifiedAt = QDateTime::currentDateTimeUtc().addSecs(-7000);
        Note second = first;
        second.id = "batch-2";
        second.body = bodyOf({{"Batch two", ""}, {"TODO: archive photos", ""}});
        QVERIFY(notes->insertBatch({first, second}));
        break;
    }
    case Change::TickedHere: {
        const QModelIndex row = itemStartingWith(m_list, "Archive");
        QVERIFY(row.isValid());
        // Ticked through the model, which saves to the store at once.
        QVERIFY(m_list->model()->setData(row, Qt::Checked, Qt::CheckStateRole));
        QVERIFY(storedNote("older").body.contains("\"list\":\"checked\""));
        break;
    }
    case Change::OlderTaskRenamed:
        note = storedNote("older");
        note.body = bodyOf({{"Older", ""}, {"TODO: file taxes", ""}, {"Archive old mail", "unchecked"}});
        note.updatedAt = QDateTime::currentDateTimeUtc();
        QVERIFY(notes->update(note));
        break;
    case Change::TwoNotesEdited:
        note = storedNote("older");
        note.body = bodyOf({{"Older", ""}, {"TODO: file taxes", ""}, {"archive mail", "unchecked"}});
        // older is stamped 10 s before newest, so newest still comes first.
        note.updatedAt = QDateTime::currentDateTimeUtc().addSecs(-10);
        QVERIFY(notes->update(note));
        note = storedNote("newest");
        note.body = bodyOf({{"Newest", ""}, {"walk the cat", "unchecked"}});
        note.updatedAt = QDateTime::currentDateTimeUtc();
        QVERIFY(notes->update(note));
        break;
    }
}

void TestTodosScreen::reloadShowsWhatAFreshScreenShows_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("showCompleted");
    QTest::addColumn<int>("sortIndex");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("listChanges");

    // Restoring, taking back and moving end where the list began.
    const QList<Change> unchanging = {Change::Restored, Change::Included, Change::Moved};
    const QList<std::pair<const char*, Change>> changes = {
        {"newest note edited", Change::NewestEdited},
        {"older note edited, moves up", Change::OlderEdited},
        {"body changed without new stamps", Change::TaskRenamedInPlace},
        {"trashed", Change::Trashed},
        {"restored", Change::Restored},
        {"purged", Change::Purged},
        {"left out of to-dos", Change::Excluded},
        {"taken back into to-dos", Change::Included},
        {"moved to a notebook", Change::Moved},
        {"shared read-only", Change::SharedReadOnly},
        {"pulled with the same stamps", Change::PulledWithSameStamps},
        {"note added", Change::NoteAdded},
        {"tasks removed", Change::TasksRemoved},
        {"tasks added to a note without", Change::TasksAddedToPlainNote},
        {"note left out of to-dos edited", Change::LeftOutNoteEdited},
        {"notes added in a batch", Change::NotesAddedInBatch},
        {"task ticked here", Change::TickedHere},
        {"two notes edited", Change::TwoNotesEdited},
        {"older note's task renamed, its rows move up", Change::OlderTaskRenamed},
    };
    for (const auto& [name, change] : changes) {
        // listChanges says whether the rows after the change differ from those before.
        const bool listChanges = !unchanging.contains(change);
        QTest::addRow("%s, open tasks by note", name) << change << false << 0 << QString() << listChanges;
        QTest::addRow("%s, all tasks alphabetical", name) << change << true << 1 << QString() << listChanges;
        // The filter leaves out the tasks without an "a", whatever the change.
        QTest::addRow("%s, filtered", name) << change << true << 0 << "A" << true;
    }
}

void TestTodosScreen::reloadShowsWhatAFreshScreenShows()
{
    QFETCH(Change, change);
    QFETCH(bool, showCompleted);
    QFETCH(int, sortIndex);
    QFETCH(QString, filter);
    QFETCH(bool, listChanges);

    // Ages 1 to 5 minutes. "shared" is read-only, and "plain" has no tasks, so it adds no rows.
    addNote("newest", bodyOf({{"Newest", ""}, {"walk the dog", "unchecked"}, {"- [x] fed", ""}}), 1);
    addNote("middle", bodyOf({{"Middle", ""}, {"call Bea", "unchecked"}, {"call Al", "checked"}}), 2);
    addNote("shared", bodyOf({{"Shared", ""}, {"bring cake", "unchecked"}}), 3, "owner-2", "view");
    addNote("older", bodyOf({{"Older", ""}, {"TODO: file taxes", ""}, {"Archive", "unchecked"}}), 4);
    addNote("plain", bodyOf({{"No tasks here", ""}}), 5);
    // Set before the first read, so showScreen's refresh already uses them.
    m_screen->findChild<QCheckBox*>()->setChecked(showCompleted);
    m_screen->findChild<QComboBox*>()->setCurrentIndex(sortIndex);
    showScreen();
    QStringList before = rowsOf(m_list);
    if (!filter.isEmpty()) {
        QTest::keyClicks(m_screen->findChild<QLineEdit*>(), filter);
        // Waits until the filter has been applied, then takes that as the starting list.
        QTRY_VERIFY(rowsOf(m_list) != before);
        before = rowsOf(m_list);
    }

    apply(change);

    // A screen built after the change, with the same settings, is the reference for what a full
    // read shows.
    TodosScreen fresh(m_state.get(), nullptr);
    fresh.findChild<QCheckBox*>()->setChecked(showCompleted);
    fresh.findChild<QComboBox*>()->setCurrentIndex(sortIndex);
    fresh.findChild<QLineEdit*>()->setText(filter);
    fresh.refresh();
    const QStringList expected = rowsOf(fresh.findChild<QTreeView*>());
    // Only unfiltered rows assert listChanges.
    if (filter.isEmpty())
        QCOMPARE(expected != before, listChanges);
    // A change that names no note is read off the GUI thread.
    QTRY_COMPARE(rowsOf(m_list), expected);
}

void TestTodosScreen::reloadKeepsTheRowsThatDidNotChange()
{
    addNote("newest", bodyOf({{"Newest", ""}, {"walk the dog", "unchecked"}}), 1);
    addNote("middle", bodyOf({{"Middle", ""}, {"call Bea", "unchecked"}, {"call Al", "unchecked"}}), 2);
    addNote("older", bodyOf({{"Older", ""}, {"TODO: file taxes", ""}}), 3);
    showScreen();
    const QPersistentModelIndex chosen = itemStartingWith(m_list, "call Al");
    // The current row is chosen before another note's edit reorders the list.
    m_list->setCurrentIndex(chosen);

    // Typing in another note moves its rows to the top.
    Note older = storedNote("older");
    older.body = bodyOf({{"Older", ""}, {"TODO: file taxes", ""}, {"more text", ""}});
    older.updatedAt = QDateTime::currentDateTimeUtc();
    QVERIFY(m_state->notes()->update(older));

    // older was stamped now, so its row comes first and the other rows keep their order below it.
    QCOMPARE(itemTexts(m_list),
        QStringList({"file taxes  \u2014 Older", "walk the dog  \u2014 Newest", "call Bea  \u2014 Middle",
            "call Al  \u2014 Middle"}));
    // The same row stays current and selected after the move.
    QCOMPARE(m_list->currentIndex(), QModelIndex(chosen));
    QCOMPARE(chosen.data().toString(), QStringLiteral("call Al  \u2014 Middle"));
    QVERIFY(m_list->selectionModel()->isSelected(chosen));
}

void TestTodosScreen::writeOfOneNoteReadsThatNoteAlone()
{
    addNote("other", bodyOf({{"Other", ""}, {"water plants", "unchecked"}}), 1);
    addNote("saved", bodyOf({{"Saved", ""}, {"pay rent", "unchecked"}}), 2);
    showScreen();

    // A change the screen is not told about...
    QSqlQuery query(m_state->repositories().database->db());
    query.prepare("UPDATE notes SET body = ? WHERE id = 'other'");
    query.addBindValue(bodyOf({{"Other", ""}, {"water the garden", "unchecked"}}));
    QVERIFY(query.exec());
    // ...stays unseen when another note is saved: the save changes that note's rows only.
    Note saved = storedNote("saved");
    saved.body = bodyOf({{"Saved", ""}, {"pay rent", "unchecked"}, {"call the bank", "unchecked"}});
    saved.updatedAt = QDateTime::currentDateTimeUtc();
    QVERIFY(m_state->notes()->update(saved));
    // saved was stamped now, so it moves above other, which is one minute old.
    QCOMPARE(itemTexts(m_list),
        QStringList({"pay rent  \u2014 Saved", "call the bank  \u2014 Saved", "water plants  \u2014 Other"}));

    // A store change that names no note reads them all, off the GUI thread.
    m_state->notes()->emitNotesChanged();
    QTRY_COMPARE(itemTexts(m_list),
        QStringList({"pay rent  \u2014 Saved", "call the bank  \u2014 Saved", "water the garden  \u2014 Other"}));
}

void TestTodosScreen::rowsAreLaidOutAfterEachChange()
{
    const QString longTask = QStringLiteral("a task long enough to wrap onto more lines than one in a narrow list, "
                                            "with more words after that and then some more");
    addNote("newest", bodyOf({{"Newest", ""}, {"short", "unchecked"}}), 1);
    addNote("wrapped", bodyOf({{"Wrapped", ""}, {longTask, "unchecked"}, {"after it", "unchecked"}}), 2);
    addNote("older", bodyOf({{"Older", ""}, {"old one", "unchecked"}, {"old two", "unchecked"}}), 3);
    // At this width, the long task wraps onto several lines.
    m_screen->resize(300, 400);
    showScreen();
    // Each row as tall as its delegate measures it, one below the other.
    const auto laidOut = [this] {
        QAbstractItemModel* model = m_list->model();
        // Starts at -1 so the first row may begin at 0.
        int bottom = -1;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            const QRect rect = m_list->visualRect(index);
            QStyleOptionViewItem option;
            option.initFrom(m_list);
            option.widget = m_list;
            option.font = m_list->font();
            // A row fails if its height differs from the delegate's size hint, or if it starts at
            // or above the previous row's bottom.
            if (rect.height() != m_list->itemDelegate()->sizeHint(option, index).height() || rect.top() <= bottom)
                return false;
            bottom = rect.bottom();
        }
        return true;
    };
    QTRY_VERIFY(laidOut());
    QVERIFY(m_list->visualRect(itemStartingWith(m_list, "a task long")).height()
        > m_list->visualRect(itemStartingWith(m_list, "short")).height());

    // The wrapped note's rows move to the top: the same rows, other places.
    Note wrapped = storedNote("wrapped");
    // Only the stamp changes: the same rows take other places.
    wrapped.updatedAt = QDateTime::currentDateTimeUtc();
    QVERIFY(m_state->notes()->update(wrapped));
    QCOMPARE(itemTexts(m_list).first(), longTask + QStringLiteral("  \u2014 Wrapped"));
    QTRY_VERIFY(laidOut());

    // The older note's rows move up past it, one of them now wrapping.
    Note older = storedNote("older");
    older.body = bodyOf({{"Older", ""}, {longTask, "unchecked"}, {"old two", "unchecked"}});
    // One second later than wrapped's stamp, so older's rows go above it.
    older.updatedAt = QDateTime::currentDateTimeUtc().addSecs(1);
    QVERIFY(m_state->notes()->update(older));
    QTRY_VERIFY(laidOut());
    // Widening the list changes how the text wraps, and the heights must follow.
    m_screen->resize(500, 400);
    QTRY_VERIFY(laidOut());
}

void TestTodosScreen::tickOfAStaleRowShowsTheStoreOnReload()
{
    addNote("n1", bodyOf({{"List", ""}, {"pay rent", "unchecked"}}));
    m_screen->findChild<QCheckBox*>()->setChecked(true);
    showScreen();

    // Ticked elsewhere, and the screen was not told.
    const QString ticked = bodyOf({{"List", ""}, {"pay rent", "checked"}});
    QSqlQuery query(m_state->repositories().database->db());
    query.prepare("UPDATE notes SET body = ?");
    query.addBindValue(ticked);
    QVERIFY(query.exec());

    // The row still shows unchecked, so the click sets it to checked. The store already holds
    // checked, so nothing is saved.
    QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, checkIndicatorCentre(m_list, rowAt(m_list, 0)));
    // Nothing to save: the row keeps the user's tick until the next reload.
    QCOMPARE(storedNote("n1").body, ticked);
    QCOMPARE(checkStateOf(rowAt(m_list, 0)), Qt::Checked);

    m_screen->refresh();
    // After the reload, the row shows the store's checked state.
    QCOMPARE(checkStateOf(rowAt(m_list, 0)), Qt::Checked);
    QVERIFY(isStruckOut(rowAt(m_list, 0)));
}

void TestTodosScreen::tickFindsItsTaskInTheBodyAsStoredNow_data()
{
    QTest::addColumn<QList<Line>>("listed");
    QTest::addColumn<QList<Line>>("storedSince");
    QTest::addColumn<QString>("clicked");
    QTest::addColumn<int>("occurrence");
    // Empty: nothing may be saved.
    QTest::addColumn<QList<Line>>("saved");
    QTest::addColumn<QStringList>("rowsAfter");

    const Line title {"Errands", ""};
    const Line milk {"Buy milk", "unchecked"};
    const Line rent {"Pay rent", "unchecked"};
    const Line bank {"Call the bank", "unchecked"};
    const Line milkDone {"Buy milk", "checked"};
    const Line rentDone {"Pay rent", "checked"};
    const QString bankRow = "Call the bank  \u2014 Errands";
    const QString milkRow = "Buy milk  \u2014 Errands";
    const QString rentRow = "Pay rent  \u2014 Errands";

    // Buy milk was listed at paragraph 1. The store now has it at paragraph 2, below the added
    // task, and the tick goes there.
    QTest::newRow("a task added above") << QList<Line> {title, milk, rent} << QList<Line> {title, bank, milk, rent}
                                        << "Buy milk" << 0 << QList<Line> {title, bank, milkDone, rent}
                                        << QStringList {bankRow, rentRow};
    QTest::newRow("a line removed above")
        << QList<Line> {title, bank, {"", ""}, rent} << QList<Line> {title, bank, rent} << "Pay rent" << 0
        << QList<Line> {title, bank, rentDone} << QStringList {bankRow};
    QTest::newRow("the second of two equal tasks, a task added above")
        << QList<Line> {title, milk, milk} << QList<Line> {title, bank, milk, milk} << "Buy milk" << 1
        << QList<Line> {title, bank, milk, milkDone} << QStringList {bankRow, milkRow};
    // At Buy milk's old paragraph there is now a different task, so nothing is saved.
    QTest::newRow("the task gone, another in its line")
        << QList<Line> {title, milk, rent} << QList<Line> {title, bank, rent} << "Buy milk" << 0 << QList<Line> {}
        << QStringList {bankRow, rentRow};
    // The clicked text is no longer in the body, so nothing is saved.
    QTest::newRow("the task's text changed")
        << QList<Line> {title, milk, rent} << QList<Line> {title, {"Buy oat milk", "unchecked"}, rent} << "Buy milk"
        << 0 << QList<Line> {} << QStringList {"Buy oat milk  \u2014 Errands", rentRow};
}

// The store changed behind the screen's back (another connection, as the
// sync's pull writes): the tick reaches the task the user clicked, or none.
void TestTodosScreen::tickFindsItsTaskInTheBodyAsStoredNow()
{
    QFETCH(QList<Line>, listed);
    QFETCH(QList<Line>, storedSince);
    QFETCH(QString, clicked);
    QFETCH(int, occurrence);
    QFETCH(QList<Line>, saved);
    QFETCH(QStringList, rowsAfter);

    addNote("n1", bodyOf(listed));
    showScreen();
    const QString changed = bodyOf(storedSince);
    writeBodyElsewhere("n1", changed);
    // Read after the outside write, so it already includes that write's version step.
    const int versionSince = storedNote("n1").version;

    const QPersistentModelIndex item = nthItemStartingWith(m_list, clicked, occurrence);
    QVERIFY(item.isValid());
    QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, checkIndicatorCentre(m_list, item));

    // An empty saved list means the body and version stay as the outside write left them.
    // Otherwise the tick adds exactly one version.
    if (saved.isEmpty()) {
        QCOMPARE(storedNote("n1").body, changed);
        QCOMPARE(storedNote("n1").version, versionSince);
    } else {
        QCOMPARE(storedNote("n1").body, bodyOf(saved));
        QCOMPARE(storedNote("n1").version, versionSince + 1);
    }
    // The note's rows show the note as it is stored now.
    QTRY_COMPARE(itemTexts(m_list), rowsAfter);
}

// Until the read is done the pane does not claim there is nothing to do.
void TestTodosScreen::readingSaysSoUntilTheRowsAreIn()
{
    // 300 notes make the read long enough to be seen in progress.
    for (int index = 0; index < 300; ++index)
        addNote(QStringLiteral("n%1").arg(index), bodyOf({{"List", ""}, {"call Bea", "unchecked"}}), index);
    m_screen->resize(600, 400);
    m_screen->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_screen.get()));
    const auto* hint = m_screen->findChild<EmptyPaneHint*>();
    QVERIFY(hint);

    // The rows are taken over on this thread: until it gets back to its
    // events, the read is not done whatever the reading thread did.
    m_screen->refreshInBackground();
    // Right after the call, no rows have been taken over yet.
    QCOMPARE(m_list->model()->rowCount(), 0);
    QCOMPARE(hint->text(), QStringLiteral("Reading to-dos\u2026"));
    const QImage reading = m_list->viewport()->grab().toImage();
    QElapsedTimer clock;
    clock.start();
    // Polls for up to 30 s. Until rows arrive, the hint must keep saying it is reading.
    while (m_list->model()->rowCount() == 0 && clock.elapsed() < 30000) {
        QCOMPARE(hint->text(), QStringLiteral("Reading to-dos\u2026"));
        QTest::qWait(5);
    }
    QCOMPARE(m_list->model()->rowCount(), 300);

    // A read that finds nothing says so once it is done.
    QSqlQuery query(m_state->repositories().database->db());
    QVERIFY(query.exec("DELETE FROM notes"));
    m_screen->refreshInBackground();
    // Once the empty read is taken over, the hint changes to saying there is nothing to do.
    QTRY_COMPARE(m_list->model()->rowCount(), 0);
    QTRY_COMPARE(hint->text(), QStringLiteral("No to-dos"));
    const QImage done = m_list->viewport()->grab().toImage();
    // The finished pane must look different from the reading pane.
    QVERIFY(done != reading);
}

QTEST_MAIN(TestTodosScreen)
#include "tst_todosscreen.moc"
