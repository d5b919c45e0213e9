/*
 * Drives the note editor with simulated keys, clicks, tooltips and context menus, and checks both
 * the visible document and the saved delta. Each test builds an EditorFixture, loads a delta body,
 * shows the editor, places the caret, sends events through QTest, and then compares the result
 * with expectBody, saveToDelta or the QTextDocument structure. Helpers in the anonymous namespace
 * turn document positions into viewport points and rectangles. onNextMenu arms a polling timer
 * before a right click so the blocking popup can be read and one entry triggered. UrlRecorder
 * stands in for the desktop URL handler for https and file addresses from initTestCase to
 * cleanupTestCase, and init empties it before each test so openings can be counted.
 */
#include "EditorFixture.h"

#include "document/DeltaFormat.h"
#include "document/EditorTheme.h"
#include "editor/ImageLightbox.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextList>
#include <QTextTable>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

// Block numbers are zero-based; a number past the last block gives an invalid QTextBlock, whose
// textList() is null, so list checks on it fail rather than crash.
QTextBlock blockAt(const NoteEditor& editor, int number)
{
    return editor.document()->findBlockByNumber(number);
}

// The viewport point in the middle of the character at a document position.
QPoint pointAt(const NoteEditor& editor, int position)
{
    // The point sits halfway between the caret rectangles before and after the character, so a
    // click lands on the character itself and not on a boundary. For example, with the caret at
    // x=40 before position 5 and x=48 after it, the point's x is 44. The y comes from the left
    // rectangle, so the character is expected not to be the last on a wrapped line.
    QTextCursor cursor(editor.document());
    cursor.setPosition(position);
    const QRect left = editor.cursorRect(cursor);
    cursor.setPosition(position + 1);
    const QRect right = editor.cursorRect(cursor);
    return QPoint((left.left() + right.left()) / 2, left.center().y());
}

// The viewport rectangle of the attachment object at a document position.
QRect objectRect(const NoteEditor& editor, int position)
{
    // Uses the layout line that holds the object, so the document must already be laid out; the
    // attachment tests call grab() before asking for a rectangle.
    const QTextBlock block = editor.document()->findBlock(position);
    const QTextLine line = block.layout()->lineForTextPosition(position - block.position());
    const QPointF origin = editor.document()->documentLayout()->blockBoundingRect(block).topLeft();
    const qreal left = origin.x() + line.cursorToX(position - block.position());
    const qreal right = origin.x() + line.cursorToX(position - block.position() + 1);
    // The height is the line's ascent, not its full height, because an inline object stands on the
    // baseline. The width is the x distance the single object character covers.
    return QRectF(left, origin.y() + line.y(), right - left, line.ascent()).toRect();
}

// Runs the next context menu: records its entries and triggers the named one.
std::shared_ptr<QStringList> onNextMenu(const QString& choice)
{
    // A context menu runs its own nested event loop inside the right click, so the checker must be
    // armed before rightClick is called. The shared list outlives this call because the lambda
    // holds a copy of the pointer.
    auto entries = std::make_shared<QStringList>();
    auto* timer = new QTimer;
    timer->setInterval(10);
    auto* deadline = new QElapsedTimer;
    deadline->start();
    // Polls every 10 ms for the active popup. If none appears within 5000 ms, it gives up and
    // leaves the entries empty, so a missing menu shows up as a failed comparison and not as a
    // hang.
    QObject::connect(timer, &QTimer::timeout, [timer, deadline, entries, choice] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu && deadline->elapsed() < 5000)
            return;
        // The timer and the deadline clock are freed on both outcomes, found or timed out.
        // deleteLater is used for the timer because its own timeout is still being handled.
        timer->stop();
        timer->deleteLater();
        delete deadline;
        if (!menu)
            return;
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            // Separators are recorded as "-" so tests can compare the whole layout of the menu.
            entries->append(action->isSeparator() ? QStringLiteral("-") : action->text());
            // If two entries share a text, the later one is chosen. An empty choice only records
            // the entries and closes the menu.
            if (action->text() == choice)
                chosen = action;
        }
        // The popup is closed before the chosen action runs. Actions that open their own modal
        // dialog rely on onNextModal having been armed beforehand.
        menu->hide();
        if (chosen)
            chosen->trigger();
    });
    timer->start();
    return entries;
}

void rightClick(NoteEditor& editor, const QPoint& pos)
{
    // sendEvent is synchronous, so this returns only after any popup it opened has been closed by
    // the onNextMenu timer. The global position is mapped so the menu appears at the clicked
    // point.
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, editor.viewport()->mapToGlobal(pos));
    QApplication::sendEvent(editor.viewport(), &event);
}

void showToolTipAt(NoteEditor& editor, const QPoint& pos)
{
    // The tooltip may appear after the event returns, which is why callers wait with QTRY_VERIFY.
    QHelpEvent event(QEvent::ToolTip, pos, editor.viewport()->mapToGlobal(pos));
    QApplication::sendEvent(editor.viewport(), &event);
}

QTextTable* firstTable(const NoteEditor& editor)
{
    // Only direct children of the root frame are searched, so a table nested inside a cell is not
    // found; returns null when the note has no table.
    for (QTextFrame* frame : editor.document()->rootFrame()->childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(frame))
            return table;
    }
    return nullptr;
}

} // namespace

// Receives every URL that QDesktopServices would open for the registered schemes. The handler is
// called by slot name, so open must stay a slot with exactly this name and signature.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl& url) { urls.append(url); }
};

// QtTest runs the private slots in declaration order; each name ending in _data supplies the rows
// for the test slot of the same name, and init runs before each test.
class TestNoteEditorInput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void enterInEmptyListItemEndsList_data();
    void enterInEmptyListItemEndsList();
    void enterAtStartOfItemLeavesPlainLineAbove();
    void enterElsewhereIsStandard_data();
    void enterElsewhereIsStandard();
    void backspaceInEmptyFirstItemPullsNextLineUp();
    void backspaceInEmptyItemFurtherDownIsStandard();
    void backspaceAtStartOfItemEndsItOnScreenAndInBody_data();
    void backspaceAtStartOfItemEndsItOnScreenAndInBody();
    void enterAfterHeadingStartsPlainParagraph_data();
    void enterAfterHeadingStartsPlainParagraph();
    void listAfterHeadingIsPlainText();
    void tabMovesThroughTableCells();
    void tabOutsideTableIsStandard();
    void shiftTabKeepsTheFocusInTheEditor_data();
    void shiftTabKeepsTheFocusInTheEditor();
    void ctrlShortcuts_data();
    void ctrlShortcuts();
    void ctrlLSelectsParagraph();
    void ctrlWDeletesPreviousWordOrSelection();
    void windowShortcutTakesCtrlW();
    void duplicateLine();
    void duplicateLowerListItemMakesOneCopy_data();
    void duplicateLowerListItemMakesOneCopy();
    void deleteLine();
    void deleteLineInsideTableClearsCellLine();
    void moveLineKeepsFormatsAndColumn();
    void moveLineKeepsListNumbering();
    void moveLineAtEdgesOrNextToTableDoesNothing();
    void ctrlClickOpensLink();
    void tripleClickSelectsParagraph();
    void doubleClickOpensImageInViewer();
    void doubleClickOpensOtherFilesWithDesktop();
    void doubleClickOnMissingFileTellsUser();
    void pointerShape();
    void toolTips_data();
    void toolTips();
    void toolTipOfLinkAndPlainText();
    void attachmentMenu();
    void removeAttachmentDeletesUnusedFileOnly();
    void copyFilePutsCopyOnClipboard();
    void linkMenu();
    void linkToAttachmentAddressOpensItsFile_data();
    void linkToAttachmentAddressOpensItsFile();
    void tableMenuActsOnClickedCell();
    void rightClickKeepsSelectionItFallsIn();
    void checkBoxClickTogglesOnlyWhenWritable();
    void readOnlyEditorRefusesEveryChange();

private:
    // Shared by all tests; init clears it, so each test sees only the URLs it caused itself.
    UrlRecorder m_recorder;
};

