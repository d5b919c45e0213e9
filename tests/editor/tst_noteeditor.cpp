/*
 * Tests NoteEditor through its public interface: bodies go in with loadNote, come back out with
 * saveToDelta, and QSignalSpy watches savedStateChanged, wordCountChanged, formatStateChanged,
 * cursorFormatChanged and noteModified. The helpers in the anonymous namespace build JSON bodies,
 * select text and fetch blocks. Each slot builds its own NoteEditor or EditorFixture, so no state
 * passes from one slot to the next. The timing slots check the autosave rules: noteModified waits
 * for a pause in edits, a ceiling offers the body while typing goes on, and the owner confirms
 * storage by calling markSaved. The formatting slots run a toggle and then compare the saved body
 * string exactly, so the order of attributes and the way runs are split both count.
 */
#include "EditorFixture.h"

#include "document/DeltaFormat.h"
#include "document/EditorTheme.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

namespace {

// JSON inside JSON: single quotes stand for escaped double quotes.
QString sq(const char* json)
{
    // Every single quote becomes a backslash and a double quote, so "{'a':1}" turns into
    // {\"a\":1}, the escaped form a table embed needs inside its JSON string value. Because every
    // single quote is replaced, text that holds a real apostrophe cannot be written through this
    // helper.
    return QString::fromUtf8(json).replace(QLatin1Char('\''), QStringLiteral("\\\""));
}

// Raw strings stay out of the test macros, which moc cannot read them in.
void expectBody(const NoteEditor& editor, const char* json, bool nestedQuotes = false)
{
    // Bodies whose table embeds carry nested JSON go through sq. All other bodies go through
    // body(), the same form that the slots pass to loadNote.
    QCOMPARE(editor.saveToDelta(), nestedQuotes ? sq(json) : body(json));
}

// The anchor may be larger than the position, which gives a backward selection;
// formatStateFollowsCaret uses 7 then 4.
void select(NoteEditor& editor, int anchor, int position)
{
    // QTextCursor is a value, so moving this copy does not move the editor's caret until
    // setTextCursor hands it back.
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    editor.setTextCursor(cursor);
}

QTextBlock blockAt(const NoteEditor& editor, int number)
{
    // findBlockByNumber returns an invalid QTextBlock when the number is past the last block.
    return editor.document()->findBlockByNumber(number);
}

// Bodies already in the exact form the editor writes, so loading one and saving it must give back
// the same string. They cover inline flags, headings, every list kind, code blocks with and
// without a language, quote and alignment, an unknown block attribute kept as is, repeated embeds,
// a table string that is not JSON, and tables with and without empty lines around them. The _data
// slot passes each one through sq.
const char* kCanonicalBodies[] = {
    R"([{"insert":"\n"}])",
    R"([{"attributes":{"bold":true},"insert":"b"},{"attributes":{"italic":true},"insert":"i"},{"attributes":{"underline":true},"insert":"u"},{"attributes":{"strike":true},"insert":"s"},{"attributes":{"code":true},"insert":"c"},{"attributes":{"link":"https://a.example/?q=1&r=2"},"insert":"l"},{"insert":"\n"}])",
    R"([{"attributes":{"bold":true},"insert":"One"},{"attributes":{"header":1},"insert":"\n"},{"attributes":{"bold":true},"insert":"Two"},{"attributes":{"header":2},"insert":"\n"},{"insert":"Six"},{"attributes":{"header":6},"insert":"\n"}])",
    R"([{"insert":"a"},{"attributes":{"list":"bullet"},"insert":"\n"},{"insert":"b"},{"attributes":{"list":"checked"},"insert":"\n"},{"insert":"c"},{"attributes":{"list":"unchecked"},"insert":"\n"},{"insert":"d"},{"attributes":{"list":"ordered"},"insert":"\n"},{"insert":"e"},{"attributes":{"list":"ordered"},"insert":"\n"},{"insert":"p"},{"insert":"\n"},{"insert":"f"},{"attributes":{"list":"bullet"},"insert":"\n"}])",
    R"([{"attributes":{"code":true},"insert":"int x;"},{"attributes":{"code-block":"cpp"},"insert":"\n"},{"attributes":{"code":true},"insert":"y"},{"attributes":{"code-block":true},"insert":"\n"}])",
    R"([{"insert":"q"},{"attributes":{"blockquote":true},"insert":"\n"},{"insert":"c"},{"attributes":{"align":"center"},"insert":"\n"},{"insert":"r"},{"attributes":{"align":"right"},"insert":"\n"},{"insert":"j"},{"attributes":{"align":"justify"},"insert":"\n"}])",
    R"([{"insert":"x"},{"attributes":{"align":"center","header":3,"indent":2,"x-data":{"k":[null,false]}},"insert":"\n"}])",
    R"([{"insert":"a"},{"insert":{"zorvelidane-notes-attachment":"zorvelidane-notes://attachment/id-1"}},{"insert":{"zorvelidane-notes-attachment":"zorvelidane-notes://attachment/id-1"}},{"insert":"b"},{"insert":"\n"},{"insert":{"image":"zorvelidane-notes://attachment/pic"}},{"insert":"\n"},{"insert":{"divider":"hr"}},{"insert":"\n"}])",
    R"([{"insert":"see "},{"insert":{"table":"not even json"}},{"insert":"\n"}])",
    R"([{"insert":"before"},{"insert":"\n"},{"insert":{"table":"{'cells':[[[{'attributes':{'bold':true},'insert':'H'}],[]],[[{'attributes':{'italic':true},'insert':'é'}],[{'insert':'x'},{'insert':'\\n'},{'attributes':{'link':'https://a.example'},'insert':'y'}]]],'hasHeader':true}"}},{"insert":"\n"},{"insert":"after"},{"insert":"\n"}])",
    R"([{"insert":{"table":"{'cells':[[[{'insert':'1'}]]],'hasHeader':false}"}},{"insert":"\n"}])",
    R"([{"insert":"\n"},{"insert":{"table":"{'cells':[[[{'insert':'1'}]]],'hasHeader':false}"}},{"insert":"\n"},{"insert":"\n"}])",
};

// A body of `paragraphs` plain paragraphs of about 100 characters.
QString longBody(int paragraphs)
{
    QString text;
    for (int i = 0; i < paragraphs; ++i)
        text += QStringLiteral("Paragraph %1 of a long note, long enough to wrap on a narrow editor window.\\n").arg(i);
    // The text holds no quotes or backslashes other than those escapes, so it can be placed into
    // the JSON string as is.
    return QStringLiteral("[{\"insert\":\"%1\"}]").arg(text);
}

} // namespace

// Each private slot is one test case. Slots with a _data partner run once per row of that table.
class TestNoteEditor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsWithoutNote();
    void loadGivesWritableNoteAndSignals();
    void canonicalBodiesComeBackUnchanged_data();
    void canonicalBodiesComeBackUnchanged();
    void generatedBodiesComeBackUnchanged();
    void reloadOfSameBodyIsSkipped();
    void forcedReloadKeepsCursorAndScroll();
    void reloadDropsUnsavedEditsAndPendingSignal();
    void otherNotePutsCaretAtStart();
    void clearNoteSignalsAndEmpties();
    void noteWithoutIdEmitsNothing();
    void burstOfEditsGivesOneAutosave();
    void typingWithoutPauseIsOfferedAtTheCeiling();
    void ownerSeesModifiedDuringSignal();
    void bodyTheOwnerCouldNotStoreIsKeptAndOfferedAgain();
    void unparsableBodyIsNeverOverwrittenUnedited();
    void cacheInvalidationIsNoEdit();
    void wordCount_data();
    void wordCount();
    void wordCountFollowsEdits();
    void wordCountFollowsNotesLoadedInTurn();
    void formatStateFollowsCaret();
    void linkTextReportsNoUnderline();
    void inlineToggles_data();
    void inlineToggles();
    void boldTogglesFromFirstCharacter();
    void inlineCodeKeepsOtherFlags();
    void typingFormatWithoutSelection();
    void headingKeepsInlineFormatsAndDropsCodeAndQuote();
    void blockStylesKeepInlineFormats_data();
    void blockStylesKeepInlineFormats();
    void headingKeepsEmbeds();
    void headingZeroMakesParagraph();
    void listToggles();
    void codeBlockAndQuoteToggles();
    void codeBlockOffTakesBlockOutOfList();
    void blockOperationsIncludeBlockOfSelectionEnd();
    void alignmentKeepsHorizontalBitsOnly();
    void blockOperationsLeaveTableCellsAlone();
    void readOnlyEditorRefusesFormatting();
    void longNoteIsLaidOutWhole();
    void longParagraphsKeepTheirShapedText();
};

