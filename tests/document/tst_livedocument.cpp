/*
 * Qt Test cases that feed Delta-style JSON op arrays, plain text and empty input to
 * DeltaDocument::loadFromDelta, then inspect the QTextDocument it owns: block and character
 * formats, list grouping, embedded objects, tables, undo state and the contentsChanged signal.
 * Several cases also save with toDeltaString and compare the result to the input, so load and save
 * are checked as a pair. The anonymous helpers read a block by number and the format of its first
 * fragment. listBody builds compact JSON from (text, attributes) pairs, so the list tests can
 * generate the same paragraphs twice. The static applyListStyleToBlock and
 * insertTableWithFramingMarkers are called on cursors the way the editor changes a loaded
 * document.
 */
#include "document/DeltaDocument.h"
#include "document/DeltaFormat.h"
#include "document/EditorTheme.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

namespace {

// findBlockByNumber yields an invalid block for an out-of-range index, so callers check blockCount
// first where the count matters.
QTextBlock blockAt(const DeltaDocument& document, int index)
{
    return document.textDocument()->findBlockByNumber(index);
}

// Reads the first fragment's format rather than block.charFormat(), which is the format of the
// block separator; for an empty block begin() is already at the end and the fragment's format is a
// default one.
QTextCharFormat firstCharFormat(const QTextBlock& block)
{
    return block.begin().fragment().charFormat();
}

// The raw-string JSON literals in the tests are UTF-8 bytes, so they are decoded explicitly before
// reaching loadFromDelta.
QString body(const char* json)
{
    return QString::fromUtf8(json);
}

} // namespace

// QTest runs each private slot in declaration order; a slot named X_data supplies rows for slot X,
// which reads them with QFETCH and QTEST.
class TestLiveDocument : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ownsItsDocumentWithThemeDefaults();
    void arrayLoadLeavesNoUndoAndNoSignal();
    void textLoadsSignal_data();
    void textLoadsSignal();
    void emptyArrayIsUnstyled();
    void emptyBodyHasParagraphStyle();
    void unterminatedLastParagraphIsStyled();
    void headingRunOverTwoLines();
    void listsJoinAndSplit();
    void loadedListsMatchTheListStyleOfTheEditor();
    void longListsKeepTheirLookAndRoundTrip();
    void codeBlockAndInlineCode();
    void quoteAndAlignment_data();
    void quoteAndAlignment();
    void keptKeysLandInFormats();
    void linkFormat();
    void embedsBecomeObjects_data();
    void embedsBecomeObjects();
    void attachmentParagraphHasSingleLineHeight();
    void loneTableBecomesNativeTable();
    void tableBesideTextStaysInline();
    void plainTextBody();
    void applyListStyleRemovesAndReplaces();
    void insertTableMarksOnlyNewParagraphs();
};

void TestLiveDocument::ownsItsDocumentWithThemeDefaults()
{
    // QPointer tracks the QTextDocument past the end of the scope: it is a child of the
    // DeltaDocument, so destroying the DeltaDocument must delete it and null the pointer.
    QPointer<QTextDocument> text;
    {
        DeltaDocument document;
        text = document.textDocument();
        QCOMPARE(text->parent(), &document);
        QCOMPARE(text->documentMargin(), 16.0);
        QCOMPARE(text->defaultFont().pixelSize(), EditorTheme::bodyPixelSize());
        // An array load followed by an empty-string load exercises both load paths; neither may
        // reset the 16 margin or the body pixel size set at construction.
        document.loadFromDelta(body(R"([{"insert":"a\n"}])"));
        document.loadFromDelta(QString());
        QCOMPARE(text->documentMargin(), 16.0);
        QCOMPARE(text->defaultFont().pixelSize(), EditorTheme::bodyPixelSize());
    }
    QVERIFY(text.isNull());
}

