/*
 * Checks NotebookListWidget, the sidebar: which rows it builds and the data each carries, how
 * selection falls back, which clicks and keys emit signals, context menus, dropping notes dragged
 * from NoteListWidget, and how its rows are painted. init builds a fresh window holding the
 * sidebar beside a note list for every test, and cleanup destroys that window before stopping the
 * look. dropOn sends a synthetic enter, move and drop to the sidebar's viewport. dragOfNote takes
 * its data from the real note list model, so drops carry what a real drag would. The painting
 * checks render single rows through ListFixture helpers and count pixels that differ from the
 * palette's base colour.
 */
#include "ListFixture.h"

#include "theme/ThemeManager.h"
#include "views/NoteListWidget.h"
#include "views/NotebookListWidget.h"

#include <QApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTimer>
#include <QToolTip>

using namespace ListFixture;

namespace {

// Every notebook gets BaseTime for both dates, so nothing about a row depends on the clock.
Notebook makeNotebook(const QString& id, const QString& name, bool shared = false)
{
    Notebook notebook;
    notebook.id = id;
    notebook.name = name;
    notebook.isShared = shared;
    notebook.createdAt = BaseTime;
    notebook.updatedAt = BaseTime;
    return notebook;
}

} // namespace

class TestNotebookListWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void rowsKindsLabelsAndCounts();
    void emptySidebarHasThreeRows();
    void deletedSelectedNotebookFallsBackToAllNotes();
    void clicksEmitEveryTimeKeysNever();
    void contextMenuOnlyForNotebooks();
    void dropsOnAllNotesAndNotebooks_data();
    void dropsOnAllNotesAndNotebooks();
    void dropsFromElsewhereAreRefused();

    void rowGeometryAndCounts();
    void newNotebookRowIsNeverDrawnSelected();
    void sharedNotebookGlyphAndDarkColours();
    void namesAreShownAsText();
    void cutNamesAreToldInFull();

private:
    void setDefaultRows(const QString& selectedId = QString());
    QPoint centreOf(int row) const;
    // Drags the data over the point of the sidebar, proposing a move, and drops it there.
    Qt::DropAction dropOn(const QPoint& at, const QMimeData* data);
    std::unique_ptr<QMimeData> dragOfNote(const QByteArray& id);

    ListLook m_look;
    // Owns the window. m_sidebar and m_notes are its children and die with it in cleanup.
    std::unique_ptr<QWidget> m_window;
    NotebookListWidget* m_sidebar = nullptr;
    NoteListWidget* m_notes = nullptr;
};

void TestNotebookListWidget::initTestCase()
{
    // Every pixel position below assumes these fonts, so the whole case is skipped when they
    // cannot be registered.
    if (!registerFonts())
        QSKIP("resources/fonts is missing; run scripts/setup.sh");
}