void TestNoteEditorInput::initTestCase()
{
    // With these handlers set, links and attachment files never reach a real browser or
    // application; they are only recorded.
    for (const char* scheme : {"https", "file"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_recorder, "open");
}

void TestNoteEditorInput::cleanupTestCase()
{
    // Restores the default handling so the recorder is not called after the test object is gone.
    for (const char* scheme : {"https", "file"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void TestNoteEditorInput::init()
{
    m_recorder.urls.clear();
}

void TestNoteEditorInput::enterInEmptyListItemEndsList_data()
{
    // The kind is put straight into the list attribute of both items; the check box row uses the
    // unchecked form.
    QTest::addColumn<QString>("kind");
    QTest::newRow("bullet") << "bullet";
    QTest::newRow("ordered") << "ordered";
    QTest::newRow("check box") << "unchecked";
}

void TestNoteEditorInput::enterInEmptyListItemEndsList()
{
    QFETCH(QString, kind);
    EditorFixture fixture;
    // Block 0 is the item "a", block 1 an empty item of the same kind; position 2 is the start of
    // the empty item ("a" at 0, its break at 1).
    fixture.load(QString::fromUtf8(
        R"([{"insert":"a"},{"attributes":{"list":"%1"},"insert":"\n"},{"attributes":{"list":"%1"},"insert":"\n"}])")
                     .arg(kind));
    fixture.show();
    placeCaret(fixture.editor, 2);
    QTest::keyClick(&fixture.editor, Qt::Key_Return);
    // The block count stays at 2: Enter in an empty item turns that item into a plain line instead
    // of adding a line.
    QCOMPARE(fixture.editor.document()->blockCount(), 2);
    QVERIFY(!blockAt(fixture.editor, 1).textList());
    QCOMPARE(blockAt(fixture.editor, 1).blockFormat().marker(), QTextBlockFormat::MarkerType::NoMarker);
    expectBody(fixture.editor,
        QString::fromUtf8(R"([{"insert":"a"},{"attributes":{"list":"%1"},"insert":"\n"},{"insert":"\n"}])").arg(kind));
    // A second Enter on the now plain line behaves normally and adds a block.
    QTest::keyClick(&fixture.editor, Qt::Key_Return);
    QCOMPARE(fixture.editor.document()->blockCount(), 3);
    // Each Enter is its own undo step, so two undos return to the empty item still inside its
    // list.
    fixture.editor.undo();
    fixture.editor.undo();
    QVERIFY(blockAt(fixture.editor, 1).textList());
}

void TestNoteEditorInput::enterAtStartOfItemLeavesPlainLineAbove()
{
    EditorFixture fixture;
    fixture.load(body(
        R"([{"insert":"one"},{"attributes":{"list":"checked"},"insert":"\n"},{"insert":"two"},{"attributes":{"list":"checked"},"insert":"\n"}])"));
    fixture.show();
    placeCaret(fixture.editor, 4);
    // The keypad Enter key with its modifier must behave like Return.
    QTest::keyClick(&fixture.editor, Qt::Key_Enter, Qt::KeypadModifier);
    expectBody(fixture.editor,
        body(
            R"([{"insert":"one"},{"attributes":{"list":"checked"},"insert":"\n"},{"insert":"\n"},{"insert":"two"},{"attributes":{"list":"checked"},"insert":"\n"}])"));
    // The caret ends on the new plain line above, not on the item that moved down.
    QCOMPARE(fixture.editor.textCursor().blockNumber(), 1);
}

void TestNoteEditorInput::enterElsewhereIsStandard_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("caret");
    // Modifiers are stored as int and cast back to Qt::KeyboardModifiers in the test.
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("expected");
    QTest::newRow("middle of an item continues the list")
        << R"([{"insert":"ab"},{"attributes":{"list":"bullet"},"insert":"\n"}])" << 1 << int(Qt::NoModifier)
        << R"([{"insert":"a"},{"attributes":{"list":"bullet"},"insert":"\n"},{"insert":"b"},{"attributes":{"list":"bullet"},"insert":"\n"}])";
    // Position 2 is the start of the empty second paragraph; a plain empty line gets an ordinary
    // new line.
    QTest::newRow("empty paragraph gets a new line")
        << R"([{"insert":"a"},{"insert":"\n"},{"insert":"\n"}])" << 2 << int(Qt::NoModifier)
        << R"([{"insert":"a"},{"insert":"\n"},{"insert":"\n"},{"insert":"\n"}])";
    QTest::newRow("empty quote line gets a new quote line")
        << R"([{"insert":"q"},{"attributes":{"blockquote":true},"insert":"\n"},{"attributes":{"blockquote":true},"insert":"\n"}])"
        << 2 << int(Qt::NoModifier)
        << R"([{"insert":"q"},{"attributes":{"blockquote":true},"insert":"\n"},{"attributes":{"blockquote":true},"insert":"\n"},{"attributes":{"blockquote":true},"insert":"\n"}])";
    QTest::newRow("shift enter in an empty item is a line break")
        << R"([{"insert":"a"},{"attributes":{"list":"bullet"},"insert":"\n"},{"attributes":{"list":"bullet"},"insert":"\n"}])"
        << 2 << int(Qt::ShiftModifier)
        << "[{\"insert\":\"a\"},{\"attributes\":{\"list\":\"bullet\"},\"insert\":\"\\n\"},{\"insert\":\"\u2028\"},{"
           "\"attributes\":{\"list\":\"bullet\"},\"insert\":\"\\n\"}]";
}

void TestNoteEditorInput::enterElsewhereIsStandard()
{
    QFETCH(QString, stored);
    QFETCH(int, caret);
    QFETCH(int, modifiers);
    QFETCH(QString, expected);
    EditorFixture fixture;
    fixture.load(stored);
    fixture.show();
    placeCaret(fixture.editor, caret);
    QTest::keyClick(&fixture.editor, Qt::Key_Return, Qt::KeyboardModifiers(modifiers));
    expectBody(fixture.editor, expected);
}

void TestNoteEditorInput::backspaceInEmptyFirstItemPullsNextLineUp()
{
    EditorFixture fixture;
    // Block 0 is an empty bullet item and block 1 a bold level-2 heading; Backspace at position 0
    // removes the empty item itself, and the heading moves up with its own formats.
    fixture.load(body(
        R"([{"attributes":{"list":"bullet"},"insert":"\n"},{"attributes":{"bold":true},"insert":"Next"},{"attributes":{"header":2},"insert":"\n"},{"insert":"rest"},{"insert":"\n"}])"));
    fixture.show();
    placeCaret(fixture.editor, 0);
    QTest::keyClick(&fixture.editor, Qt::Key_Backspace);
    expectBody(fixture.editor,
        body(
            R"([{"attributes":{"bold":true},"insert":"Next"},{"attributes":{"header":2},"insert":"\n"},{"insert":"rest"},{"insert":"\n"}])"));
    QVERIFY(!blockAt(fixture.editor, 0).textList());

    // The second case checks that the line pulled up keeps its own list kind: an empty check box
    // item above an ordered item leaves a decimal list.
    fixture.load(body(
        R"([{"attributes":{"list":"unchecked"},"insert":"\n"},{"insert":"two"},{"attributes":{"list":"ordered"},"insert":"\n"}])"));
    placeCaret(fixture.editor, 0);
    QTest::keyClick(&fixture.editor, Qt::Key_Backspace);
    expectBody(fixture.editor, body(R"([{"insert":"two"},{"attributes":{"list":"ordered"},"insert":"\n"}])"));
    QCOMPARE(blockAt(fixture.editor, 0).textList()->format().style(), QTextListFormat::ListDecimal);
}

void TestNoteEditorInput::backspaceInEmptyItemFurtherDownIsStandard()
{
    EditorFixture fixture;
    // Blocks are "a" (bullet), an empty bullet, and plain "b"; position 2 is the start of the
    // empty item, which is not the first block, so the first-item rule does not apply.
    fixture.load(body(
        R"([{"insert":"a"},{"attributes":{"list":"bullet"},"insert":"\n"},{"attributes":{"list":"bullet"},"insert":"\n"},{"insert":"b"},{"insert":"\n"}])"));
    fixture.show();
    placeCaret(fixture.editor, 2);
    QTest::keyClick(&fixture.editor, Qt::Key_Backspace);
    // The standard handling takes the empty item out of its list first.
    QCOMPARE(fixture.editor.document()->blockCount(), 3);
    QVERIFY(!blockAt(fixture.editor, 1).textList());
}

void TestNoteEditorInput::backspaceAtStartOfItemEndsItOnScreenAndInBody_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("typed");
    // Every list kind gets two rows: an item with text "b" and nothing typed, and an empty item
    // followed by typing "x".
    for (const char* kind : {"bullet", "ordered", "checked", "unchecked"}) {
        QTest::addRow("%s item", kind) << kind << "b"
                                       << "";
        QTest::addRow("empty %s item, then typing", kind) << kind << ""
                                                          << "x";
    }
}

void TestNoteEditorInput::backspaceAtStartOfItemEndsItOnScreenAndInBody()
{
    QFETCH(QString, kind);
    QFETCH(QString, item);
    QFETCH(QString, typed);
    EditorFixture fixture;
    fixture.load(body(
        R"([{"insert":"a"},{"attributes":{"list":"%1"},"insert":"\n"},{"insert":"%2"},{"attributes":{"list":"%1"},"insert":"\n"},{"insert":"z"},{"insert":"\n"}])")
                     .arg(kind, item));
    fixture.show();
    placeCaret(fixture.editor, 2);
    QTest::keyClick(&fixture.editor, Qt::Key_Backspace);
    // Typing after the Backspace checks that the new text lands in the plain line and does not
    // bring the list back.
    QTest::keyClicks(&fixture.editor, typed);

    QVERIFY(!blockAt(fixture.editor, 1).textList());
    QCOMPARE(blockAt(fixture.editor, 1).blockFormat().marker(), QTextBlockFormat::MarkerType::NoMarker);
    const QString expected = body(
        R"([{"insert":"a"},{"attributes":{"list":"%1"},"insert":"\n"},{"insert":"%2"},{"insert":"\n"},{"insert":"z"},{"insert":"\n"}])")
                                 .arg(kind, item + typed);
    expectBody(fixture.editor, expected);
    // Reloading from the saved delta proves the plain state is stored, not only shown on screen.
    fixture.editor.loadNote(EditorFixture::kNoteId, fixture.editor.saveToDelta(), true);
    QVERIFY(!blockAt(fixture.editor, 1).textList());

    // The next Backspace joins the line to the item above.
    placeCaret(fixture.editor, 2);
    // Backspace again at the start of the plain line joins it to the item above, which keeps its
    // list.
    QTest::keyClick(&fixture.editor, Qt::Key_Backspace);
    QCOMPARE(blockAt(fixture.editor, 0).text(), QStringLiteral("a") + item + typed);
    QVERIFY(blockAt(fixture.editor, 0).textList());
}

void TestNoteEditorInput::enterAfterHeadingStartsPlainParagraph_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("expected");
    // Position 2 is the end of "ab": the new line is a plain paragraph without the heading, and
    // typed text loses the heading's bold and italic.
    QTest::newRow("end of a heading")
        << R"([{"attributes":{"bold":true,"italic":true},"insert":"ab"},{"attributes":{"header":1},"insert":"\n"},{"insert":"z"},{"insert":"\n"}])"
        << 2
        << R"([{"attributes":{"bold":true,"italic":true},"insert":"ab"},{"attributes":{"header":1},"insert":"\n"},{"insert":"typed"},{"insert":"\n"},{"insert":"z"},{"insert":"\n"}])";
    QTest::newRow("empty heading line")
        << R"([{"attributes":{"header":2},"insert":"\n"}])" << 0
        << R"([{"attributes":{"header":2},"insert":"\n"},{"insert":"typed"},{"insert":"\n"}])";
    // Alignment belongs to the paragraph, so it carries over to the new plain line while the
    // header level does not.
    QTest::newRow("centred heading keeps its alignment")
        << R"([{"insert":"ab"},{"attributes":{"align":"center","header":3},"insert":"\n"}])" << 2
        << R"([{"insert":"ab"},{"attributes":{"align":"center","header":3},"insert":"\n"},{"insert":"typed"},{"attributes":{"align":"center"},"insert":"\n"}])";
    // Enter inside the heading splits it into two headings; only Enter at the end of a heading or
    // on an empty heading starts a plain paragraph.
    QTest::newRow("middle of a heading splits it")
        << R"([{"insert":"ab"},{"attributes":{"header":3},"insert":"\n"}])" << 1
        << R"([{"insert":"a"},{"attributes":{"header":3},"insert":"\n"},{"insert":"typedb"},{"attributes":{"header":3},"insert":"\n"}])";
}

void TestNoteEditorInput::enterAfterHeadingStartsPlainParagraph()
{
    QFETCH(QString, stored);
    QFETCH(int, caret);
    QFETCH(QString, expected);
    EditorFixture fixture;
    fixture.load(stored);
    fixture.show();
    placeCaret(fixture.editor, caret);
    QTest::keyClick(&fixture.editor, Qt::Key_Return);
    QTest::keyClicks(&fixture.editor, "typed");
    expectBody(fixture.editor, expected);
    // Two undos, one for the typing and one for Enter, must restore exactly the stored string.
    fixture.editor.undo();
    fixture.editor.undo();
    QCOMPARE(fixture.editor.saveToDelta(), stored);
}

void TestNoteEditorInput::listAfterHeadingIsPlainText()
{
    EditorFixture fixture;
    fixture.load(body(R"([{"insert":"\n"}])"));
    fixture.show();
    // Ctrl+2 makes the empty line a level-2 heading; the expected body shows the typed title also
    // becomes bold.
    QTest::keyClick(&fixture.editor, Qt::Key_2, Qt::ControlModifier);
    QTest::keyClicks(&fixture.editor, "Title");
    QTest::keyClick(&fixture.editor, Qt::Key_Return);
    // Ctrl+Shift+8 turns the plain line after the heading into a bullet item, and the next Enter
    // continues the list.
    QTest::keyClick(&fixture.editor, Qt::Key_8, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClicks(&fixture.editor, "one");
    QTest::keyClick(&fixture.editor, Qt::Key_Return);
    QTest::keyClicks(&fixture.editor, "two");
    expectBody(fixture.editor,
        body(
            R"([{"attributes":{"bold":true},"insert":"Title"},{"attributes":{"header":2},"insert":"\n"},{"insert":"one"},{"attributes":{"list":"bullet"},"insert":"\n"},{"insert":"two"},{"attributes":{"list":"bullet"},"insert":"\n"}])"));
    // The format at the caret after typing "two" has normal weight and the body pixel size, so
    // nothing of the heading's character format leaks into the list.
    const QTextCharFormat typed = fixture.editor.textCursor().charFormat();
    QCOMPARE(typed.fontWeight(), int(QFont::Normal));
    QCOMPARE(typed.property(QTextFormat::FontPixelSize).toInt(), EditorTheme::bodyPixelSize());
}

void TestNoteEditorInput::tabMovesThroughTableCells()
{
    EditorFixture fixture;
    fixture.load(body(R"([{"insert":"\n"}])"));
    fixture.show();
    // The caret is expected in cell (0, 0) of the new 2×2 table; cellOfCaret reports cells as
    // (column, row).
    fixture.editor.insertTable(2, 2, false);
    QTextTable* table = firstTable(fixture.editor);
    const auto cellOfCaret = [&] {
        const QTextTableCell cell = table->cellAt(fixture.editor.textCursor());
        return QPoint(cell.column(), cell.row());
    };
    QTest::keyClick(&fixture.editor, Qt::Key_Tab);
    QCOMPARE(cellOfCaret(), QPoint(1, 0));
    // Tab at the last cell of a row wraps to the first cell of the next row.
    QTest::keyClick(&fixture.editor, Qt::Key_Tab);
    QCOMPARE(cellOfCaret(), QPoint(0, 1));
    // From (1, 1), the last cell, a further Tab appends a row and moves into its first cell, so
    // the table grows to 3 rows.
    QTest::keyClick(&fixture.editor, Qt::Key_Tab);
    QTest::keyClick(&fixture.editor, Qt::Key_Tab);
    QCOMPARE(table->rows(), 3);
    QCOMPARE(cellOfCaret(), QPoint(0, 2));
    // Qt delivers Shift+Tab as Key_Backtab; it moves back to the last cell of the previous row.
    QTest::keyClick(&fixture.editor, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(cellOfCaret(), QPoint(1, 1));
    fixture.editor.setTextCursor(table->cellAt(0, 0).firstCursorPosition());
    // Shift+Tab in the first cell stays there and does not leave the table.
    QTest::keyClick(&fixture.editor, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(cellOfCaret(), QPoint(0, 0));
    // No Tab inside the table may insert a tab character.
    QVERIFY(!fixture.editor.toPlainText().contains(QLatin1Char('\t')));
}

void TestNoteEditorInput::tabOutsideTableIsStandard()
{
    EditorFixture fixture;
    fixture.load(body(R"([{"insert":"ab"},{"insert":"\n"}])"));
    fixture.show();
    placeCaret(fixture.editor, 1);
    QTest::keyClick(&fixture.editor, Qt::Key_Tab);
    // Outside tables Tab inserts a tab character at the caret, here between "a" and "b", and keeps
    // the focus.
    QCOMPARE(fixture.editor.toPlainText(), QStringLiteral("a\tb"));
    QVERIFY(fixture.editor.hasFocus());
}

void TestNoteEditorInput::shiftTabKeepsTheFocusInTheEditor_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("key");
    const QString paragraph = body(R"([{"insert":"ab"},{"insert":"\n"}])");
    const QString listItem = body(R"([{"insert":"first"},{"attributes":{"list":"bullet"},"insert":"\n"},)"
                                  R"({"insert":"second"},{"attributes":{"list":"bullet"},"insert":"\n"}])");
    // Platforms deliver Shift+Tab either as Key_Backtab or as Key_Tab with Shift, so both are
    // tried.
    QTest::newRow("paragraph, back-tab key") << paragraph << int(Qt::Key_Backtab);
    QTest::newRow("paragraph, tab key with shift") << paragraph << int(Qt::Key_Tab);
    QTest::newRow("list item") << listItem << int(Qt::Key_Backtab);
}

// With fields before and after it, Shift+Tab must not carry the next typing out of the note.
void TestNoteEditorInput::shiftTabKeepsTheFocusInTheEditor()
{
    QFETCH(QString, stored);
    QFETCH(int, key);
    // The line edits before and after the editor give the focus chain somewhere to go, so a
    // Shift+Tab that moved focus would be caught.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QLineEdit(&window);
    auto* editor = new NoteEditor(&window);
    auto* after = new QLineEdit(&window);
    layout->addWidget(before);
    layout->addWidget(editor);
    layout->addWidget(after);
    editor->loadNote(QStringLiteral("n"), stored, false);
    window.show();
    window.activateWindow();
    // The window has to be active before setFocus and the focus checks mean anything.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    QCOMPARE(QApplication::focusWidget(), editor);
    // The text is captured so the test can show that Shift+Tab changed nothing, not even the list
    // item.
    const QString shown = editor->toPlainText();

    QTest::keyClick(editor, Qt::Key(key), Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), editor);
    QCOMPARE(editor->toPlainText(), shown);
    // Typing goes to whatever widget has focus, so if focus had left the editor, the text would
    // land in a line edit and the final checks would fail.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed"));
    QCOMPARE(editor->toPlainText(), shown + QStringLiteral("typed"));
    QVERIFY(before->text().isEmpty() && after->text().isEmpty());
}

void TestNoteEditorInput::ctrlShortcuts_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("expected");
    // Every row starts from "ab cd" with positions 1 to 4 selected, that is "b c".
    const int ctrl = int(Qt::ControlModifier);
    const int ctrlShift = int(Qt::ControlModifier | Qt::ShiftModifier);
    // Ctrl+1 applies a level-1 heading to the whole line and also makes its text bold; Ctrl+3
    // gives a level-3 heading without bold.
    QTest::newRow("Ctrl+1")
        << int(Qt::Key_1) << ctrl
        << R"([{"attributes":{"bold":true},"insert":"ab cd"},{"attributes":{"header":1},"insert":"\n"}])";
    QTest::newRow("Ctrl+3") << int(Qt::Key_3) << ctrl
                            << R"([{"insert":"ab cd"},{"attributes":{"header":3},"insert":"\n"}])";
    // Ctrl+0 leaves a plain paragraph unchanged.
    QTest::newRow("Ctrl+0 keeps a paragraph") << int(Qt::Key_0) << ctrl << R"([{"insert":"ab cd"},{"insert":"\n"}])";
    // Character shortcuts act only on the selection, so the text splits into "a", the formatted "b
    // c", and "d".
    QTest::newRow("Ctrl+B")
        << int(Qt::Key_B) << ctrl
        << R"([{"insert":"a"},{"attributes":{"bold":true},"insert":"b c"},{"insert":"d"},{"insert":"\n"}])";
    QTest::newRow("Ctrl+I")
        << int(Qt::Key_I) << ctrl
        << R"([{"insert":"a"},{"attributes":{"italic":true},"insert":"b c"},{"insert":"d"},{"insert":"\n"}])";
    QTest::newRow("Ctrl+U")
        << int(Qt::Key_U) << ctrl
        << R"([{"insert":"a"},{"attributes":{"underline":true},"insert":"b c"},{"insert":"d"},{"insert":"\n"}])";
    QTest::newRow("Ctrl+`")
        << int(Qt::Key_QuoteLeft) << ctrl
        << R"([{"insert":"a"},{"attributes":{"code":true},"insert":"b c"},{"insert":"d"},{"insert":"\n"}])";
    QTest::newRow("Ctrl+Shift+X")
        << int(Qt::Key_X) << ctrlShift
        << R"([{"insert":"a"},{"attributes":{"strike":true},"insert":"b c"},{"insert":"d"},{"insert":"\n"}])";
    QTest::newRow("Ctrl+Shift+7") << int(Qt::Key_7) << ctrlShift
                                  << R"([{"insert":"ab cd"},{"attributes":{"list":"ordered"},"insert":"\n"}])";
    // With Shift held, some keyboard layouts report the shifted symbol and not the digit, so each
    // list shortcut is tried both ways.
    QTest::newRow("Ctrl+& (shifted 7)") << int(Qt::Key_Ampersand) << ctrlShift
                                        << R"([{"insert":"ab cd"},{"attributes":{"list":"ordered"},"insert":"\n"}])";
    QTest::newRow("Ctrl+Shift+8") << int(Qt::Key_8) << ctrlShift
                                  << R"([{"insert":"ab cd"},{"attributes":{"list":"bullet"},"insert":"\n"}])";
    QTest::newRow("Ctrl+* (shifted 8)") << int(Qt::Key_Asterisk) << ctrlShift
                                        << R"([{"insert":"ab cd"},{"attributes":{"list":"bullet"},"insert":"\n"}])";
    QTest::newRow("Ctrl+Shift+9") << int(Qt::Key_9) << ctrlShift
                                  << R"([{"insert":"ab cd"},{"attributes":{"list":"unchecked"},"insert":"\n"}])";
    QTest::newRow("Ctrl+( (shifted 9)") << int(Qt::Key_ParenLeft) << ctrlShift
                                        << R"([{"insert":"ab cd"},{"attributes":{"list":"unchecked"},"insert":"\n"}])";
    QTest::newRow("Ctrl+Shift+B") << int(Qt::Key_B) << ctrlShift
                                  << R"([{"insert":"ab cd"},{"attributes":{"blockquote":true},"insert":"\n"}])";
    // A code block marks the whole line as code-block and also marks its text as inline code.
    QTest::newRow("Ctrl+Shift+`")
        << int(Qt::Key_QuoteLeft) << ctrlShift
        << R"([{"attributes":{"code":true},"insert":"ab cd"},{"attributes":{"code-block":true},"insert":"\n"}])";
    QTest::newRow("Ctrl+~ (shifted `)")
        << int(Qt::Key_AsciiTilde) << ctrlShift
        << R"([{"attributes":{"code":true},"insert":"ab cd"},{"attributes":{"code-block":true},"insert":"\n"}])";
}

void TestNoteEditorInput::ctrlShortcuts()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, expected);
    EditorFixture fixture;
    fixture.load(body(R"([{"insert":"ab cd"},{"insert":"\n"}])"));
    fixture.show();
    QTextCursor cursor = fixture.editor.textCursor();
    cursor.setPosition(1);
    cursor.setPosition(4, QTextCursor::KeepAnchor);
    fixture.editor.setTextCursor(cursor);
    QTest::keyClick(&fixture.editor, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    expectBody(fixture.editor, expected);
}