void TestLiveDocument::arrayLoadLeavesNoUndoAndNoSignal()
{
    // A JSON array load counts as the initial state: no contentsChanged emission and empty undo
    // and redo stacks, while undo recording stays enabled for later edits.
    DeltaDocument document;
    QSignalSpy spy(&document, &DeltaDocument::contentsChanged);
    document.loadFromDelta(body(R"([{"insert":"one"},{"attributes":{"header":1},"insert":"\n"},{"insert":"two\n"}])"));
    QCOMPARE(spy.count(), 0);
    // The final \n closes the last paragraph instead of adding an empty line, so the plain text is
    // "one\ntwo".
    QCOMPARE(document.toPlainText(), QStringLiteral("one\ntwo"));
    QVERIFY(!document.textDocument()->isUndoAvailable());
    QVERIFY(!document.textDocument()->isRedoAvailable());
    QVERIFY(document.textDocument()->isUndoRedoEnabled());

    // A direct cursor edit after loading must emit exactly once and become undoable, showing that
    // the signal and undo stack work after a load.
    QTextCursor cursor(document.textDocument());
    cursor.insertText(QStringLiteral("x"));
    QCOMPARE(spy.count(), 1);
    QVERIFY(document.textDocument()->isUndoAvailable());
    // Reloading clears the stack again, so undo cannot step back into the content loaded before.
    document.loadFromDelta(body(R"([{"insert":"fresh\n"}])"));
    QVERIFY(!document.textDocument()->isUndoAvailable());
}

void TestLiveDocument::textLoadsSignal_data()
{
    // Both rows take the text path: an empty string and a non-JSON string, each expected to come
    // back unchanged as plain text.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("plain");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("plain text") << QStringLiteral("a\nb") << QStringLiteral("a\nb");
}

void TestLiveDocument::textLoadsSignal()
{
    QFETCH(QString, text);
    DeltaDocument document;
    document.loadFromDelta(body(R"([{"insert":"old\n"}])"));
    // The spy is attached after the first load, so only the text load is counted; unlike an array
    // load it must announce the new content, and more than one emission is allowed.
    QSignalSpy spy(&document, &DeltaDocument::contentsChanged);
    document.loadFromDelta(text);
    QVERIFY(spy.count() >= 1);
    QTEST(document.toPlainText(), "plain");
}

void TestLiveDocument::emptyArrayIsUnstyled()
{
    // The QJsonArray overload with no ops leaves the single block every QTextDocument has, and
    // that block gets no paragraph styling at all.
    DeltaDocument document;
    document.loadFromDelta(QJsonArray());
    QCOMPARE(document.textDocument()->blockCount(), 1);
    QVERIFY(!blockAt(document, 0).blockFormat().hasProperty(QTextFormat::LineHeight));
}

void TestLiveDocument::emptyBodyHasParagraphStyle()
{
    // A lone \n op is a real paragraph and gets body styling: 150% proportional line height,
    // bottom margin 8 and the theme body pixel size on the block char format.
    DeltaDocument document;
    document.loadFromDelta(body(R"([{"insert":"\n"}])"));
    QCOMPARE(document.textDocument()->blockCount(), 1);
    const QTextBlockFormat format = blockAt(document, 0).blockFormat();
    QCOMPARE(format.lineHeight(), 150.0);
    QCOMPARE(format.lineHeightType(), int(QTextBlockFormat::ProportionalHeight));
    QCOMPARE(format.bottomMargin(), 8.0);
    QCOMPARE(blockAt(document, 0).charFormat().font().pixelSize(), EditorTheme::bodyPixelSize());
}

void TestLiveDocument::unterminatedLastParagraphIsStyled()
{
    DeltaDocument document;
    // The trailing "tail" op has no \n yet still forms a second block, styled like terminated
    // paragraphs and keeping its italic run.
    document.loadFromDelta(body(R"([{"insert":"a\n"},{"attributes":{"italic":true},"insert":"tail"}])"));
    QCOMPARE(document.textDocument()->blockCount(), 2);
    const QTextBlock last = blockAt(document, 1);
    QCOMPARE(last.text(), QStringLiteral("tail"));
    QCOMPARE(last.blockFormat().lineHeight(), 150.0);
    QVERIFY(firstCharFormat(last).fontItalic());
}