void TestNotebookListWidget::init()
{
    QVERIFY(m_look.start());
    m_window = std::make_unique<QWidget>();
    auto* layout = new QHBoxLayout(m_window.get());
    m_sidebar = new NotebookListWidget(m_window.get());
    m_notes = new NoteListWidget(m_window.get());
    layout->addWidget(m_sidebar);
    layout->addWidget(m_notes);
    m_window->resize(700, 400);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestNotebookListWidget::cleanup()
{
    m_window.reset();
    m_look.stop();
}

// A name the row had to cut short is told in full on hover; one shown whole is not repeated.
void TestNotebookListWidget::cutNamesAreToldInFull()
{
    const QString longName = QStringLiteral("Quarterly planning for the kitchen renovation and the garden");
    // Only the long notebook has a count, and nothing is selected.
    m_sidebar->setNotebooks({makeNotebook(QStringLiteral("nb-long"), longName),
                                makeNotebook(QStringLiteral("nb-short"), QStringLiteral("Work"))},
        {{QStringLiteral("nb-long"), 12}}, QString(), 0);
    // Finds a row by the label stored in its custom role, or gives -1 when no row has that label.
    const auto rowOf = [this](const QString& name) {
        for (int row = 0; row < m_sidebar->count(); ++row) {
            if (m_sidebar->item(row)->data(NotebookListRole::Label).toString() == name)
                return row;
        }
        return -1;
    };
    const auto hover = [this](int row) {
        const QPoint at = centreOf(row);
        // Builds the same tool-tip help event Qt sends on hover, at the row's centre in viewport
        // coordinates, and sends it straight to the viewport.
        QHelpEvent event(QEvent::ToolTip, at, m_sidebar->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(m_sidebar->viewport(), &event);
    };

    // The sidebar must be narrower than the long name needs, or its row would not have to cut it.
    QVERIFY(m_sidebar->width() < 400);
    hover(rowOf(longName));
    QTRY_COMPARE(QToolTip::text(), longName);
    // The tip is hidden, and the test waits until it is gone, so the next check cannot see the
    // earlier tip.
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    hover(rowOf(QStringLiteral("Work")));
    // Checked at once, with no waiting: a whole name must not open any tip.
    QVERIFY(!QToolTip::isVisible());
}

void TestNotebookListWidget::setDefaultRows(const QString& selectedId)
{
    const QList<Notebook> notebooks {makeNotebook(QStringLiteral("nb-a"), QStringLiteral("Alpha")),
        makeNotebook(QStringLiteral("nb-b"), QStringLiteral("Beta"), true)};
    // The empty id carries the All Notes count of 12. nb-b has no entry, so its count is 0, and 3
    // is the trash count.
    const QHash<QString, int> counts {{QString(), 12}, {QStringLiteral("nb-a"), 7}};
    m_sidebar->setNotebooks(notebooks, counts, selectedId, 3);
}

QPoint TestNotebookListWidget::centreOf(int row) const
{
    // visualItemRect is in viewport coordinates, which is why every event below goes to the
    // viewport.
    return m_sidebar->visualItemRect(m_sidebar->item(row)).center();
}

Qt::DropAction TestNotebookListWidget::dropOn(const QPoint& at, const QMimeData* data)
{
    // Copy and move are both offered and move is proposed, so the action the sidebar settles on
    // shows whether it turned the move into a copy.
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(at, offered, data, Qt::LeftButton, {});
    enter.setDropAction(Qt::MoveAction);
    QCoreApplication::sendEvent(m_sidebar->viewport(), &enter);
    // Each stage stops at the first refusal, as a real drag would end there.
    if (!enter.isAccepted())
        return Qt::IgnoreAction;
    QDragMoveEvent move(at, offered, data, Qt::LeftButton, {});
    move.setDropAction(Qt::MoveAction);
    QCoreApplication::sendEvent(m_sidebar->viewport(), &move);
    if (!move.isAccepted())
        return Qt::IgnoreAction;
    QDropEvent drop(QPointF(at), offered, data, Qt::LeftButton, {});
    drop.setDropAction(Qt::MoveAction);
    QCoreApplication::sendEvent(m_sidebar->viewport(), &drop);
    // Reports the action the sidebar chose, or IgnoreAction when the drop itself was refused.
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

std::unique_ptr<QMimeData> TestNotebookListWidget::dragOfNote(const QByteArray& id)
{
    // What the note list hands to a drag of one of its rows.
    m_notes->setNotes({makeNote(QString::fromUtf8(id), QStringLiteral("Dragged"))});
    // mimeData returns a new object that the caller owns, hence the unique_ptr.
    std::unique_ptr<QMimeData> data(m_notes->model()->mimeData({m_notes->model()->index(0, 0)}));
    return data;
}

void TestNotebookListWidget::rowsKindsLabelsAndCounts()
{
    setDefaultRows(QStringLiteral("nb-b"));
    QCOMPARE(m_sidebar->count(), 5);
    // Kinds by row: 0 All Notes, 1 for each notebook, 2 Trash and 3 New Notebook.
    const int kinds[] = {0, 1, 1, 2, 3};
    const QStringList labels {"All Notes", "Alpha", "Beta", "Trash", QStringLiteral("New Notebook\u2026")};
    for (int row = 0; row < 5; ++row) {
        QCOMPARE(m_sidebar->item(row)->data(NotebookListRole::Kind).toInt(), kinds[row]);
        QCOMPARE(m_sidebar->item(row)->data(NotebookListRole::Label).toString(), labels.at(row));
        // The label lives in a custom role and the delegate paints it, so the display role stays
        // empty.
        QVERIFY(!m_sidebar->item(row)->data(Qt::DisplayRole).isValid());
        // Only All Notes and notebook rows accept drops.
        const bool dropTarget = kinds[row] <= 1;
        QCOMPARE(m_sidebar->item(row)->flags().testFlag(Qt::ItemIsDropEnabled), dropTarget);
        QVERIFY(m_sidebar->item(row)->flags().testFlag(Qt::ItemIsSelectable));
    }
    QCOMPARE(m_sidebar->item(0)->data(NotebookListRole::Count).toInt(), 12);
    QCOMPARE(m_sidebar->item(1)->data(NotebookListRole::Count).toInt(), 7);
    QCOMPARE(m_sidebar->item(2)->data(NotebookListRole::Count).toInt(), 0);
    QCOMPARE(m_sidebar->item(3)->data(NotebookListRole::Count).toInt(), 3);
    QCOMPARE(m_sidebar->item(1)->data(NotebookListRole::NotebookId).toString(), QStringLiteral("nb-a"));
    QCOMPARE(m_sidebar->item(2)->data(NotebookListRole::Shared).toBool(), true);
    // Selecting nb-b makes its row, row 2, current.
    QCOMPARE(m_sidebar->currentRow(), 2);
    QCOMPARE(m_sidebar->selectedNotebookId(), QStringLiteral("nb-b"));
}

void TestNotebookListWidget::emptySidebarHasThreeRows()
{
    QSignalSpy allNotes(m_sidebar, &NotebookListWidget::allNotesSelected);
    QSignalSpy current(m_sidebar, &QListWidget::currentItemChanged);
    m_sidebar->setNotebooks({}, {}, QString(), 0);
    // With no notebooks there are three rows: All Notes, Trash and New Notebook.
    QCOMPARE(m_sidebar->count(), 3);
    QCOMPARE(m_sidebar->currentRow(), 0);
    QCOMPARE(m_sidebar->selectedNotebookId(), QString());
    // Filling the sidebar and setting its first row emits neither signal: only user actions do.
    QCOMPARE(allNotes.count(), 0);
    QCOMPARE(current.count(), 0);
}

void TestNotebookListWidget::deletedSelectedNotebookFallsBackToAllNotes()
{
    Notebook gone = makeNotebook(QStringLiteral("nb-gone"), QStringLiteral("Gone"));
    gone.deletedAt = BaseTime;
    m_sidebar->setNotebooks(
        {gone, makeNotebook(QStringLiteral("nb-a"), QStringLiteral("Alpha"))}, {}, QStringLiteral("nb-gone"), 0);
    // The deleted notebook gets no row, so Alpha moves up to row 1, and the selection falls back
    // to All Notes because its id is gone.
    QCOMPARE(m_sidebar->count(), 4);
    QCOMPARE(m_sidebar->item(1)->data(NotebookListRole::Label).toString(), QStringLiteral("Alpha"));
    QCOMPARE(m_sidebar->currentRow(), 0);
}

void TestNotebookListWidget::clicksEmitEveryTimeKeysNever()
{
    setDefaultRows();
    QSignalSpy allNotes(m_sidebar, &NotebookListWidget::allNotesSelected);
    QSignalSpy notebook(m_sidebar, &NotebookListWidget::notebookSelected);
    QSignalSpy trash(m_sidebar, &NotebookListWidget::trashSelected);
    QSignalSpy newNotebook(m_sidebar, &NotebookListWidget::newNotebookRequested);

    QTest::mouseClick(m_sidebar->viewport(), Qt::LeftButton, {}, centreOf(0));
    QTest::mouseClick(m_sidebar->viewport(), Qt::LeftButton, {}, centreOf(0));
    // A second click on the row that is already current emits again.
    QCOMPARE(allNotes.count(), 2);
    QTest::mouseClick(m_sidebar->viewport(), Qt::LeftButton, {}, centreOf(2));
    QCOMPARE(notebook.count(), 1);
    QCOMPARE(notebook.last().at(0).toString(), QStringLiteral("nb-b"));
    QTest::mouseClick(m_sidebar->viewport(), Qt::LeftButton, {}, centreOf(3));
    QCOMPARE(trash.count(), 1);
    QTest::mouseClick(m_sidebar->viewport(), Qt::LeftButton, {}, centreOf(4));
    QCOMPARE(newNotebook.count(), 1);
    // Clicking New Notebook emits its request and leaves that row current.
    QCOMPARE(m_sidebar->currentRow(), 4);

    m_sidebar->setFocus();
    QTest::keyClick(m_sidebar, Qt::Key_Up);
    QTest::keyClick(m_sidebar, Qt::Key_Up);
    QCOMPARE(m_sidebar->currentRow(), 2);
    // Two Up keys move from row 4 to row 2, yet the total stays at the five emitted by clicks:
    // keys move the current row without any signal.
    QCOMPARE(allNotes.count() + notebook.count() + trash.count() + newNotebook.count(), 5);
}

void TestNotebookListWidget::contextMenuOnlyForNotebooks()
{
    setDefaultRows();
    QSignalSpy menu(m_sidebar, &NotebookListWidget::notebookContextMenuRequested);
    // All Notes, Trash and New Notebook have no menu, nor has the empty space below the last row.
    for (const int row : {0, 3, 4})
        rightClick(m_sidebar, centreOf(row));
    rightClick(m_sidebar, QPoint(10, m_sidebar->viewport()->height() - 3));
    QCOMPARE(menu.count(), 0);
    rightClick(m_sidebar, centreOf(1));
    QCOMPARE(menu.count(), 1);
    QCOMPARE(menu.last().at(0).toString(), QStringLiteral("nb-a"));
    // The signal carries the notebook id and the click point in global coordinates.
    QCOMPARE(menu.last().at(1).toPoint(), m_sidebar->mapToGlobal(centreOf(1)));
}

void TestNotebookListWidget::dropsOnAllNotesAndNotebooks_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("target");
    QTest::newRow("all notes") << 0 << QByteArray("note-1") << true << QString();
    QTest::newRow("notebook") << 2 << QByteArray("note-1") << true << QStringLiteral("nb-b");
    QTest::newRow("trash") << 3 << QByteArray("note-1") << false << QString();
    QTest::newRow("new notebook") << 4 << QByteArray("note-1") << false << QString();
    // -1 stands for a point in the empty space below the rows.
    QTest::newRow("below the rows") << -1 << QByteArray("note-1") << false << QString();
    // A note whose id is empty gives data that every row refuses.
    QTest::newRow("empty id") << 1 << QByteArray() << false << QString();
}

void TestNotebookListWidget::dropsOnAllNotesAndNotebooks()
{
    QFETCH(int, row);
    QFETCH(QByteArray, payload);
    QFETCH(bool, accepted);
    QFETCH(QString, target);
    setDefaultRows();
    QSignalSpy dropped(m_sidebar, &NotebookListWidget::noteDroppedOnNotebook);
    const std::unique_ptr<QMimeData> data = dragOfNote(payload);
    QVERIFY(data);
    // The point 10 pixels in and 3 above the viewport's bottom lies below every row.
    const QPoint at = row >= 0 ? centreOf(row) : QPoint(10, m_sidebar->viewport()->height() - 3);
    const Qt::DropAction action = dropOn(at, data.get());
    if (!accepted) {
        QCOMPARE(action, Qt::IgnoreAction);
        QCOMPARE(dropped.count(), 0);
        return;
    }
    // Taken as a copy, so the note list never removes the dragged row itself.
    QCOMPARE(action, Qt::CopyAction);
    QCOMPARE(dropped.count(), 1);
    QCOMPARE(dropped.last().at(0).toString(), QString::fromUtf8(payload));
    QCOMPARE(dropped.last().at(1).toString(), target);
    // The row a note was dropped on becomes the current one.
    QCOMPARE(m_sidebar->currentRow(), row);
}

void TestNotebookListWidget::dropsFromElsewhereAreRefused()
{
    setDefaultRows();
    QSignalSpy dropped(m_sidebar, &NotebookListWidget::noteDroppedOnNotebook);
    // The same bytes offered by another program.
    QMimeData foreign;
    // Right format and bytes, but not made by the note list, and still refused.
    foreign.setData(kNoteMimeType, "note-1");
    QCOMPARE(dropOn(centreOf(1), &foreign), Qt::IgnoreAction);
    // Another format altogether.
    QMimeData text;
    text.setText(QStringLiteral("note-1"));
    QCOMPARE(dropOn(centreOf(1), &text), Qt::IgnoreAction);
    QCOMPARE(dropped.count(), 0);
}

void TestNotebookListWidget::rowGeometryAndCounts()
{
    setDefaultRows();
    const int width = 240;
    const QColor base = m_sidebar->palette().color(QPalette::Base);
    const QImage allNotes = renderRow(m_sidebar, 0, {}, width);
    // Every kind of row is 37 pixels high, including New Notebook.
    QCOMPARE(allNotes.height(), 37);
    QCOMPARE(m_sidebar->sizeHintForRow(4), 37);
    // The 16-pixel glyph sits at x 20, centred: rows 10 to 25.
    const QRect glyph(20, (37 - 16) / 2, 16, 16);
    QVERIFY(pixelsUnlike(allNotes, glyph, base) > 10);
    // No ink in the 19 columns before the glyph starts at x 20.
    QCOMPARE(pixelsUnlike(allNotes, QRect(0, 0, 19, 37), base), 0);
    // Nothing is painted above the glyph: rows 0 to 8 are plain base.
    QCOMPARE(pixelsUnlike(allNotes, QRect(0, 0, width, glyph.top() - 1), base), 0);
    // The count ends at the right inset of 16.
    const int countEnd = rightmostInk(allNotes, allNotes.rect(), base);
    // The rightmost ink must lie between x 220 and x 223, within four pixels of the 16-pixel
    // inset.
    QVERIFY(countEnd <= width - 1 - 16);
    QVERIFY(countEnd > width - 1 - 16 - 4);
    // No count at all when it is 0.
    const QImage emptyNotebook = renderRow(m_sidebar, 2, {}, width);
    // Beta has a count of 0, so only its label is painted, all in the left half.
    QVERIFY(rightmostInk(emptyNotebook, emptyNotebook.rect(), base) < width / 2);

    // A long name is cut short of its count.
    m_sidebar->setNotebooks({makeNotebook(QStringLiteral("nb"), QString(60, QLatin1Char('W')))},
        {{QStringLiteral("nb"), 98765}}, QString(), 0);
    const QImage crowded = renderRow(m_sidebar, 1, {}, width);
    QVERIFY(rightmostInk(crowded, crowded.rect(), base) <= width - 1 - 16);
    const int countWidth = QFontMetrics(QFont(QStringLiteral("IBM Plex Mono"))).horizontalAdvance("98765");
    QVERIFY(countWidth > 0);
    int gapColumns = 0;
    // Scans columns 183 to 223 and stops at the first one with no ink. Such a gap means the label
    // was cut before reaching the count.
    for (int x = width - 1 - 16 - 40; x < width - 16 && gapColumns == 0; ++x) {
        if (pixelsUnlike(crowded, QRect(x, 0, 1, 37), base) == 0)
            ++gapColumns;
    }
    QVERIFY2(gapColumns > 0, "the label runs into the count");
}

void TestNotebookListWidget::newNotebookRowIsNeverDrawnSelected()
{
    setDefaultRows();
    const QImage plain = renderRow(m_sidebar, 4);
    const QImage selected = renderRow(m_sidebar, 4, QStyle::State_Selected);
    // The New Notebook row paints the same whether or not it is selected.
    QCOMPARE(selected, plain);
    const QImage notebook = renderRow(m_sidebar, 1);
    const QImage notebookSelected = renderRow(m_sidebar, 1, QStyle::State_Selected);
    QVERIFY(notebookSelected != notebook);
    // A selected notebook row shows the highlight colour at x 0, halfway down the row.
    QCOMPARE(notebookSelected.pixelColor(0, 18), m_sidebar->palette().color(QPalette::Active, QPalette::Highlight));
    // At y 3, column 0 matches column 5, so the left bar does not reach the row's top edge.
    QCOMPARE(notebookSelected.pixelColor(0, 3), notebookSelected.pixelColor(5, 3));
}

void TestNotebookListWidget::sharedNotebookGlyphAndDarkColours()
{
    setDefaultRows();
    const QColor base = m_sidebar->palette().color(QPalette::Base);
    // A 17-pixel square from x 20 and y 10 covers the folder glyph.
    const QRect glyph(20, 10, 17, 17);
    // The shared folder carries three filled dots beside the folder's outline.
    const int plainInk = pixelsUnlike(renderRow(m_sidebar, 1), glyph, base);
    const int sharedInk = pixelsUnlike(renderRow(m_sidebar, 2), glyph, base);
    QVERIFY2(sharedInk > plainInk + 4, qPrintable(QStringLiteral("%1 vs %2").arg(sharedInk).arg(plainInk)));

    const QImage light = renderRow(m_sidebar, 1);
    // processEvents lets the palette change reach the sidebar before the dark row is rendered.
    m_look.theme()->applyDarkPalette();
    QCoreApplication::processEvents();
    const QImage dark = renderRow(m_sidebar, 1);
    // Pixel (2, 2) is row background: light under the default palette, dark after the switch.
    QVERIFY(light.pixelColor(2, 2).lightness() > 127);
    QVERIFY(dark.pixelColor(2, 2).lightness() <= 127);
    int lightestOnDark = 0;
    // Scans the label area, x 48 to 119 and y 5 to 31, for its lightest pixel, which must be light
    // text.
    for (int x = 48; x < 120; ++x) {
        for (int y = 5; y < 32; ++y)
            lightestOnDark = std::max(lightestOnDark, dark.pixelColor(x, y).lightness());
    }
    QVERIFY(lightestOnDark > 150);
}

void TestNotebookListWidget::namesAreShownAsText()
{
    const QString markup = QStringLiteral("<b>x</b><img src=/etc/passwd>");
    m_sidebar->setNotebooks(
        {makeNotebook(QStringLiteral("m"), markup), makeNotebook(QStringLiteral("x"), "x")}, {}, QString(), 0);
    // The name is stored exactly as given.
    QCOMPARE(m_sidebar->item(1)->data(NotebookListRole::Label).toString(), markup);
    const QColor base = m_sidebar->palette().color(QPalette::Base);
    const int markupInk = rightmostInk(renderRow(m_sidebar, 1, {}, 400), QRect(0, 0, 400, 37), base);
    const int plainInk = rightmostInk(renderRow(m_sidebar, 2, {}, 400), QRect(0, 0, 400, 37), base);
    // Painted as characters, the markup runs more than 150 pixels further right than the
    // one-letter name.
    QVERIFY2(markupInk > plainInk + 150, qPrintable(QStringLiteral("%1 vs %2").arg(markupInk).arg(plainInk)));
}

QTEST_MAIN(TestNotebookListWidget)
#include "tst_notebooklistwidget.moc"
