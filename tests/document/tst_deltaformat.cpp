/*
 * Qt Test suite for the delta JSON body format: reading single ops with DeltaOp::fromJson,
 * splitting a body with DeltaParser::parse, and writing a canonical form through DeltaDocument and
 * DeltaSerializer. Most rows go through roundTrip, which loads a body into a fresh DeltaDocument
 * and writes it back, so a row's expected string pins down exactly what the writer produces.
 * Tables travel as an embed whose value is a compact JSON string; tableEmbed and wideTable build
 * such bodies, and sq keeps hand-written ones readable. Some tests build a QTextDocument directly
 * with cursors to reach shapes the loader never makes, such as merged cells, nested tables and
 * embed fragments longer than one character. The last group feeds malformed and random input and
 * only requires an array-shaped output that a second round trip leaves unchanged.
 */
#include "document/DeltaDocument.h"
#include "document/DeltaFormat.h"
#include "document/DeltaOp.h"
#include "document/DeltaParser.h"
#include "document/DeltaSerializer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

namespace {

// Body texts with a table embed hold quotes inside a JSON string; the test
// cases write them as ' to stay readable.
QString sq(const char* text)
{
    // Each ' becomes backslash plus double quote, because the table JSON sits inside a JSON string
    // inside the body array; for example sq("{'a':1}") gives {\"a\":1}. The whole literal is
    // converted, so an apostrophe in ordinary text also comes out as an escaped quote.
    return QString::fromUtf8(text).replace(QLatin1Char('\''), QStringLiteral("\\\""));
}

// A new DeltaDocument is made on every call, so nothing loaded by an earlier row can leak into the
// output of a later one.
QString roundTrip(const QString& body)
{
    DeltaDocument document;
    document.loadFromDelta(body);
    return document.toDeltaString();
}

// Builds a two-op body: one insert whose embed maps "table" to the table object written out as a
// compact string, then the paragraph's newline. The table is stored as a string, not as a nested
// object, which is the shape the writer produces.
QString tableEmbed(const QJsonObject& table)
{
    // QJsonObject keeps its keys sorted and compact output has no spaces, so the string matches
    // the writer's own output byte for byte; the inline-table tests compare the written body to
    // this input exactly.
    const QString text = QString::fromUtf8(QJsonDocument(table).toJson(QJsonDocument::Compact));
    QJsonObject embed {{QStringLiteral("table"), text}};
    const QJsonArray ops {QJsonObject {{QStringLiteral("insert"), embed}},
        QJsonObject {{QStringLiteral("insert"), QStringLiteral("\n")}}};
    return QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
}

// Grid of rows by columns cells, each holding the string "x", with hasHeader false; for example
// wideTable(201, 100) holds 20100 cells.
QString wideTable(int rows, int columns)
{
    QJsonArray cells;
    for (int r = 0; r < rows; ++r) {
        QJsonArray row;
        for (int c = 0; c < columns; ++c)
            row.append(QStringLiteral("x"));
        cells.append(row);
    }
    return tableEmbed({{QStringLiteral("cells"), cells}, {QStringLiteral("hasHeader"), false}});
}

} // namespace

// Each private slot is run by QTest, and a slot named foo_data supplies the rows that QFETCH and
// QTEST read in foo.
class TestDeltaFormat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void operationFromJson_data();
    void operationFromJson();
    void parseBodyText_data();
    void parseBodyText();
    void parseSkipsNonObjects();

    void writesCanonicalForm_data();
    void writesCanonicalForm();
    void canonicalBodiesRoundTripExactly_data();
    void canonicalBodiesRoundTripExactly();

    void droppedEmbedsReachFixedPointOnFirstWrite_data();
    void droppedEmbedsReachFixedPointOnFirstWrite();
    void emptyDocumentIsEmptyBody();
    void fragmentsWithUnwrittenDifferencesStaySeparate();
    void identicalNeighbouringEmbedsBothSurvive();
    void embedFormatWithStrayTextKeepsText();
    void spanningCellIsWrittenOnce();
    void framingParagraphsDropOnlyWhileEmpty();
    void paragraphBeforeInsertedTableIsKept();
    void nestedTableIsWrittenAfterItsHolder();
    void dividerIsAlwaysWrittenAsHr();
    void tableFirstBodyGainsNoParagraph();
    void oversizedTableStaysInline();
    void tableClaimingMillionsOfCellsStaysInline();
    void charFormatAttributes();

    void badInputNeverCrashes_data();
    void badInputNeverCrashes();
    void randomBytes();
};

// Columns hold the expected op type, text, embed and attributes (both as compact JSON, so "{}"
// means empty) and length. The rows show that only a whole, in-range number counts as a retain or
// delete length, that insert wins over retain, and that an object with no known key still becomes
// an empty Insert.
void TestDeltaFormat::operationFromJson_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("embed");
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<int>("length");

    QTest::newRow("text") << R"({"insert":"ab"})" << int(DeltaOp::Insert) << "ab"
                          << "{}"
                          << "{}" << 0;
    QTest::newRow("text with attributes")
        << R"({"attributes":{"bold":true},"insert":"ab"})" << int(DeltaOp::Insert) << "ab"
        << "{}"
        << R"({"bold":true})" << 0;
    QTest::newRow("embed") << R"({"insert":{"divider":"hr"}})" << int(DeltaOp::InsertEmbed) << ""
                           << R"({"divider":"hr"})"
                           << "{}" << 0;
    QTest::newRow("retain") << R"({"retain":5})" << int(DeltaOp::Retain) << ""
                            << "{}"
                            << "{}" << 5;
    // Null, 2.5, 1e300 and the string "7" all give length 0; a fractional value is not truncated
    // to 2.
    QTest::newRow("retain null") << R"({"retain":null})" << int(DeltaOp::Retain) << ""
                                 << "{}"
                                 << "{}" << 0;
    QTest::newRow("retain fraction") << R"({"retain":2.5})" << int(DeltaOp::Retain) << ""
                                     << "{}"
                                     << "{}" << 0;
    QTest::newRow("retain huge") << R"({"retain":1e300})" << int(DeltaOp::Retain) << ""
                                 << "{}"
                                 << "{}" << 0;
    QTest::newRow("retain text") << R"({"retain":"7"})" << int(DeltaOp::Retain) << ""
                                 << "{}"
                                 << "{}" << 0;
    QTest::newRow("delete") << R"({"delete":3})" << int(DeltaOp::Delete) << ""
                            << "{}"
                            << "{}" << 3;
    QTest::newRow("insert wins over retain") << R"({"insert":"a","retain":4})" << int(DeltaOp::Insert) << "a"
                                             << "{}"
                                             << "{}" << 0;
    // A numeric insert is neither text nor an embed, so the op keeps type Insert with empty text
    // and no embed.
    QTest::newRow("insert number") << R"({"insert":5})" << int(DeltaOp::Insert) << ""
                                   << "{}"
                                   << "{}" << 0;
    // Attributes that are not an object are dropped while the insert itself is kept.
    QTest::newRow("attributes not object") << R"({"attributes":[1],"insert":"a"})" << int(DeltaOp::Insert) << "a"
                                           << "{}"
                                           << "{}" << 0;
    QTest::newRow("nothing") << R"({"x":1})" << int(DeltaOp::Insert) << ""
                             << "{}"
                             << "{}" << 0;
}