void TestNoteEditor::startsWithoutNote()
{
    NoteEditor editor;
    // An editor with no note is read-only and has no id, so nothing can be typed into it.
    QVERIFY(editor.isReadOnly());
    QVERIFY(editor.noteId().isEmpty());
    QVERIFY(!editor.isModified());
    QCOMPARE(editor.placeholderText(), QStringLiteral("Select a note or press Ctrl+N to create one"));
    QCOMPARE(editor.font().pixelSize(), EditorTheme::bodyPixelSize());
    // Tab must insert into the note rather than move focus to the next widget.
    QVERIFY(!editor.tabChangesFocus());
}

void TestNoteEditor::loadGivesWritableNoteAndSignals()
{
    NoteEditor editor;
    QTextDocument* document = editor.document();
    QSignalSpy saved(&editor, &NoteEditor::savedStateChanged);
    QSignalSpy words(&editor, &NoteEditor::wordCountChanged);
    QSignalSpy format(&editor, &NoteEditor::formatStateChanged);
    // The third argument false is the plain load. forcedReloadKeepsCursorAndScroll passes true to
    // force a rebuild of the same note.
    editor.loadNote(QStringLiteral("n"), body(R"([{"insert":"two words"},{"insert":"\n"}])"), false);
    // The same document all along, with its object handlers (printing reads them).
    QCOMPARE(editor.document(), document);
    QVERIFY(document->documentLayout()->handlerForObject(DividerObjectType));
    QVERIFY(document->documentLayout()->handlerForObject(TableEmbedObjectType));
    QVERIFY(!editor.isReadOnly());
    QCOMPARE(editor.noteId(), QStringLiteral("n"));
    QCOMPARE(editor.placeholderText(), QStringLiteral("Start typing..."));
    // One load gives exactly one savedStateChanged, carrying true, because a freshly loaded body
    // counts as stored.
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.first().first().toBool(), true);
    QCOMPARE(words.size(), 1);
    // "two words" splits at its single space, so the count is 2.
    QCOMPARE(words.first().first().toInt(), 2);
    // Only a lower bound is checked here; the number of format reports per load is not fixed by
    // this slot.
    QVERIFY(format.size() >= 1);
    QCOMPARE(editor.textCursor().position(), 0);
    // The load itself must not be undoable, so Ctrl+Z cannot empty a note that was just opened.
    QVERIFY(editor.document()->isUndoAvailable() == false);
}

void TestNoteEditor::canonicalBodiesComeBackUnchanged_data()
{
    QTest::addColumn<QString>("body");
    // Rows are named "fixture 0" up to "fixture 11", in the order of kCanonicalBodies.
    int row = 0;
    for (const char* json : kCanonicalBodies)
        QTest::addRow("fixture %d", row++) << sq(json);
}

void TestNoteEditor::canonicalBodiesComeBackUnchanged()
{
    QFETCH(QString, body);
    EditorFixture fixture;
    QSignalSpy modified(&fixture.editor, &NoteEditor::noteModified);
    fixture.load(body);
    fixture.show();
    // grab paints the widget, so drawing and any work done on the first paint have run before the
    // body is read.
    fixture.editor.grab();
    QCOMPARE(fixture.editor.saveToDelta(), body);
    QVERIFY(!fixture.editor.isModified());
    // Gives queued events a short time to run. Neither loading nor painting may raise
    // noteModified.
    QTest::qWait(20);
    QCOMPARE(modified.size(), 0);
}

void TestNoteEditor::generatedBodiesComeBackUnchanged()
{
    EditorFixture fixture;
    fixture.show();
    QSignalSpy modified(&fixture.editor, &NoteEditor::savedStateChanged);
    // A fixed seed makes the same 300 bodies on every run, so a failing index can be repeated.
    BodyGenerator generator(20260301);
    for (int i = 0; i < 300; ++i) {
        const QString body = generator.next();
        // Each body gets a new id, so every iteration is a full load and never a skipped reload of
        // the same note.
        fixture.editor.loadNote(QStringLiteral("n%1").arg(i), body, false);
        // Every 25th body is also painted: indices 0, 25, 50 and so on, 12 paints in all.
        if (i % 25 == 0)
            fixture.editor.grab();
        const QString saved = fixture.editor.saveToDelta();
        // Prints the index and both full bodies before QCOMPARE stops the slot, so the differing
        // pair can be found in the log.
        if (saved != body)
            qWarning().noquote() << "body" << i << "\n" << body << "\n" << saved;
        QCOMPARE(saved, body);
        QVERIFY(!fixture.editor.isModified());
    }
    // Only the loads themselves reported a saved state; nothing was edited.
    for (const QList<QVariant>& arguments : std::as_const(modified))
        QCOMPARE(arguments.first().toBool(), true);
}

void TestNoteEditor::reloadOfSameBodyIsSkipped()
{
    NoteEditor editor;
    editor.resize(400, 200);
    QString text;
    for (int i = 0; i < 60; ++i)
        text += QString::fromUtf8(R"({"insert":"line %1"},{"insert":"\n"},)").arg(i);
    const QString stored = QLatin1Char('[') + text.chopped(1) + QLatin1Char(']');
    editor.loadNote(QStringLiteral("n"), stored, false);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    // A selection and a scroll offset that a real rebuild would disturb; both must survive the
    // reload.
    select(editor, 12, 20);
    editor.verticalScrollBar()->setValue(120);

    QSignalSpy saved(&editor, &NoteEditor::savedStateChanged);
    QSignalSpy words(&editor, &NoteEditor::wordCountChanged);
    // Same id, a body equal to what the editor would save, and no force flag: the editor must skip
    // the rebuild, so no signal fires.
    editor.loadNote(QStringLiteral("n"), editor.saveToDelta(), false);
    QCOMPARE(saved.size(), 0);
    QCOMPARE(words.size(), 0);
    QCOMPARE(editor.textCursor().anchor(), 12);
    QCOMPARE(editor.textCursor().position(), 20);
    QCOMPARE(editor.verticalScrollBar()->value(), 120);
}

void TestNoteEditor::forcedReloadKeepsCursorAndScroll()
{
    NoteEditor editor;
    editor.resize(400, 200);
    QString text;
    // Eighty lines make a document long enough for positions 300 to 310 and for a scroll value of
    // 400 in a 400 by 200 window.
    for (int i = 0; i < 80; ++i)
        text += QString::fromUtf8(R"({"insert":"line %1"},{"insert":"\n"},)").arg(i);
    const QString stored = QLatin1Char('[') + text.chopped(1) + QLatin1Char(']');
    editor.loadNote(QStringLiteral("n"), stored, false);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    select(editor, 300, 310);
    editor.verticalScrollBar()->setValue(400);

    QSignalSpy saved(&editor, &NoteEditor::savedStateChanged);
    editor.loadNote(QStringLiteral("n"), stored, true);
    // A forced reload rebuilds even though the body is unchanged, so it reports the saved state
    // once.
    QCOMPARE(saved.size(), 1);
    QCOMPARE(editor.textCursor().anchor(), 300);
    QCOMPARE(editor.textCursor().position(), 310);
    QCOMPARE(editor.verticalScrollBar()->value(), 400);

    // A shorter body clamps the cursor to its end.
    editor.loadNote(QStringLiteral("n"), body(R"([{"insert":"abc"},{"insert":"\n"}])"), true);
    // The new document "abc" has positions 0 to 3. Both ends of the old 300 to 310 selection fall
    // back to 3.
    QCOMPARE(editor.textCursor().anchor(), 3);
    QCOMPARE(editor.textCursor().position(), 3);
}

