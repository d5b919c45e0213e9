/*
 * Exercises the editor toolbar against a live NoteEditor. Each test loads a note in delta JSON and
 * places the caret or a selection. It then clicks toolbar buttons or picks a level from the
 * heading combo, and checks the saved delta together with the buttons' checked and enabled states.
 * init builds a fresh window with a toolbar bound to an editor before every test, and cleanup
 * destroys it, so only the ThemeManager made once in initTestCase carries over. Buttons are found
 * by tooltip through the ToolTips table, whose order matches the toolbar. Modal dialogs are
 * answered from inside their own event loop by timers that poll for them.
 */
#include "FileDialogAnswer.h"
#include "TempStore.h"

#include "editor/EditorToolbar.h"
#include "editor/NoteEditor.h"

#include "document/DeltaFormat.h"

#include "store/AttachmentRepository.h"
#include "store/NoteRepository.h"
#include "theme/ThemeManager.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextTable>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

// The id used both for the note loaded into the editor and for the row written by storeNote, so
// attachments saved while editing refer to a note that exists in the store.
const QString NoteId = QStringLiteral("note-1");

// Tooltips of the seventeen buttons in toolbar order. Tests address buttons by index: 0 to 4 are
// inline formats, 5 to 9 block formats, 10 to 12 alignments, and 13 to 16 the link, divider, table
// and attachment inserts. Only indices below 13 are checkable, as
// actionsInOrderIconOnlyWithoutShortcuts asserts.
const char* const ToolTips[] = {
    "Bold (Ctrl+B)",
    "Italic (Ctrl+I)",
    "Underline (Ctrl+U)",
    "Strikethrough (Ctrl+Shift+X)",
    "Inline Code (Ctrl+`)",
    "Bullet List (Ctrl+Shift+8)",
    "Numbered List (Ctrl+Shift+7)",
    "Checkbox List (Ctrl+Shift+9)",
    "Code Block (Ctrl+Shift+`)",
    "Blockquote (Ctrl+Shift+B)",
    "Align Left (Ctrl+Shift+L)",
    "Align Center (Ctrl+Shift+E)",
    "Align Right (Ctrl+Shift+R)",
    "Insert Link (Ctrl+K)",
    "Insert Divider",
    "Insert Table (Ctrl+T)",
    "Insert Attachment (Ctrl+Shift+A)",
};

// Wraps a UTF-8 literal so that raw-string delta JSON can be passed to loadNote and compared with
// saveToDelta.
QString body(const char* json)
{
    return QString::fromUtf8(json);
}

// Attachments belong to a stored note.
bool storeNote(Database* database, const QString& json)
{
    // Gives the note the shared NoteId and the same current UTC time for all three timestamps, and
    // returns the repository's insert result so callers can QVERIFY it.
    NoteRepository notes(database);
    Note note;
    note.id = NoteId;
    note.body = json;
    note.createdAt = QDateTime::currentDateTimeUtc();
    note.updatedAt = note.createdAt;
    note.modifiedAt = note.createdAt;
    return notes.insert(note);
}

// Runs `answer` on the next modal dialog with the given title; records whether one came.
class DialogResponder
{
public:
    // Polling starts at once, every 10 ms, so the responder must exist before the click that opens
    // the dialog. When that dialog runs modally inside the click, the timer keeps firing within
    // the dialog's event loop, and the answer is given before the click returns.
    DialogResponder(const QString& title, std::function<void(QDialog*)> answer)
        : m_title(title)
        , m_answer(std::move(answer))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }

    bool answered() const { return m_answered; }

private:
    // Ignores the case where no modal widget is up, where it is not a QDialog, or where the title
    // differs. The timer is stopped before the answer runs, so at most one dialog is answered per
    // responder.
    void poll()
    {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog->windowTitle() != m_title)
            return;
        m_timer.stop();
        m_answered = true;
        m_answer(dialog);
    }

    QString m_title;
    std::function<void(QDialog*)> m_answer;
    QTimer m_timer;
    // Stays false when no matching dialog appeared; tests check it right after the click.
    bool m_answered = false;
};

// The colour of the most opaque pixel: the stroke colour of an icon.
QColor strokeColor(const QIcon& icon, QIcon::Mode mode)
{
    // Renders a 16 by 16 icon at device pixel ratio 2 and converts it to ARGB32 so pixelColor
    // reads plain alpha. Only a strictly higher alpha replaces the best pixel, so the first fully
    // opaque pixel found wins, and a blank icon yields transparent.
    const QImage image = icon.pixmap(QSize(16, 16), 2.0, mode).toImage().convertToFormat(QImage::Format_ARGB32);
    QColor best(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > best.alpha())
                best = image.pixelColor(x, y);
    return best;
}