void TestLiveDocument::headingRunOverTwoLines()
{
    DeltaDocument document;
    // One insert holding two \n characters with header 2 applies the header to both paragraphs it
    // closes. Each block gets level 2, top margin 20 and 130% line height, its text scaledPx(22)
    // at weight 700, and the consumed header key must not spill into
    // ExtraInlineAttributesProperty.
    document.loadFromDelta(body(R"([{"attributes":{"header":2},"insert":"A\nB\n"}])"));
    QCOMPARE(document.textDocument()->blockCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const QTextBlock block = blockAt(document, i);
        QCOMPARE(block.blockFormat().property(HeaderLevelProperty).toInt(), 2);
        QCOMPARE(block.blockFormat().topMargin(), 20.0);
        QCOMPARE(block.blockFormat().lineHeight(), 130.0);
        const QTextCharFormat format = firstCharFormat(block);
        QCOMPARE(format.font().pixelSize(), EditorTheme::scaledPx(22));
        QCOMPARE(format.fontWeight(), 700);
        QVERIFY(!format.hasProperty(ExtraInlineAttributesProperty));
    }
}

void TestLiveDocument::listsJoinAndSplit()
{
    DeltaDocument document;
    // Checked, unchecked and bullet paragraphs in a row share one disc list and differ only by
    // block marker. The ordered item starts a decimal list, the bullet after it a new list, and
    // the plain paragraph splits b1 and b2 into separate lists.
    document.loadFromDelta(body(
        R"([{"insert":"c"},{"attributes":{"list":"checked"},"insert":"\n"},{"insert":"u"},{"attributes":{"list":"unchecked"},"insert":"\n"},{"insert":"b"},{"attributes":{"list":"bullet"},"insert":"\n"},{"insert":"o"},{"attributes":{"list":"ordered"},"insert":"\n"},{"insert":"b1"},{"attributes":{"list":"bullet"},"insert":"\n"},{"insert":"plain\n"},{"insert":"b2"},{"attributes":{"list":"bullet"},"insert":"\n"}])"));
    QTextList* checks = blockAt(document, 0).textList();
    QVERIFY(checks);
    QCOMPARE(blockAt(document, 1).textList(), checks);
    QCOMPARE(blockAt(document, 2).textList(), checks);
    QCOMPARE(checks->format().style(), QTextListFormat::ListDisc);
    QCOMPARE(checks->format().indent(), 1);
    QCOMPARE(blockAt(document, 0).blockFormat().marker(), QTextBlockFormat::MarkerType::Checked);
    QCOMPARE(blockAt(document, 1).blockFormat().marker(), QTextBlockFormat::MarkerType::Unchecked);
    QCOMPARE(blockAt(document, 2).blockFormat().marker(), QTextBlockFormat::MarkerType::NoMarker);

    QTextList* ordered = blockAt(document, 3).textList();
    QVERIFY(ordered && ordered != checks);
    QCOMPARE(ordered->format().style(), QTextListFormat::ListDecimal);
    QTextList* bullets = blockAt(document, 4).textList();
    QVERIFY(bullets && bullets != ordered);
    QVERIFY(!blockAt(document, 5).textList());
    QVERIFY(blockAt(document, 6).textList() && blockAt(document, 6).textList() != bullets);
    // The delta list type string stays on the block, since bullet, checked and unchecked share one
    // list style.
    QCOMPARE(blockAt(document, 4).blockFormat().stringProperty(ListTypeProperty), QStringLiteral("bullet"));
}

// Emits one text op then one \n op per paragraph, with attributes only on the \n op and omitted
// when empty. The compact form is what toDeltaString must reproduce for the string comparisons
// below.
QString listBody(const QList<QPair<QString, QJsonObject>>& paragraphs)
{
    QJsonArray ops;
    for (const auto& [text, attributes] : paragraphs) {
        ops.append(QJsonObject {{QStringLiteral("insert"), text}});
        QJsonObject end {{QStringLiteral("insert"), QStringLiteral("\n")}};
        if (!attributes.isEmpty())
            end.insert(QStringLiteral("attributes"), attributes);
        ops.append(end);
    }
    return QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
}

// Maps a format's properties by id for whole-format comparison across documents. ObjectIndex is
// dropped because it refers to the document's own QTextList object and can differ even when two
// lists look identical.
QVariantMap propertiesWithoutObjectIndex(const QTextFormat& format)
{
    QVariantMap properties;
    const QMap<int, QVariant> all = format.properties();
    for (auto it = all.constBegin(); it != all.constEnd(); ++it) {
        if (it.key() != QTextFormat::ObjectIndex)
            properties.insert(QString::number(it.key()), it.value());
    }
    return properties;
}