void TestNoteEditor::reloadDropsUnsavedEditsAndPendingSignal()
{
    NoteEditor editor;
    const QString stored = body(R"([{"insert":"abc"},{"insert":"\n"}])");
    editor.loadNote(QStringLiteral("n"), stored, false);
    QSignalSpy modified(&editor, &NoteEditor::noteModified);
    // textCursor returns a copy, but inserting through that copy still edits the editor's
    // document, so this counts as a user edit.
    editor.textCursor().insertText(QStringLiteral("x"));
    QVERIFY(editor.isModified());
    // Equal to the current text or not, the stored body replaces the edits.
    editor.loadNote(QStringLiteral("n"), stored, false);
    QVERIFY(!editor.isModified());
    QCOMPARE(editor.saveToDelta(), stored);
    // Gives any pending autosave time to fire. The reload has to cancel it, so noteModified stays
    // silent.
    QTest::qWait(1300);
    QCOMPARE(modified.size(), 0);
}

void TestNoteEditor::otherNotePutsCaretAtStart()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("a"), body(R"([{"insert":"abcdef"},{"insert":"\n"}])"), false);
    // Puts the caret at 4 in note a, to show that it is not carried over to note b.
    placeCaret(editor, 4);
    editor.loadNote(QStringLiteral("b"), body(R"([{"insert":"uvwxyz"},{"insert":"\n"}])"), false);
    // A note with a different id opens with the caret at 0, not at a position taken from the
    // previous note.
    QCOMPARE(editor.textCursor().position(), 0);
    QVERIFY(!editor.textCursor().hasSelection());
}

void TestNoteEditor::clearNoteSignalsAndEmpties()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"), body(R"([{"insert":"abc"},{"insert":"\n"}])"), false);
    // An unsaved edit, so that clearNote has a modified note and a pending autosave to drop.
    editor.textCursor().insertText(QStringLiteral("x"));
    QSignalSpy modified(&editor, &NoteEditor::noteModified);
    QList<QString> order;
    // These lambdas write into one shared list, which records the order of two different signals;
    // separate spies could not show that order.
    connect(&editor, &NoteEditor::savedStateChanged, this,
        [&order](bool saved) { order.append(QStringLiteral("saved %1").arg(saved)); });
    connect(&editor, &NoteEditor::wordCountChanged, this,
        [&order](int count) { order.append(QStringLiteral("words %1").arg(count)); });
    QSignalSpy format(&editor, &NoteEditor::formatStateChanged);
    editor.clearNote();
    // The saved state is reported before the word count, and true is written as "1" by arg.
    QCOMPARE(order, (QList<QString> {QStringLiteral("saved 1"), QStringLiteral("words 0")}));
    QVERIFY(editor.noteId().isEmpty());
    QVERIFY(!editor.isModified());
    QVERIFY(editor.isReadOnly());
    QVERIFY(editor.toPlainText().isEmpty());
    QCOMPARE(editor.placeholderText(), QStringLiteral("Select a note or press Ctrl+N to create one"));
    // The edit made before clearNote must not be offered later: clearing discards it instead of
    // saving it.
    QTest::qWait(1300);
    QCOMPARE(modified.size(), 0);
}

void TestNoteEditor::noteWithoutIdEmitsNothing()
{
    NoteEditor editor;
    // An empty id still gives an editable note.
    editor.loadNote(QString(), body(R"([{"insert":"abc"},{"insert":"\n"}])"), false);
    QVERIFY(!editor.isReadOnly());
    QSignalSpy saved(&editor, &NoteEditor::savedStateChanged);
    editor.textCursor().insertText(QStringLiteral("x"));
    // Without an id, edits mark nothing modified and emit no saved state, since there is no note
    // to store them under.
    QCOMPARE(saved.size(), 0);
    QVERIFY(!editor.isModified());
}

void TestNoteEditor::burstOfEditsGivesOneAutosave()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"), body(R"([{"insert":"\n"}])"), false);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    // The owner stores each body it is offered.
    connect(&editor, &NoteEditor::noteModified, &editor, &NoteEditor::markSaved);
    QSignalSpy modified(&editor, &NoteEditor::noteModified);
    QSignalSpy saved(&editor, &NoteEditor::savedStateChanged);
    QSignalSpy words(&editor, &NoteEditor::wordCountChanged);

    // The pauses between the keys run no events, so no autosave can come
    // between them however slowly the machine runs; each key restarts the wait.
    QElapsedTimer sinceLastKey;
    // Three keys with 400 ms between them, each one restarting the pause the autosave waits for.
    for (const char key : {'a', 'b', 'c'}) {
        if (sinceLastKey.isValid())
            QTest::qSleep(400);
        // Started before the key: the autosave timer restarts while the key is handled.
        sinceLastKey.start();
        QTest::keyClick(&editor, key);
    }
    // Right after the last key no offer has come yet, because each key restarted the wait.
    QCOMPARE(modified.size(), 0);
    QVERIFY(modified.wait(30000));
    // The single offer came at least 950 ms after the last key started, so it followed the pause
    // rather than any one key.
    QVERIFY(sinceLastKey.elapsed() >= 950);
    // Waiting longer shows that the burst gives one offer, not one per key.
    QTest::qWait(1200);
    QCOMPARE(modified.size(), 1);

    QList<bool> states;
    for (const QList<QVariant>& arguments : std::as_const(saved))
        states.append(arguments.first().toBool());
    // Each of the three keys reports unsaved once, and markSaved inside the offer reports saved
    // once.
    QCOMPARE(states, (QList<bool> {false, false, false, true}));
    // Three reports, one per key, although the count stays at 1 from "a" to "abc". The signal
    // follows edits, not changes in the value.
    QCOMPARE(words.size(), 3);
    QCOMPARE(words.last().first().toInt(), 1);
    expectBody(editor, R"([{"insert":"abc"},{"insert":"\n"}])");
}

void TestNoteEditor::typingWithoutPauseIsOfferedAtTheCeiling()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"), body(R"([{"insert":"\n"}])"), false);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QStringList offered;
    // The owner here records the text of each offer and stores it at once with markSaved.
    connect(&editor, &NoteEditor::noteModified, &editor, [&] {
        offered.append(editor.toPlainText());
        editor.markSaved();
    });

    // A key every 300 ms, the events run right after each: the pause rule's
    // wait has always just restarted when they run, so only the ceiling can
    // offer the body while the keys go on.
    QString typed;
    // At one key per 300 ms, 40 keys take about 12 seconds. The loop stops at the first offer,
    // which only the ceiling can produce while keys keep coming.
    while (offered.isEmpty() && typed.size() < 40) {
        if (!typed.isEmpty())
            QTest::qSleep(300);
        // The letters run a to z by how many keys were typed; the 27th key is 'a' again.
        const char key = char('a' + typed.size() % 26);
        QTest::keyClick(&editor, key);
        typed.append(QLatin1Char(key));
        QCoreApplication::processEvents();
    }
    // Exactly one offer, holding every key typed so far, so the ceiling fired after the last key
    // of the loop and before another could follow.
    QCOMPARE(offered, QStringList {typed});

    // The typing stops: the rest is offered after the pause, and then nothing more.
    QTest::keyClick(&editor, 'z');
    QTRY_COMPARE_WITH_TIMEOUT(offered.size(), 2, 30000);
    QCOMPARE(offered.last(), typed + QLatin1Char('z'));
    // Six quiet seconds with no further offer. Once stored, the body is not offered again by
    // either rule.
    QTest::qWait(6000);
    QCOMPARE(offered.size(), 2);
}