// Counts pixels whose alpha is above 128 in the same rendering; tests require more than 8, which
// proves the icon draws something.
int inkedPixels(const QIcon& icon)
{
    const QImage image = icon.pixmap(QSize(16, 16), 2.0).toImage().convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128)
                ++count;
    return count;
}

} // namespace

// Qt Test runs the private slots in declaration order, calling init before each test and cleanup
// after it.
class EditorToolbarTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void startsDisabledAndHidden();
    void actionsInOrderIconOnlyWithoutShortcuts();
    void inlineActionsToggleTheSelection_data();
    void inlineActionsToggleTheSelection();
    void blockActionsToggleTheCaretLine_data();
    void blockActionsToggleTheCaretLine();
    void headingChosenFromTheComboApplies();
    void choosingTheShownHeadingStillApplies();
    void headingFromTheComboKeepsInlineFormats();
    void headingComboFollowsCaretWithoutEditing();
    void unknownHeadingShowsNormal();
    void alignmentShowsExactlyOneChecked_data();
    void alignmentShowsExactlyOneChecked();
    void clickingCheckedAlignmentLeavesItChecked();
    void bothCheckListKindsShowCheckboxChecked();
    void checkedStatesFollowTheCaret();
    void tableButtonDisabledInsideTable();
    void insertTableDialog_data();
    void insertTableDialog();
    void insertLinkThroughDialog();
    void insertDivider();
    void insertAttachmentThroughFileDialog();
    void rebindingLeavesFirstEditorAlone();
    void unboundToolbarDoesNothing();
    void readOnlyEditorRefusesEveryAction();
    void iconsFollowTheTheme_data();
    void iconsFollowTheTheme();

private:
    QAction* action(const char* toolTip) const;
    QComboBox* headingCombo() const;
    void click(QAction* action);
    void load(const QString& json);
    void chooseHeading(const QString& text);
    void placeCaret(int position, int anchor = -1);
    QTextBlock block(int number) const;
    int headingOf(int blockNumber) const;

    // m_themes lives for the whole run. m_window owns the toolbar and the editor as children, so
    // the two raw pointers are valid only between init and cleanup.
    std::unique_ptr<ThemeManager> m_themes;
    std::unique_ptr<QWidget> m_window;
    EditorToolbar* m_toolbar = nullptr;
    NoteEditor* m_editor = nullptr;
};

void EditorToolbarTest::initTestCase()
{
    m_themes = std::make_unique<ThemeManager>(nullptr, nullptr);
}

void EditorToolbarTest::init()
{
    // Reset to Light before every test because iconsFollowTheTheme switches the shared manager to
    // Dark.
    m_themes->applyTheme(ThemeManager::Theme::Light);
    m_window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(m_window.get());
    m_toolbar = new EditorToolbar(m_window.get());
    m_editor = new NoteEditor(m_window.get());
    layout->addWidget(m_toolbar);
    layout->addWidget(m_editor);
    // Binding plus setEditorActive(true) gives an enabled, visible toolbar;
    // startsDisabledAndHidden shows that a new toolbar is neither until it is activated.
    m_toolbar->connectEditor(m_editor);
    m_toolbar->setEditorActive(true);
    m_window->resize(900, 500);
    m_window->show();
    // The window must be active before focus and key clicks reach the editor.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_editor->setFocus();
}

void EditorToolbarTest::cleanup()
{
    // Deleting the window deletes the toolbar and the editor with it; the pointers are cleared so
    // none dangles into the next test.
    m_window.reset();
    m_toolbar = nullptr;
    m_editor = nullptr;
}

// Linear search by exact tooltip that returns nullptr when nothing matches. Inside a table the
// table button's tooltip changes, so tests keep that button's pointer rather than look it up
// there.
QAction* EditorToolbarTest::action(const char* toolTip) const
{
    for (QAction* candidate : m_toolbar->actions())
        if (candidate->toolTip() == QString::fromUtf8(toolTip))
            return candidate;
    return nullptr;
}

QComboBox* EditorToolbarTest::headingCombo() const
{
    // Takes the first QComboBox child, which these tests treat as the heading combo.
    return m_toolbar->findChild<QComboBox*>();
}

// Clicks the button widget instead of calling trigger(), so the path through the real tool button,
// including focus, is exercised. A failed QVERIFY here returns from this helper only, though the
// test is still marked failed.
void EditorToolbarTest::click(QAction* action)
{
    QVERIFY(action);
    QWidget* button = m_toolbar->widgetForAction(action);
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
}

void EditorToolbarTest::load(const QString& json)
{
    // Focus is set again after loading so that key clicks and the hasFocus checks refer to the
    // editor.
    m_editor->loadNote(NoteId, json, false);
    m_editor->setFocus();
}