// The load builds list paragraphs in one step; the result must be what the
// editor's own list style gives the same paragraphs.
void TestLiveDocument::loadedListsMatchTheListStyleOfTheEditor()
{
    // Adds a list key to optional extra block attributes, so some items combine a list with
    // header, align, blockquote or the extra key x.
    const auto list = [](const char* type, QJsonObject more = {}) {
        more.insert(QStringLiteral("list"), QString::fromUtf8(type));
        return more;
    };
    const QList<QPair<QString, QJsonObject>> paragraphs {{QStringLiteral("b"), list("bullet")},
        {QStringLiteral("c"), list("checked")}, {QStringLiteral("u"), list("unchecked")},
        {QStringLiteral("o1"), list("ordered")}, {QStringLiteral("o2"), list("ordered")},
        {QStringLiteral("t"), list("todo")}, {QStringLiteral("p"), {}},
        {QStringLiteral("h"), list("bullet", {{QStringLiteral("header"), 3}})},
        {QStringLiteral("a"), list("checked", {{QStringLiteral("align"), QStringLiteral("center")}})},
        {QStringLiteral("q"), list("ordered", {{QStringLiteral("blockquote"), true}, {QStringLiteral("x"), 1}})}};

    DeltaDocument loaded;
    loaded.loadFromDelta(listBody(paragraphs));
    // The reference document loads the same paragraphs without list keys and then gets each list
    // type from the per-block editor call; paragraphs with no type are left alone.
    QList<QPair<QString, QJsonObject>> withoutLists = paragraphs;
    for (auto& paragraph : withoutLists)
        paragraph.second.remove(QStringLiteral("list"));
    DeltaDocument styled;
    styled.loadFromDelta(listBody(withoutLists));
    for (int i = 0; i < paragraphs.size(); ++i) {
        const QString type = paragraphs.at(i).second.value(QStringLiteral("list")).toString();
        QTextCursor cursor(blockAt(styled, i));
        if (!type.isEmpty())
            DeltaDocument::applyListStyleToBlock(cursor, type);
    }

    // Load then save must reproduce the input exactly, including the non-list keys.
    QCOMPARE(loaded.toDeltaString(), listBody(paragraphs));
    for (int i = 0; i < paragraphs.size(); ++i) {
        const QTextBlock got = blockAt(loaded, i);
        const QTextBlock want = blockAt(styled, i);
        // Block formats must match property for property apart from ObjectIndex, and a block is in
        // a list in one document exactly when it is in the other.
        QCOMPARE(propertiesWithoutObjectIndex(got.blockFormat()), propertiesWithoutObjectIndex(want.blockFormat()));
        QCOMPARE(got.textList() != nullptr, want.textList() != nullptr);
        if (!want.textList())
            continue;
        QCOMPARE(got.textList()->format(), want.textList()->format());
        // Grouping is compared pairwise: a block shares its predecessor's list in the loaded
        // document exactly when it does in the styled one, since list pointers from two documents
        // cannot be compared directly.
        if (i > 0) {
            const bool sharesList = blockAt(styled, i - 1).textList() == want.textList();
            QCOMPARE(blockAt(loaded, i - 1).textList() == got.textList(), sharesList);
        }
    }
}