void TestNoteEditor::ownerSeesModifiedDuringSignal()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"), body(R"([{"insert":"\n"}])"), false);
    bool modifiedDuringSignal = false;
    QString bodyDuringSignal;
    connect(&editor, &NoteEditor::noteModified, this, [&] {
        // Reads the state inside the handler, before markSaved below clears it.
        modifiedDuringSignal = editor.isModified();
        bodyDuringSignal = editor.saveToDelta();
        editor.markSaved();
    });
    editor.textCursor().insertText(QStringLiteral("hi"));
    // Created after the insert, so the unsaved report from the insert is not counted; only the
    // true from markSaved is.
    QSignalSpy saved(&editor, &NoteEditor::savedStateChanged);
    // Polls until the handler has called markSaved, which clears the modified state.
    QTRY_VERIFY_WITH_TIMEOUT(!editor.isModified(), 30000);
    QVERIFY(modifiedDuringSignal);
    // saveToDelta inside the signal already returns the edited body, so the owner can store what
    // it was offered.
    QCOMPARE(bodyDuringSignal, body(R"([{"insert":"hi"},{"insert":"\n"}])"));
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.first().first().toBool(), true);
}

void TestNoteEditor::bodyTheOwnerCouldNotStoreIsKeptAndOfferedAgain()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"), body(R"([{"insert":"\n"}])"), false);
    QSignalSpy modified(&editor, &NoteEditor::noteModified);
    QSignalSpy saved(&editor, &NoteEditor::savedStateChanged);
    editor.textCursor().insertText(QStringLiteral("kept"));
    // No handler is connected, so nobody calls markSaved after this offer.
    QVERIFY(modified.wait(3000));

    // No owner stored it: the editor still holds it as unsaved.
    QVERIFY(editor.isModified());
    // Every saved-state report so far is false, because the offer alone does not count as storage.
    for (const QList<QVariant>& arguments : std::as_const(saved))
        QCOMPARE(arguments.first().toBool(), false);
    QCOMPARE(editor.saveToDelta(), body(R"([{"insert":"kept"},{"insert":"\n"}])"));

    // It is offered again without another keystroke, until it is stored.
    QVERIFY(modified.wait(10000));
    // Exactly two offers so far: the first, then this repeat.
    QCOMPARE(modified.size(), 2);
    editor.markSaved();
    QVERIFY(!editor.isModified());
    QCOMPARE(saved.last().first().toBool(), true);
}

void TestNoteEditor::unparsableBodyIsNeverOverwrittenUnedited()
{
    EditorFixture fixture;
    QSignalSpy modified(&fixture.editor, &NoteEditor::noteModified);
    // Not valid JSON, with a real line break, so the editor shows the raw text as two plain lines.
    const QString broken = QStringLiteral("{\"insert\": not json\nsecond line");
    fixture.load(broken);
    fixture.show();
    // The text that could not be parsed is shown exactly as stored.
    QCOMPARE(fixture.editor.toPlainText(), broken);
    QVERIFY(!fixture.editor.isModified());
    // Painting, cache invalidation, a click and the End key all run without any edit. None of them
    // may cause the raw text to be saved back in a rewritten form.
    fixture.editor.grab();
    fixture.editor.invalidateAttachmentCache();
    QTest::mouseClick(fixture.editor.viewport(), Qt::LeftButton, {}, QPoint(40, 30));
    QTest::keyClick(&fixture.editor, Qt::Key_End);
    // Long enough for a pending autosave to fire; nothing may be offered.
    QTest::qWait(1300);
    QCOMPARE(modified.size(), 0);

    // A real keystroke is an edit, so from here on the text may be offered, and it is.
    QTest::keyClick(&fixture.editor, 'x');
    QVERIFY(modified.wait(30000));
}

void TestNoteEditor::cacheInvalidationIsNoEdit()
{
    EditorFixture fixture;
    const QString id = fixture.addAttachment(QStringLiteral("a.txt"), QStringLiteral("text/plain"), "abc");
    // The body is one op built by attachmentOp for the new id, followed by the closing line break.
    fixture.load(QString::fromUtf8(R"([%1,{"insert":"\n"}])").arg(attachmentOp(id)));
    fixture.show();
    QSignalSpy saved(&fixture.editor, &NoteEditor::savedStateChanged);
    // Invalidation rebuilds how the attachment is shown but leaves the body alone, so no saved
    // state changes.
    fixture.editor.invalidateAttachmentCache();
    fixture.editor.grab();
    QCOMPARE(saved.size(), 0);
    QVERIFY(!fixture.editor.isModified());
}

void TestNoteEditor::wordCount_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("count");
    QTest::newRow("empty") << body(R"([{"insert":"\n"}])") << 0;
    // Whitespace alone gives no words.
    QTest::newRow("two spaces") << body(R"([{"insert":"  "},{"insert":"\n"}])") << 0;
    QTest::newRow("space, tab and line break")
        << body(R"([{"insert":"one two\tthree"},{"insert":"\n"},{"insert":"four"},{"insert":"\n"}])") << 4;
    QTest::newRow("formatting splits no word")
        << body(R"([{"insert":"he"},{"attributes":{"bold":true},"insert":"llo"},{"insert":" x"},{"insert":"\n"}])")
        << 2;
    QTest::newRow("objects are no words") << body(
        R"([{"insert":{"divider":"hr"}},{"insert":"\n"},{"insert":"a "},{"insert":{"zorvelidane-notes-attachment":"zorvelidane-notes://attachment/x"}},{"insert":"\n"}])")
                                          << 1;
    QTest::newRow("table cells") << sq(
        R"([{"insert":{"table":"{'cells':[['a b','c']],'hasHeader':false}"}},{"insert":"\n"},{"insert":"d"},{"insert":"\n"}])")
                                 << 4;
}

void TestNoteEditor::wordCount()
{
    QFETCH(QString, body);
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"), body, false);
    QTEST(editor.wordCount(), "count");
}

void TestNoteEditor::longNoteIsLaidOutWhole()
{
    NoteEditor editor;
    editor.resize(400, 300);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    editor.loadNote(QStringLiteral("long"), longBody(2000), false);
    const QTextBlock last = editor.document()->lastBlock();
    // Laid out between events, the scroll range reaching the end at last.
    QTRY_VERIFY(last.layout()->lineCount() > 0);
    const qreal bottom = editor.document()->documentLayout()->blockBoundingRect(last).bottom();
    QScrollBar* scrollBar = editor.verticalScrollBar();
    // The scroll range plus one viewport height has to cover the bottom of the last block, or the
    // end of the note could not be scrolled into view.
    QTRY_VERIFY(scrollBar->maximum() + editor.viewport()->height() >= bottom);

    // Typing at the end afterwards is laid out and reported as before. The
    // scroll range is compared with the new end, not with a range read
    // earlier: when that was read the last report may still have been on its way.
    editor.moveCursor(QTextCursor::End);
    for (int line = 0; line < 5; ++line)
        QTest::keyClick(&editor, Qt::Key_Return);
    const QTextBlock typedEnd = editor.document()->lastBlock();
    const qreal typedBottom = editor.document()->documentLayout()->blockBoundingRect(typedEnd).bottom();
    // The new last block must lie below the old bottom, which shows that the typed lines were laid
    // out.
    QVERIFY(typedBottom > bottom);
    QTRY_VERIFY(scrollBar->maximum() + editor.viewport()->height() >= typedBottom);
    // The last paragraph ends in "window." and the five Returns follow it, so the plain text ends
    // with five line breaks.
    QVERIFY(editor.toPlainText().endsWith(QStringLiteral("window.\n\n\n\n\n")));

    // Another long note while the first is laid out, then a short one.
    editor.loadNote(QStringLiteral("other"), longBody(1500), false);
    editor.loadNote(QStringLiteral("short"), longBody(3), false);
    // The bool is compared instead of using QTRY_VERIFY so the test can poll a >= condition on a
    // value that keeps changing while layout runs.
    QTRY_COMPARE(
        scrollBar->maximum() + editor.viewport()->height() >= qRound(editor.document()->size().height()), true);
    // Three paragraphs from longBody(3) give three blocks; nothing from the two earlier notes
    // remains.
    QCOMPARE(editor.document()->blockCount(), 3);
}