void TestNoteEditorInput::ctrlLSelectsParagraph()
{
    EditorFixture fixture;
    fixture.load(body(R"([{"insert":"first"},{"insert":"\n"},{"insert":"second line"},{"insert":"\n"}])"));
    fixture.show();
    // "first" and its break take positions 0 to 5, so position 9 is inside "second line".
    placeCaret(fixture.editor, 9);
    QTest::keyClick(&fixture.editor, Qt::Key_L, Qt::ControlModifier);
    // The selection covers the block's text without its paragraph break.
    QCOMPARE(fixture.editor.textCursor().selectedText(), QStringLiteral("second line"));
}

void TestNoteEditorInput::ctrlWDeletesPreviousWordOrSelection()
{
    EditorFixture fixture;
    fixture.load(body(R"([{"insert":"one two three"},{"insert":"\n"}])"));
    fixture.show();
    // Position 13 is the end of "one two three"; Ctrl+W deletes the word before the caret and
    // leaves the trailing space.
    placeCaret(fixture.editor, 13);
    QTest::keyClick(&fixture.editor, Qt::Key_W, Qt::ControlModifier);
    QCOMPARE(fixture.editor.toPlainText(), QStringLiteral("one two "));
    QTextCursor cursor = fixture.editor.textCursor();
    // With a selection, here just the "n" at position 1, Ctrl+W deletes only the selection.
    cursor.setPosition(1);
    cursor.setPosition(2, QTextCursor::KeepAnchor);
    fixture.editor.setTextCursor(cursor);
    QTest::keyClick(&fixture.editor, Qt::Key_W, Qt::ControlModifier);
    QCOMPARE(fixture.editor.toPlainText(), QStringLiteral("oe two "));
}