// Thousands of list paragraphs (a long log or to-do list) load without the
// cost growing with the square of the list and are written back unchanged;
// bullets look the same throughout and numbers keep counting.
void TestLiveDocument::longListsKeepTheirLookAndRoundTrip()
{
    QList<QPair<QString, QJsonObject>> paragraphs;
    // 2500 items alternating bullet (even i) and checked (odd i), then 1500 ordered items, all
    // saved and reloaded as one string.
    for (int i = 0; i < 2500; ++i) {
        const QString type = i % 2 ? QStringLiteral("checked") : QStringLiteral("bullet");
        paragraphs.append({QStringLiteral("item %1").arg(i), {{QStringLiteral("list"), type}}});
    }
    for (int i = 0; i < 1500; ++i)
        paragraphs.append({QStringLiteral("step %1").arg(i), {{QStringLiteral("list"), QStringLiteral("ordered")}}});
    const QString text = listBody(paragraphs);

    DeltaDocument document;
    document.loadFromDelta(text);
    QCOMPARE(document.toDeltaString(), text);
    // Each change of a Qt list's members costs its length, so such a run is
    // held in several lists.
    QVERIFY(blockAt(document, 0).textList()->count() < 2500);
    // Even when the run is split across several lists, every block keeps indent 1; the first 2500
    // show the disc style and the rest count on, e.g. block 2500 shows "1." and block 3999 shows
    // "1500.".
    for (int i = 0; i < paragraphs.size(); ++i) {
        const QTextBlock block = blockAt(document, i);
        QTextList* list = block.textList();
        QVERIFY(list);
        QCOMPARE(list->format().indent(), 1);
        if (i < 2500) {
            QCOMPARE(list->format().style(), QTextListFormat::ListDisc);
            // Odd i are checked items with the Checked marker; bullets have no marker.
            QCOMPARE(block.blockFormat().marker(),
                i % 2 ? QTextBlockFormat::MarkerType::Checked : QTextBlockFormat::MarkerType::NoMarker);
        } else {
            QCOMPARE(list->format().style(), QTextListFormat::ListDecimal);
            QCOMPARE(list->itemText(block), QStringLiteral("%1.").arg(i - 2500 + 1));
        }
    }

    // An item the editor adds at the end joins the last list.
    QTextCursor cursor(document.textDocument());
    // A new empty block after the last ordered item, styled ordered, must join the previous
    // block's list and number 1501, after the 1500 loaded items.
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock();
    DeltaDocument::applyListStyleToBlock(cursor, QStringLiteral("ordered"));
    QCOMPARE(cursor.block().textList(), cursor.block().previous().textList());
    QCOMPARE(cursor.block().textList()->itemText(cursor.block()), QStringLiteral("1501."));
}

void TestLiveDocument::codeBlockAndInlineCode()
{
    DeltaDocument document;
    // The code-block attribute sits on the \n op and stores its value "js" as CodeBlockProperty,
    // with the theme code block background and left margin 12.
    document.loadFromDelta(body(
        R"([{"insert":"plain"},{"attributes":{"code":true},"insert":"code"},{"attributes":{"code-block":"js"},"insert":"\n"}])"));
    const QTextBlock block = blockAt(document, 0);
    QCOMPARE(block.blockFormat().property(CodeBlockProperty).toString(), QStringLiteral("js"));
    QCOMPARE(block.blockFormat().background().color(), EditorTheme::codeBlockBgColor());
    QCOMPARE(block.blockFormat().leftMargin(), 12.0);

    // Unmarked text inside a code block is still monospace in the muted color, while the code run
    // gets the inline code colors at scaledPx(14).
    auto it = block.begin();
    const QTextCharFormat plain = it.fragment().charFormat();
    QVERIFY(plain.fontFixedPitch());
    QCOMPARE(plain.foreground().color(), EditorTheme::mutedTextColor());
    // The two runs stay separate fragments because their formats differ, so ++it lands on the
    // "code" run.
    ++it;
    const QTextCharFormat code = it.fragment().charFormat();
    QCOMPARE(code.foreground().color(), EditorTheme::inlineCodeFgColor());
    QCOMPARE(code.background().color(), EditorTheme::inlineCodeBgColor());
    QCOMPARE(code.font().pixelSize(), EditorTheme::scaledPx(14));
}

void TestLiveDocument::quoteAndAlignment_data()
{
    // Known align values map to Qt flags and "up" falls back to left. A blockquote of 0 still
    // counts as a quote in this row, so its presence decides, not its value.
    QTest::addColumn<QString>("json");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<bool>("quote");
    QTest::newRow("center") << body(R"([{"insert":"x"},{"attributes":{"align":"center"},"insert":"\n"}])")
                            << int(Qt::AlignHCenter) << false;
    QTest::newRow("right") << body(R"([{"insert":"x"},{"attributes":{"align":"right"},"insert":"\n"}])")
                           << int(Qt::AlignRight) << false;
    QTest::newRow("justify") << body(R"([{"insert":"x"},{"attributes":{"align":"justify"},"insert":"\n"}])")
                             << int(Qt::AlignJustify) << false;
    QTest::newRow("other") << body(R"([{"insert":"x"},{"attributes":{"align":"up"},"insert":"\n"}])")
                           << int(Qt::AlignLeft) << false;
    QTest::newRow("quote") << body(R"([{"insert":"x"},{"attributes":{"blockquote":0},"insert":"\n"}])")
                           << int(Qt::AlignLeft) << true;
}