void TestNoteEditor::longParagraphsKeepTheirShapedText()
{
    NoteEditor editor;
    QString line;
    // Stops at the first length of at least 6000; 1200 copies of five characters give exactly
    // 6000.
    while (line.size() < 6000)
        line += QStringLiteral("word ");
    // The text "short", the long line and "short", each followed by a JSON line break, give three
    // blocks.
    editor.loadNote(QStringLiteral("n"), QStringLiteral("[{\"insert\":\"short\\n%1\\nshort\\n\"}]").arg(line), false);
    // Qt shapes a paragraph again for every caret blink unless its layout keeps the result.
    QVERIFY(!blockAt(editor, 0).layout()->cacheEnabled());
    // Only the long paragraph keeps its layout cache; the short ones around it do not.
    QVERIFY(blockAt(editor, 1).layout()->cacheEnabled());
    QVERIFY(!blockAt(editor, 2).layout()->cacheEnabled());

    // A paragraph that grows long by typing or pasting.
    QTextCursor cursor(blockAt(editor, 2));
    cursor.movePosition(QTextCursor::EndOfBlock);
    // The long line is appended to the third block, as if the user had typed or pasted it.
    cursor.insertText(line);
    // The cache is switched on for a block that grows long through editing too, not only at load
    // time.
    QVERIFY(blockAt(editor, 2).layout()->cacheEnabled());
    QVERIFY(!blockAt(editor, 0).layout()->cacheEnabled());
}

void TestNoteEditor::wordCountFollowsEdits()
{
    NoteEditor editor;
    editor.loadNote(
        QStringLiteral("n"), body(R"([{"insert":"one two"},{"insert":"\n"},{"insert":"x"},{"insert":"\n"}])"), false);
    QSignalSpy words(&editor, &NoteEditor::wordCountChanged);
    QTextCursor cursor = editor.textCursor();
    // Position 7 is the end of "one two", so the insert gives "one two three" and 4 words.
    cursor.setPosition(7);
    cursor.insertText(QStringLiteral(" three"));
    QCOMPARE(editor.wordCount(), 4);
    cursor.setPosition(3);
    cursor.setPosition(4, QTextCursor::KeepAnchor);
    // Removes the space at 3, giving "onetwo three", 3 words.
    cursor.removeSelectedText();
    QCOMPARE(editor.wordCount(), 3);
    cursor.movePosition(QTextCursor::EndOfBlock);
    // At the end of the first block, deleteChar removes the block separator, joining the blocks
    // into "onetwo threex", 2 words.
    cursor.deleteChar();
    QCOMPARE(editor.wordCount(), 2);
    // Restores the separator, so the count is 3 again.
    editor.undo();
    QCOMPARE(editor.wordCount(), 3);
    // The first undo brings the space back ("one two three", 4) and the second removes " three"
    // ("one two", 3).
    editor.undo();
    editor.undo();
    QCOMPARE(editor.wordCount(), 3);
    // The last report carries 3, so the signal tracked undo as well as the direct edits.
    QCOMPARE(words.last().first().toInt(), 3);
}

// Notes are rebuilt without telling the document's listeners, the long ones
// with the layout detached; the count still follows each note and its edits.
void TestNoteEditor::wordCountFollowsNotesLoadedInTurn()
{
    NoteEditor editor;
    // 20000 words joined by single spaces once the trailing space is trimmed; "tail" in the next
    // block makes 20001.
    const QString longLine = QStringLiteral("word ").repeated(20000);
    editor.loadNote(
        QStringLiteral("long"), QStringLiteral(R"([{"insert":"%1\ntail\n"}])").arg(longLine.trimmed()), false);
    QCOMPARE(editor.wordCount(), 20001);
    QTextCursor cursor = editor.textCursor();
    cursor.movePosition(QTextCursor::End);
    // The end of the document is after "tail", so " more" gives "tail more" and one extra word.
    cursor.insertText(QStringLiteral(" more"));
    QCOMPARE(editor.wordCount(), 20002);

    editor.loadNote(QStringLiteral("one"), body(R"([{"insert":"a b c\n"}])"), false);
    QCOMPARE(editor.wordCount(), 3);
    editor.loadNote(QStringLiteral("two"), body(R"([{"insert":"d e\n"}])"), false);
    QCOMPARE(editor.wordCount(), 2);
    cursor = editor.textCursor();
    cursor.movePosition(QTextCursor::Start);
    // "x " before "d e" adds one word, so the count is 3.
    cursor.insertText(QStringLiteral("x "));
    QCOMPARE(editor.wordCount(), 3);
    // A line break after "x " only splits whitespace, so the count stays at 3.
    cursor.insertText(QStringLiteral("\n"));
    QCOMPARE(editor.wordCount(), 3);
    editor.undo();
    // How much one undo takes back depends on how the document groups the two inserts, so the
    // expected count is worked out from the current text instead of being fixed.
    QCOMPARE(editor.wordCount(),
        int(editor.toPlainText().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size()));
}

void TestNoteEditor::formatStateFollowsCaret()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"),
        sq(R"([{"attributes":{"bold":true},"insert":"Head"},{"attributes":{"header":2},"insert":"\n"},{"attributes":{"italic":true,"strike":true},"insert":"it"},{"insert":"x"},{"attributes":{"list":"checked","align":"right"},"insert":"\n"},{"attributes":{"code":true},"insert":"c"},{"attributes":{"code-block":"py","blockquote":true},"insert":"\n"},{"insert":{"table":"{'cells':[['t']],'hasHeader':false}"}},{"insert":"\n"}])"),
        false);
    // This slot reads the format state by index: 0 bold, 1 italic, 3 strike, 4 inline code, 5
    // heading level, 6 list kind, 7 code block, 8 quote, 9 table, 10 alignment.
    QSignalSpy state(&editor, &NoteEditor::formatStateChanged);
    QSignalSpy cursorFormat(&editor, &NoteEditor::cursorFormatChanged);

    // Position 2 lies inside "Head": bold, heading 2, and an empty list kind.
    placeCaret(editor, 2);
    QVariantList heading = state.last();
    QCOMPARE(heading.at(0).toBool(), true);
    QCOMPARE(heading.at(5).toInt(), 2);
    QCOMPARE(heading.at(6).toString(), QString());

    // "Head" and its separator take positions 0 to 4, so 6 is between 'i' and 't' in the list
    // item.
    placeCaret(editor, 6);
    const QVariantList checked = state.last();
    QCOMPARE(checked.at(0).toBool(), false);
    QCOMPARE(checked.at(1).toBool(), true);
    QCOMPARE(checked.at(3).toBool(), true);
    QCOMPARE(checked.at(5).toInt(), 0);
    QCOMPARE(checked.at(6).toString(), QStringLiteral("checked"));
    QCOMPARE(checked.at(10).value<Qt::Alignment>(), Qt::AlignRight);

    // "itx" and its separator take 5 to 8, so 9 is the start of the code-block line.
    placeCaret(editor, 9);
    const QVariantList code = state.last();
    QCOMPARE(code.at(4).toBool(), true);
    QCOMPARE(code.at(7).toBool(), true);
    QCOMPARE(code.at(8).toBool(), true);
    QCOMPARE(code.at(9).toBool(), false);

    // The first position of the table's block is reported as a table.
    placeCaret(editor, editor.document()->findBlockByNumber(3).position());
    QCOMPARE(state.last().at(9).toBool(), true);
    // Each format report comes with one cursorFormatChanged, so the two counts match.
    QCOMPARE(cursorFormat.size(), state.size());

    // A selection reports its first character.
    select(editor, 7, 4);
    QCOMPARE(state.last().at(1).toBool(), true);
}