// Embed and attributes are compared as compact JSON text, so key order is alphabetical and an
// empty object reads as "{}".
void TestDeltaFormat::operationFromJson()
{
    QFETCH(QString, json);
    const DeltaOp op = DeltaOp::fromJson(QJsonDocument::fromJson(json.toUtf8()).object());
    QTEST(op.type, "type");
    QTEST(op.text, "text");
    QTEST(QString::fromUtf8(QJsonDocument(op.embed).toJson(QJsonDocument::Compact)), "embed");
    QTEST(QString::fromUtf8(QJsonDocument(op.attributes).toJson(QJsonDocument::Compact)), "attributes");
    QTEST(op.length, "length");
}

// Only a complete top-level JSON array yields ops, one per object element; empty text, plain text,
// a lone object, a number or a truncated array all give zero.
void TestDeltaFormat::parseBodyText_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("count");

    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("not json") << "hello world" << 0;
    QTest::newRow("object") << R"({"insert":"a"})" << 0;
    QTest::newRow("number") << "42" << 0;
    QTest::newRow("empty array") << "[]" << 0;
    QTest::newRow("empty body") << R"([{"insert":"\n"}])" << 1;
    QTest::newRow("two ops") << R"([{"insert":"a"},{"retain":1}])" << 2;
    // The missing closing bracket makes the whole parse fail, so the complete first op is not kept
    // either.
    QTest::newRow("truncated") << R"([{"insert":"a"})" << 0;
}

void TestDeltaFormat::parseBodyText()
{
    QFETCH(QString, body);
    QTEST(int(DeltaParser::parse(body).size()), "count");
}

// Non-object elements are skipped without ending the parse: of seven elements only the two objects
// remain, in their original order.
void TestDeltaFormat::parseSkipsNonObjects()
{
    const QList<DeltaOp> ops
        = DeltaParser::parse(QStringLiteral(R"([1,"a",null,[],{"insert":"x"},true,{"delete":2}])"));
    QCOMPARE(ops.size(), 2);
    QCOMPARE(ops.at(0).text, QStringLiteral("x"));
    QCOMPARE(ops.at(1).type, int(DeltaOp::Delete));
    QCOMPARE(ops.at(1).length, 2);
}

