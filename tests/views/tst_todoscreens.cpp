/*
 * Each test slot takes one data row from ScreenLooks::addRows, applies it, builds a screen or
 * dialog over the one AppState seeded in initTestCase, checks it with the two helpers below, and
 * passes the widget to ScreenLooks::save. The store and its four seeded notes last for the whole
 * run. cleanup resets the looks after every row, so each row starts from the same state. The body
 * helper turns short line lists into the JSON operation arrays that notes hold.
 */
#include "ScreenLooks.h"

#include "app/AppState.h"
#include "store/Database.h"
#include "store/Note.h"
#include "store/NoteRepository.h"
#include "store/Notebook.h"
#include "store/Platform.h"
#include "theme/ThemeManager.h"
#include "views/ExportDialog.h"
#include "views/MoveToNotebookDialog.h"
#include "views/NotebookDialog.h"
#include "views/TodosScreen.h"
#include "views/WelcomeScreen.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QLabel>
#include <QSqlQuery>
#include <QTest>
#include <QTreeView>

#include <memory>

// Grabs the to-do and welcome screens and the notebook, move and export
// dialogs in both themes at 100 % and 150 % font scale, checks that nothing
// is clipped, and writes the pictures to $ZORV_SCREENS_DIR when it is set.
class TestTodoScreens : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void todosScreen_data();
    void todosScreen();
    void welcomeScreen_data();
    void welcomeScreen();
    void dialogs_data();
    void dialogs();

private:
    void addNote(const QString& id, const QString& body, int minutesAgo);

    // Set up once with the fonts directory. apply() runs at the start of each row and reset()
    // after it.
    ScreenLooks m_looks;
    // Created in initTestCase on an emptied data directory and shared by every row. Released in
    // cleanupTestCase.
    std::unique_ptr<AppState> m_state;
};

namespace {

// Every visible child lies wholly inside its parent: nothing is cut off.
void verifyNothingClipped(const QWidget& root)
{
    // findChildren searches recursively, so every descendant is checked against its own parent,
    // not just the direct children.
    for (const QWidget* child : root.findChildren<QWidget*>()) {
        // Windows are skipped because their geometry is in screen coordinates, not their parent's.
        if (!child->isVisible() || child->isWindow())
            continue;
        // The scroll area's page may be taller than its viewport: it scrolls.
        if (child->parentWidget()->objectName() == QLatin1String("qt_scrollarea_viewport"))
            continue;
        // geometry() is in parent coordinates and rect() starts at 0,0, so containment means no
        // edge passes the parent's. The message names the class, plus the text for a label or the
        // object name otherwise.
        QVERIFY2(child->parentWidget()->rect().contains(child->geometry()),
            qPrintable(QStringLiteral("%1 \"%2\" sticks out")
                           .arg(QString::fromLatin1(child->metaObject()->className()),
                               qobject_cast<const QLabel*>(child) ? qobject_cast<const QLabel*>(child)->text()
                                                                  : child->objectName())));
    }
}

// Every label shows its whole text: wrapped labels are as tall as their text needs.
void verifyLabelsFit(const QWidget& root)
{
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        // A wrapped label is measured at its current width through heightForWidth. Any other label
        // is measured by its size hint.
        const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        // One pixel of slack: a label 19 px tall passes when 20 are needed, but 18 does not.
        QVERIFY2(label->height() >= needed - 1, qPrintable(label->text() + QStringLiteral(" is cut")));
    }
}

QString body(const QStringList& lines)
{
    QString result = QStringLiteral("[");
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("[x] ")) || line.startsWith(QLatin1String("[ ] "))) {
            result += QStringLiteral("{\"insert\":\"%1\"},{\"insert\":\"\\n\",\"attributes\":{\"list\":\"%2\"}},")
                          .arg(line.mid(4), line.startsWith(QLatin1String("[x]")) ? "checked" : "unchecked");
        } else {
            result += QStringLiteral("{\"insert\":\"%1\\n\"},").arg(line);
        }
    }
    // Drops the comma left after the last operation.
    result.chop(1);
    return result + QLatin1Char(']');
}

} // namespace

void TestTodoScreens::initTestCase()
{
    m_looks.setUp(QStringLiteral(ZORV_FONTS_DIR));
    // A fixed application font keeps row heights and pictures the same on every machine.
    QApplication::setFont(QFont(QStringLiteral("IBM Plex Sans"), 10));
    // Parks the cursor far from the grabbed widgets so that no hover look shows in the pictures.
    QCursor::setPos(3000, 3000);

    // Removing the data directory before initialize makes each run start from a fresh store.
    QDir(Platform::dataDir()).removeRecursively();
    m_state = std::make_unique<AppState>();
    QVERIFY(m_state->initialize());
    QSqlQuery query(m_state->repositories().database->db());
    // Clears whatever initialize stored, so the lists hold only the notes added below.
    QVERIFY(query.exec(QStringLiteral("DELETE FROM notes")));
    addNote("groceries", body({"Groceries", "[ ] Oat milk, two cartons", "[x] Bread", "[ ] Apples"}), 1);
    addNote("trip",
        body({"Trip to Lisbon <b>2027</b>", "- [ ] Book the flights for the whole family before prices go up again",
            "TODO: renew passport", "- [x] Ask Anna about the flat"}),
        20);
    // The empty first line gives this note no title.
    addNote("untitled", body({"", "[ ] call the plumber"}), 60);
    // Shift+Enter in the title and in a task: each reads on one line.
    addNote("packing", body({"Packing list\\u2028for the weekend", "[ ] Sun cream\\u2028and hats"}), 90);
}