void TestNoteEditor::linkTextReportsNoUnderline()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"),
        body(R"([{"attributes":{"link":"https://a.example"},"insert":"link"},{"insert":"\n"}])"), false);
    QSignalSpy state(&editor, &NoteEditor::formatStateChanged);
    placeCaret(editor, 2);
    // Index 2 is underline. Link text is not reported as underlined, even though links carry an
    // underline in the document.
    QCOMPARE(state.last().at(2).toBool(), false);
    // The link's own underline counts for the toggle, which removes it.
    select(editor, 0, 4);
    // Removes the underline that link formatting put on the text, as the next line checks.
    editor.toggleUnderline();
    QVERIFY(!blockAt(editor, 0).begin().fragment().charFormat().fontUnderline());
    // The body still has the link and no underline attribute; the toggle changed only how the text
    // looks.
    expectBody(editor, R"([{"attributes":{"link":"https://a.example"},"insert":"link"},{"insert":"\n"}])");
}

void TestNoteEditor::inlineToggles_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("attribute");
    // In every row the operation name and the saved attribute name are the same.
    QTest::newRow("bold") << "bold"
                          << "bold";
    QTest::newRow("italic") << "italic"
                            << "italic";
    QTest::newRow("underline") << "underline"
                               << "underline";
    QTest::newRow("strike") << "strike"
                            << "strike";
    QTest::newRow("code") << "code"
                          << "code";
}

void TestNoteEditor::inlineToggles()
{
    QFETCH(QString, operation);
    QFETCH(QString, attribute);
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"), body(R"([{"insert":"abcdef"},{"insert":"\n"}])"), false);
    const std::function<void()> toggle = [&] {
        if (operation == "bold")
            editor.toggleBold();
        else if (operation == "italic")
            editor.toggleItalic();
        else if (operation == "underline")
            editor.toggleUnderline();
        else if (operation == "strike")
            editor.toggleStrikethrough();
        else
            editor.toggleInlineCode();
    };
    // Selects "bc", so the attribute covers exactly those two characters.
    select(editor, 1, 3);
    toggle();
    const QString on = QString::fromUtf8(
        R"([{"insert":"a"},{"attributes":{"%1":true},"insert":"bc"},{"insert":"def"},{"insert":"\n"}])")
                           .arg(attribute);
    // The attributed run sits between two plain runs, which shows that the toggle stayed inside
    // the selection.
    QCOMPARE(editor.saveToDelta(), on);
    QSignalSpy state(&editor, &NoteEditor::formatStateChanged);
    toggle();
    QVERIFY(state.size() >= 1);
    // After the second toggle only the missing attribute is checked, not the exact string, so the
    // way the runs are split does not matter.
    const QJsonArray ops = QJsonDocument::fromJson(editor.saveToDelta().toUtf8()).array();
    for (const QJsonValue& op : ops)
        QVERIFY(!op.toObject().value(QStringLiteral("attributes")).toObject().contains(attribute));
    QCOMPARE(editor.toPlainText(), QStringLiteral("abcdef"));
}

void TestNoteEditor::boldTogglesFromFirstCharacter()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"),
        body(R"([{"attributes":{"bold":true},"insert":"ab"},{"insert":"cd"},{"insert":"\n"}])"), false);
    select(editor, 0, 4);
    // The first selected character is already bold, so the toggle removes bold from all four
    // characters.
    editor.toggleBold();
    expectBody(editor, R"([{"insert":"abcd"},{"insert":"\n"}])");
    // Now the first selected character, 'b', is plain, so the toggle adds bold to "bcd".
    select(editor, 1, 4);
    editor.toggleBold();
    expectBody(editor, R"([{"insert":"a"},{"attributes":{"bold":true},"insert":"bcd"},{"insert":"\n"}])");
}

void TestNoteEditor::inlineCodeKeepsOtherFlags()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"),
        body(
            R"([{"attributes":{"bold":true,"italic":true},"insert":"ab"},{"attributes":{"link":"https://a.example"},"insert":"cd"},{"insert":"\n"}])"),
        false);
    select(editor, 0, 4);
    // Inline code joins the existing flags and the link instead of replacing them.
    editor.toggleInlineCode();
    expectBody(editor,
        R"([{"attributes":{"bold":true,"code":true,"italic":true},"insert":"ab"},{"attributes":{"code":true,"link":"https://a.example"},"insert":"cd"},{"insert":"\n"}])");
    editor.toggleInlineCode();
    expectBody(editor,
        R"([{"attributes":{"bold":true,"italic":true},"insert":"ab"},{"attributes":{"link":"https://a.example"},"insert":"cd"},{"insert":"\n"}])");
    // The code colours are gone; the link keeps its own colour.
    const QTextBlock block = blockAt(editor, 0);
    auto it = block.begin();
    // Switching code off removes the code colours entirely; it does not leave explicit default
    // colours behind.
    QCOMPARE(it.fragment().charFormat().hasProperty(QTextFormat::ForegroundBrush), false);
    QCOMPARE(it.fragment().charFormat().hasProperty(QTextFormat::BackgroundBrush), false);
    ++it;
    // The link fragment keeps its own foreground after the code colours go.
    QCOMPARE(it.fragment().charFormat().foreground().color(), QColor(QStringLiteral("#1565C0")));
}

void TestNoteEditor::typingFormatWithoutSelection()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"), body(R"([{"insert":"ab"},{"insert":"\n"}])"), false);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    // A caret with no selection: the toggles that follow set the format for the next typed text
    // only.
    placeCaret(editor, 2);
    editor.toggleBold();
    editor.toggleInlineCode();
    QTest::keyClicks(&editor, "cd");
    editor.toggleInlineCode();
    // Code is off again but bold is still on, so "e" is bold only.
    QTest::keyClicks(&editor, "e");
    expectBody(editor,
        R"([{"insert":"ab"},{"attributes":{"bold":true,"code":true},"insert":"cd"},{"attributes":{"bold":true},"insert":"e"},{"insert":"\n"}])");
}