// Each row pairs an input body with the exact string after one load and write. Across the rows:
// text and its paragraph newline become separate ops, a missing final newline is added, inline
// keys stay on text while block keys stay on the newline, invalid values are dropped, and unknown
// keys pass through unchanged.
void TestDeltaFormat::writesCanonicalForm_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("expected");

    // Prefix that the writer puts in front of a bare attachment id.
    const QString att = QStringLiteral("zorvelidane-notes://attachment/");

    // Even a body with no usable ops writes one empty paragraph, because the document always has a
    // final block.
    QTest::newRow("empty array") << "[]"
                                 << R"([{"insert":"\n"}])";
    QTest::newRow("only non-objects") << "[1,2]"
                                      << R"([{"insert":"\n"}])";
    QTest::newRow("run with newline split") << R"([{"insert":"abc\n"}])"
                                            << R"([{"insert":"abc"},{"insert":"\n"}])";
    QTest::newRow("missing final newline") << R"([{"insert":"abc"}])"
                                           << R"([{"insert":"abc"},{"insert":"\n"}])";
    QTest::newRow("two paragraphs in one run") << R"([{"insert":"a\nb\n"}])"
                                               << R"([{"insert":"a"},{"insert":"\n"},{"insert":"b"},{"insert":"\n"}])";
    // On the text op, align survives next to bold, while the newline op keeps only align because
    // bold is an inline key.
    QTest::newRow("run attributes serve text and paragraph")
        << R"([{"attributes":{"align":"center","bold":true},"insert":"A\n"}])"
        << R"([{"attributes":{"align":"center","bold":true},"insert":"A"},{"attributes":{"align":"center"},"insert":"\n"}])";
    // Header levels 1 and 2 make their line's text bold; the header key itself moves to each
    // line's newline. The headings row of canonicalBodiesRoundTripExactly shows level 6 text left
    // plain.
    QTest::newRow("heading run over two lines")
        << R"([{"attributes":{"header":2},"insert":"A\nB\n"}])"
        << R"([{"attributes":{"bold":true},"insert":"A"},{"attributes":{"header":2},"insert":"\n"},{"attributes":{"bold":true},"insert":"B"},{"attributes":{"header":2},"insert":"\n"}])";
    QTest::newRow("heading 3 text not bold") << R"([{"insert":"T"},{"attributes":{"header":3},"insert":"\n"}])"
                                             << R"([{"insert":"T"},{"attributes":{"header":3},"insert":"\n"}])";
    // Together with the rows below, a header is kept only as a number from 1 to 6; 7, 0, the
    // string "1" and 1e308 are all dropped.
    QTest::newRow("header 7 dropped") << R"([{"insert":"T"},{"attributes":{"header":7},"insert":"\n"}])"
                                      << R"([{"insert":"T"},{"insert":"\n"}])";
    QTest::newRow("header text dropped") << R"([{"insert":"T"},{"attributes":{"header":"1"},"insert":"\n"}])"
                                         << R"([{"insert":"T"},{"insert":"\n"}])";
    QTest::newRow("header 0 dropped") << R"([{"insert":"T"},{"attributes":{"header":0},"insert":"\n"}])"
                                      << R"([{"insert":"T"},{"insert":"\n"}])";
    QTest::newRow("header huge dropped") << R"([{"insert":"T"},{"attributes":{"header":1e308},"insert":"\n"}])"
                                         << R"([{"insert":"T"},{"insert":"\n"}])";
    // Block keys placed on a text run are removed rather than moved to the paragraph.
    QTest::newRow("block keys dropped from run")
        << R"([{"attributes":{"blockquote":true,"code-block":true,"header":1,"list":"bullet"},"insert":"x"},{"insert":"\n"}])"
        << R"([{"insert":"x"},{"insert":"\n"}])";
    QTest::newRow("inline keys dropped from paragraph end")
        << R"([{"insert":"x"},{"attributes":{"bold":true,"code":true,"italic":true,"link":"a","strike":true,"underline":true},"insert":"\n"}])"
        << R"([{"insert":"x"},{"insert":"\n"}])";
    // Inline values are not turned into booleans: bold false and italic 1 are written exactly as
    // given.
    QTest::newRow("bold false kept") << R"([{"attributes":{"bold":false,"italic":1},"insert":"x"},{"insert":"\n"}])"
                                     << R"([{"attributes":{"bold":false,"italic":1},"insert":"x"},{"insert":"\n"}])";
    QTest::newRow("unknown inline kept")
        << R"([{"attributes":{"color":"#ff0000","size":{"a":[1,2]}},"insert":"x"},{"insert":"\n"}])"
        << R"([{"attributes":{"color":"#ff0000","size":{"a":[1,2]}},"insert":"x"},{"insert":"\n"}])";
    // When a text link is present, underline is not written.
    QTest::newRow("link keeps href, loses underline")
        << R"([{"attributes":{"link":"https://a.example/x","underline":true},"insert":"x"},{"insert":"\n"}])"
        << R"([{"attributes":{"link":"https://a.example/x"},"insert":"x"},{"insert":"\n"}])";
    QTest::newRow("link without text href lost") << R"([{"attributes":{"link":5},"insert":"x"},{"insert":"\n"}])"
                                                 << R"([{"insert":"x"},{"insert":"\n"}])";
    QTest::newRow("bold and code keep both")
        << R"([{"attributes":{"bold":true,"code":true,"italic":true},"insert":"x"},{"insert":"\n"}])"
        << R"([{"attributes":{"bold":true,"code":true,"italic":true},"insert":"x"},{"insert":"\n"}])";
    // Any string list type is carried through, while a numeric list value means no list at all.
    QTest::newRow("list other text carried") << R"([{"insert":"x"},{"attributes":{"list":"roman"},"insert":"\n"}])"
                                             << R"([{"insert":"x"},{"attributes":{"list":"roman"},"insert":"\n"}])";
    QTest::newRow("list number is no list") << R"([{"insert":"x"},{"attributes":{"list":5},"insert":"\n"}])"
                                            << R"([{"insert":"x"},{"insert":"\n"}])";
    // A code-block value of false or an empty string is written as true, and the text inside gains
    // code true.
    QTest::newRow("code-block false becomes true")
        << R"([{"insert":"x"},{"attributes":{"code-block":false},"insert":"\n"}])"
        << R"([{"attributes":{"code":true},"insert":"x"},{"attributes":{"code-block":true},"insert":"\n"}])";
    QTest::newRow("code-block empty language becomes true")
        << R"([{"insert":"x"},{"attributes":{"code-block":""},"insert":"\n"}])"
        << R"([{"attributes":{"code":true},"insert":"x"},{"attributes":{"code-block":true},"insert":"\n"}])";
    // Any blockquote value becomes true.
    QTest::newRow("blockquote any value") << R"([{"insert":"x"},{"attributes":{"blockquote":"yes"},"insert":"\n"}])"
                                          << R"([{"insert":"x"},{"attributes":{"blockquote":true},"insert":"\n"}])";
    // Left is not written, and a non-string align value is dropped.
    QTest::newRow("align left not written") << R"([{"insert":"x"},{"attributes":{"align":"left"},"insert":"\n"}])"
                                            << R"([{"insert":"x"},{"insert":"\n"}])";
    QTest::newRow("align unknown not written") << R"([{"insert":"x"},{"attributes":{"align":7},"insert":"\n"}])"
                                               << R"([{"insert":"x"},{"insert":"\n"}])";
    QTest::newRow("bare attachment id gets prefix")
        << R"([{"insert":{"zorvelidane-notes-attachment":"abc-1"}},{"insert":"\n"}])"
        << QStringLiteral(R"([{"insert":{"zorvelidane-notes-attachment":"%1abc-1"}},{"insert":"\n"}])").arg(att);
    // An image whose value is a web address is dropped, whereas the embeds row of
    // canonicalBodiesRoundTripExactly keeps an image whose value uses the attachment prefix.
    QTest::newRow("web image lost") << R"([{"insert":{"image":"https://x.example/a.png"}},{"insert":"\n"}])"
                                    << R"([{"insert":"\n"}])";
    // Once the unknown embed is dropped, "a" and "b" share the same attributes and merge into one
    // run.
    QTest::newRow("unknown embed lost") << R"([{"insert":"a"},{"insert":{"video":"v"}},{"insert":"b\n"}])"
                                        << R"([{"insert":"ab"},{"insert":"\n"}])";
    QTest::newRow("empty embed lost") << R"([{"insert":{}},{"insert":"a\n"}])"
                                      << R"([{"insert":"a"},{"insert":"\n"}])";
    QTest::newRow("embed extra keys and attributes dropped")
        << R"([{"attributes":{"bold":true},"insert":{"divider":"hr","zz":1}},{"insert":"\n"}])"
        << R"([{"insert":{"divider":"hr"}},{"insert":"\n"}])";
    // U+FFFC in plain text is removed; in the document that character marks an embed position.
    QTest::newRow("object character in text lost")
        << QStringLiteral("[{\"insert\":\"a\uFFFCb\\n\"}]") << R"([{"insert":"ab"},{"insert":"\n"}])";
    // Retain and delete ops and numeric inserts do not contribute to the document.
    QTest::newRow("retain and delete ignored")
        << R"([{"retain":3},{"insert":"a"},{"delete":1},{"insert":5},{"insert":"\n"}])"
        << R"([{"insert":"a"},{"insert":"\n"}])";
    // String cells are read as one run per line, and an embedded \n becomes its own newline op.
    // Without a hasHeader key the first row is a header, so its text becomes bold. The short
    // second row is padded with an empty cell.
    QTest::newRow("string cells read as one run per line")
        << sq(R"([{"insert":{"table":"{'cells':[['a','b\\nc'],['d']]}"}},{"insert":"\n"}])")
        << sq(R"([{"insert":{"table":"{'cells':[[[{'attributes':{'bold':true},'insert':'a'}],[{'attributes':{'bold':true},'insert':'b'},{'insert':'\\n'},{'attributes':{'bold':true},'insert':'c'}]],[[{'insert':'d'}],[]]],'hasHeader':true}"}},{"insert":"\n"}])");
    // Every row is padded to the widest row, here three columns.
    QTest::newRow("rows of 2 and 3 give 3 columns")
        << sq(R"([{"insert":{"table":"{'cells':[['a','b'],['c','d','e']],'hasHeader':false}"}},{"insert":"\n"}])")
        << sq(R"([{"insert":{"table":"{'cells':[[[{'insert':'a'}],[{'insert':'b'}],[]],[[{'insert':'c'}],[{'insert':'d'}],[{'insert':'e'}]]],'hasHeader':false}"}},{"insert":"\n"}])");
    // Inside a cell, text is split at each newline and the divider is dropped. The numbers, nulls,
    // empty strings and the string row become empty cells, giving a 2 by 4 grid. The non-boolean
    // hasHeader still gives a bold first row.
    QTest::newRow("cell ops with newline, embeds and odd values")
        << sq(R"([{"insert":{"table":"{'cells':[[[{'insert':'a\\nb'},{'insert':'\\n'},{'insert':{'divider':'hr'}},{'insert':'c'}],5,null,''],'x'],'hasHeader':'no'}"}},{"insert":"\n"}])")
        << sq(R"([{"insert":{"table":"{'cells':[[[{'attributes':{'bold':true},'insert':'a'},{'insert':'\\n'},{'attributes':{'bold':true},'insert':'b'},{'insert':'\\n'},{'attributes':{'bold':true},'insert':'c'}],[],[],[]],[[],[],[],[]]],'hasHeader':true}"}},{"insert":"\n"}])");
    // The unparseable table and its newline disappear, but "a" and "b" stay separate paragraphs.
    QTest::newRow("failed table keeps neighbours apart")
        << R"([{"insert":"a\n"},{"insert":{"table":"nope"}},{"insert":"\n"},{"insert":"b\n"}])"
        << R"([{"insert":"a"},{"insert":"\n"},{"insert":"b"},{"insert":"\n"}])";
    // A table with no non-empty row produces no output at all, not even an empty paragraph.
    QTest::newRow("table with empty rows gives nothing")
        << sq(R"([{"insert":{"table":"{'cells':[[],7]}"}},{"insert":"\n"},{"insert":"b\n"}])")
        << R"([{"insert":"b"},{"insert":"\n"}])";
    QTest::newRow("table with empty cells gives nothing")
        << sq(R"([{"insert":"a\n"},{"insert":{"table":"{'cells':[]}"}},{"insert":"\n"}])")
        << R"([{"insert":"a"},{"insert":"\n"}])";
    // A body that is not JSON is read as plain text, one paragraph per line.
    QTest::newRow("plain text body")
        << "first line\nsecond"
        << R"([{"insert":"first line"},{"insert":"\n"},{"insert":"second"},{"insert":"\n"}])";
    // A JSON object is not a valid body either, so its characters are written back as text.
    QTest::newRow("json object body is plain text") << R"({"a":1})" << sq(R"([{"insert":"{'a':1}"},{"insert":"\n"}])");
}