void EditorToolbarTest::chooseHeading(const QString& text)
{
    QComboBox* combo = headingCombo();
    QTest::mouseClick(combo, Qt::LeftButton);
    QAbstractItemView* list = combo->view();
    // Waits for the popup to appear, because opening the combo can be deferred.
    QTRY_VERIFY(list->isVisible());
    // The choice is made with the keys: a click into the popup counts only
    // once a double-click interval has passed, which a loaded machine can
    // stretch past any fixed wait.
    const int row = combo->findText(text);
    QVERIFY(row >= 0);
    // Steps the popup's current row with arrow keys. For example, from row 0 to "Heading 3" at row
    // 3 it sends three Down presses, then Return to choose.
    while (list->currentIndex().row() < row)
        QTest::keyClick(list, Qt::Key_Down);
    while (list->currentIndex().row() > row)
        QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_VERIFY(!list->isVisible());
}

// With the default anchor of -1 this gives a collapsed caret at position. Otherwise it selects
// from anchor to position, with the caret at position. Setting the editor's cursor is what tests
// rely on to refresh the button states.
void EditorToolbarTest::placeCaret(int position, int anchor)
{
    QTextCursor cursor = m_editor->textCursor();
    cursor.setPosition(anchor < 0 ? position : anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    m_editor->setTextCursor(cursor);
}

QTextBlock EditorToolbarTest::block(int number) const
{
    return m_editor->document()->findBlockByNumber(number);
}

int EditorToolbarTest::headingOf(int blockNumber) const
{
    // Reads the level stored in the block format under HeaderLevelProperty; toInt turns a missing
    // property into 0, which stands for a normal paragraph.
    return block(blockNumber).blockFormat().property(HeaderLevelProperty).toInt();
}

void EditorToolbarTest::startsDisabledAndHidden()
{
    // A second toolbar that is never activated checks the initial state, because init's toolbar is
    // already active.
    EditorToolbar toolbar(m_window.get());
    QVERIFY(!toolbar.isEnabled());
    QVERIFY(toolbar.isHidden());
    toolbar.setEditorActive(true);
    QVERIFY(toolbar.isEnabled());
    QVERIFY(toolbar.isVisible());
    toolbar.setEditorActive(false);
    QVERIFY(!toolbar.isEnabled());
    QVERIFY(toolbar.isHidden());
}

void EditorToolbarTest::actionsInOrderIconOnlyWithoutShortcuts()
{
    // Builds a picture of the toolbar: "|" for each separator, "combo" for the action holding the
    // heading combo, and the tooltip for every other action.
    QStringList order;
    for (QAction* item : m_toolbar->actions()) {
        if (item->isSeparator())
            order.append(QStringLiteral("|"));
        else if (m_toolbar->widgetForAction(item) == headingCombo())
            order.append(QStringLiteral("combo"));
        else
            order.append(item->toolTip());
    }
    const QStringList expected {ToolTips[0], ToolTips[1], ToolTips[2], ToolTips[3], ToolTips[4], "|", "combo", "|",
        ToolTips[5], ToolTips[6], ToolTips[7], "|", ToolTips[8], ToolTips[9], "|", ToolTips[10], ToolTips[11],
        ToolTips[12], "|", ToolTips[13], ToolTips[14], ToolTips[15], ToolTips[16]};
    QCOMPARE(order, expected);

    // Every button has an empty text and no registered shortcut; its key is shown only in the
    // tooltip. The first 13 are checkable, and every icon must draw more than 8 opaque pixels.
    for (int i = 0; i < 17; ++i) {
        const QAction* item = action(ToolTips[i]);
        QVERIFY2(item->text().isEmpty(), ToolTips[i]);
        QVERIFY2(item->shortcut().isEmpty(), ToolTips[i]);
        QCOMPARE(item->isCheckable(), i < 13);
        QVERIFY2(inkedPixels(item->icon()) > 8, ToolTips[i]);
    }
    QCOMPARE(m_toolbar->toolButtonStyle(), Qt::ToolButtonIconOnly);
    QCOMPARE(m_toolbar->iconSize(), QSize(16, 16));
    QVERIFY(!m_toolbar->isMovable());

    // Seven entries, whose item data equals the level from 0 to 6, with "Normal" shown for level
    // 0.
    QComboBox* combo = headingCombo();
    QCOMPARE(combo->count(), 7);
    for (int level = 0; level <= 6; ++level) {
        QCOMPARE(combo->itemData(level).toInt(), level);
        QCOMPARE(
            combo->itemText(level), level == 0 ? QStringLiteral("Normal") : QStringLiteral("Heading %1").arg(level));
    }
    QCOMPARE(combo->toolTip(), QStringLiteral("Heading Level"));
    QVERIFY(combo->width() >= 100);
    // The combo never takes focus; headingChosenFromTheComboApplies checks that the editor still
    // has focus after a choice.
    QCOMPARE(combo->focusPolicy(), Qt::NoFocus);
}

void EditorToolbarTest::inlineActionsToggleTheSelection_data()
{
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<QString>("attribute");

    // Each row pairs a button with the attribute it must add to the selected run in the saved
    // delta.
    QTest::newRow("bold") << ToolTips[0] << R"("bold":true)";
    QTest::newRow("italic") << ToolTips[1] << R"("italic":true)";
    QTest::newRow("underline") << ToolTips[2] << R"("underline":true)";
    QTest::newRow("strike") << ToolTips[3] << R"("strike":true)";
    QTest::newRow("inline code") << ToolTips[4] << R"("code":true)";
}

void EditorToolbarTest::inlineActionsToggleTheSelection()
{
    QFETCH(QString, toolTip);
    QFETCH(QString, attribute);
    load(body(R"([{"insert":"hello world\n"}])"));
    // Ctrl+A selects the whole line so the format covers all of "hello world".
    QTest::keyClick(m_editor, Qt::Key_A, Qt::ControlModifier);
    QAction* tool = action(qPrintable(toolTip));
    QVERIFY(!tool->isChecked());

    click(tool);
    // Prints the saved delta when the attribute is missing, to ease diagnosis.
    QVERIFY2(m_editor->saveToDelta().contains(attribute), qPrintable(m_editor->saveToDelta()));
    QVERIFY(tool->isChecked());
    // Clicking a toolbar button must leave keyboard focus in the editor.
    QVERIFY(m_editor->hasFocus());

    click(tool);
    QVERIFY(!m_editor->saveToDelta().contains(attribute));
    QVERIFY(!tool->isChecked());
}

void EditorToolbarTest::blockActionsToggleTheCaretLine_data()
{
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<bool>("togglesOff");

    // The togglesOff column is false for the alignments: a second click on a checked alignment
    // keeps it. Left alignment has no row because it is saved with no attribute.
    QTest::newRow("bullet list") << ToolTips[5] << R"("list":"bullet")" << true;
    QTest::newRow("numbered list") << ToolTips[6] << R"("list":"ordered")" << true;
    QTest::newRow("checkbox list") << ToolTips[7] << R"("list":"unchecked")" << true;
    QTest::newRow("code block") << ToolTips[8] << R"("code-block":true)" << true;
    QTest::newRow("blockquote") << ToolTips[9] << R"("blockquote":true)" << true;
    QTest::newRow("align center") << ToolTips[11] << R"("align":"center")" << false;
    QTest::newRow("align right") << ToolTips[12] << R"("align":"right")" << false;
}

void EditorToolbarTest::blockActionsToggleTheCaretLine()
{
    QFETCH(QString, toolTip);
    QFETCH(QString, attribute);
    QFETCH(bool, togglesOff);
    load(body(R"([{"insert":"first\nsecond\n"}])"));
    // Puts the caret two characters into "second" (block 1), so only that line's terminating
    // newline may carry the block attribute.
    placeCaret(block(1).position() + 2);
    QAction* tool = action(qPrintable(toolTip));

    click(tool);
    const QString saved = m_editor->saveToDelta();
    // Block attributes sit on the newline op that ends the line. For a bullet list, for example,
    // the expected fragment is {"attributes":{"list":"bullet"},"insert":"\n"}, and a count of 1
    // shows that the first line stayed untouched.
    QVERIFY2(saved.contains(QStringLiteral("{\"attributes\":{") + attribute + QStringLiteral("},\"insert\":\"\\n\"}")),
        qPrintable(saved));
    QCOMPARE(saved.count(attribute), 1);
    QVERIFY(tool->isChecked());

    click(tool);
    QCOMPARE(m_editor->saveToDelta().contains(attribute), !togglesOff);
    QVERIFY(tool->isChecked() == !togglesOff);
}

void EditorToolbarTest::headingChosenFromTheComboApplies()
{
    load(body(R"([{"insert":"title\nbody\n"}])"));
    // Offset 2 lies inside "title", so only block 0 becomes a heading.
    placeCaret(2);
    chooseHeading(QStringLiteral("Heading 2"));
    QCOMPARE(headingOf(0), 2);
    QCOMPARE(headingOf(1), 0);
    QCOMPARE(m_editor->saveToDelta().count(QStringLiteral("\"header\":2")), 1);
    QCOMPARE(headingCombo()->currentText(), QStringLiteral("Heading 2"));
    QVERIFY(m_editor->hasFocus());

    // Choosing Normal must remove the level entirely, leaving no "header" key in the saved delta.
    chooseHeading(QStringLiteral("Normal"));
    QCOMPARE(headingOf(0), 0);
    QVERIFY(!m_editor->saveToDelta().contains(QStringLiteral("header")));
}

void EditorToolbarTest::choosingTheShownHeadingStillApplies()
{
    // Selected upwards into a heading: the combo shows the caret's level,
    // and choosing that level must still apply it to the whole selection.
    load(body(R"([{"insert":"one"},{"attributes":{"header":2},"insert":"\n"},{"insert":"two\n"}])"));
    // Anchor three characters into "two", caret at offset 1 inside the level-2 line "one". The
    // combo reflects the caret's block, yet choosing that same level must still reach both blocks.
    placeCaret(1, block(1).position() + 3);
    QCOMPARE(headingCombo()->currentText(), QStringLiteral("Heading 2"));

    chooseHeading(QStringLiteral("Heading 2"));
    QCOMPARE(headingOf(0), 2);
    QCOMPARE(headingOf(1), 2);
}

void EditorToolbarTest::headingFromTheComboKeepsInlineFormats()
{
    // Setting a heading changes only the block format. The expected delta differs from the input
    // in the final newline op alone, so the italic and link runs survive.
    load(body(
        R"([{"attributes":{"italic":true},"insert":"it"},{"attributes":{"link":"https://l.example"},"insert":"link"},{"insert":"\n"}])"));
    placeCaret(1);
    chooseHeading(QStringLiteral("Heading 3"));
    const QString expected = body(
        R"([{"attributes":{"italic":true},"insert":"it"},{"attributes":{"link":"https://l.example"},"insert":"link"},{"attributes":{"header":3},"insert":"\n"}])");
    QCOMPARE(m_editor->saveToDelta(), expected);
}

void EditorToolbarTest::headingComboFollowsCaretWithoutEditing()
{
    const QString stored = body(R"([{"insert":"plain\nTitle"},{"attributes":{"header":2},"insert":"\n"},)"
                                R"({"insert":"small"},{"attributes":{"header":5},"insert":"\n"}])");
    load(stored);
    const QString loaded = m_editor->saveToDelta();
    // Any emission of savedStateChanged while only the caret moves would count as an unwanted
    // edit.
    QSignalSpy changed(m_editor, &NoteEditor::savedStateChanged);

    placeCaret(block(1).position() + 1);
    QCOMPARE(headingCombo()->currentText(), QStringLiteral("Heading 2"));
    placeCaret(block(2).position() + 1);
    QCOMPARE(headingCombo()->currentText(), QStringLiteral("Heading 5"));
    placeCaret(1);
    QCOMPARE(headingCombo()->currentText(), QStringLiteral("Normal"));

    QCOMPARE(changed.count(), 0);
    QVERIFY(!m_editor->isModified());
    QCOMPARE(m_editor->saveToDelta(), loaded);
}

void EditorToolbarTest::unknownHeadingShowsNormal()
{
    QSignalSpy changed(m_editor, &NoteEditor::savedStateChanged);
    // Calls the slot directly, with the heading level as the sixth argument. Level 3 has a combo
    // entry; level 9 has none and falls back to Normal. Neither update may touch the editor's
    // saved state.
    m_toolbar->updateState(false, false, false, false, false, 3, QString(), false, false, false, Qt::AlignLeft);
    QCOMPARE(headingCombo()->currentText(), QStringLiteral("Heading 3"));
    m_toolbar->updateState(false, false, false, false, false, 9, QString(), false, false, false, Qt::AlignLeft);
    QCOMPARE(headingCombo()->currentText(), QStringLiteral("Normal"));
    QCOMPARE(changed.count(), 0);
}

void EditorToolbarTest::alignmentShowsExactlyOneChecked_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("checked");

    QTest::newRow("unaligned") << R"([{"insert":"x\n"}])" << ToolTips[10];
    // The toolbar has no justify button, so a justified block shows Align Left checked.
    QTest::newRow("justified") << R"([{"insert":"x"},{"attributes":{"align":"justify"},"insert":"\n"}])"
                               << ToolTips[10];
    QTest::newRow("centred") << R"([{"insert":"x"},{"attributes":{"align":"center"},"insert":"\n"}])" << ToolTips[11];
    QTest::newRow("right") << R"([{"insert":"x"},{"attributes":{"align":"right"},"insert":"\n"}])" << ToolTips[12];
}

void EditorToolbarTest::alignmentShowsExactlyOneChecked()
{
    QFETCH(QString, json);
    QFETCH(QString, checked);
    load(json);
    placeCaret(1);
    for (int i = 10; i <= 12; ++i)
        QCOMPARE(action(ToolTips[i])->isChecked(), checked == QLatin1String(ToolTips[i]));

    // The slot alone: vertical bits are ignored, centre wins over nothing.
    m_toolbar->updateState(
        false, false, false, false, false, 0, QString(), false, false, false, Qt::AlignRight | Qt::AlignVCenter);
    // Only the horizontal part of AlignRight | AlignVCenter decides which button is checked.
    QVERIFY(action(ToolTips[12])->isChecked());
    QVERIFY(!action(ToolTips[10])->isChecked() && !action(ToolTips[11])->isChecked());
}

void EditorToolbarTest::clickingCheckedAlignmentLeavesItChecked()
{
    load(body(R"([{"insert":"x"},{"attributes":{"align":"center"},"insert":"\n"}])"));
    placeCaret(1);
    QAction* center = action(ToolTips[11]);
    QVERIFY(center->isChecked());
    // A click on the already checked alignment leaves it checked and keeps "align":"center" in the
    // delta.
    click(center);
    QVERIFY(center->isChecked());
    QVERIFY(!action(ToolTips[10])->isChecked());
    QVERIFY(m_editor->saveToDelta().contains(QStringLiteral("\"align\":\"center\"")));

    // Left is the default, so choosing it removes the align attribute from the delta instead of
    // writing "left".
    click(action(ToolTips[10]));
    QVERIFY(action(ToolTips[10])->isChecked());
    QVERIFY(!center->isChecked());
    QVERIFY(!m_editor->saveToDelta().contains(QStringLiteral("align")));
}

void EditorToolbarTest::bothCheckListKindsShowCheckboxChecked()
{
    // Three lines: a checked item, an unchecked item and a bullet item. Both check kinds must
    // light the same checkbox button.
    load(body(R"([{"insert":"done"},{"attributes":{"list":"checked"},"insert":"\n"},)"
              R"({"insert":"open"},{"attributes":{"list":"unchecked"},"insert":"\n"},{"insert":"dot"},)"
              R"({"attributes":{"list":"bullet"},"insert":"\n"}])"));
    QAction* checkbox = action(ToolTips[7]);
    placeCaret(1);
    QVERIFY(checkbox->isChecked());
    placeCaret(block(1).position() + 1);
    QVERIFY(checkbox->isChecked());
    QVERIFY(!action(ToolTips[5])->isChecked());
    placeCaret(block(2).position() + 1);
    QVERIFY(!checkbox->isChecked());
    QVERIFY(action(ToolTips[5])->isChecked());
}

void EditorToolbarTest::checkedStatesFollowTheCaret()
{
    load(body(R"([{"attributes":{"bold":true,"italic":true},"insert":"bi"},{"insert":" "},)"
              R"({"attributes":{"code":true},"insert":"code"},{"insert":"\nquote"},)"
              R"({"attributes":{"blockquote":true},"insert":"\n"},{"insert":"let x"},)"
              R"({"attributes":{"code-block":true},"insert":"\n"}])"));
    // Returns the first word of each checked tooltip among the 13 checkable buttons. "Align Left
    // (Ctrl+Shift+L)" gives "Align", "Inline Code" gives "Inline" and "Code Block" gives "Code".
    const auto checkedOnes = [this] {
        QStringList on;
        for (int i = 0; i < 13; ++i)
            if (action(ToolTips[i])->isChecked())
                on.append(QString::fromUtf8(ToolTips[i]).section(QLatin1Char(' '), 0, 0));
        return on;
    };
    placeCaret(1);
    // Offset 1 is inside "bi", which is bold and italic. Left alignment shows as checked in every
    // block here because none carries an align attribute.
    QCOMPARE(checkedOnes(), (QStringList {"Bold", "Italic", "Align"}));
    // "bi " fills offsets 0 to 2 and "code" starts at 3, so at offset 5 the character before the
    // caret is inline code.
    placeCaret(5);
    QCOMPARE(checkedOnes(), (QStringList {"Inline", "Align"}));
    placeCaret(block(1).position() + 2);
    QCOMPARE(checkedOnes(), (QStringList {"Blockquote", "Align"}));
    placeCaret(block(2).position() + 2);
    // For the code-block line only the presence of "Code" is asserted.
    QVERIFY(checkedOnes().contains(QStringLiteral("Code")));
}

void EditorToolbarTest::tableButtonDisabledInsideTable()
{
    // A plain literal: the meta-object compiler misreads escaped quotes inside raw strings.
    load(body("[{\"insert\":\"before\\n\"},"
              "{\"insert\":{\"table\":\"{\\\"cells\\\":[[\\\"a\\\",\\\"b\\\"],[\\\"c\\\",\\\"d\\\"]]}\"}},"
              "{\"insert\":\"\\n\"},{\"insert\":\"after\\n\"}]"));
    // The table button is fetched before the caret enters the table, because the lookup goes by
    // the normal tooltip.
    QAction* table = action(ToolTips[15]);
    QVERIFY(table->isEnabled());

    // Block 1 is the table's first cell. The cursor is checked to be in a table before it is
    // handed to the editor, so a failure points at the loaded document rather than at the toolbar.
    QTextCursor cursor(m_editor->document());
    cursor.setPosition(block(1).position());
    QVERIFY(cursor.currentTable());
    m_editor->setTextCursor(cursor);
    QVERIFY(!table->isEnabled());
    QCOMPARE(table->toolTip(), QStringLiteral("Nested tables are not supported"));

    placeCaret(1);
    QVERIFY(table->isEnabled());
    QCOMPARE(table->toolTip(), QStringLiteral("Insert Table (Ctrl+T)"));
}

void EditorToolbarTest::insertTableDialog_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("confirmed with defaults") << true;
    QTest::newRow("cancelled") << false;
}

void EditorToolbarTest::insertTableDialog()
{
    QFETCH(bool, confirm);
    load(body(R"([{"insert":"text\n"}])"));
    const QString stored = m_editor->saveToDelta();
    placeCaret(4);

    // Records the dialog's parent so the test can require that the toolbar owns the table dialog.
    QWidget* dialogParent = nullptr;
    const DialogResponder responder(QStringLiteral("Insert Table"), [&](QDialog* dialog) {
        dialogParent = dialog->parentWidget();
        if (confirm)
            dialog->accept();
        else
            dialog->reject();
    });
    QAction* insertTable = action(ToolTips[15]);
    // The responder answers while the dialog runs inside the click, so the outcome is visible as
    // soon as the click returns.
    click(insertTable);
    QVERIFY(responder.answered());
    QCOMPARE(dialogParent, m_toolbar);

    if (!confirm) {
        QCOMPARE(m_editor->saveToDelta(), stored);
        return;
    }
    // An accepted dialog with its defaults inserts a 3 by 3 table with one header row and leaves
    // the caret inside it, which in turn disables the table button.
    QTextTable* table = m_editor->textCursor().currentTable();
    QVERIFY(table);
    QCOMPARE(table->rows(), 3);
    QCOMPARE(table->columns(), 3);
    QCOMPARE(table->format().headerRowCount(), 1);
    QVERIFY(!insertTable->isEnabled());
    // The offscreen platform does not reactivate the window after the dialog; its focus widget tells.
    QCOMPARE(m_window->focusWidget(), m_editor);
}

void EditorToolbarTest::insertLinkThroughDialog()
{
    load(body(R"([{"insert":"see \n"}])"));
    placeCaret(4);
    // The link dialog must offer exactly two line edits, taken in findChildren order: the text to
    // show, then the URL.
    const DialogResponder responder(QStringLiteral("Insert Link"), [](QDialog* dialog) {
        const QList<QLineEdit*> fields = dialog->findChildren<QLineEdit*>();
        QCOMPARE(fields.size(), 2);
        fields.at(0)->setText(QStringLiteral("the site"));
        fields.at(1)->setText(QStringLiteral("https://example.org/a"));
        dialog->accept();
    });
    click(action(ToolTips[13]));
    QVERIFY(responder.answered());
    // The link text becomes its own op that carries the URL as its link attribute.
    const QString link = body(R"({"attributes":{"link":"https://example.org/a"},"insert":"the site"})");
    QVERIFY2(m_editor->saveToDelta().contains(link), qPrintable(m_editor->saveToDelta()));
}

void EditorToolbarTest::insertDivider()
{
    load(body(R"([{"insert":"above\n"}])"));
    placeCaret(2);
    click(action(ToolTips[14]));
    // The divider is saved as an embed op rather than as text.
    const QString divider = body(R"({"insert":{"divider":"hr"}})");
    QVERIFY2(m_editor->saveToDelta().contains(divider), qPrintable(m_editor->saveToDelta()));
}

void EditorToolbarTest::insertAttachmentThroughFileDialog()
{
    // A temporary store gives the editor an attachment repository. The note is written first
    // because attachments belong to a stored note.
    TempStore store;
    QVERIFY(store.isReady());
    AttachmentRepository attachments(store.database());
    m_editor->setAttachmentRepository(&attachments);
    const QString text = body(R"([{"insert":"files\n"}])");
    QVERIFY(storeNote(store.database(), text));
    load(text);
    placeCaret(5);

    // A real file with content for the file dialog to pick; answerFileDialog fills in this path
    // and confirms the dialog.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("quarterly numbers");
    file.close();

    const DialogResponder responder(QStringLiteral("Insert Attachment"),
        [&](QDialog* dialog) { answerFileDialog(qobject_cast<QFileDialog*>(dialog), path); });
    click(action(ToolTips[16]));
    QVERIFY(responder.answered());

    // Exactly one attachment record, keeping the file's original name, and the delta must
    // reference that record's id under the attachment URL prefix.
    const QList<Attachment> stored = attachments.getByNoteId(NoteId);
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.constFirst().filename, QStringLiteral("report.txt"));
    QVERIFY(
        m_editor->saveToDelta().contains(QStringLiteral("zorvelidane-notes://attachment/") + stored.constFirst().id));
}

void EditorToolbarTest::rebindingLeavesFirstEditorAlone()
{
    load(body(R"([{"insert":"first editor\n"}])"));
    const QString untouched = m_editor->saveToDelta();
    QTest::keyClick(m_editor, Qt::Key_A, Qt::ControlModifier);

    // A second editor with its own note and a full selection; rebinding to it must detach the
    // toolbar from the first editor.
    auto* second = new NoteEditor(m_window.get());
    m_window->layout()->addWidget(second);
    second->loadNote(QStringLiteral("note-2"), body(R"([{"insert":"second editor\n"}])"), false);
    second->setFocus();
    second->selectAll();
    m_toolbar->connectEditor(second);

    click(action(ToolTips[0]));
    const QString bold = body(R"("bold":true)");
    QVERIFY(second->saveToDelta().contains(bold));
    QCOMPARE(m_editor->saveToDelta(), untouched);

    // The first editor's cursor no longer drives the buttons.
    QVERIFY(action(ToolTips[0])->isChecked());
    // The caret moves to a selection of the first character in the first editor, which has no
    // bold. The bold button stays checked because it still follows the second editor.
    m_editor->setFocus();
    placeCaret(block(0).position() + 1, 0);
    QVERIFY(action(ToolTips[0])->isChecked());
    click(action(ToolTips[8]));
    QCOMPARE(m_editor->saveToDelta(), untouched);
}

void EditorToolbarTest::unboundToolbarDoesNothing()
{
    load(body(R"([{"insert":"text\n"}])"));
    const QString stored = m_editor->saveToDelta();
    QTest::keyClick(m_editor, Qt::Key_A, Qt::ControlModifier);
    // Passing nullptr unbinds the toolbar from any editor.
    m_toolbar->connectEditor(nullptr);

    bool dialogOpened = false;
    QTimer poll;
    // Any modal widget that appears is flagged and closed, so a stray dialog cannot block the
    // test.
    connect(&poll, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            dialogOpened = true;
            modal->close();
        }
    });
    poll.start(10);
    // Disabled buttons are skipped, and every enabled one plus a heading choice must leave the
    // delta unchanged and open no dialog.
    for (int i = 0; i < 17; ++i)
        if (action(ToolTips[i])->isEnabled())
            click(action(ToolTips[i]));
    chooseHeading(QStringLiteral("Heading 1"));
    QVERIFY(!dialogOpened);
    QCOMPARE(m_editor->saveToDelta(), stored);
}