void TestNoteEditor::headingKeepsInlineFormatsAndDropsCodeAndQuote()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"),
        body(
            R"([{"attributes":{"italic":true},"insert":"a"},{"attributes":{"link":"https://x.example"},"insert":"b"},{"attributes":{"blockquote":true},"insert":"\n"},{"attributes":{"code":true},"insert":"c"},{"attributes":{"code-block":true},"insert":"\n"}])"),
        false);
    // Positions 1 to 3 run from 'b' over the first block's separator to 'c', so both blocks are
    // changed.
    select(editor, 1, 3);
    editor.setHeading(3);
    // Code text leaves its code look behind; the quote's text keeps its formats.
    expectBody(editor,
        R"([{"attributes":{"italic":true},"insert":"a"},{"attributes":{"link":"https://x.example"},"insert":"b"},{"attributes":{"header":3},"insert":"\n"},{"insert":"c"},{"attributes":{"header":3},"insert":"\n"}])");
    // A third-level heading gets a top margin of 16.
    QCOMPARE(blockAt(editor, 0).blockFormat().topMargin(), 16.0);
    editor.setHeading(1);
    // The first-level heading adds bold to every text run; the third level added none.
    expectBody(editor,
        R"([{"attributes":{"bold":true,"italic":true},"insert":"a"},{"attributes":{"bold":true,"link":"https://x.example"},"insert":"b"},{"attributes":{"header":1},"insert":"\n"},{"attributes":{"bold":true},"insert":"c"},{"attributes":{"header":1},"insert":"\n"}])");
    // Requires either that nothing is marked modified or that an undo step exists for the undo
    // below.
    QVERIFY(!editor.document()->isModified() || editor.document()->isUndoAvailable());
    // One undo reverts the whole setHeading(1) call, back to the third-level state.
    editor.undo();
    expectBody(editor,
        R"([{"attributes":{"italic":true},"insert":"a"},{"attributes":{"link":"https://x.example"},"insert":"b"},{"attributes":{"header":3},"insert":"\n"},{"insert":"c"},{"attributes":{"header":3},"insert":"\n"}])");
}

void TestNoteEditor::blockStylesKeepInlineFormats_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("expected");
    // Italic, underline, strike-out, inline code, a link and bold text.
    const QString runs = body(
        R"({"attributes":{"italic":true},"insert":"i"},{"attributes":{"underline":true},"insert":"u"},{"attributes":{"strike":true},"insert":"s"},{"attributes":{"code":true},"insert":"c"},{"attributes":{"link":"https://l.example"},"insert":"l"},{"attributes":{"bold":true},"insert":"b"})");
    // The same six runs after a first-level heading: each gains bold except the code run 'c'.
    const QString inHeading1 = body(
        R"({"attributes":{"bold":true,"italic":true},"insert":"i"},{"attributes":{"bold":true,"underline":true},"insert":"u"},{"attributes":{"bold":true,"strike":true},"insert":"s"},{"attributes":{"code":true},"insert":"c"},{"attributes":{"bold":true,"link":"https://l.example"},"insert":"l"},{"attributes":{"bold":true},"insert":"b"})");
    // %1 takes the runs and %2 takes the block attributes followed by a comma, or nothing for a
    // plain line.
    const QString line = QStringLiteral("[%1,{%2\"insert\":\"\\n\"}]");
    QTest::newRow("heading 1") << line.arg(runs, QString()) << "h1"
                               << line.arg(inHeading1, QStringLiteral(R"("attributes":{"header":1},)"));
    QTest::newRow("heading 3 keeps the user's bold")
        << line.arg(runs, QString()) << "h3" << line.arg(runs, QStringLiteral(R"("attributes":{"header":3},)"));
    QTest::newRow("heading 3 to heading 1") << line.arg(runs, QStringLiteral(R"("attributes":{"header":3},)")) << "h1"
                                            << line.arg(inHeading1, QStringLiteral(R"("attributes":{"header":1},)"));
    // A heading's own weight does not stay behind as bold text.
    QTest::newRow("heading 1 to normal") << line.arg(inHeading1, QStringLiteral(R"("attributes":{"header":1},)"))
                                         << "h0"
                                         << line.arg(QString(runs).replace(
                                                         QStringLiteral(R"({"attributes":{"bold":true},"insert":"b"})"),
                                                         QStringLiteral(R"({"insert":"b"})")),
                                                QString());
    QTest::newRow("quote") << line.arg(runs, QString()) << "quote"
                           << line.arg(runs, QStringLiteral(R"("attributes":{"blockquote":true},)"));
    QTest::newRow("quote off") << line.arg(runs, QStringLiteral(R"("attributes":{"blockquote":true},)")) << "quote"
                               << line.arg(runs, QString());
    QTest::newRow("heading to quote") << line.arg(runs, QStringLiteral(R"("attributes":{"header":3},)")) << "quote"
                                      << line.arg(runs, QStringLiteral(R"("attributes":{"blockquote":true},)"));
    // A quote replaces the list, and the inline runs survive.
    QTest::newRow("list item to quote") << line.arg(runs, QStringLiteral(R"("attributes":{"list":"bullet"},)"))
                                        << "quote"
                                        << line.arg(runs, QStringLiteral(R"("attributes":{"blockquote":true},)"));
    QTest::newRow("code block makes text plain")
        << line.arg(runs, QString()) << "code"
        << body(R"([{"attributes":{"code":true},"insert":"iusclb"},{"attributes":{"code-block":true},"insert":"\n"}])");
    QTest::newRow("code block off leaves plain text")
        << body(R"([{"attributes":{"code":true},"insert":"x"},{"attributes":{"code-block":true},"insert":"\n"}])")
        << "code" << body(R"([{"insert":"x"},{"insert":"\n"}])");
}

void TestNoteEditor::blockStylesKeepInlineFormats()
{
    QFETCH(QString, stored);
    QFETCH(QString, operation);
    QFETCH(QString, expected);
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"), stored, false);
    // Anchor and position are both 1: a caret in the first block with no selection.
    select(editor, 1, 1);
    if (operation == QLatin1StringView("quote"))
        editor.toggleBlockquote();
    else if (operation == QLatin1StringView("code"))
        editor.toggleCodeBlock();
    else
        editor.setHeading(operation.mid(1).toInt());
    // The whole saved body, block and inline attributes together, must equal the expected string.
    QCOMPARE(editor.saveToDelta(), expected);
    // Code comes back in the inline-code colours, whatever it was shown in.
    if (operation == QLatin1StringView("code"))
        return;
    // The line shows as it will come back.
    const QTextBlock shown = blockAt(editor, 0);
    QList<QTextCharFormat> formats;
    for (auto it = shown.begin(); !it.atEnd(); ++it)
        formats.append(it.fragment().charFormat());
    // A forced reload of the expected body rebuilds the line from storage, for comparison with the
    // line as edited.
    editor.loadNote(QStringLiteral("n"), expected, true);
    const QTextBlock reloaded = blockAt(editor, 0);
    qsizetype index = 0;
    // Fragment by fragment, font and colours must match what the edit showed, and the count of
    // fragments must be the same.
    for (auto it = reloaded.begin(); !it.atEnd(); ++it, ++index) {
        QVERIFY(index < formats.size());
        const QTextCharFormat format = it.fragment().charFormat();
        QCOMPARE(formats.at(index).font(), format.font());
        QCOMPARE(formats.at(index).foreground(), format.foreground());
        QCOMPARE(formats.at(index).background(), format.background());
    }
    QCOMPARE(index, formats.size());
}

void TestNoteEditor::headingKeepsEmbeds()
{
    NoteEditor editor;
    const QString stored = body(
        R"([{"insert":"a"},{"insert":{"zorvelidane-notes-attachment":"zorvelidane-notes://attachment/x"}},{"insert":{"divider":"hr"}},{"insert":"b"},{"insert":"\n"}])");
    editor.loadNote(QStringLiteral("n"), stored, false);
    // No selection is made: the heading applies to the caret's block at position 0.
    editor.setHeading(2);
    expectBody(editor,
        R"([{"attributes":{"bold":true},"insert":"a"},{"insert":{"zorvelidane-notes-attachment":"zorvelidane-notes://attachment/x"}},{"insert":{"divider":"hr"}},{"attributes":{"bold":true},"insert":"b"},{"attributes":{"header":2},"insert":"\n"}])");
}

void TestNoteEditor::headingZeroMakesParagraph()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"),
        body(
            R"([{"attributes":{"bold":true},"insert":"h"},{"attributes":{"header":1},"insert":"\n"},{"attributes":{"code":true},"insert":"c"},{"attributes":{"code-block":true},"insert":"\n"}])"),
        false);
    // Positions 0 to 3 reach into the code-block line, which setHeading(0) leaves a code block.
    select(editor, 0, 3);
    editor.setHeading(0);
    // A code-block line stays one, in the code look it comes back with.
    expectBody(editor,
        R"([{"insert":"h"},{"insert":"\n"},{"attributes":{"code":true},"insert":"c"},{"attributes":{"code-block":true},"insert":"\n"}])");
    // A plain paragraph uses a line height of 150.
    QCOMPARE(blockAt(editor, 0).blockFormat().lineHeight(), 150.0);
}

void TestNoteEditor::listToggles()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"),
        body(
            R"([{"insert":"a"},{"attributes":{"list":"checked"},"insert":"\n"},{"insert":"b"},{"attributes":{"list":"checked"},"insert":"\n"},{"insert":"c"},{"insert":"\n"}])"),
        false);
    // Positions 0 to 3 cover the two checked items; 'c' starts at 4 and is left out.
    select(editor, 0, 3);
    editor.toggleCheckboxList();
    // Checked items become unchecked rather than leaving the list.
    expectBody(editor,
        R"([{"insert":"a"},{"attributes":{"list":"unchecked"},"insert":"\n"},{"insert":"b"},{"attributes":{"list":"unchecked"},"insert":"\n"},{"insert":"c"},{"insert":"\n"}])");
    // Toggling again takes both items out of the list.
    editor.toggleCheckboxList();
    expectBody(
        editor, R"([{"insert":"a"},{"insert":"\n"},{"insert":"b"},{"insert":"\n"},{"insert":"c"},{"insert":"\n"}])");
    QVERIFY(!blockAt(editor, 0).textList());

    // Positions 0 to 5 reach the third block, so all three lines become ordered.
    select(editor, 0, 5);
    editor.toggleOrderedList();
    expectBody(editor,
        R"([{"insert":"a"},{"attributes":{"list":"ordered"},"insert":"\n"},{"insert":"b"},{"attributes":{"list":"ordered"},"insert":"\n"},{"insert":"c"},{"attributes":{"list":"ordered"},"insert":"\n"}])");
    // The three items share one QTextList instead of starting separate lists.
    QCOMPARE(blockAt(editor, 2).textList(), blockAt(editor, 0).textList());
    // itemNumber counts from 0, so the third block is item 2.
    QCOMPARE(blockAt(editor, 2).textList()->itemNumber(blockAt(editor, 2)), 2);
    // A caret in the second block: only that line changes to a bullet, in both its saved property
    // and its list style.
    select(editor, 2, 2);
    editor.toggleBulletList();
    QCOMPARE(blockAt(editor, 1).blockFormat().stringProperty(ListTypeProperty), QStringLiteral("bullet"));
    QCOMPARE(blockAt(editor, 1).textList()->format().style(), QTextListFormat::ListDisc);
}

void TestNoteEditor::codeBlockAndQuoteToggles()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"),
        body(
            R"([{"attributes":{"code":true},"insert":"x"},{"attributes":{"code-block":"cpp"},"insert":"\n"},{"attributes":{"code":true},"insert":"y"},{"attributes":{"code-block":"cpp"},"insert":"\n"}])"),
        false);
    // Positions 0 to 3 cover both lines.
    select(editor, 0, 3);
    // A language value is not equal to true: the lines become plain code blocks.
    editor.toggleCodeBlock();
    expectBody(editor,
        R"([{"attributes":{"code":true},"insert":"x"},{"attributes":{"code-block":true},"insert":"\n"},{"attributes":{"code":true},"insert":"y"},{"attributes":{"code-block":true},"insert":"\n"}])");
    // Now both lines are exactly true code blocks, so the toggle removes them and the code
    // attribute with them.
    editor.toggleCodeBlock();
    expectBody(editor, R"([{"insert":"x"},{"insert":"\n"},{"insert":"y"},{"insert":"\n"}])");
    editor.toggleBlockquote();
    expectBody(editor,
        R"([{"insert":"x"},{"attributes":{"blockquote":true},"insert":"\n"},{"insert":"y"},{"attributes":{"blockquote":true},"insert":"\n"}])");
    // A quote is indented by a left margin of 16.
    QCOMPARE(blockAt(editor, 0).blockFormat().leftMargin(), 16.0);
    // A code block replaces the quote instead of being stacked with it.
    editor.toggleCodeBlock();
    expectBody(editor,
        R"([{"attributes":{"code":true},"insert":"x"},{"attributes":{"code-block":true},"insert":"\n"},{"attributes":{"code":true},"insert":"y"},{"attributes":{"code-block":true},"insert":"\n"}])");
}