void TestDeltaFormat::writesCanonicalForm()
{
    QFETCH(QString, body);
    QTEST(roundTrip(body), "expected");
}

// Bodies already in canonical form must come out unchanged both on the first write and after
// reloading that output.
void TestDeltaFormat::canonicalBodiesRoundTripExactly_data()
{
    QTest::addColumn<QString>("body");

    // Header row holding a bold cell and an empty cell, then a row with an italic cell and a
    // two-line cell whose second line is a link.
    const QString table = sq(
        R"({"insert":{"table":"{'cells':[[[{'attributes':{'bold':true},'insert':'H'}],[]],[[{'attributes':{'italic':true},'insert':'é'}],[{'insert':'x'},{'insert':'\\n'},{'attributes':{'link':'https://a.example'},'insert':'y'}]]],'hasHeader':true}"}},{"insert":"\n"})");
    const QString plainTable
        = sq(R"({"insert":{"table":"{'cells':[[[{'insert':'1'}]]],'hasHeader':false}"}},{"insert":"\n"})");

    QTest::newRow("empty body") << R"([{"insert":"\n"}])";
    QTest::newRow("inline flags")
        << R"([{"attributes":{"bold":true},"insert":"b"},{"attributes":{"italic":true},"insert":"i"},{"attributes":{"underline":true},"insert":"u"},{"attributes":{"strike":true},"insert":"s"},{"attributes":{"code":true},"insert":"c"},{"attributes":{"link":"https://a.example/?q=1&r=2"},"insert":"l"},{"insert":"\n"}])";
    QTest::newRow("headings")
        << R"([{"attributes":{"bold":true},"insert":"One"},{"attributes":{"header":1},"insert":"\n"},{"attributes":{"bold":true},"insert":"Two"},{"attributes":{"header":2},"insert":"\n"},{"insert":"Six"},{"attributes":{"header":6},"insert":"\n"}])";
    QTest::newRow("lists")
        << R"([{"insert":"a"},{"attributes":{"list":"bullet"},"insert":"\n"},{"insert":"b"},{"attributes":{"list":"checked"},"insert":"\n"},{"insert":"c"},{"attributes":{"list":"unchecked"},"insert":"\n"},{"insert":"d"},{"attributes":{"list":"ordered"},"insert":"\n"},{"insert":"e"},{"attributes":{"list":"ordered"},"insert":"\n"},{"insert":"p"},{"insert":"\n"},{"insert":"f"},{"attributes":{"list":"bullet"},"insert":"\n"}])";
    QTest::newRow("code block with language")
        << R"([{"attributes":{"code":true},"insert":"int x;"},{"attributes":{"code-block":"cpp"},"insert":"\n"},{"attributes":{"code":true},"insert":"y"},{"attributes":{"code-block":true},"insert":"\n"}])";
    QTest::newRow("quote and alignment")
        << R"([{"insert":"q"},{"attributes":{"blockquote":true},"insert":"\n"},{"insert":"c"},{"attributes":{"align":"center"},"insert":"\n"},{"insert":"r"},{"attributes":{"align":"right"},"insert":"\n"},{"insert":"j"},{"attributes":{"align":"justify"},"insert":"\n"}])";
    // Indent and an unknown block key with a nested value are kept on the newline next to header
    // and align.
    QTest::newRow("kept block keys")
        << R"([{"insert":"x"},{"attributes":{"align":"center","header":3,"indent":2,"x-data":{"k":[null,false]}},"insert":"\n"}])";
    // Two identical neighbouring attachments are both written, and an image that uses the
    // attachment prefix survives.
    QTest::newRow("embeds")
        << R"([{"insert":"a"},{"insert":{"zorvelidane-notes-attachment":"zorvelidane-notes://attachment/id-1"}},{"insert":{"zorvelidane-notes-attachment":"zorvelidane-notes://attachment/id-1"}},{"insert":"b"},{"insert":"\n"},{"insert":{"image":"zorvelidane-notes://attachment/pic"}},{"insert":"\n"},{"insert":{"divider":"hr"}},{"insert":"\n"}])";
    // A table embed sharing its paragraph with text is not turned into a table; it is written back
    // verbatim even though its value is not JSON.
    QTest::newRow("table with text beside it stays inline")
        << R"([{"insert":"see "},{"insert":{"table":"not even json"}},{"insert":"\n"}])";
    QTest::newRow("unicode and escapes") << sq(R"([{"insert":"héllo ✓ 😀 'q' \\ \t tab"},{"insert":"\n"}])");
    QTest::newRow("table between paragraphs")
        << QStringLiteral(R"([{"insert":"before"},{"insert":"\n"},%1,{"insert":"after"},{"insert":"\n"}])").arg(table);
    // No empty paragraph appears before a leading table or after a trailing one.
    QTest::newRow("table first") << QStringLiteral(R"([%1,{"insert":"after"},{"insert":"\n"}])").arg(table);
    QTest::newRow("table last") << QStringLiteral(R"([{"insert":"before"},{"insert":"\n"},%1])").arg(table);
    QTest::newRow("table only") << QStringLiteral("[%1]").arg(plainTable);
    QTest::newRow("two tables") << QStringLiteral("[%1,%2]").arg(table, plainTable);
    // Empty paragraphs that really are in the body around a table are kept.
    QTest::newRow("empty paragraphs around table")
        << QStringLiteral(R"([{"insert":"\n"},%1,{"insert":"\n"}])").arg(plainTable);
    QTest::newRow("table after heading and list") << QStringLiteral(
        R"([{"attributes":{"bold":true},"insert":"H"},{"attributes":{"header":1},"insert":"\n"},{"insert":"i"},{"attributes":{"list":"bullet"},"insert":"\n"},%1,{"insert":"i"},{"attributes":{"list":"bullet"},"insert":"\n"}])")
                                                         .arg(plainTable);
}