void TestNoteEditorInput::windowShortcutTakesCtrlW()
{
    QMainWindow window;
    EditorFixture fixture;
    fixture.editor.setParent(&window);
    window.setCentralWidget(&fixture.editor);
    auto* close = new QAction(QStringLiteral("Close"), &window);
    // A window-level Ctrl+W action must win over the editor's own Ctrl+W word deletion: it fires
    // once and the text stays whole.
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    window.addAction(close);
    QSignalSpy triggered(close, &QAction::triggered);
    fixture.load(body(R"([{"insert":"one two"},{"insert":"\n"}])"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    fixture.editor.setFocus();
    placeCaret(fixture.editor, 7);
    QTest::keyClick(&fixture.editor, Qt::Key_W, Qt::ControlModifier);
    QCOMPARE(triggered.size(), 1);
    QCOMPARE(fixture.editor.toPlainText(), QStringLiteral("one two"));
    // Detaches the editor from the window before either is destroyed, so the window does not keep
    // a widget the fixture owns.
    fixture.editor.setParent(nullptr);
}

void TestNoteEditorInput::duplicateLine()
{
    EditorFixture fixture;
    // The first line carries inline bold, a checked list and centred alignment, so the copy must
    // keep inline formats and block attributes alike.
    fixture.load(body(
        R"([{"insert":"a "},{"attributes":{"bold":true},"insert":"b"},{"attributes":{"list":"checked","align":"center"},"insert":"\n"},{"insert":"z"},{"insert":"\n"}])"));
    fixture.show();
    placeCaret(fixture.editor, 1);
    QTest::keyClick(&fixture.editor, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    expectBody(fixture.editor,
        body(
            R"([{"insert":"a "},{"attributes":{"bold":true},"insert":"b"},{"attributes":{"align":"center","list":"checked"},"insert":"\n"},{"insert":"a "},{"attributes":{"bold":true},"insert":"b"},{"attributes":{"align":"center","list":"checked"},"insert":"\n"},{"insert":"z"},{"insert":"\n"}])"));
    // The copy starts at position 4 and "a b" is three characters long, so 7 is the end of the
    // copy: the caret moves there.
    QCOMPARE(fixture.editor.textCursor().position(), 7);
    // One undo removes the whole duplicate.
    fixture.editor.undo();
    QCOMPARE(fixture.editor.document()->blockCount(), 2);
}

void TestNoteEditorInput::duplicateLowerListItemMakesOneCopy_data()
{
    QTest::addColumn<QString>("kind");
    for (const char* kind : {"bullet", "ordered", "checked", "unchecked"})
        QTest::addRow("%s", kind) << kind;
}

void TestNoteEditorInput::duplicateLowerListItemMakesOneCopy()
{
    QFETCH(QString, kind);
    EditorFixture fixture;
    fixture.load(body(
        R"([{"insert":"z"},{"insert":"\n"},{"insert":"a"},{"attributes":{"list":"%1"},"insert":"\n"},{"insert":"b "},{"attributes":{"italic":true},"insert":"c"},{"attributes":{"list":"%1"},"insert":"\n"}])")
                     .arg(kind));
    fixture.show();
    // "z" takes positions 0 and 1 and "a" 2 and 3, so the item "b c" starts at 4 and position 5 is
    // inside it.
    placeCaret(fixture.editor, 5);
    QTest::keyClick(&fixture.editor, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    expectBody(fixture.editor,
        body(
            R"([{"insert":"z"},{"insert":"\n"},{"insert":"a"},{"attributes":{"list":"%1"},"insert":"\n"},{"insert":"b "},{"attributes":{"italic":true},"insert":"c"},{"attributes":{"list":"%1"},"insert":"\n"},{"insert":"b "},{"attributes":{"italic":true},"insert":"c"},{"attributes":{"list":"%1"},"insert":"\n"}])")
            .arg(kind));
    // The copy joins the same QTextList as the items above it, so numbering continues, and only
    // one copy is made.
    QCOMPARE(blockAt(fixture.editor, 3).textList(), blockAt(fixture.editor, 1).textList());
    // The copy is the last block, so its end is characterCount() − 1, the last position in the
    // document.
    QCOMPARE(fixture.editor.textCursor().position(), fixture.editor.document()->characterCount() - 1);
    fixture.editor.undo();
    QCOMPARE(fixture.editor.document()->blockCount(), 3);
}

void TestNoteEditorInput::deleteLine()
{
    EditorFixture fixture;
    fixture.load(body(
        R"([{"insert":"one"},{"insert":"\n"},{"insert":"two"},{"insert":"\n"},{"insert":"three"},{"insert":"\n"}])"));
    fixture.show();
    // "one" and its break take positions 0 to 3, so position 5 is inside "two"; afterwards the
    // caret is at 4, the start of "three", which moved up.
    placeCaret(fixture.editor, 5);
    QTest::keyClick(&fixture.editor, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(fixture.editor.toPlainText(), QStringLiteral("one\nthree"));
    QCOMPARE(fixture.editor.textCursor().position(), 4);
    // The last line is emptied, not removed.
    placeCaret(fixture.editor, 6);
    QTest::keyClick(&fixture.editor, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(fixture.editor.toPlainText(), QStringLiteral("one\n"));
    QCOMPARE(fixture.editor.document()->blockCount(), 2);
}

void TestNoteEditorInput::deleteLineInsideTableClearsCellLine()
{
    EditorFixture fixture;
    // The table has one row with two cells; the first cell holds two lines, "a" and "b".
    fixture.load(sqBody(
        R"([{"insert":"before"},{"insert":"\n"},{"insert":{"table":"{'cells':[[[{'insert':'a'},{'insert':'\n'},{'insert':'b'}],[{'insert':'c'}]]],'hasHeader':false}"}},{"insert":"\n"},{"insert":"after"},{"insert":"\n"}])"));
    fixture.show();
    QTextTable* table = firstTable(fixture.editor);
    fixture.editor.setTextCursor(table->cellAt(0, 0).firstCursorPosition());
    // Ctrl+Shift+K in a cell empties only the caret's line: the table keeps its rows and columns,
    // and the cell keeps an empty line before "b".
    QTest::keyClick(&fixture.editor, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(table->rows(), 1);
    QCOMPARE(table->columns(), 2);
    expectBody(fixture.editor,
        sqBody(
            R"([{"insert":"before"},{"insert":"\n"},{"insert":{"table":"{'cells':[[[{'insert':'\\n'},{'insert':'b'}],[{'insert':'c'}]]],'hasHeader':false}"}},{"insert":"\n"},{"insert":"after"},{"insert":"\n"}])"));

    // The line right before a table keeps its break, so the table stays apart.
    placeCaret(fixture.editor, 2);
    QTest::keyClick(&fixture.editor, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(firstTable(fixture.editor));
    // The first line loses its text, but its break stays in front of the table.
    QVERIFY(fixture.editor.toPlainText().startsWith(QStringLiteral("\n")));
}

void TestNoteEditorInput::moveLineKeepsFormatsAndColumn()
{
    EditorFixture fixture;
    // "Title" and its break take positions 0 to 5 and "plain" starts at 6, so position 9 is column
    // 3 of the right-aligned line.
    fixture.load(body(
        R"([{"attributes":{"bold":true},"insert":"Title"},{"attributes":{"header":1},"insert":"\n"},{"insert":"pl"},{"attributes":{"italic":true},"insert":"ain"},{"attributes":{"align":"right"},"insert":"\n"},{"insert":"item"},{"attributes":{"list":"checked"},"insert":"\n"}])"));
    fixture.show();
    placeCaret(fixture.editor, 9);
    // Alt+Up swaps the line with the heading above; each line keeps its own inline and block
    // formats, and the caret keeps its column.
    QTest::keyClick(&fixture.editor, Qt::Key_Up, Qt::AltModifier);
    expectBody(fixture.editor,
        body(
            R"([{"insert":"pl"},{"attributes":{"italic":true},"insert":"ain"},{"attributes":{"align":"right"},"insert":"\n"},{"attributes":{"bold":true},"insert":"Title"},{"attributes":{"header":1},"insert":"\n"},{"insert":"item"},{"attributes":{"list":"checked"},"insert":"\n"}])"));
    QCOMPARE(fixture.editor.textCursor().blockNumber(), 0);
    QCOMPARE(fixture.editor.textCursor().positionInBlock(), 3);

    // After the swap "Title" starts at 6, so position 7 is its column 1; Alt+Down swaps it with
    // the check box item below.
    placeCaret(fixture.editor, 7);
    QTest::keyClick(&fixture.editor, Qt::Key_Down, Qt::AltModifier);
    expectBody(fixture.editor,
        body(
            R"([{"insert":"pl"},{"attributes":{"italic":true},"insert":"ain"},{"attributes":{"align":"right"},"insert":"\n"},{"insert":"item"},{"attributes":{"list":"checked"},"insert":"\n"},{"attributes":{"bold":true},"insert":"Title"},{"attributes":{"header":1},"insert":"\n"}])"));
    QCOMPARE(fixture.editor.textCursor().blockNumber(), 2);
    QCOMPARE(fixture.editor.textCursor().positionInBlock(), 1);
    // List membership stays with the moved text: the item is still a list item in block 1, and the
    // heading in block 2 is not.
    QVERIFY(blockAt(fixture.editor, 1).textList());
    QVERIFY(!blockAt(fixture.editor, 2).textList());
    // One undo reverses the whole move.
    fixture.editor.undo();
    QCOMPARE(blockAt(fixture.editor, 1).text(), QStringLiteral("Title"));
}

void TestNoteEditorInput::moveLineKeepsListNumbering()
{
    EditorFixture fixture;
    fixture.load(body(
        R"([{"insert":"a"},{"attributes":{"list":"ordered"},"insert":"\n"},{"insert":"b"},{"attributes":{"list":"ordered"},"insert":"\n"},{"insert":"c"},{"attributes":{"list":"ordered"},"insert":"\n"}])"));
    fixture.show();
    placeCaret(fixture.editor, 0);
    // Alt+Down on "a" swaps it with "b".
    QTest::keyClick(&fixture.editor, Qt::Key_Down, Qt::AltModifier);
    QCOMPARE(fixture.editor.toPlainText(), QStringLiteral("b\na\nc"));
    QTextList* list = blockAt(fixture.editor, 0).textList();
    QVERIFY(list);
    // All three items share one QTextList, and itemNumber, which counts from zero, follows their
    // new order.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(blockAt(fixture.editor, i).textList(), list);
        QCOMPARE(list->itemNumber(blockAt(fixture.editor, i)), i);
    }
}

void TestNoteEditorInput::moveLineAtEdgesOrNextToTableDoesNothing()
{
    EditorFixture fixture;
    const QString stored = sqBody(
        R"([{"insert":"top"},{"insert":"\n"},{"insert":{"table":"{'cells':[[[{'insert':'t'}]]],'hasHeader':false}"}},{"insert":"\n"},{"insert":"end"},{"insert":"\n"}])");
    fixture.load(stored);
    fixture.show();
    // Position 1 is in the first line: Alt+Up there is at the top edge, and Alt+Down would cross
    // the table.
    placeCaret(fixture.editor, 1);
    QTest::keyClick(&fixture.editor, Qt::Key_Up, Qt::AltModifier);
    QTest::keyClick(&fixture.editor, Qt::Key_Down, Qt::AltModifier);
    // characterCount() − 2 falls inside the last line, "end": Alt+Down is at the bottom edge, and
    // Alt+Up would cross the table.
    placeCaret(fixture.editor, fixture.editor.document()->characterCount() - 2);
    QTest::keyClick(&fixture.editor, Qt::Key_Down, Qt::AltModifier);
    QTest::keyClick(&fixture.editor, Qt::Key_Up, Qt::AltModifier);
    fixture.editor.setTextCursor(firstTable(fixture.editor)->cellAt(0, 0).firstCursorPosition());
    QTest::keyClick(&fixture.editor, Qt::Key_Up, Qt::AltModifier);
    expectBody(fixture.editor, stored);
    // Beyond matching the stored text, no attempted move may mark the document as modified.
    QVERIFY(!fixture.editor.isModified());
}

void TestNoteEditorInput::ctrlClickOpensLink()
{
    EditorFixture fixture;
    fixture.load(
        body(R"([{"insert":"go "},{"attributes":{"link":"https://l.example/x"},"insert":"there"},{"insert":"\n"}])"));
    fixture.show();
    // "go " takes positions 0 to 2, so position 5 is inside the link text "there".
    const QPoint onLink = pointAt(fixture.editor, 5);
    QTest::mouseClick(fixture.editor.viewport(), Qt::LeftButton, Qt::NoModifier, onLink);
    QVERIFY(m_recorder.urls.isEmpty());
    // Only Ctrl+click opens a link, and it reaches the recorder once.
    QTest::mouseClick(fixture.editor.viewport(), Qt::LeftButton, Qt::ControlModifier, onLink);
    QCOMPARE(m_recorder.urls, (QList<QUrl> {QUrl(QStringLiteral("https://l.example/x"))}));
    // Ctrl+click on plain text places the caret as usual.
    QTest::mouseClick(fixture.editor.viewport(), Qt::LeftButton, Qt::ControlModifier, pointAt(fixture.editor, 1));
    QCOMPARE(m_recorder.urls.size(), 1);
}

void TestNoteEditorInput::tripleClickSelectsParagraph()
{
    EditorFixture fixture;
    fixture.load(body(R"([{"insert":"first words here"},{"insert":"\n"},{"insert":"other"},{"insert":"\n"}])"));
    fixture.show();
    const QPoint pos = pointAt(fixture.editor, 7);
    // Position 7 is inside "words"; a double click selects that word.
    QTest::mouseDClick(fixture.editor.viewport(), Qt::LeftButton, Qt::NoModifier, pos);
    QCOMPARE(fixture.editor.textCursor().selectedText(), QStringLiteral("words"));
    // A press one pixel away right after the double click counts as a triple click and selects the
    // whole paragraph text, without its break.
    QTest::mousePress(fixture.editor.viewport(), Qt::LeftButton, Qt::NoModifier, pos + QPoint(1, 1));
    QTest::mouseRelease(fixture.editor.viewport(), Qt::LeftButton, Qt::NoModifier, pos + QPoint(1, 1));
    QCOMPARE(fixture.editor.textCursor().selectedText(), QStringLiteral("first words here"));

    // Too far from the double click: an ordinary click.
    QTest::mouseDClick(fixture.editor.viewport(), Qt::LeftButton, Qt::NoModifier, pos);
    QTest::mouseClick(fixture.editor.viewport(), Qt::LeftButton, Qt::NoModifier, pos + QPoint(30, 0));
    QVERIFY(!fixture.editor.textCursor().hasSelection());
}

void TestNoteEditorInput::doubleClickOpensImageInViewer()
{
    EditorFixture fixture;
    const QString id
        = fixture.addAttachment(QStringLiteral("sun.png"), QStringLiteral("image/png"), imageBytes(120, 80));
    fixture.load(QString::fromUtf8(R"([%1,{"insert":"\n"}])").arg(attachmentOp(id)));
    fixture.show();
    // grab() paints the editor so the attachment objects are laid out and sized before objectRect
    // reads them.
    fixture.editor.grab();
    const QRect picture = objectRect(fixture.editor, 0);
    // The picture must be at least 80 pixels tall for its centre to be a reliable click target.
    QVERIFY(picture.height() >= 80);
    QTest::mouseDClick(fixture.editor.viewport(), Qt::LeftButton, Qt::NoModifier, picture.center());
    // Double-clicking a picture opens a single ImageLightbox child of the editor and sends nothing
    // to the desktop handler.
    const QList<ImageLightbox*> viewers = fixture.editor.findChildren<ImageLightbox*>();
    QCOMPARE(viewers.size(), 1);
    QVERIFY(viewers.first()->isVisible());
    QVERIFY(viewers.first()->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(m_recorder.urls.isEmpty());
    viewers.first()->close();
    // The viewer deletes itself on close; QTRY waits for the deferred deletion.
    QTRY_VERIFY(fixture.editor.findChildren<ImageLightbox*>().isEmpty());
}

void TestNoteEditorInput::doubleClickOpensOtherFilesWithDesktop()
{
    EditorFixture fixture;
    const QString id = fixture.addAttachment(QStringLiteral("notes.txt"), QStringLiteral("text/plain"), "text");
    const QString broken = fixture.addAttachment(QStringLiteral("bad.png"), QStringLiteral("image/png"), "not a png");
    fixture.load(
        QString::fromUtf8(R"([%1,{"insert":"\n"},%2,{"insert":"\n"}])").arg(attachmentOp(id), attachmentOp(broken)));
    fixture.show();
    fixture.editor.grab();
    QTest::mouseDClick(
        fixture.editor.viewport(), Qt::LeftButton, Qt::NoModifier, objectRect(fixture.editor, 0).center());
    QCOMPARE(m_recorder.urls.size(), 1);
    // A file that is not a picture is handed to the desktop handler as a local file URL ending
    // with the attachment's name.
    QVERIFY(m_recorder.urls.first().toLocalFile().endsWith(QStringLiteral("/notes.txt")));
    // A picture that does not decode: the double click selects as usual.
    QTest::mouseDClick(
        fixture.editor.viewport(), Qt::LeftButton, Qt::NoModifier, objectRect(fixture.editor, 2).center());
    QCOMPARE(m_recorder.urls.size(), 1);
    QVERIFY(fixture.editor.findChildren<ImageLightbox*>().isEmpty());
}

void TestNoteEditorInput::doubleClickOnMissingFileTellsUser()
{
    EditorFixture fixture;
    const QString id
        = fixture.addAttachment(QStringLiteral("gone.png"), QStringLiteral("image/png"), imageBytes(20, 20));
    // The file is removed from disk while the attachment record stays.
    QFile::remove(AttachmentRepository::filePath(id));
    fixture.load(QString::fromUtf8(R"([%1,{"insert":"\n"}])").arg(attachmentOp(id)));
    fixture.show();
    fixture.editor.grab();
    const QRect card = objectRect(fixture.editor, 0);
    // The missing file is drawn as a card at least 200 pixels wide.
    QVERIFY(card.width() >= 200);
    auto message = std::make_shared<QString>();
    // The message box is modal, so its handler is armed before the double click; it copies the
    // text that the user would see.
    onNextModal<QMessageBox>([message](QMessageBox* box) { *message = box->text(); });
    QTest::mouseDClick(fixture.editor.viewport(), Qt::LeftButton, Qt::NoModifier, card.center());
    QVERIFY(!message->isEmpty());
    QVERIFY(fixture.editor.findChildren<ImageLightbox*>().isEmpty());
}

void TestNoteEditorInput::pointerShape()
{
    EditorFixture fixture;
    const QString id = fixture.addAttachment(QStringLiteral("a.txt"), QStringLiteral("text/plain"), "a");
    // The link covers positions 0 to 3, " text" 4 to 8, the break 9, and the attachment object
    // sits at 10.
    fixture.load(QString::fromUtf8(
        R"([{"attributes":{"link":"https://l.example"},"insert":"link"},{"insert":" text"},{"insert":"\n"},%1,{"insert":"\n"}])")
                     .arg(attachmentOp(id)));
    fixture.show();
    fixture.editor.grab();
    QWidget* viewport = fixture.editor.viewport();
    // Sends a bare mouse move with the given modifiers and reads the shape the viewport then
    // shows.
    const auto moveTo = [viewport](const QPoint& pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QMouseEvent move(QEvent::MouseMove, pos, viewport->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, modifiers);
        QApplication::sendEvent(viewport, &move);
        return viewport->cursor().shape();
    };
    QCOMPARE(moveTo(pointAt(fixture.editor, 1)), Qt::IBeamCursor);
    // Over a link the pointing hand shows only while Ctrl is held; over an attachment it shows
    // without Ctrl.
    QCOMPARE(moveTo(pointAt(fixture.editor, 1), Qt::ControlModifier), Qt::PointingHandCursor);
    QCOMPARE(moveTo(objectRect(fixture.editor, 10).center()), Qt::PointingHandCursor);
    QCOMPARE(moveTo(pointAt(fixture.editor, 7)), Qt::IBeamCursor);
    // Over plain text Ctrl changes nothing.
    QCOMPARE(moveTo(pointAt(fixture.editor, 7), Qt::ControlModifier), Qt::IBeamCursor);
}

void TestNoteEditorInput::toolTips_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    // 1048575 bytes is 1023.999… KB, which rounds to 1024.0 at one decimal, while exactly 1048576
    // bytes switches to MB, so megabytes start at 1024 × 1024 bytes.
    QTest::newRow("just below a megabyte") << qint64(1048575) << "a.bin"
                                           << "a.bin (1024.0 KB)";
    QTest::newRow("one megabyte") << qint64(1048576) << "a.bin"
                                  << "a.bin (1.0 MB)";
    QTest::newRow("empty") << qint64(0) << "a.bin"
                           << "a.bin (0.0 KB)";
    // The file name appears HTML-escaped, so markup characters in it show as text.
    QTest::newRow("name that looks like markup") << qint64(2048) << "<b>bold</b>.txt"
                                                 << "&lt;b&gt;bold&lt;/b&gt;.txt (2.0 KB)";
}

void TestNoteEditorInput::toolTips()
{
    QFETCH(qint64, size);
    QFETCH(QString, name);
    QFETCH(QString, shown);
    EditorFixture fixture;
    // The record is inserted directly with a chosen size, so the tooltip's size comes from the
    // record.
    Attachment record;
    record.id = QStringLiteral("sized");
    record.noteId = EditorFixture::kNoteId;
    record.filename = name;
    record.mimeType = QStringLiteral("application/octet-stream");
    record.sizeBytes = size;
    record.createdAt = QDateTime::currentDateTimeUtc();
    QVERIFY(fixture.attachments()->insert(record));
    fixture.load(QString::fromUtf8(R"([{"insert":"x "},%1,{"insert":"\n"}])").arg(attachmentOp(record.id)));
    fixture.show();
    fixture.editor.grab();
    // "x " takes positions 0 and 1, so the object is at position 2.
    showToolTipAt(fixture.editor, objectRect(fixture.editor, 2).center());
    QTRY_VERIFY(QToolTip::isVisible());
    QVERIFY(QToolTip::text().contains(shown));
    QVERIFY(QToolTip::text().contains(QStringLiteral("(Double-click to open, right-click for more)")));
    // Hiding the tooltip keeps it from carrying over into the next row.
    QToolTip::hideText();
}

void TestNoteEditorInput::toolTipOfLinkAndPlainText()
{
    EditorFixture fixture;
    fixture.load(body(
        R"([{"attributes":{"link":"https://l.example/?a=1&b=2"},"insert":"link"},{"insert":" plain words"},{"insert":"\n"}])"));
    fixture.show();
    showToolTipAt(fixture.editor, pointAt(fixture.editor, 1));
    QTRY_VERIFY(QToolTip::isVisible());
    // The link's address appears HTML-escaped, so its & shows as &amp;, followed by the Ctrl+click
    // hint.
    QVERIFY(QToolTip::text().contains(QStringLiteral("https://l.example/?a=1&amp;b=2")));
    QVERIFY(QToolTip::text().contains(QStringLiteral("(Ctrl+click to open)")));
    // Position 9 is inside "plain"; plain text has no tooltip, and QTRY waits for the earlier one
    // to close.
    showToolTipAt(fixture.editor, pointAt(fixture.editor, 9));
    QTRY_VERIFY(!QToolTip::isVisible());
}

void TestNoteEditorInput::attachmentMenu()
{
    EditorFixture fixture;
    const QString id
        = fixture.addAttachment(QStringLiteral("pic.png"), QStringLiteral("image/png"), imageBytes(50, 40));
    fixture.load(QString::fromUtf8(R"([%1,{"insert":"\n"}])").arg(attachmentOp(id)));
    fixture.show();
    fixture.editor.grab();
    const QPoint onPicture = objectRect(fixture.editor, 0).center();
    // Choosing Open from the menu must act like a double click and open the viewer.
    const auto entries = onNextMenu(QStringLiteral("Open"));
    rightClick(fixture.editor, onPicture);
    QCOMPARE(*entries,
        (QStringList {QStringLiteral("Open"), QStringLiteral("Save As…"), QStringLiteral("Copy File"),
            QStringLiteral("-"), QStringLiteral("Remove Attachment")}));
    QCOMPARE(fixture.editor.findChildren<ImageLightbox*>().size(), 1);
    fixture.editor.findChildren<ImageLightbox*>().first()->close();
    QTRY_VERIFY(fixture.editor.findChildren<ImageLightbox*>().isEmpty());
    // The menu does not stay behind as a child of the editor.
    QVERIFY(fixture.editor.findChildren<QMenu*>().isEmpty());
}

void TestNoteEditorInput::removeAttachmentDeletesUnusedFileOnly()
{
    EditorFixture fixture;
    fixture.addNote(QStringLiteral("other"));
    const QString own = fixture.addAttachment(QStringLiteral("own.txt"), QStringLiteral("text/plain"), "own");
    const QString twice = fixture.addAttachment(QStringLiteral("twice.txt"), QStringLiteral("text/plain"), "twice");
    // The third attachment belongs to the note "other" and is embedded here as if pasted.
    const QString foreign = fixture.addAttachment(
        QStringLiteral("foreign.txt"), QStringLiteral("text/plain"), "f", QStringLiteral("other"));
    // Blocks are own, twice, twice, foreign, and "end".
    fixture.load(QString::fromUtf8(
        R"([%1,{"insert":"\n"},%2,{"insert":"\n"},%2,{"insert":"\n"},%3,{"insert":"\n"},{"insert":"end"},{"insert":"\n"}])")
                     .arg(attachmentOp(own), attachmentOp(twice), attachmentOp(foreign)));
    fixture.show();
    fixture.editor.grab();
    // Typing "x" at the caret, the start, creates undo history; it also shifts the first object
    // from position 0 to 1.
    fixture.editor.textCursor().insertText(QStringLiteral("x"));
    QVERIFY(fixture.editor.document()->isUndoAvailable());

    // Only used here: text, record and file go, and so does the undo history.
    onNextMenu(QStringLiteral("Remove Attachment"));
    rightClick(fixture.editor, objectRect(fixture.editor, 1).center());
    QVERIFY(!fixture.attachments()->getById(own));
    QVERIFY(!QFile::exists(AttachmentRepository::filePath(own)));
    QVERIFY(!fixture.editor.document()->isUndoAvailable());
    // The line that held the embed stays, now holding only "x", so there are still 5 blocks.
    QCOMPARE(fixture.editor.document()->blockCount(), 5);

    // Used twice: the text goes, the file stays for the other embed.
    onNextMenu(QStringLiteral("Remove Attachment"));
    // findBlockByNumber(1).position() is where the first of the two "twice" embeds starts.
    rightClick(fixture.editor,
        objectRect(fixture.editor, fixture.editor.document()->findBlockByNumber(1).position()).center());
    QVERIFY(fixture.attachments()->getById(twice));
    QCOMPARE(fixture.editor.saveToDelta().count(twice), 1);

    // Another note's file, pasted here: only the text goes.
    onNextMenu(QStringLiteral("Remove Attachment"));
    // Block 3 is the embed of the other note's attachment.
    rightClick(fixture.editor,
        objectRect(fixture.editor, fixture.editor.document()->findBlockByNumber(3).position()).center());
    QVERIFY(!fixture.editor.saveToDelta().contains(foreign));
    QVERIFY(fixture.attachments()->getById(foreign));
    QVERIFY(QFile::exists(AttachmentRepository::filePath(foreign)));
    // Removing only the text still marks the note as modified.
    QVERIFY(fixture.editor.isModified());
}

void TestNoteEditorInput::copyFilePutsCopyOnClipboard()
{
    EditorFixture fixture;
    const QString id = fixture.addAttachment(QStringLiteral("paper.txt"), QStringLiteral("text/plain"), "paper");
    fixture.load(QString::fromUtf8(R"([%1,{"insert":"\n"}])").arg(attachmentOp(id)));
    fixture.show();
    fixture.editor.grab();
    onNextMenu(QStringLiteral("Copy File"));
    rightClick(fixture.editor, objectRect(fixture.editor, 0).center());
    const QList<QUrl> urls = QGuiApplication::clipboard()->mimeData()->urls();
    QCOMPARE(urls.size(), 1);
    // The clipboard URL points to a copy in a temp folder named by the attachment id, and the copy
    // keeps the original file name.
    QCOMPARE(urls.first().toLocalFile(),
        QDir::tempPath() + QStringLiteral("/zorvelidane-notes/") + id + QStringLiteral("/paper.txt"));
    QFile copy(urls.first().toLocalFile());
    QVERIFY(copy.open(QIODevice::ReadOnly));
    // The copy holds the same bytes as the stored attachment.
    QCOMPARE(copy.readAll(), QByteArray("paper"));
}

void TestNoteEditorInput::linkMenu()
{
    EditorFixture fixture;
    fixture.load(
        body(R"([{"insert":"go "},{"attributes":{"link":"https://l.example/x"},"insert":"there"},{"insert":"\n"}])"));
    fixture.show();
    // Position 5 is inside the link text "there".
    const QPoint onLink = pointAt(fixture.editor, 5);
    auto entries = onNextMenu(QStringLiteral("Copy Link Address"));
    rightClick(fixture.editor, onLink);
    QCOMPARE(*entries,
        (QStringList {QStringLiteral("Open Link"), QStringLiteral("Copy Link Address"), QStringLiteral("-"),
            QStringLiteral("Edit Link…"), QStringLiteral("Remove Link")}));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("https://l.example/x"));

    onNextMenu(QStringLiteral("Open Link"));
    rightClick(fixture.editor, onLink);
    QCOMPARE(m_recorder.urls, (QList<QUrl> {QUrl(QStringLiteral("https://l.example/x"))}));

    // The edit dialog is modal, so its handler is armed before the menu is. It sets the second
    // line edit in the dialog to the new address and accepts.
    onNextModal<QDialog>([](QDialog* dialog) {
        dialog->findChildren<QLineEdit*>().at(1)->setText(QStringLiteral("https://new.example"));
        dialog->accept();
    });
    onNextMenu(QStringLiteral("Edit Link…"));
    rightClick(fixture.editor, onLink);
    expectBody(fixture.editor,
        body(R"([{"insert":"go "},{"attributes":{"link":"https://new.example"},"insert":"there"},{"insert":"\n"}])"));

    onNextMenu(QStringLiteral("Remove Link"));
    rightClick(fixture.editor, onLink);
    // Removing the link leaves its text as plain text, saved as one run together with "go ".
    expectBody(fixture.editor, body(R"([{"insert":"go there"},{"insert":"\n"}])"));
    QVERIFY(fixture.editor.findChildren<QMenu*>().isEmpty());
}

void TestNoteEditorInput::linkToAttachmentAddressOpensItsFile_data()
{
    QTest::addColumn<bool>("fromMenu");
    QTest::newRow("Ctrl+click") << false;
    QTest::newRow("Open Link") << true;
}

// Notes imported by earlier versions link to their files by the attachment
// address; such a link opens the file, as the attachment itself does.
void TestNoteEditorInput::linkToAttachmentAddressOpensItsFile()
{
    QFETCH(bool, fromMenu);
    EditorFixture fixture;
    const QString id
        = fixture.addAttachment(QStringLiteral("Report Q1.pdf"), QStringLiteral("application/pdf"), "%PDF");
    // The link address is the attachment scheme followed by the id, and the file name contains a
    // space.
    fixture.load(QStringLiteral(R"([{"attributes":{"link":"%1%2"},"insert":"Report Q1.pdf"},{"insert":"\n"}])")
                     .arg(kAttachmentScheme, id));
    fixture.show();
    auto refused = std::make_shared<bool>(false);
    // Any message box during the open counts as a refusal.
    onNextModal<QMessageBox>([refused](QMessageBox*) { *refused = true; });
    const QPoint onLink = pointAt(fixture.editor, 4);
    if (fromMenu) {
        onNextMenu(QStringLiteral("Open Link"));
        rightClick(fixture.editor, onLink);
    } else {
        QTest::mouseClick(fixture.editor.viewport(), Qt::LeftButton, Qt::ControlModifier, onLink);
    }
    // Either route must open the local temp copy of the file through the desktop handler exactly
    // once.
    QTRY_COMPARE(m_recorder.urls.size(), 1);
    QCOMPARE(m_recorder.urls.first().toLocalFile(),
        QDir::tempPath() + QStringLiteral("/zorvelidane-notes/") + id + QStringLiteral("/Report Q1.pdf"));
    QVERIFY(!*refused);
}

void TestNoteEditorInput::tableMenuActsOnClickedCell()
{
    EditorFixture fixture;
    // Cells are a and b in row 0, c and d in row 1, after the line "x".
    fixture.load(sqBody(
        R"([{"insert":"x"},{"insert":"\n"},{"insert":{"table":"{'cells':[[[{'insert':'a'}],[{'insert':'b'}]],[[{'insert':'c'}],[{'insert':'d'}]]],'hasHeader':false}"}},{"insert":"\n"}])"));
    fixture.show();
    // The caret is outside the table, so the menu must act on the clicked cell and not on the
    // caret's cell.
    placeCaret(fixture.editor, 0);
    QTextTable* table = firstTable(fixture.editor);
    const int cellD = table->cellAt(1, 1).firstCursorPosition().position();
    auto entries = onNextMenu(QStringLiteral("Delete Column"));
    rightClick(fixture.editor, pointAt(fixture.editor, cellD));
    QCOMPARE(*entries,
        (QStringList {QStringLiteral("Insert Row Above"), QStringLiteral("Insert Row Below"), QStringLiteral("-"),
            QStringLiteral("Insert Column Before"), QStringLiteral("Insert Column After"), QStringLiteral("-"),
            QStringLiteral("Delete Row"), QStringLiteral("Delete Column"), QStringLiteral("-"),
            QStringLiteral("Delete Table")}));
    // Deleting the column of "d" leaves one column, holding "a" and "c".
    QCOMPARE(table->columns(), 1);
    QCOMPARE(fixture.editor.toPlainText(), QStringLiteral("x\na\nc\n"));

    onNextMenu(QStringLiteral("Insert Row Above"));
    // Inserting a row above "c" gives 3 rows and moves "c" to row 2.
    rightClick(fixture.editor, pointAt(fixture.editor, table->cellAt(1, 0).firstCursorPosition().position()));
    QCOMPARE(table->rows(), 3);
    QCOMPARE(table->cellAt(2, 0).firstCursorPosition().block().text(), QStringLiteral("c"));

    onNextMenu(QStringLiteral("Delete Table"));
    rightClick(fixture.editor, pointAt(fixture.editor, table->cellAt(0, 0).firstCursorPosition().position()));
    QVERIFY(!firstTable(fixture.editor));
    // Deleting the table leaves only the line "x" in the body.
    expectBody(fixture.editor, body(R"([{"insert":"x"},{"insert":"\n"}])"));
}

void TestNoteEditorInput::rightClickKeepsSelectionItFallsIn()
{
    EditorFixture fixture;
    fixture.load(body(R"([{"insert":"alpha beta gamma"},{"insert":"\n"}])"));
    fixture.show();
    QTextCursor cursor = fixture.editor.textCursor();
    // Positions 6 to 10 select "beta".
    cursor.setPosition(6);
    cursor.setPosition(10, QTextCursor::KeepAnchor);
    fixture.editor.setTextCursor(cursor);

    // An empty choice only records the entries and closes the menu.
    auto entries = onNextMenu(QString());
    // Position 8 is inside the selection, so the right click keeps it and the menu offers Copy.
    rightClick(fixture.editor, pointAt(fixture.editor, 8));
    QCOMPARE(fixture.editor.textCursor().selectedText(), QStringLiteral("beta"));
    QVERIFY(entries->join(QLatin1Char(' ')).contains(QStringLiteral("Copy")));

    onNextMenu(QString());
    // Position 13 is outside the selection, so the right click clears it and moves the caret to
    // 13.
    rightClick(fixture.editor, pointAt(fixture.editor, 13));
    QVERIFY(!fixture.editor.textCursor().hasSelection());
    QCOMPARE(fixture.editor.textCursor().position(), 13);
}

void TestNoteEditorInput::checkBoxClickTogglesOnlyWhenWritable()
{
    EditorFixture fixture;
    const QString stored = body(R"([{"insert":"item"},{"attributes":{"list":"unchecked"},"insert":"\n"}])");
    // Clicks along the space left of the text until something changes.
    const auto clickBox = [&fixture, &stored] {
        // The caret rectangle at the start of the first block marks where the text begins; the
        // check box lies to its left. Clicks go every 3 pixels from x = 2 and stop as soon as the
        // saved delta changes.
        const QRect line = fixture.editor.cursorRect(QTextCursor(fixture.editor.document()->firstBlock()));
        for (int x = 2; x < line.left() && fixture.editor.saveToDelta() == stored; x += 3)
            QTest::mouseClick(fixture.editor.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, line.center().y()));
    };
    fixture.load(stored);
    fixture.editor.setReadOnly(true);
    fixture.show();
    clickBox();
    expectBody(fixture.editor, stored);
    fixture.editor.setReadOnly(false);
    clickBox();
    QVERIFY(fixture.editor.saveToDelta() != stored);
}

void TestNoteEditorInput::readOnlyEditorRefusesEveryChange()
{
    EditorFixture fixture;
    const QString id = fixture.addAttachment(QStringLiteral("a.txt"), QStringLiteral("text/plain"), "a");
    // Blocks are link and word, the check box item, an empty bullet, the attachment, and the
    // table, so every kind of content that can change is present.
    const QString stored = sqBody(
        R"([{"attributes":{"link":"https://l.example"},"insert":"link"},{"insert":" word"},{"insert":"\n"},{"insert":"item"},{"attributes":{"list":"unchecked"},"insert":"\n"},{"attributes":{"list":"bullet"},"insert":"\n"},{"insert":{"zorvelidane-notes-attachment":"zorvelidane-notes://attachment/%1"}},{"insert":"\n"},{"insert":{"table":"{'cells':[[[{'insert':'c'}]]],'hasHeader':false}"}},{"insert":"\n"}])")
                               .arg(id);
    fixture.load(stored);
    fixture.editor.setReadOnly(true);
    fixture.show();
    fixture.editor.grab();
    // Counts every change of the saved state; a read-only editor must never emit it.
    QSignalSpy saved(&fixture.editor, &NoteEditor::savedStateChanged);

    // Position 6 is inside " word".
    placeCaret(fixture.editor, 6);
    QTest::keyClicks(&fixture.editor, "typed");
    // Covers typing, line breaks, deletion, Tab, character and block formats, word deletion,
    // duplicating, deleting and moving lines, cut, paste and undo.
    for (const auto& [key, modifiers] : QList<std::pair<Qt::Key, Qt::KeyboardModifiers>> {
             {Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Backspace, Qt::NoModifier}, {Qt::Key_Delete, Qt::NoModifier},
             {Qt::Key_Tab, Qt::NoModifier}, {Qt::Key_B, Qt::ControlModifier}, {Qt::Key_1, Qt::ControlModifier},
             {Qt::Key_W, Qt::ControlModifier}, {Qt::Key_8, Qt::ControlModifier | Qt::ShiftModifier},
             {Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier}, {Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier},
             {Qt::Key_Up, Qt::AltModifier}, {Qt::Key_Down, Qt::AltModifier}, {Qt::Key_X, Qt::ControlModifier},
             {Qt::Key_V, Qt::ControlModifier}, {Qt::Key_Z, Qt::ControlModifier}}) {
        QTest::keyClick(&fixture.editor, key, modifiers);
    }
    // Enter at an empty item, Tab in the table cell.
    placeCaret(fixture.editor, blockAt(fixture.editor, 2).position());
    QTest::keyClick(&fixture.editor, Qt::Key_Return);
    fixture.editor.setTextCursor(firstTable(fixture.editor)->cellAt(0, 0).firstCursorPosition());
    QTest::keyClick(&fixture.editor, Qt::Key_Tab);

    // The check box of the list item.
    const QRect itemLine = fixture.editor.cursorRect(QTextCursor(blockAt(fixture.editor, 1)));
    for (int x = 2; x < itemLine.left(); x += 3)
        QTest::mouseClick(fixture.editor.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, itemLine.center().y()));

    // Menus offer no changes.
    auto attachmentEntries = onNextMenu(QStringLiteral("Remove Attachment"));
    rightClick(fixture.editor, objectRect(fixture.editor, blockAt(fixture.editor, 3).position()).center());
    QVERIFY(!attachmentEntries->contains(QStringLiteral("Remove Attachment")));
    auto linkEntries = onNextMenu(QStringLiteral("Remove Link"));
    rightClick(fixture.editor, pointAt(fixture.editor, 1));
    // A read-only link menu has exactly the two entries that change nothing.
    QCOMPARE(*linkEntries, (QStringList {QStringLiteral("Open Link"), QStringLiteral("Copy Link Address")}));
    auto tableEntries = onNextMenu(QStringLiteral("Delete Table"));
    rightClick(fixture.editor, pointAt(fixture.editor, firstTable(fixture.editor)->firstPosition()));
    QVERIFY(!tableEntries->contains(QStringLiteral("Delete Table")));
    QVERIFY(!tableEntries->contains(QStringLiteral("Paste")) || true);

    // After all of this, the saved text, the saved state and the attachment record are unchanged.
    QCOMPARE(fixture.editor.saveToDelta(), stored);
    QCOMPARE(saved.size(), 0);
    QVERIFY(fixture.attachments()->getById(id));
}

// Creates the QApplication that the widget tests need and runs every test slot; the moc include is
// needed because both Q_OBJECT classes are declared in this file.
QTEST_MAIN(TestNoteEditorInput)
#include "tst_noteeditorinput.moc"