void TestNoteEditor::codeBlockOffTakesBlockOutOfList()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"),
        body(
            R"([{"insert":"a"},{"attributes":{"list":"checked"},"insert":"\n"},{"insert":"b"},{"attributes":{"list":"bullet"},"insert":"\n"}])"),
        false);
    placeCaret(editor, 0);
    // Quoting a checked item takes it out of its list and removes its checkbox marker, while the
    // bullet line below stays a list item.
    editor.toggleBlockquote();
    QVERIFY(!blockAt(editor, 0).textList());
    QCOMPARE(blockAt(editor, 0).blockFormat().marker(), QTextBlockFormat::MarkerType::NoMarker);
    expectBody(editor,
        R"([{"insert":"a"},{"attributes":{"blockquote":true},"insert":"\n"},{"insert":"b"},{"attributes":{"list":"bullet"},"insert":"\n"}])");
}

void TestNoteEditor::blockOperationsIncludeBlockOfSelectionEnd()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"),
        body(R"([{"insert":"a"},{"insert":"\n"},{"insert":"b"},{"insert":"\n"},{"insert":"c"},{"insert":"\n"}])"),
        false);
    // Position 2 is the very start of "b", so the second block counts as selected and is quoted as
    // well.
    select(editor, 0, 2);
    editor.toggleBlockquote();
    expectBody(editor,
        R"([{"insert":"a"},{"attributes":{"blockquote":true},"insert":"\n"},{"insert":"b"},{"attributes":{"blockquote":true},"insert":"\n"},{"insert":"c"},{"insert":"\n"}])");
}

void TestNoteEditor::alignmentKeepsHorizontalBitsOnly()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"), body(R"([{"insert":"a"},{"insert":"\n"}])"), false);
    // The vertical bit in the flags is dropped and only AlignRight is kept.
    editor.setBlockAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QCOMPARE(blockAt(editor, 0).blockFormat().alignment(), Qt::AlignRight);
    expectBody(editor, R"([{"insert":"a"},{"attributes":{"align":"right"},"insert":"\n"}])");
    editor.setBlockAlignment(Qt::AlignLeft);
    // Left alignment writes no align attribute, the same as an unaligned line.
    expectBody(editor, R"([{"insert":"a"},{"insert":"\n"}])");
}

void TestNoteEditor::blockOperationsLeaveTableCellsAlone()
{
    NoteEditor editor;
    const QString stored = sq(
        R"([{"insert":{"table":"{'cells':[[[{'insert':'x'}],[]]],'hasHeader':false}"}},{"insert":"\n"},{"insert":"after"},{"insert":"\n"}])");
    editor.loadNote(QStringLiteral("n"), stored, false);
    // The table is the first child frame of the root frame. If there is none, the pointer stays
    // null and QVERIFY fails.
    QTextTable* table = editor.document()->rootFrame()->childFrames().isEmpty()
        ? nullptr
        : qobject_cast<QTextTable*>(editor.document()->rootFrame()->childFrames().first());
    QVERIFY(table);
    // The caret sits in the first cell, so every block operation below targets text inside the
    // table.
    editor.setTextCursor(table->cellAt(0, 0).firstCursorPosition());
    editor.setHeading(1);
    editor.toggleBulletList();
    editor.toggleCodeBlock();
    editor.toggleBlockquote();
    editor.setBlockAlignment(Qt::AlignCenter);
    QCOMPARE(editor.saveToDelta(), stored);
    // No operation left an undo step, so none of them touched the document.
    QVERIFY(!editor.document()->isUndoAvailable());
}

void TestNoteEditor::readOnlyEditorRefusesFormatting()
{
    NoteEditor editor;
    const QString stored = body(R"([{"insert":"abc"},{"insert":"\n"}])");
    editor.loadNote(QStringLiteral("n"), stored, false);
    // Read-only is set after the load, on a note that would otherwise be editable.
    editor.setReadOnly(true);
    select(editor, 0, 3);
    editor.toggleBold();
    editor.toggleItalic();
    editor.toggleUnderline();
    editor.toggleStrikethrough();
    editor.toggleInlineCode();
    editor.setHeading(1);
    editor.toggleBulletList();
    editor.toggleOrderedList();
    editor.toggleCheckboxList();
    editor.toggleCodeBlock();
    editor.toggleBlockquote();
    editor.setBlockAlignment(Qt::AlignRight);
    // Every inline and block operation was refused, so the body and its modified state are
    // unchanged.
    QCOMPARE(editor.saveToDelta(), stored);
    QVERIFY(!editor.isModified());
}

// Creates the application object the widgets need and runs each private slot in turn.
QTEST_MAIN(TestNoteEditor)
#include "tst_noteeditor.moc"