// The second comparison catches output that the loader would read back differently.
void TestDeltaFormat::canonicalBodiesRoundTripExactly()
{
    QFETCH(QString, body);
    const QString first = roundTrip(body);
    QCOMPARE(first, body);
    QCOMPARE(roundTrip(first), body);
}

// Dropping embeds can leave equal runs next to each other; they must already be merged on the
// first write so that a second write changes nothing.
void TestDeltaFormat::droppedEmbedsReachFixedPointOnFirstWrite_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("expected");

    QTest::newRow("web image")
        << R"([{"insert":"a"},{"insert":{"image":"https://x.example/a.png"}},{"insert":"b"},{"insert":"\n"}])"
        << R"([{"insert":"ab"},{"insert":"\n"}])";
    QTest::newRow("unknown kind between bold runs")
        << R"([{"attributes":{"bold":true},"insert":"a"},{"insert":{"video":"v"}},{"attributes":{"bold":true},"insert":"b"},{"insert":"\n"}])"
        << R"([{"attributes":{"bold":true},"insert":"ab"},{"insert":"\n"}])";
    QTest::newRow("empty embed, two in a row and a third run")
        << R"([{"insert":"a"},{"insert":{}},{"insert":{}},{"insert":"b"},{"insert":{"x":1}},{"insert":"c"},{"insert":"\n"}])"
        << R"([{"insert":"abc"},{"insert":"\n"}])";
    QTest::newRow("different runs stay apart")
        << R"([{"insert":"a"},{"insert":{"video":"v"}},{"attributes":{"italic":true},"insert":"b"},{"insert":"\n"}])"
        << R"([{"insert":"a"},{"attributes":{"italic":true},"insert":"b"},{"insert":"\n"}])";
    // Unknown kept keys count when runs are compared: the two red runs merge, while blue stays
    // apart.
    QTest::newRow("kept keys decide too")
        << R"([{"attributes":{"color":"red"},"insert":"a"},{"insert":{"video":"v"}},{"attributes":{"color":"red"},"insert":"b"},{"insert":{"video":"v"}},{"attributes":{"color":"blue"},"insert":"c"},{"insert":"\n"}])"
        << R"([{"attributes":{"color":"red"},"insert":"ab"},{"attributes":{"color":"blue"},"insert":"c"},{"insert":"\n"}])";
    // A kept attachment still separates the runs even after the video beside it is dropped.
    QTest::newRow("attachment between runs stays")
        << R"([{"insert":"a"},{"insert":{"zorvelidane-notes-attachment":"zorvelidane-notes://attachment/i"}},{"insert":{"video":"v"}},{"insert":"b"},{"insert":"\n"}])"
        << R"([{"insert":"a"},{"insert":{"zorvelidane-notes-attachment":"zorvelidane-notes://attachment/i"}},{"insert":"b"},{"insert":"\n"}])";
    QTest::newRow("dropped at both ends")
        << R"([{"insert":{"video":"v"}},{"insert":"a"},{"insert":{"video":"v"}},{"insert":"\n"}])"
        << R"([{"insert":"a"},{"insert":"\n"}])";
}