void EditorToolbarTest::readOnlyEditorRefusesEveryAction()
{
    TempStore store;
    QVERIFY(store.isReady());
    AttachmentRepository attachments(store.database());
    m_editor->setAttachmentRepository(&attachments);
    QVERIFY(storeNote(store.database(), body(R"([{"insert":"look but do not touch\n"}])")));
    load(body(R"([{"insert":"look but do not touch\n"}])"));
    const QString stored = m_editor->saveToDelta();
    // The editor is made read-only after loading, so the stored text is in place before edits are
    // refused.
    m_editor->setReadOnly(true);
    QTest::keyClick(m_editor, Qt::Key_A, Qt::ControlModifier);
    m_editor->selectAll();

    // Any dialog that still opens is confirmed, so a missing refusal shows up as a change.
    QTimer poll;
    connect(&poll, &QTimer::timeout, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            for (QLineEdit* field : dialog->findChildren<QLineEdit*>())
                if (field->text().isEmpty())
                    field->setText(QStringLiteral("https://example.org"));
            dialog->accept();
        }
    });
    poll.start(10);
    for (int i = 0; i < 17; ++i)
        if (action(ToolTips[i])->isEnabled())
            click(action(ToolTips[i]));
    chooseHeading(QStringLiteral("Heading 1"));
    QCOMPARE(m_editor->saveToDelta(), stored);
    QVERIFY(!m_editor->isModified());
    // No attachment record may have been created by the attachment button.
    QVERIFY(attachments.getAll().isEmpty());
}