void TestTodoScreens::cleanupTestCase()
{
    m_state.reset();
}

void TestTodoScreens::cleanup()
{
    // Runs after every data row, so a theme or scale applied for one row never leaks into the
    // next.
    m_looks.reset();
}

void TestTodoScreens::addNote(const QString& id, const QString& body, int minutesAgo)
{
    // With minutesAgo 20, all three stamps are 1200 s before now. The different ages give the
    // notes a fixed order by update time.
    const QDateTime time = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
    Note note;
    note.id = id;
    note.body = body;
    note.createdAt = time;
    note.updatedAt = time;
    note.modifiedAt = time;
    // QVERIFY in a void helper only returns from the helper. QTest still records the failure.
    QVERIFY(m_state->notes()->insert(note));
}

void TestTodoScreens::todosScreen_data()
{
    ScreenLooks::addRows();
}

void TestTodoScreens::todosScreen()
{
    m_looks.apply();
    TodosScreen screen(m_state.get(), nullptr);
    // Ticked so that completed tasks are listed too.
    screen.findChild<QCheckBox*>()->setChecked(true);
    screen.resize(620, 360);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    // Until the rows are taken over, the pane says that they are being read.
    screen.refreshInBackground();
    ScreenLooks::save(screen, QStringLiteral("todos-reading"));
    screen.refresh();
    QTRY_COMPARE(screen.findChild<QTreeView*>()->model()->rowCount(), 8);
    // Lets pending layout events finish before the geometry is checked.
    QCoreApplication::processEvents();
    verifyNothingClipped(screen);
    // Rows read as the note list's: the program's typeface, with room around the text.
    const auto* view = screen.findChild<QTreeView*>();
    QCOMPARE(view->font().family(), QStringLiteral("IBM Plex Sans"));
    const int rowHeight = view->visualRect(view->model()->index(0, 0)).height();
    // With a font 17 px high, a row must be at least 33 px tall.
    QVERIFY2(rowHeight >= QFontMetrics(view->font()).height() + 16, qPrintable(QString::number(rowHeight)));
    ScreenLooks::save(screen, QStringLiteral("todos"));
}

void TestTodoScreens::welcomeScreen_data()
{
    ScreenLooks::addRows();
}

void TestTodoScreens::welcomeScreen()
{
    m_looks.apply();
    WelcomeScreen screen(m_state.get(), nullptr);
    screen.resize(900, 640);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QCoreApplication::processEvents();
    verifyNothingClipped(screen);
    verifyLabelsFit(screen);
    ScreenLooks::save(screen, QStringLiteral("welcome"));
}

void TestTodoScreens::dialogs_data()
{
    ScreenLooks::addRows();
}

void TestTodoScreens::dialogs()
{
    m_looks.apply();
    NotebookDialog notebook(QStringLiteral("Rename Notebook"), QStringLiteral("Recipes & <i>ideas</i>"), nullptr);
    QList<Notebook> notebooks;
    // Three notebooks. The move dialog below is given the id "b" of the second one.
    for (const auto& [id, name] :
        {std::pair("a", "Personal"), std::pair("b", "Work"), std::pair("c", "Recipes & <i>ideas</i>")}) {
        Notebook entry;
        entry.id = QString::fromLatin1(id);
        entry.name = QString::fromLatin1(name);
        notebooks.append(entry);
    }
    MoveToNotebookDialog move(notebooks, QStringLiteral("b"), nullptr);
    ExportDialog exportDialog(nullptr);
    const std::pair<QDialog*, QString> dialogs[] = {
        {&notebook, QStringLiteral("notebook-dialog")},
        {&move, QStringLiteral("move-dialog")},
        {&exportDialog, QStringLiteral("export-dialog")},
    };
    for (const auto& [dialog, name] : dialogs) {
        // Each dialog takes its own size hint, so the checks test its natural layout.
        dialog->adjustSize();
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        verifyNothingClipped(*dialog);
        verifyLabelsFit(*dialog);
        ScreenLooks::save(*dialog, name);
        // Hidden before the next dialog is shown, so only one is exposed at a time.
        dialog->hide();
    }
}

// QTEST_MAIN supplies main() with a QApplication. The .moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(TestTodoScreens)
#include "tst_todoscreens.moc"