// First checks the exact first write, then that writing it again is a fixed point.
void TestDeltaFormat::droppedEmbedsReachFixedPointOnFirstWrite()
{
    QFETCH(QString, body);
    const QString first = roundTrip(body);
    QTEST(first, "expected");
    QCOMPARE(roundTrip(first), first);
}

// The writer works on a plain QTextDocument too: empty gives one newline op, and text gets its own
// op before the newline.
void TestDeltaFormat::emptyDocumentIsEmptyBody()
{
    QTextDocument document;
    QCOMPARE(DeltaSerializer::serializeToString(&document), QStringLiteral(R"([{"insert":"\n"}])"));
    document.setPlainText(QStringLiteral("abc"));
    QCOMPARE(DeltaSerializer::serializeToString(&document), QStringLiteral(R"([{"insert":"abc"},{"insert":"\n"}])"));
}

// The two formats differ only in colour and pixel size, which the writer does not output, so both
// ops carry just bold. They are still written as two ops rather than merged.
void TestDeltaFormat::fragmentsWithUnwrittenDifferencesStaySeparate()
{
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextCharFormat red;
    red.setForeground(Qt::red);
    red.setFontWeight(QFont::Bold);
    QTextCharFormat large;
    large.setProperty(QTextFormat::FontPixelSize, 40);
    large.setFontWeight(QFont::Bold);
    cursor.insertText(QStringLiteral("a"), red);
    cursor.insertText(QStringLiteral("b"), large);
    QCOMPARE(DeltaSerializer::serializeToString(&document),
        QStringLiteral(
            R"([{"attributes":{"bold":true},"insert":"a"},{"attributes":{"bold":true},"insert":"b"},{"insert":"\n"}])"));
}

// Both object characters share one fragment, and the writer still emits one embed per character.
void TestDeltaFormat::identicalNeighbouringEmbedsBothSurvive()
{
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextCharFormat divider;
    divider.setObjectType(DividerObjectType);
    divider.setProperty(EmbedKindProperty, QStringLiteral("divider"));
    divider.setProperty(EmbedValueProperty, QStringLiteral("hr"));
    cursor.insertText(QString(2, QChar(0xFFFC)), divider);
    // Confirms Qt merged the two characters into a single fragment of length 2, so the
    // per-character split is really exercised.
    QCOMPARE(document.begin().begin().fragment().length(), 2);
    QCOMPARE(DeltaSerializer::serializeToString(&document),
        QStringLiteral(R"([{"insert":{"divider":"hr"}},{"insert":{"divider":"hr"}},{"insert":"\n"}])"));
}