void TestLiveDocument::quoteAndAlignment()
{
    QFETCH(QString, json);
    QFETCH(int, alignment);
    QFETCH(bool, quote);
    DeltaDocument document;
    document.loadFromDelta(json);
    const QTextBlockFormat format = blockAt(document, 0).blockFormat();
    // Only the horizontal bits are compared, masking any vertical alignment; a quote adds left
    // margin 16, other rows have none.
    QCOMPARE(int(format.alignment() & Qt::AlignHorizontal_Mask), alignment);
    QCOMPARE(format.boolProperty(BlockquoteProperty), quote);
    QCOMPARE(format.leftMargin(), quote ? 16.0 : 0.0);
}

void TestLiveDocument::keptKeysLandInFormats()
{
    DeltaDocument document;
    // Keys the loader does not map to formatting are kept as JSON on the format they came from:
    // indent on the block, bold false and color on the first character run.
    document.loadFromDelta(body(
        R"([{"attributes":{"bold":false,"color":"red"},"insert":"x"},{"attributes":{"indent":3},"insert":"\n"}])"));
    const QTextBlock block = blockAt(document, 0);
    QCOMPARE(block.blockFormat().property(ExtraBlockAttributesProperty).toJsonObject(),
        QJsonObject({{QStringLiteral("indent"), 3}}));
    const QJsonObject inlineKept = firstCharFormat(block).property(ExtraInlineAttributesProperty).toJsonObject();
    QCOMPARE(
        inlineKept, QJsonObject({{QStringLiteral("bold"), false}, {QStringLiteral("color"), QStringLiteral("red")}}));
}