void EditorToolbarTest::iconsFollowTheTheme_data()
{
    QTest::addColumn<ThemeManager::Theme>("theme");
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("disabled");

    // Expected icon stroke colours per theme, for the normal and the disabled icon mode.
    QTest::newRow("light") << ThemeManager::Theme::Light << QColor("#212121") << QColor("#9E9E9E");
    QTest::newRow("dark") << ThemeManager::Theme::Dark << QColor("#E0E0E0") << QColor("#555555");
}

void EditorToolbarTest::iconsFollowTheTheme()
{
    QFETCH(ThemeManager::Theme, theme);
    QFETCH(QColor, text);
    QFETCH(QColor, disabled);

    m_themes->applyTheme(theme);
    // A new, unparented toolbar is built after applyTheme so its icons come from the theme just
    // applied. Only rgb is compared, ignoring alpha from antialiasing.
    const EditorToolbar toolbar(nullptr);
    for (const QAction* item : toolbar.actions()) {
        if (item->isSeparator() || item->icon().isNull())
            continue;
        QCOMPARE(strokeColor(item->icon(), QIcon::Normal).rgb(), text.rgb());
        QCOMPARE(strokeColor(item->icon(), QIcon::Disabled).rgb(), disabled.rgb());
    }
}

// Creates the QApplication and runs every slot of the test object.
QTEST_MAIN(EditorToolbarTest)
#include "tst_editortoolbar.moc"