// Ordinary characters that carry an embed format are written as plain text after the embed,
// without its attributes.
void TestDeltaFormat::embedFormatWithStrayTextKeepsText()
{
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextCharFormat attachment;
    attachment.setObjectType(AttachmentObjectType);
    attachment.setProperty(EmbedKindProperty, QStringLiteral("zorvelidane-notes-attachment"));
    attachment.setProperty(EmbedValueProperty, QStringLiteral("zorvelidane-notes://attachment/a"));
    cursor.insertText(QStringLiteral("\uFFFCxy"), attachment);
    const QString expected = QString::fromUtf8(
        R"([{"insert":{"zorvelidane-notes-attachment":"zorvelidane-notes://attachment/a"}},{"insert":"xy"},{"insert":"\n"}])");
    QCOMPARE(DeltaSerializer::serializeToString(&document), expected);
}

// A 2x2 table with column 0 merged over both rows: "m" must appear once at the top-left, and the
// covered cell is written as an empty [].
void TestDeltaFormat::spanningCellIsWrittenOnce()
{
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextTableFormat format;
    // A header row count of 0 is written as hasHeader false.
    format.setHeaderRowCount(0);
    QTextTable* table = cursor.insertTable(2, 2, format);
    table->cellAt(0, 0).firstCursorPosition().insertText(QStringLiteral("m"));
    table->cellAt(1, 1).firstCursorPosition().insertText(QStringLiteral("z"));
    table->mergeCells(0, 0, 2, 1);

    const QJsonArray ops = DeltaSerializer::serialize(&document);
    QJsonObject tableJson;
    // Keeps the last table embed found; this document holds only one.
    for (const QJsonValue& op : ops) {
        const QJsonObject embed = op.toObject().value(QStringLiteral("insert")).toObject();
        if (embed.contains(QStringLiteral("table")))
            tableJson = QJsonDocument::fromJson(embed.value(QStringLiteral("table")).toString().toUtf8()).object();
    }
    QCOMPARE(QString::fromUtf8(QJsonDocument(tableJson).toJson(QJsonDocument::Compact)),
        QStringLiteral(R"({"cells":[[[{"insert":"m"}],[]],[[],[{"insert":"z"}]]],"hasHeader":false})"));
}

// insertTableWithFramingMarkers adds paragraphs marked with TableFramingProperty around the table.
// While they are empty they are not written, so the body is just "a" and the table; once text is
// typed after the table, that paragraph is written.
void TestDeltaFormat::framingParagraphsDropOnlyWhileEmpty()
{
    DeltaDocument document;
    document.loadFromDelta(QStringLiteral(R"([{"insert":"a"},{"insert":"\n"}])"));
    QTextCursor cursor(document.textDocument());
    cursor.movePosition(QTextCursor::End);
    QTextTableFormat format;
    format.setHeaderRowCount(0);
    QTextTable* table = DeltaDocument::insertTableWithFramingMarkers(cursor, 1, 1, format);
    QVERIFY(table);
    table->cellAt(0, 0).firstCursorPosition().insertText(QStringLiteral("c"));

    const QString tableOps
        = sq(R"({"insert":{"table":"{'cells':[[[{'insert':'c'}]]],'hasHeader':false}"}},{"insert":"\n"})");
    QCOMPARE(document.toDeltaString(), QStringLiteral(R"([{"insert":"a"},{"insert":"\n"},%1])").arg(tableOps));

    QTextCursor after(document.textDocument());
    // lastPosition() + 1 is the first position after the table, inside the framing paragraph.
    after.setPosition(table->lastPosition() + 1);
    QVERIFY(after.blockFormat().boolProperty(TableFramingProperty));
    after.insertText(QStringLiteral("typed"));
    QCOMPARE(document.toDeltaString(),
        QStringLiteral(R"([{"insert":"a"},{"insert":"\n"},%1,{"insert":"typed"},{"insert":"\n"}])").arg(tableOps));
}

// The empty paragraph already in the body before the insertion point is written out, unlike a
// framing marker. Afterwards no block may still carry PreexistingBlockProperty.
void TestDeltaFormat::paragraphBeforeInsertedTableIsKept()
{
    DeltaDocument document;
    document.loadFromDelta(QStringLiteral(R"([{"insert":"a"},{"insert":"\n"},{"insert":"\n"}])"));
    QTextCursor cursor(document.textDocument());
    cursor.movePosition(QTextCursor::End);
    QTextTableFormat format;
    format.setHeaderRowCount(0);
    DeltaDocument::insertTableWithFramingMarkers(cursor, 1, 1, format);
    // A table whose single cell holds no text is written as [[[]]].
    QCOMPARE(document.toDeltaString(),
        sq(R"([{"insert":"a"},{"insert":"\n"},{"insert":"\n"},{"insert":{"table":"{'cells':[[[]]],'hasHeader':false}"}},{"insert":"\n"}])"));
    for (QTextBlock block = document.textDocument()->begin(); block.isValid(); block = block.next())
        QVERIFY(!block.blockFormat().hasProperty(PreexistingBlockProperty));
}

// The inner table is created before the outer cell's text is typed. The outer table's embed must
// still come first, holding "o", followed by the nested table holding "n".
void TestDeltaFormat::nestedTableIsWrittenAfterItsHolder()
{
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextTableFormat format;
    format.setHeaderRowCount(0);
    QTextTable* outer = cursor.insertTable(1, 2, format);
    QTextCursor inner = outer->cellAt(0, 1).firstCursorPosition();
    inner.insertTable(1, 1, format)->cellAt(0, 0).firstCursorPosition().insertText(QStringLiteral("n"));
    outer->cellAt(0, 0).firstCursorPosition().insertText(QStringLiteral("o"));

    const QJsonArray ops = DeltaSerializer::serialize(&document);
    QStringList tables;
    for (const QJsonValue& op : ops) {
        const QJsonObject embed = op.toObject().value(QStringLiteral("insert")).toObject();
        if (embed.contains(QStringLiteral("table")))
            tables.append(embed.value(QStringLiteral("table")).toString());
    }
    QCOMPARE(tables.size(), 2);
    QVERIFY(tables.at(0).contains(QStringLiteral(R"("insert":"o")")));
    QVERIFY(tables.at(1).contains(QStringLiteral(R"("insert":"n")")));
}

// Any divider value, boolean or other text, is written as "hr".
void TestDeltaFormat::dividerIsAlwaysWrittenAsHr()
{
    QCOMPARE(roundTrip(QStringLiteral(R"([{"insert":{"divider":true}},{"insert":"\n"}])")),
        QStringLiteral(R"([{"insert":{"divider":"hr"}},{"insert":"\n"}])"));
    QCOMPARE(roundTrip(QStringLiteral(R"([{"insert":{"divider":"line"}},{"insert":"\n"}])")),
        QStringLiteral(R"([{"insert":{"divider":"hr"}},{"insert":"\n"}])"));
}

// A body that starts with a table must not gain a leading empty paragraph on load or on write.
void TestDeltaFormat::tableFirstBodyGainsNoParagraph()
{
    const QString body
        = sq(R"([{"insert":{"table":"{'cells':[[[{'insert':'a'}]]],'hasHeader':false}"}},{"insert":"\n"}])");
    DeltaDocument document;
    document.loadFromDelta(body);
    QVERIFY(!document.toDeltaString().startsWith(QStringLiteral(R"([{"insert":"\n"})")));
    QCOMPARE(document.toDeltaString(), body);
}

// 201 rows of 100 cells is 20100 cells. The loader keeps this table as a single embed character in
// one block rather than building it, and writes the original string back unchanged.
void TestDeltaFormat::oversizedTableStaysInline()
{
    const QString body = wideTable(201, 100);
    DeltaDocument document;
    document.loadFromDelta(body);
    QCOMPARE(document.textDocument()->blockCount(), 1);
    const QTextCharFormat format = document.textDocument()->begin().begin().fragment().charFormat();
    QCOMPARE(format.objectType(), int(TableEmbedObjectType));
    QCOMPARE(document.toDeltaString(), body);
}

// A first row of two million empty cells with an empty second row would ask for a
// two-million-column grid. The table stays one inline block, and the body, which has no hasHeader
// key, comes back verbatim rather than normalised.
void TestDeltaFormat::tableClaimingMillionsOfCellsStaysInline()
{
    QJsonArray wideRow;
    for (int c = 0; c < 2000000; ++c)
        wideRow.append(QJsonArray());
    const QString body = tableEmbed({{QStringLiteral("cells"), QJsonArray {wideRow, QJsonArray()}}});
    DeltaDocument document;
    document.loadFromDelta(body);
    QCOMPARE(document.textDocument()->blockCount(), 1);
    QCOMPARE(document.toDeltaString(), body);
}

// Weight 699 is not bold but 700 is. A family list containing "monospace" yields code. An anchor
// without an href gives no link, and its underline is not written. Extra inline attributes add
// color, but their bold false does not override the weight-based bold true.
void TestDeltaFormat::charFormatAttributes()
{
    QTextCharFormat format;
    format.setFontWeight(699);
    QVERIFY(DeltaSerializer::charFormatToAttrs(format).isEmpty());
    format.setFontWeight(700);
    format.setFontFamilies({QStringLiteral("Sans"), QStringLiteral("monospace")});
    format.setAnchor(true);
    format.setFontUnderline(true);
    format.setProperty(ExtraInlineAttributesProperty,
        QVariant::fromValue(
            QJsonObject {{QStringLiteral("bold"), false}, {QStringLiteral("color"), QStringLiteral("red")}}));
    QCOMPARE(
        QString::fromUtf8(QJsonDocument(DeltaSerializer::charFormatToAttrs(format)).toJson(QJsonDocument::Compact)),
        QStringLiteral(R"({"bold":true,"code":true,"color":"red"})"));

    // The family match is case-sensitive: "Monospace" gives no code.
    QTextCharFormat upper;
    upper.setFontFamilies({QStringLiteral("Monospace")});
    QVERIFY(DeltaSerializer::charFormatToAttrs(upper).isEmpty());
}

// Each row is malformed or extreme input; the test only requires no crash and a stable output.
void TestDeltaFormat::badInputNeverCrashes_data()
{
    QTest::addColumn<QString>("body");

    // 100000 unclosed brackets.
    QTest::newRow("deep arrays") << QString(100000, QLatin1Char('['));
    QTest::newRow("deep valid arrays") << QString(3000, QLatin1Char('[')) + QString(3000, QLatin1Char(']'));
    // Opens the attributes object and then 500 nested objects; the 501 closing braces close all of
    // them, and the final "}]" closes the op and the array.
    QString deepAttributes = QStringLiteral(R"([{"insert":"a\n","attributes":{"x":)");
    for (int i = 0; i < 500; ++i)
        deepAttributes += QStringLiteral(R"({"x":)");
    deepAttributes += QStringLiteral("1") + QString(501, QLatin1Char('}')) + QStringLiteral("}]");
    QTest::newRow("deep attributes") << deepAttributes;
    // Includes an integer literal far beyond 64 bits and a retain of 1e999, which overflows a
    // double.
    QTest::newRow("huge numbers")
        << R"([{"retain":1e999},{"delete":-1e308},{"insert":"a"},{"attributes":{"header":123456789012345678901234567890,"align":1e308},"insert":"\n"}])";
    // The table string itself is 50000 unclosed brackets, so the nested table parse sees deep
    // input too.
    QTest::newRow("deep table json")
        << QStringLiteral(R"([{"insert":{"table":"%1"}},{"insert":"\n"}])").arg(QString(50000, QLatin1Char('[')));
    QTest::newRow("table cells of wrong types") << sq(
        R"([{"insert":{"table":"{'cells':{'a':1},'hasHeader':[]}"}},{"insert":"\n"},{"insert":{"table":5}},{"insert":"\n"}])");
    QTest::newRow("control characters") << QStringLiteral("[{\"insert\":\"\\u0000\\u0001\\b\\n\"}]");
    QTest::newRow("lone surrogate") << QStringLiteral(R"([{"insert":"\ud800x\n"}])");
}

// Parsing alone is checked first, then that the written body starts with '[' and survives a second
// round trip unchanged.
void TestDeltaFormat::badInputNeverCrashes()
{
    QFETCH(QString, body);
    DeltaParser::parse(body);
    const QString written = roundTrip(body);
    QVERIFY(written.startsWith(QLatin1Char('[')));
    QCOMPARE(roundTrip(written), written);
}

// A fixed seed makes every run draw the same bytes. Odd iterations get an op prefix so the random
// bytes reach the op parser instead of failing at the first character.
void TestDeltaFormat::randomBytes()
{
    QRandomGenerator random(20261214);
    for (int i = 0; i < 200; ++i) {
        // bounded(1, 2000) excludes its upper bound, so each buffer holds 1 to 1999 bytes.
        QByteArray bytes(int(random.bounded(1, 2000)), Qt::Uninitialized);
        for (char& byte : bytes)
            byte = char(random.bounded(256));
        if (i % 2)
            bytes.prepend("[{\"insert\":");
        // Invalid UTF-8 sequences are replaced during decoding, so the body is always a valid
        // QString.
        const QString body = QString::fromUtf8(bytes);
        DeltaParser::parse(body);
        const QString written = roundTrip(body);
        QCOMPARE(roundTrip(written), written);
    }
}

// Q_OBJECT is declared inside this .cpp, so the generated moc file has to be included here for the
// slots to be registered.
QTEST_MAIN(TestDeltaFormat)
#include "tst_deltaformat.moc"