void TestLiveDocument::linkFormat()
{
    DeltaDocument document;
    // A link run becomes an anchor with its href, underlined, in the fixed foreground color
    // checked below.
    document.loadFromDelta(body(R"([{"attributes":{"link":"https://a.example"},"insert":"x"},{"insert":"\n"}])"));
    const QTextCharFormat format = firstCharFormat(blockAt(document, 0));
    QVERIFY(format.isAnchor());
    QCOMPARE(format.anchorHref(), QStringLiteral("https://a.example"));
    QVERIFY(format.fontUnderline());
    QCOMPARE(format.foreground().color(), QColor(QStringLiteral("#1565C0")));
}

void TestLiveDocument::embedsBecomeObjects_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<int>("objectType");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("value");

    // The image row with a capitalised scheme shows the scheme match is case-sensitive: objectType
    // 0 (no object) while kind and value are still stored. The unknown poll embed also gets 0, and
    // its non-string value 7 reads back through stringProperty as an empty string.
    QTest::newRow("attachment id") << body(R"([{"insert":{"zorvelidane-notes-attachment":"a1"}},{"insert":"\n"}])")
                                   << int(AttachmentObjectType) << "zorvelidane-notes-attachment"
                                   << "zorvelidane-notes://attachment/a1";
    QTest::newRow("attachment image") << body(
        R"([{"insert":{"image":"zorvelidane-notes://attachment/p"}},{"insert":"\n"}])")
                                      << int(AttachmentObjectType) << "image"
                                      << "zorvelidane-notes://attachment/p";
    QTest::newRow("scheme is case-sensitive")
        << body(R"([{"insert":{"image":"Zorvelidane-notes://attachment/p"}},{"insert":"\n"}])") << 0 << "image"
        << "Zorvelidane-notes://attachment/p";
    QTest::newRow("divider") << body(R"([{"insert":{"divider":"hr"}},{"insert":"\n"}])") << int(DividerObjectType)
                             << "divider"
                             << "hr";
    QTest::newRow("unknown") << body(R"([{"insert":{"poll":7}},{"insert":"\n"}])") << 0 << "poll"
                             << "";
}

void TestLiveDocument::embedsBecomeObjects()
{
    QFETCH(QString, json);
    DeltaDocument document;
    document.loadFromDelta(json);
    const QTextBlock block = blockAt(document, 0);
    // Each embed occupies one U+FFFC object replacement character, whose format carries the object
    // type and the embed's kind and value.
    QCOMPARE(block.text(), QString(QChar(0xFFFC)));
    const QTextCharFormat format = firstCharFormat(block);
    QTEST(format.objectType(), "objectType");
    QTEST(format.stringProperty(EmbedKindProperty), "kind");
    QTEST(format.stringProperty(EmbedValueProperty), "value");
}

void TestLiveDocument::attachmentParagraphHasSingleLineHeight()
{
    DeltaDocument document;
    document.loadFromDelta(body(
        R"([{"insert":"a"},{"insert":{"zorvelidane-notes-attachment":"x"}},{"insert":"\n"},{"insert":{"divider":"hr"}},{"insert":"\n"}])"));
    // The paragraph holding an attachment uses single line height, while the divider paragraph
    // keeps the proportional height of body text.
    QCOMPARE(blockAt(document, 0).blockFormat().lineHeightType(), int(QTextBlockFormat::SingleHeight));
    QCOMPARE(blockAt(document, 1).blockFormat().lineHeightType(), int(QTextBlockFormat::ProportionalHeight));
}

void TestLiveDocument::loneTableBecomesNativeTable()
{
    DeltaDocument document;
    // The table embed's value is a JSON string holding a cells array of rows; alone in its
    // paragraph it becomes a native QTextTable. The short second row is padded to two columns with
    // an empty cell, and the first row is a bold header row on the theme header background.
    document.loadFromDelta(QString::fromUtf8("[{\"insert\":\"before\\n\"},{\"insert\":{\"table\":\"{\\\"cells\\\":[["
                                             "\\\"h1\\\",\\\"h2\\\"],[\\\"a\\\"]]}\"}},"
                                             "{\"insert\":\"\\n\"},{\"insert\":\"after\\n\"}]"));
    QTextCursor cursor(document.textDocument());
    // Block 1 is the first cell's block, since "before" occupies block 0.
    cursor.setPosition(blockAt(document, 1).position());
    QTextTable* table = cursor.currentTable();
    QVERIFY(table);
    QCOMPARE(table->rows(), 2);
    QCOMPARE(table->columns(), 2);
    QCOMPARE(table->format().headerRowCount(), 1);
    QCOMPARE(table->format().border(), 1.0);
    QCOMPARE(table->format().cellPadding(), 6.0);
    const QTextTableCell header = table->cellAt(0, 1);
    QCOMPARE(header.format().background().color(), EditorTheme::tableHeaderBackground());
    QCOMPARE(header.firstCursorPosition().block().text(), QStringLiteral("h2"));
    QCOMPARE(header.firstCursorPosition().block().begin().fragment().charFormat().fontWeight(), 700);
    const QTextTableCell body = table->cellAt(1, 0);
    QVERIFY(body.firstCursorPosition().block().begin().fragment().charFormat().fontWeight() < 700);
    QCOMPARE(table->cellAt(1, 1).firstCursorPosition().block().text(), QString());

    QTextCursor after(document.textDocument());
    // The position right after the table's last cell is the "after" paragraph, and "before"
    // appears only once, so the text around the table is not duplicated.
    after.setPosition(table->lastPosition() + 1);
    QCOMPARE(after.block().text(), QStringLiteral("after"));
    QCOMPARE(document.toPlainText().count(QStringLiteral("before")), 1);
}

void TestLiveDocument::tableBesideTextStaysInline()
{
    // With text in the same paragraph the table stays an inline object in one block and saves back
    // to identical JSON, escaped inner string included.
    const QString json = QString::fromUtf8(
        "[{\"insert\":\"t \"},{\"insert\":{\"table\":\"{\\\"cells\\\":[[\\\"a\\\"]]}\"}},{\"insert\":\"\\n\"}]");
    DeltaDocument document;
    document.loadFromDelta(json);
    QCOMPARE(document.textDocument()->blockCount(), 1);
    QTextCursor cursor(document.textDocument());
    cursor.movePosition(QTextCursor::End);
    // At the end of the document the cursor's char format is that of the character before it,
    // which is the table object.
    QCOMPARE(cursor.charFormat().objectType(), int(TableEmbedObjectType));
    QCOMPARE(document.toDeltaString(), json);
}

void TestLiveDocument::plainTextBody()
{
    DeltaDocument document;
    // Input that is not a JSON array is split into paragraphs at \n; on save each line becomes a
    // text op followed by a bare \n op.
    document.loadFromDelta(QStringLiteral("not [json\nsecond line"));
    QCOMPARE(document.textDocument()->blockCount(), 2);
    QCOMPARE(document.toDeltaString(),
        body(R"([{"insert":"not [json"},{"insert":"\n"},{"insert":"second line"},{"insert":"\n"}])"));
}

void TestLiveDocument::applyListStyleRemovesAndReplaces()
{
    DeltaDocument document;
    document.loadFromDelta(body(
        R"([{"insert":"a"},{"attributes":{"list":"checked"},"insert":"\n"},{"insert":"b"},{"attributes":{"list":"bullet"},"insert":"\n"}])"));
    QTextCursor cursor(blockAt(document, 1));
    // Changing the bullet item to ordered moves it out of the shared disc list into its own
    // decimal list. Changing it to unchecked puts it back into the checked item's list with the
    // Unchecked marker.
    DeltaDocument::applyListStyleToBlock(cursor, QStringLiteral("ordered"));
    QCOMPARE(blockAt(document, 1).textList()->format().style(), QTextListFormat::ListDecimal);
    QVERIFY(blockAt(document, 1).textList() != blockAt(document, 0).textList());

    DeltaDocument::applyListStyleToBlock(cursor, QStringLiteral("unchecked"));
    QCOMPARE(blockAt(document, 1).textList(), blockAt(document, 0).textList());
    QCOMPARE(blockAt(document, 1).blockFormat().marker(), QTextBlockFormat::MarkerType::Unchecked);

    QTextCursor first(blockAt(document, 0));
    // An empty type removes the list and the marker, and the saved JSON drops the list key for
    // that paragraph.
    DeltaDocument::applyListStyleToBlock(first, QString());
    QVERIFY(!blockAt(document, 0).textList());
    QCOMPARE(blockAt(document, 0).blockFormat().marker(), QTextBlockFormat::MarkerType::NoMarker);
    QCOMPARE(document.toDeltaString(),
        body(R"([{"insert":"a"},{"insert":"\n"},{"insert":"b"},{"attributes":{"list":"unchecked"},"insert":"\n"}])"));
}

void TestLiveDocument::insertTableMarksOnlyNewParagraphs()
{
    DeltaDocument document;
    document.loadFromDelta(body(R"([{"insert":"ab"},{"insert":"\n"}])"));
    QTextCursor cursor(document.textDocument());
    // Inserting a 2 by 3 table at position 1 of "ab" splits the paragraph: "a" stays before the
    // table unmarked, "b" follows it with TableFramingProperty set.
    cursor.setPosition(1);
    QTextTable* table = DeltaDocument::insertTableWithFramingMarkers(cursor, 2, 3, EditorTheme::tableFormat(false));
    QVERIFY(table);
    QCOMPARE(table->rows(), 2);
    // firstPosition() - 1 is the paragraph separator just before the table, and lastPosition() + 1
    // is the first position after it.
    const QTextBlock before = document.textDocument()->findBlock(table->firstPosition() - 1);
    const QTextBlock after = document.textDocument()->findBlock(table->lastPosition() + 1);
    QCOMPARE(before.text(), QStringLiteral("a"));
    QVERIFY(!before.blockFormat().hasProperty(TableFramingProperty));
    QCOMPARE(after.text(), QStringLiteral("b"));
    QVERIFY(after.blockFormat().boolProperty(TableFramingProperty));
    // No block anywhere may carry PreexistingBlockProperty once the insertion returns.
    for (QTextBlock block = document.textDocument()->begin(); block.isValid(); block = block.next())
        QVERIFY(!block.blockFormat().hasProperty(PreexistingBlockProperty));
}

// Creates the Qt application object and runs every slot; the moc include supplies the meta-object
// for the QObject class defined in this .cpp file.
QTEST_MAIN(TestLiveDocument)
#include "tst_livedocument.moc"
