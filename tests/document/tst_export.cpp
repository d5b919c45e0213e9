/*
 * Tests how stored note bodies, JSON arrays of insert ops with attributes, convert to HTML,
 * Markdown and plain text through DeltaConverter, and how that output reads back through
 * HtmlToDelta and Qt's HTML reader. Table-driven rows pair one body with the exact output expected
 * in each format. Round-trip tests reduce both bodies to paragraphs of merged runs with
 * paragraphsOf and compare their describe() text, so two bodies that differ only in how runs are
 * split still match. Attachment tests pass an AttachmentViews callback that maps an id to a name,
 * image source and link, and can record which ids were asked for. Checks that need an external
 * CommonMark renderer skip when CommonMark::available() is false.
 */
#include "CommonMark.h"

#include "document/DeltaConverter.h"
#include "document/HtmlToDelta.h"
#include "document/OfflineTextDocument.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTest>
#include <QTextBlock>
#include <QTextList>
#include <QUrl>

namespace {

// Invalid JSON, or JSON that is not an array, gives an empty array.
QJsonArray body(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).array();
}

// A single table embed. Its value is a JSON string holding the cells and the hasHeader flag, so
// the inner quotes are escaped twice; the first row is the header.
const QByteArray kTable = R"({"insert":{"table":"{\"cells\":[[\"h1\",\"h2\"],[\"a\",\"b\"]],\"hasHeader\":true}"}})";
// Every HTML export declares its encoding.
const QString kHtmlStart = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>\n");
// The opening tag every table row expects, with the same border, padding, spacing and collapse the
// editor's table format uses.
const QString kTableHtml
    = QStringLiteral("<table border=\"1\" cellpadding=\"6\" cellspacing=\"0\" style=\"border-collapse:collapse\">\n");

} // namespace

// Each data-driven slot has a matching _data slot that supplies its rows.
class TestExport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void convertsBody_data();
    void convertsBody();
    void exportsOnlyWebAndMailLinksAsAnchors_data();
    void exportsOnlyWebAndMailLinksAsAnchors();
    void writesCodeBlockLinesWithoutInlineCodeMarks();
    void htmlReadsInQtAsWritten();
    void markdownReadsBackAsWritten_data();
    void markdownReadsBackAsWritten();
    void markdownCodeBlocksReadBackWhole();
    void markdownMarksRenderAsTheNote_data();
    void markdownMarksRenderAsTheNote();
    void markdownLinkAddresses_data();
    void markdownLinkAddresses();
    void tableCodeSpansKeepTheirPipes();
    void htmlReadsBackAsWritten();
    void writesAttachmentsAsTheExportShowsThem_data();
    void writesAttachmentsAsTheExportShowsThem();
    void looksUpEachAttachmentTheNoteShows();
    void neverWritesTheStoreAttachmentAddress_data();
    void neverWritesTheStoreAttachmentAddress();
    void plainTextOfStoredText_data();
    void plainTextOfStoredText();
};

// The html column holds only the body content: convertsBody wraps it in the head and closing tags.
void TestExport::convertsBody_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("plain");

    // An empty body gives empty output in all three formats, apart from the HTML wrapper.
    QTest::newRow("empty") << QByteArray("[]") << ""
                           << ""
                           << "";
    QTest::newRow("one paragraph") << QByteArray(R"([{"insert":"Hello"},{"insert":"\n"}])") << "<p>Hello</p>\n"
                                   << "Hello\n"
                                   << "Hello\n";
    // Italic is written outside bold in HTML. In Markdown, three asterisks carry both marks.
    QTest::newRow("bold italic") << QByteArray(
        R"([{"attributes":{"bold":true,"italic":true},"insert":"x"},{"insert":"\n"}])")
                                 << "<p><em><strong>x</strong></em></p>\n"
                                 << "***x***\n"
                                 << "x\n";
    QTest::newRow("bold heading") << QByteArray(
        R"([{"attributes":{"bold":true},"insert":"T"},{"attributes":{"header":2},"insert":"\n"}])")
                                  << "<h2><strong>T</strong></h2>\n"
                                  << "## T\n"
                                  << "T\n";
    // A header level written as a string is ignored; only a number makes a heading.
    QTest::newRow("header that is not a number")
        << QByteArray(R"([{"insert":"T"},{"attributes":{"header":"2"},"insert":"\n"}])") << "<p>T</p>\n"
        << "T\n"
        << "T\n";
    // HTML nests code outermost, then strike, underline and bold. Markdown has no underline, so it
    // is dropped, and strike wraps bold, which wraps the code span.
    QTest::newRow("mark order") << QByteArray(
        R"([{"attributes":{"bold":true,"code":true,"strike":true,"underline":true},"insert":"x"},{"insert":"\n"}])")
                                << "<p><code><s><u><strong>x</strong></u></s></code></p>\n"
                                << "~~**`x`**~~\n"
                                << "x\n";
    // A mark counts only when its value is JSON true: false and 1 both give plain text.
    QTest::newRow("marks only for true") << QByteArray(
        R"([{"attributes":{"bold":false,"italic":1},"insert":"x"},{"insert":"\n"}])")
                                         << "<p>x</p>\n"
                                         << "x\n"
                                         << "x\n";
    // The href is HTML-escaped (& and quotes), Markdown keeps the raw address, and "50%1" comes
    // through as literal text.
    QTest::newRow("link") << QByteArray(
        R"([{"attributes":{"link":"https://e.example/?a=1&b=\"2\""},"insert":"50%1"},{"insert":"\n"}])")
                          << "<p><a href=\"https://e.example/?a=1&amp;b=&quot;2&quot;\">50%1</a></p>\n"
                          << "[50%1](https://e.example/?a=1&b=\"2\")\n"
                          << "50%1\n";
    // A list closes before the next paragraph; Markdown puts a blank line between them so the
    // paragraph is not read as part of the last item.
    QTest::newRow("bullets then paragraph") << QByteArray(
        R"([{"insert":"a"},{"attributes":{"list":"bullet"},"insert":"\n"},{"insert":"b"},{"attributes":{"list":"bullet"},"insert":"\n"},{"insert":"c\n"}])")
                                            << "<ul>\n<li>a</li>\n<li>b</li>\n</ul>\n<p>c</p>\n"
                                            << "- a\n- b\n\nc\n"
                                            << "a\nb\nc\n";
    QTest::newRow("paragraph then bullet")
        << QByteArray(R"([{"insert":"p\na"},{"attributes":{"list":"bullet"},"insert":"\n"}])")
        << "<p>p</p>\n<ul>\n<li>a</li>\n</ul>\n"
        << "p\n\n- a\n"
        << "p\na\n";
    // Check items become a list without bullets whose disabled check boxes show the state;
    // Markdown writes task list items.
    QTest::newRow("check items") << QByteArray(
        R"([{"insert":"done"},{"attributes":{"list":"checked"},"insert":"\n"},{"insert":"todo"},{"attributes":{"list":"unchecked"},"insert":"\n"}])")
                                 << "<ul style=\"list-style-type:none\">\n"
                                    "<li><input type=\"checkbox\" disabled checked> done</li>\n"
                                    "<li><input type=\"checkbox\" disabled> todo</li>\n</ul>\n"
                                 << "- [x] done\n- [ ] todo\n"
                                 << "done\ntodo\n";
    // One insert holding several newlines applies the list attribute to every line, giving three
    // items. Markdown numbers each item "1.".
    QTest::newRow("ordered list") << QByteArray(R"([{"attributes":{"list":"ordered"},"insert":"a\nb\nc\n"}])")
                                  << "<ol>\n<li>a</li>\n<li>b</li>\n<li>c</li>\n</ol>\n"
                                  << "1. a\n1. b\n1. c\n"
                                  << "a\nb\nc\n";
    // An unknown list type still gives a bullet list in HTML, but a plain paragraph in Markdown.
    QTest::newRow("other list type") << QByteArray(
        R"([{"insert":"a"},{"attributes":{"list":"star"},"insert":"\n"},{"insert":"b\n"}])")
                                     << "<ul>\n<li>a</li>\n</ul>\n<p>b</p>\n"
                                     << "a\n\nb\n"
                                     << "a\nb\n";
    // Neighbouring quote lines stay separate quotes in both HTML and Markdown.
    QTest::newRow("two quotes") << QByteArray(
        R"([{"insert":"a"},{"attributes":{"blockquote":true},"insert":"\n"},{"insert":"b"},{"attributes":{"blockquote":true},"insert":"\n"}])")
                                << "<blockquote>a</blockquote>\n<blockquote>b</blockquote>\n"
                                << "> a\n\n> b\n"
                                << "a\nb\n";
    // A string code-block value becomes the language class and the fence info, while true gives
    // neither. The two lines differ in value, so each forms its own block.
    QTest::newRow("two code lines") << QByteArray(
        R"([{"insert":"a"},{"attributes":{"code-block":"cpp"},"insert":"\n"},{"insert":"b"},{"attributes":{"code-block":true},"insert":"\n"},{"insert":"c\n"}])")
                                    << "<pre><code class=\"language-cpp\">a</code></pre>\n<pre><code>b</code></pre>\n"
                                       "<p>c</p>\n"
                                    << "```cpp\na\n```\n\n```\nb\n```\n\nc\n"
                                    << "a\nb\nc\n";
    // A line that is both code and quote is written as a quote in HTML but as a code fence in
    // Markdown.
    QTest::newRow("code and quote") << QByteArray(
        R"([{"insert":"a"},{"attributes":{"code-block":true,"blockquote":true},"insert":"\n"}])")
                                    << "<blockquote>a</blockquote>\n"
                                    << "```\na\n```\n"
                                    << "a\n";
    // The newline after a divider makes an empty paragraph in HTML, which Markdown leaves out.
    // Plain text draws the divider as ten dashes.
    QTest::newRow("divider") << QByteArray(
        R"([{"insert":"p\n"},{"insert":{"divider":"hr"}},{"insert":"\n"},{"insert":"q\n"}])")
                             << "<p>p</p>\n<hr>\n<p></p>\n<p>q</p>\n"
                             << "p\n\n---\n\nq\n"
                             << "p\n----------\nq\n";
    QTest::newRow("divider after list") << QByteArray(
        R"([{"insert":"a"},{"attributes":{"list":"bullet"},"insert":"\n"},{"insert":{"divider":"hr"}},{"insert":"\n"}])")
                                        << "<ul>\n<li>a</li>\n</ul>\n<hr>\n<p></p>\n"
                                        << "- a\n\n---\n"
                                        << "a\n----------\n";
    // Text without a newline before the divider is closed as its own paragraph first.
    QTest::newRow("divider flushes pending text")
        << QByteArray(R"([{"insert":"p"},{"insert":{"divider":"hr"}},{"insert":"\n"}])") << "<p>p</p>\n<hr>\n<p></p>\n"
        << "p\n\n---\n"
        << "p\n----------\n";
    // The newline after the table becomes an empty HTML paragraph. Plain text separates cells with
    // tabs and rows with newlines.
    QTest::newRow("table with its paragraph end")
        << QByteArray("[" + kTable + R"(,{"insert":"\n"}])")
        << kTableHtml + "  <tr><th>h1</th><th>h2</th></tr>\n  <tr><td>a</td><td>b</td></tr>\n</table>\n<p></p>\n"
        << "| h1 | h2 |\n| --- | --- |\n| a | b |\n"
        << "h1\th2\na\tb\n";
    // In plain text the table's last row has no newline after it.
    QTest::newRow("table after list") << QByteArray(
        R"([{"insert":"a"},{"attributes":{"list":"bullet"},"insert":"\n"},)" + kTable + "]")
                                      << "<ul>\n<li>a</li>\n</ul>\n" + kTableHtml
            + "  <tr><th>h1</th><th>h2</th></tr>\n  <tr><td>a</td><td>b</td></tr>\n</table>\n"
                                      << "- a\n\n| h1 | h2 |\n| --- | --- |\n| a | b |\n"
                                      << "a\nh1\th2\na\tb";
    // A cell may be a string or an array of ops with marks. Without a header every row uses td in
    // HTML, but Markdown still writes the first row above the delimiter row, keeping its bold.
    QTest::newRow("table without header") << QByteArray(
        R"([{"insert":{"table":"{\"cells\":[[[{\"attributes\":{\"bold\":true},\"insert\":\"x\"}]],[\"y\"]],\"hasHeader\":false}"}}])")
                                          << kTableHtml
            + "  <tr><td><strong>x</strong></td></tr>\n  <tr><td>y</td></tr>\n</table>\n"
                                          << "| **x** |\n| --- |\n| y |\n"
                                          << "x\ny";
    // With hasHeader absent the first row is a header. In Markdown the header row drops bold but
    // keeps the code span.
    QTest::newRow("header row drops bold in markdown") << QByteArray(
        R"([{"insert":{"table":"{\"cells\":[[[{\"attributes\":{\"bold\":true,\"code\":true},\"insert\":\"x\"}]]]}"}}])")
                                                       << kTableHtml
            + "  <tr><th><code><strong>x</strong></code></th></tr>\n</table>\n"
                                                       << "| `x` |\n| --- |\n"
                                                       << "x";
    // An empty cell becomes &nbsp; in HTML. The short row stays short and the row that is not an
    // array (7) gives an empty tr, while Markdown pads every row to two cells. Plain text ends the
    // rows at their own length.
    QTest::newRow("short row and empty cell")
        << QByteArray(R"([{"insert":{"table":"{\"cells\":[[\"a\",\"\"],[\"c\"],7]}"}}])")
        << kTableHtml + "  <tr><th>a</th><th>&nbsp;</th></tr>\n  <tr><td>c</td></tr>\n  <tr></tr>\n</table>\n"
        << "| a |  |\n| --- | --- |\n| c |  |\n|  |  |\n"
        << "a\t\nc\n";
    // Markdown backslash-escapes the pipe and "<" in cells and turns newlines into spaces. HTML
    // keeps a string cell's newline but turns newlines in op cells into <br>. The number insert is
    // dropped and the null cell is empty.
    QTest::newRow("cell escapes") << QByteArray(
        R"([{"insert":{"table":"{\"cells\":[[\"a|b<\",\"p\\nq\"],[[{\"insert\":\"l1\\nl2\"},{\"insert\":\"\\n\"},{\"insert\":\"z\"},{\"insert\":5}],null]],\"hasHeader\":false}"}}])")
                                  << kTableHtml
            + "  <tr><td>a|b&lt;</td><td>p\nq</td></tr>\n  <tr><td>l1<br>l2<br>z</td><td>&nbsp;</td></tr>\n</table>\n"
                                  << "| a\\|b\\< | p q |\n| --- | --- |\n| l1 l2z |  |\n"
                                  << "a|b<\tp q\nl1 l2 z\t";
    // A table value that is not a JSON object writes no table; only the surrounding newlines
    // remain as paragraphs.
    QTest::newRow("table that is not an object")
        << QByteArray(R"([{"insert":"a\n"},{"insert":{"table":"nope"}},{"insert":"\nb\n"}])")
        << "<p>a</p>\n<p></p>\n<p>b</p>\n"
        << "a\n\n\nb\n"
        << "a\n\nb\n";
    // Cells [] write nothing. Cells [[]] give an empty row in HTML but nothing in Markdown or
    // plain text.
    QTest::newRow("table without rows") << QByteArray(
        R"([{"insert":{"table":"{\"cells\":[]}"}},{"insert":{"table":"{\"cells\":[[]]}"}}])")
                                        << kTableHtml + "  <tr></tr>\n</table>\n"
                                        << ""
                                        << "";
    // HTML keeps each empty paragraph and plain text keeps each newline, while Markdown collapses
    // the run into one blank line.
    QTest::newRow("empty paragraphs collapse")
        << QByteArray(R"([{"insert":"a\n\n\n\nb\n"}])") << "<p>a</p>\n<p></p>\n<p></p>\n<p></p>\n<p>b</p>\n"
        << "a\n\nb\n"
        << "a\n\n\n\nb\n";
    // A heading holding only a space is left out of Markdown, so the two bullets join into one
    // list there.
    QTest::newRow("blank heading between bullets") << QByteArray(
        R"([{"insert":"a"},{"attributes":{"list":"bullet"},"insert":"\n"},{"insert":" "},{"attributes":{"header":1},"insert":"\n"},{"insert":"b"},{"attributes":{"list":"bullet"},"insert":"\n"}])")
                                                   << "<ul>\n<li>a</li>\n</ul>\n<h1> </h1>\n<ul>\n<li>b</li>\n</ul>\n"
                                                   << "- a\n- b\n"
                                                   << "a\n \nb\n";
    // HTML escapes <, &, " and >, while Markdown backslash-escapes only "<", "*" and "#" here.
    QTest::newRow("escaping") << QByteArray(R"([{"insert":"<a & \"b\">*#\n"}])")
                              << "<p>&lt;a &amp; &quot;b&quot;&gt;*#</p>\n"
                              << "\\<a & \"b\">\\*#\n"
                              << "<a & \"b\">*#\n";
    // Without views an attachment embed is written as a generic placeholder, while image and empty
    // embeds are dropped.
    QTest::newRow("attachment named, other embeds dropped") << QByteArray(
        R"([{"insert":"a"},{"insert":{"zorvelidane-notes-attachment":"zorvelidane-notes://attachment/x"}},{"insert":"b"},{"insert":{"image":"https://i.example/p.png"}},{"insert":{}},{"insert":"\n"}])")
                                                            << "<p>a[Attachment]b</p>\n"
                                                            << "a[Attachment]b\n"
                                                            << "a[Attachment]b\n";
    // Neighbouring lists of different kinds stay separate lists in HTML; Markdown writes them with
    // no blank line between.
    QTest::newRow("check list, bullet list, numbered list") << QByteArray(
        R"([{"insert":"c"},{"attributes":{"list":"unchecked"},"insert":"\n"},{"insert":"b"},{"attributes":{"list":"bullet"},"insert":"\n"},{"insert":"n"},{"attributes":{"list":"ordered"},"insert":"\n"}])")
                                                            << "<ul style=\"list-style-type:none\">\n<li><input "
                                                               "type=\"checkbox\" disabled> c</li>\n"
                                                               "</ul>\n<ul>\n<li>b</li>\n</ul>\n<ol>\n<li>n</li>\n</"
                                                               "ol>\n"
                                                            << "- [ ] c\n- b\n1. n\n"
                                                            << "c\nb\nn\n";
    // The quote wraps the whole list and the code-block attribute is ignored on a list item.
    QTest::newRow("list item marked as quote and code") << QByteArray(
        R"([{"insert":"x"},{"attributes":{"list":"bullet","blockquote":true,"code-block":true},"insert":"\n"},{"insert":"q"},{"attributes":{"blockquote":true},"insert":"\n"}])")
                                                        << "<blockquote>\n<ul>\n<li>x</li>\n</ul>\n</blockquote>\n"
                                                           "<blockquote>q</blockquote>\n"
                                                        << "> - x\n\n> q\n"
                                                        << "x\nq\n";
    // U+2028 is a forced line break. HTML writes <br>. Markdown writes a backslash before the
    // newline in paragraphs, items (continued with a three-space indent) and quotes (continued
    // with "> "), <br> inside a heading, which must stay on one line, and a real newline inside
    // code. A break at the end of a paragraph is written as <br>.
    QTest::newRow("forced line breaks")
        << QByteArray("[{\"insert\":\"Alice Example\u2028221B Baker Street\u2028\"},{\"insert\":\"\\n\"},"
                      "{\"insert\":\"a\u2028b\"},{\"attributes\":{\"list\":\"ordered\"},\"insert\":\"\\n\"},"
                      "{\"insert\":\"q\u2028r\"},{\"attributes\":{\"blockquote\":true},\"insert\":\"\\n\"},"
                      "{\"insert\":\"T\u2028U\"},{\"attributes\":{\"header\":3},\"insert\":\"\\n\"},"
                      "{\"insert\":\"x\u2028y\"},{\"attributes\":{\"code-block\":true},\"insert\":\"\\n\"}]")
        << "<p>Alice Example<br>221B Baker Street<br></p>\n<ol>\n<li>a<br>b</li>\n</ol>\n"
           "<blockquote>q<br>r</blockquote>\n<h3>T<br>U</h3>\n<pre><code>x<br>y</code></pre>\n"
        << "Alice Example\\\n221B Baker Street<br>\n\n1. a\\\n   b\n\n> q\\\n> r\n\n"
           "### T<br>U\n\n```\nx\ny\n```\n"
        << "Alice Example\n221B Baker Street\n\na\nb\nq\nr\nT\nU\nx\ny\n";
    // Leading, doubled or tab white space turns on pre-wrap in HTML. In Markdown an empty span
    // before the leading spaces keeps them from being read as an indent, and the trailing space is
    // dropped.
    QTest::newRow("folded white space kept") << QByteArray(
        R"([{"insert":"   indented"},{"insert":"\n"},{"insert":"a  b"},{"attributes":{"list":"bullet"},"insert":"\n"},)"
        R"({"insert":"tab\tstop "},{"insert":"\n"}])")
                                             << "<p style=\"white-space:pre-wrap\">   indented</p>\n<ul>\n"
                                                "<li style=\"white-space:pre-wrap\">a  b</li>\n</ul>\n"
                                                "<p style=\"white-space:pre-wrap\">tab\tstop </p>\n"
                                             << "<span></span>   indented\n\n- a  b\n\ntab\tstop\n"
                                             << "   indented\na  b\ntab\tstop \n";
    // Retain, delete and non-object ops add nothing to the output.
    QTest::newRow("retain and delete ignored")
        << QByteArray(R"([{"retain":3},{"insert":"a"},{"delete":2},5,{"insert":"\n"}])") << "<p>a</p>\n"
        << "a\n"
        << "a\n";
    // Text with no closing newline is still a paragraph. Markdown drops the trailing spaces and
    // places the mark around the trimmed text, while plain text keeps it exactly.
    QTest::newRow("text without final newline")
        << QByteArray(R"([{"attributes":{"italic":true},"insert":"x   "}])") << "<p><em>x   </em></p>\n"
        << "*x*\n"
        << "x   ";
    // Trailing spaces, which CommonMark reads as a hard line break, are removed only in Markdown.
    QTest::newRow("trailing spaces removed") << QByteArray(R"([{"insert":"a\nx   \n"}])") << "<p>a</p>\n<p>x   </p>\n"
                                             << "a\n\nx\n"
                                             << "a\nx   \n";
}

void TestExport::convertsBody()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, html);
    QFETCH(QString, markdown);
    QFETCH(QString, plain);

    const QJsonArray ops = body(json);
    // Every HTML export starts with the charset head and ends with the closing body and html tags.
    QCOMPARE(DeltaConverter::toHtml(ops), kHtmlStart + html + "</body></html>");
    QCOMPARE(DeltaConverter::toMarkdown(ops), markdown);
    QCOMPARE(DeltaConverter::toPlainText(ops), plain);
}

// Only http, https in any case and mailto addresses become HTML anchors; the rest, including a
// leading space and relative paths, leave just the text.
void TestExport::exportsOnlyWebAndMailLinksAsAnchors_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("html");
    // Markdown keeps any address but the store's own, which means nothing
    // outside the program.
    QTest::addColumn<bool>("markdownLinks");

    QTest::newRow("http") << "http://a.example"
                          << "<a href=\"http://a.example\">L</a>" << true;
    QTest::newRow("https upper case") << "HTTPS://a.example"
                                      << "<a href=\"HTTPS://a.example\">L</a>" << true;
    QTest::newRow("mailto") << "mailto:a@b.example"
                            << "<a href=\"mailto:a@b.example\">L</a>" << true;
    QTest::newRow("javascript") << "javascript:alert(1)"
                                << "L" << true;
    QTest::newRow("file") << "file:///etc/passwd"
                          << "L" << true;
    QTest::newRow("data") << "data:text/html,<b>x</b>"
                          << "L" << true;
    QTest::newRow("leading space") << " javascript:alert(1)"
                                   << "L" << true;
    QTest::newRow("inner space") << "https://a.example/my file.pdf"
                                 << "<a href=\"https://a.example/my file.pdf\">L</a>" << true;
    QTest::newRow("relative") << "notes/1"
                              << "L" << true;
    // The store's own attachment address is the only one Markdown drops.
    QTest::newRow("attachment") << "zorvelidane-notes://attachment/abc"
                                << "L" << false;
}

void TestExport::exportsOnlyWebAndMailLinksAsAnchors()
{
    QFETCH(QString, address);
    QFETCH(QString, html);
    QFETCH(bool, markdownLinks);

    // A single linked run "L" followed by its paragraph end.
    QJsonObject op {{"insert", "L"}, {"attributes", QJsonObject {{"link", address}}}};
    const QJsonArray ops {op, QJsonObject {{"insert", "\n"}}};
    QCOMPARE(DeltaConverter::toHtml(ops), kHtmlStart + "<p>" + html + "</p>\n</body></html>");
    // An address with white space is written in angle brackets.
    const QString destination = address.contains(QLatin1Char(' ')) ? "<" + address + ">" : address;
    // Markdown either writes the link or leaves just the text, depending on the row.
    QCOMPARE(DeltaConverter::toMarkdown(ops), markdownLinks ? "[L](" + destination + ")\n" : QStringLiteral("L\n"));
}

void TestExport::writesCodeBlockLinesWithoutInlineCodeMarks()
{
    // The canonical writer marks code-block text as inline code too.
    const QJsonArray ops
        = body(R"([{"attributes":{"code":true},"insert":"int x;"},{"attributes":{"code-block":true},"insert":"\n"},)"
               R"({"attributes":{"code":true},"insert":"y"},{"insert":"\n"}])");
    // Code marks on a code block line write no inner <code> or backticks. The next line is an
    // ordinary paragraph, so its code mark still shows.
    QCOMPARE(DeltaConverter::toHtml(ops),
        kHtmlStart + "<pre><code>int x;</code></pre>\n<p><code>y</code></p>\n</body></html>");
    QCOMPARE(DeltaConverter::toMarkdown(ops), "```\nint x;\n```\n\n`y`\n");
}

namespace {

// One paragraph of a body as a Markdown reader gives it back: its runs of
// text (neighbours with the same marks joined) and its block attributes.
struct Paragraph
{
    // Adjacent runs with the same attributes are already joined.
    QJsonArray runs;
    QJsonObject block;
    // Two paragraphs are equal when both their runs and their block attributes match.
    bool operator==(const Paragraph&) const = default;
};

// Only an op whose insert is exactly "\n" ends a paragraph, and its attributes become the block
// attributes. Text after the last such op is never emitted. A non-string insert reads as an empty
// string. With textOnly, marks are dropped so that runs with different marks merge and only the
// text is compared.
QList<Paragraph> paragraphsOf(const QJsonArray& ops, bool textOnly)
{
    QList<Paragraph> paragraphs;
    Paragraph current;
    for (const QJsonValue& value : ops) {
        const QJsonObject op = value.toObject();
        const QString text = op.value("insert").toString();
        const QJsonObject attributes = op.value("attributes").toObject();
        if (text == QLatin1String("\n")) {
            current.block = attributes;
            paragraphs.append(current);
            // Starts an empty paragraph for the text after this line end.
            current = {};
            continue;
        }
        QJsonObject run {{"insert", text}};
        // Empty attributes are left out, so an op with {} and one with no attributes compare
        // equal.
        if (!textOnly && !attributes.isEmpty())
            run.insert("attributes", attributes);
        QJsonObject last = current.runs.isEmpty() ? QJsonObject() : current.runs.last().toObject();
        // A run joins the previous one when their attributes match, including both being absent.
        // For example, bold "a" then bold "b" becomes one bold "ab", so readers that split runs
        // differently still compare equal.
        if (!current.runs.isEmpty() && last.value("attributes") == run.value("attributes")) {
            last.insert("insert", QString(last.value("insert").toString() + text));
            current.runs.replace(current.runs.size() - 1, last);
        } else {
            current.runs.append(run);
        }
    }
    return paragraphs;
}

// One line per paragraph: its runs in compact JSON, a space, then its block attributes. It serves
// as the comparison value and as readable failure output.
QString describe(const QList<Paragraph>& paragraphs)
{
    QString out;
    for (const Paragraph& paragraph : paragraphs)
        out += QString::fromUtf8(QJsonDocument(paragraph.runs).toJson(QJsonDocument::Compact)) + " "
            + QString::fromUtf8(QJsonDocument(paragraph.block).toJson(QJsonDocument::Compact)) + "\n";
    return out;
}

} // namespace

void TestExport::htmlReadsInQtAsWritten()
{
    // The PDF export prints what Qt's HTML reader makes of the HTML export.
    const QJsonArray ops = body(R"([{"insert":"grüß "},{"attributes":{"strike":true},"insert":"gone"},{"insert":"\n"},)"
                                R"({"insert":"int a;"},{"attributes":{"code-block":"cpp"},"insert":"\n"},)"
                                R"({"insert":"int b;"},{"attributes":{"code-block":"cpp"},"insert":"\n"},)"
                                R"({"insert":"q1"},{"attributes":{"blockquote":true,"list":"bullet"},"insert":"\n"},)"
                                R"({"insert":"q2"},{"attributes":{"blockquote":true,"list":"bullet"},"insert":"\n"}])");
    // Reads the HTML export the way the printed form does, block by block.
    OfflineTextDocument document;
    document.setHtml(DeltaConverter::toHtml(ops));
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        lines.append(block.text());
    // Each code line and each quoted item comes back as its own block, and the non-ASCII letters
    // survive.
    QCOMPARE(lines, QStringList({"gr\u00fc\u00df gone", "int a;", "int b;", "q1", "q2"}));
    const QTextBlock first = document.begin();
    // Walks to the last fragment of the first block, which must be the struck-through run.
    QTextBlock::iterator last = first.begin();
    for (QTextBlock::iterator it = first.begin(); !it.atEnd(); ++it)
        last = it;
    QCOMPARE(last.fragment().text(), "gone");
    QVERIFY(last.fragment().charFormat().fontStrikeOut());
    // The two quoted items share one text list, and the quote shows as a left indent.
    const QTextBlock quoted = document.lastBlock();
    QVERIFY(quoted.textList());
    QCOMPARE(quoted.textList(), quoted.previous().textList());
    QVERIFY(quoted.blockFormat().leftMargin() > 0);
}

// Each literal row is one unmarked run whose text looks like Markdown syntax. The writer must
// escape it so that reading it back gives the same text. marksOnSpaces tells whether the marks can
// be compared as well.
void TestExport::markdownReadsBackAsWritten_data()
{
    QTest::addColumn<QByteArray>("runs");
    QTest::addColumn<bool>("marksOnSpaces");

    // Builds a row from plain text; its marks are always compared.
    const auto literal = [](const char* tag, const QString& text) {
        QTest::newRow(tag) << QJsonDocument(QJsonArray {QJsonObject {{"insert", text}}}).toJson() << true;
    };
    literal("emphasis marks", "*stars* and **more** _under_ __twice__ snake_case_name");
    literal("code marks", "`tick` and ``two`` ```three```");
    literal("heading marker", "# x");
    literal("closed heading", "## x ##");
    literal("hash alone", "#");
    literal("ordered item", "1. x");
    literal("ordered item with parenthesis", "1) x");
    literal("year that reads as an item", "2021. A good year");
    literal("bullet item", "- x");
    literal("plus item", "+ x");
    literal("star item", "* x");
    literal("task item", "[x] done and [ ] open");
    literal("quote", "> x");
    literal("dashes", "---");
    literal("stars", "***");
    literal("underscores", "___");
    literal("equals", "===");
    literal("entity", "&amp; &#65; &#x41; &copy;");
    literal("comment", "<!-- comment -->");
    literal("tags and autolink", "<b>bold</b> <br> <https://e.example>");
    literal("link and picture", "[link](e.example) ![picture](p.png) [ref][1]");
    literal("strike-through", "~~strike~~ and ~one~");
    literal("code fences", "``` and ~~~");
    literal("backslashes", "a\\b \\* and a last \\");
    literal("indent of four spaces", "    indented");
    literal("indent of a tab", "\tindented");
    literal("table row", "| a | b |");
    literal("plain punctuation stays", "R&D: 2 < 3 > 1, 5 * 4 = 20! #tag (a) {b} 1.5");
    // Text after each forced break would start a heading, an item or a setext underline if it were
    // not escaped.
    literal("forced line breaks", "Alice Example\u2028221B Baker Street\u2028# no heading\u2028- no item\u2028===");
    // Marked runs that begin or end with punctuation right next to other text, including
    // full-width punctuation.
    QTest::newRow("marks next to punctuation") << QByteArray(
        R"([{"attributes":{"bold":true},"insert":"\"hi\""},{"insert":"now "},)"
        R"({"attributes":{"bold":true},"insert":"Note:"},{"insert":"Text "},)"
        "{\"insert\":\"\u8fd9\u662f\"},{\"attributes\":{\"bold\":true},\"insert\":\"\u91cd\u8981\uff1a\"},"
        "{\"insert\":\"\u5185\u5bb9 \"},"
        R"({"attributes":{"strike":true},"insert":"struck."},{"insert":"After "},)"
        R"x({"attributes":{"italic":true,"bold":true},"insert":"(both)"},{"insert":"x "},)x"
        R"({"attributes":{"bold":true},"insert":"a"},{"attributes":{"italic":true},"insert":"b"},{"insert":" "},)"
        R"({"attributes":{"bold":true},"insert":"1 < 2 & 3."},{"insert":"z"}])")
                                               << true;
    // The bold run spans a forced break, so only the text is compared.
    QTest::newRow("marks across a forced line break")
        << QByteArray("[{\"attributes\":{\"bold\":true},\"insert\":\"bold\u2028line\"},{\"insert\":\" plain\"}]")
        << false;
    // Marked runs begin or end with spaces; the read-back may move the marks off the spaces, so
    // only the text is compared.
    QTest::newRow("marks around spaces") << QByteArray(
        R"([{"insert":"a"},{"attributes":{"bold":true},"insert":" b "},)"
        R"({"attributes":{"italic":true},"insert":"c "},{"insert":"d"}])")
                                         << false;
    // Marked runs whose own text is Markdown markup, including backticks inside a code mark and
    // brackets as link text.
    QTest::newRow("marks around markup") << QByteArray(
        R"([{"attributes":{"bold":true},"insert":"# *b*"},{"insert":" "},)"
        R"({"attributes":{"code":true},"insert":"`x` and ``y"},{"insert":" "},)"
        R"({"attributes":{"link":"https://e.example"},"insert":"[l]"}])")
                                         << true;
}

// Each row is checked in eight block places: a paragraph, the four list kinds, a quote, a quoted
// bullet and a level 2 heading.
void TestExport::markdownReadsBackAsWritten()
{
    QFETCH(QByteArray, runs);
    QFETCH(bool, marksOnSpaces);
    const QList<QJsonObject> places {{}, {{"list", "bullet"}}, {{"list", "ordered"}}, {{"list", "checked"}},
        {{"list", "unchecked"}}, {{"blockquote", true}}, {{"blockquote", true}, {"list", "bullet"}}, {{"header", 2}}};
    for (const QJsonObject& place : places) {
        // The runs are parsed again for each place, because the closing line end is appended to
        // this copy.
        QJsonArray ops = QJsonDocument::fromJson(runs).array();
        ops.append(QJsonObject {{"insert", "\n"}, {"attributes", place}});
        // A reader makes every heading bold; marks end where the text does.
        const bool textOnly = place.contains("header") || !marksOnSpaces;
        const QString markdown = DeltaConverter::toMarkdown(ops);
        const QString readBack = describe(paragraphsOf(HtmlToDelta::fromMarkdown(markdown), textOnly));
        // A failure shows the written Markdown next to the paragraphs it read back as.
        QVERIFY2(readBack == describe(paragraphsOf(ops, textOnly)), qPrintable(markdown + " read back as " + readBack));
    }
}

void TestExport::markdownCodeBlocksReadBackWhole()
{
    // Two blocks of other languages, a blank line and backticks inside, a
    // paragraph, then a block on its own.
    const QJsonArray ops = body(
        R"([{"attributes":{"code":true},"insert":"int a = 1;"},{"attributes":{"code-block":"cpp"},"insert":"\n"},)"
        R"({"attributes":{"code-block":"cpp"},"insert":"\n"},)"
        R"({"attributes":{"code":true},"insert":"  ```` *x* <b>"},{"attributes":{"code-block":"cpp"},"insert":"\n"},)"
        R"x({"attributes":{"code":true},"insert":"print(1)"},{"attributes":{"code-block":"python"},"insert":"\n"},)x"
        R"({"insert":"between"},{"insert":"\n"},)"
        R"({"attributes":{"code":true},"insert":"plain"},{"attributes":{"code-block":true},"insert":"\n"}])");
    const QString markdown = DeltaConverter::toMarkdown(ops);
    // Lines of the same language join into one fence, blank line included. The cpp lines hold a
    // run of four backticks, so their fence is five long, while the python block needs only three.
    // A change of language starts a new fence.
    QCOMPARE(markdown,
        "`````cpp\nint a = 1;\n\n  ```` *x* <b>\n`````\n\n```python\nprint(1)\n```\n\nbetween\n\n```\nplain\n```\n");
    // Reading the Markdown back gives the same lines with their code marks and languages.
    QCOMPARE(describe(paragraphsOf(HtmlToDelta::fromMarkdown(markdown), false)), describe(paragraphsOf(ops, false)));
    // HTML joins one block's lines with newlines inside a single pre, escapes the markup, and
    // writes no code marks inside it.
    QCOMPARE(DeltaConverter::toHtml(ops),
        kHtmlStart
            + "<pre><code class=\"language-cpp\">int a = 1;\n\n  ```` *x* &lt;b&gt;</code></pre>\n"
              "<pre><code class=\"language-python\">print(1)</code></pre>\n"
              "<p>between</p>\n<pre><code>plain</code></pre>\n</body></html>");
}

// Each row gives the runs, the exact Markdown expected, and the HTML a CommonMark renderer should
// make of it.
void TestExport::markdownMarksRenderAsTheNote_data()
{
    QTest::addColumn<QByteArray>("runs");
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("rendered");

    // A mark whose text starts or ends with punctuation and touches a word is written as an inline
    // HTML tag, because CommonMark would not treat asterisks in that spot as emphasis.
    QTest::newRow("bold quotation before a word")
        << QByteArray(R"([{"attributes":{"bold":true},"insert":"\"hi\""},{"insert":"now"}])")
        << "<strong>\"hi\"</strong>now"
        << "<strong>&quot;hi&quot;</strong>now";
    QTest::newRow("bold label before its text")
        << QByteArray(R"([{"attributes":{"bold":true},"insert":"Note:"},{"insert":"Text"}])")
        << "<strong>Note:</strong>Text"
        << "<strong>Note:</strong>Text";
    QTest::newRow("bold ending in full-width punctuation")
        << QByteArray("[{\"insert\":\"\u8fd9\u662f\"},{\"attributes\":{\"bold\":true},\"insert\":"
                      "\"\u91cd\u8981\uff1a\"},{\"insert\":\"\u5185\u5bb9\"}]")
        << QStringLiteral("\u8fd9\u662f<strong>\u91cd\u8981\uff1a</strong>\u5185\u5bb9")
        << QStringLiteral("\u8fd9\u662f<strong>\u91cd\u8981\uff1a</strong>\u5185\u5bb9");
    QTest::newRow("strike-through ending in a full stop")
        << QByteArray(R"([{"attributes":{"strike":true},"insert":"struck."},{"insert":"After"}])")
        << "<s>struck.</s>After"
        << "<s>struck.</s>After";
    // With letters on both sides, asterisks still work as emphasis, so plain Markdown marks are
    // kept.
    QTest::newRow("bold inside a word stays Markdown")
        << QByteArray(R"([{"insert":"a"},{"attributes":{"bold":true},"insert":"word"},{"insert":"b"}])") << "a**word**b"
        << "a<strong>word</strong>b";
    QTest::newRow("italic punctuation between spaces stays Markdown")
        << QByteArray(R"x([{"insert":"x "},{"attributes":{"italic":true},"insert":"(see)"},{"insert":" y"}])x")
        << "x *(see)* y"
        << "x <em>(see)</em> y";
    // Bold stays in asterisks, while the italic after it, which touches a letter on both sides, is
    // written as an em tag.
    QTest::newRow("bold then italic") << QByteArray(
        R"([{"attributes":{"bold":true},"insert":"a"},{"attributes":{"italic":true},"insert":"b"}])")
                                      << "**a**<em>b</em>"
                                      << "<strong>a</strong><em>b</em>";
    QTest::newRow("bold label as link text")
        << QByteArray(R"([{"attributes":{"bold":true,"link":"https://e.example"},"insert":"Note:"},{"insert":"Text"}])")
        << "[**Note:**](https://e.example)Text"
        << "<a href=\"https://e.example\"><strong>Note:</strong></a>Text";
    // Inside an inline HTML tag, "<" and "&" become entities, and the asterisks are still
    // backslash-escaped so they show as text.
    QTest::newRow("markup inside inline HTML")
        << QByteArray(R"([{"attributes":{"bold":true},"insert":"1 < 2 & *3*."},{"insert":"z"}])")
        << "<strong>1 &lt; 2 &amp; \\*3\\*.</strong>z"
        << "<strong>1 &lt; 2 &amp; *3*.</strong>z";
    // Before a forced break the closing asterisks are followed by a line end, so the Markdown
    // marks work and the break is a backslash.
    QTest::newRow("bold label before a forced line break")
        << QByteArray(R"([{"attributes":{"bold":true},"insert":"Note:"},{"insert":"\u2028next line"}])")
        << "**Note:**\\\nnext line"
        << "<strong>Note:</strong><br />\nnext line";
    QTest::newRow("italic sentence before a forced line break")
        << QByteArray(R"([{"attributes":{"italic":true},"insert":"Example."},{"insert":"\u2028next line"}])")
        << "*Example.*\\\nnext line"
        << "<em>Example.</em><br />\nnext line";
    QTest::newRow("code in bold ahead of a word")
        << QByteArray(R"([{"attributes":{"bold":true,"code":true},"insert":"make"},{"insert":"s"}])")
        << "<strong><code>make</code></strong>s"
        << "<strong><code>make</code></strong>s";
}

// The marks of a run show as marks in a CommonMark renderer and in the
// program's own reader, next to punctuation too.
void TestExport::markdownMarksRenderAsTheNote()
{
    QFETCH(QByteArray, runs);
    QFETCH(QString, markdown);
    QFETCH(QString, rendered);

    QJsonArray ops = body(runs);
    ops.append(QJsonObject {{"insert", "\n"}});
    const QString written = DeltaConverter::toMarkdown(ops);
    // The written Markdown must match exactly and must also read back as the same runs before any
    // rendering happens.
    QCOMPARE(written, markdown + "\n");
    QCOMPARE(describe(paragraphsOf(HtmlToDelta::fromMarkdown(written), false)), describe(paragraphsOf(ops, false)));
    if (!CommonMark::available())
        QSKIP("cmark-gfm (installed by scripts/setup.sh) is needed to render the Markdown");
    // Only runs when the external renderer is present.
    QCOMPARE(CommonMark::rendered(written), "<p>" + rendered + "</p>\n");
}

// Addresses with balanced parentheses are written bare. A space or an unbalanced parenthesis puts
// the address in angle brackets, where "<", ">" and backslashes are backslash-escaped.
void TestExport::markdownLinkAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("markdown");

    QTest::newRow("plain") << "https://e.example/a_(b)"
                           << "[L](https://e.example/a_(b))";
    QTest::newRow("space") << "https://e.example/my file.pdf"
                           << "[L](<https://e.example/my file.pdf>)";
    QTest::newRow("unbalanced parenthesis") << "https://e.example/smile:)"
                                            << "[L](<https://e.example/smile:)>)";
    QTest::newRow("opening parenthesis") << "https://e.example/(draft"
                                         << "[L](<https://e.example/(draft>)";
    QTest::newRow("angle brackets and backslash") << "https://e.example/a b<c>\\d"
                                                  << "[L](<https://e.example/a b\\<c\\>\\\\d>)";
}

void TestExport::markdownLinkAddresses()
{
    QFETCH(QString, address);
    QFETCH(QString, markdown);

    const QJsonArray ops {
        QJsonObject {{"insert", "L"}, {"attributes", QJsonObject {{"link", address}}}}, QJsonObject {{"insert", "\n"}}};
    const QString written = DeltaConverter::toMarkdown(ops);
    QCOMPARE(written, markdown + "\n");
    QCOMPARE(describe(paragraphsOf(HtmlToDelta::fromMarkdown(written), false)), describe(paragraphsOf(ops, false)));
    if (!CommonMark::available())
        QSKIP("cmark-gfm (installed by scripts/setup.sh) is needed to render the Markdown");
    // The renderer percent-encodes the address, so the expected href is QUrl's encoded form,
    // HTML-escaped.
    const QString url = QString::fromUtf8(QUrl(address).toEncoded()).toHtmlEscaped();
    QCOMPARE(CommonMark::rendered(written), "<p><a href=\"" + url + "\">L</a></p>\n");
}

// A code span with a "|" in a table cell: the writer escapes the pipe as
// GitHub's tables ask, and reading the table gives the pipe back.
void TestExport::tableCodeSpansKeepTheirPipes()
{
    const QJsonArray ops = body(
        R"([{"insert":{"table":"{\"cells\":[[\"Pattern\"],[[{\"attributes\":{\"code\":true},\"insert\":\"a|b\"}]]],)"
        R"(\"hasHeader\":true}"}},{"insert":"\n"}])");
    QString markdown = DeltaConverter::toMarkdown(ops);
    // The pipe inside the code span is written as a backslash-escaped pipe so that it does not
    // split the cell.
    QCOMPARE(markdown, "| Pattern |\n| --- |\n| `a\\|b` |\n");
    // Reads the table and writes it again twice, so the pipe must survive more than one round
    // trip.
    for (int trip = 0; trip < 2; ++trip) {
        const QJsonArray read = HtmlToDelta::fromMarkdown(markdown);
        const QString cells = QJsonDocument(read).toJson(QJsonDocument::Compact);
        // Table cells sit inside a JSON string, so the compact output shows the inner quotes
        // escaped.
        QVERIFY2(cells.contains(R"(\"insert\":\"a|b\")"), qPrintable(cells));
        markdown = DeltaConverter::toMarkdown(read);
    }
    if (!CommonMark::available())
        QSKIP("cmark-gfm (installed by scripts/setup.sh) is needed to render the Markdown");
    // The renderer shows the bare pipe inside the code in the cell.
    QVERIFY(CommonMark::rendered(markdown).contains("<td><code>a|b</code></td>"));
}

// The HTML the program writes (Copy as HTML, the HTML export) reads back as
// the note: check items and their states, white space, code languages and
// forced line breaks.
void TestExport::htmlReadsBackAsWritten()
{
    const QJsonArray ops = body("[{\"insert\":\"done\"},{\"attributes\":{\"list\":\"checked\"},\"insert\":\"\\n\"},"
                                "{\"insert\":\"open\"},{\"attributes\":{\"list\":\"unchecked\"},\"insert\":\"\\n\"},"
                                "{\"insert\":\"   indented  twice\"},{\"insert\":\"\\n\"},"
                                "{\"attributes\":{\"code\":true},\"insert\":\"int a;\"},"
                                "{\"attributes\":{\"code-block\":\"cpp\"},\"insert\":\"\\n\"},"
                                "{\"attributes\":{\"code\":true},\"insert\":\"  return a;\"},"
                                "{\"attributes\":{\"code-block\":\"cpp\"},\"insert\":\"\\n\"},"
                                "{\"attributes\":{\"code\":true},\"insert\":\"print(1)\"},"
                                "{\"attributes\":{\"code-block\":\"python\"},\"insert\":\"\\n\"},"
                                "{\"attributes\":{\"code\":true},\"insert\":\"plain\"},"
                                "{\"attributes\":{\"code-block\":true},\"insert\":\"\\n\"},"
                                "{\"insert\":\"Alice Example\u2028221B Baker Street\"},{\"insert\":\"\\n\"}]");
    const QString html = DeltaConverter::toHtml(ops);
    // Reading the HTML export back gives the same paragraphs and marks: check states, white space,
    // code lines with their languages, and the forced break.
    QCOMPARE(describe(paragraphsOf(HtmlToDelta::convert(html), false)), describe(paragraphsOf(ops, false)));
    // A browser shows the check boxes and the lines as the note does.
    QVERIFY(html.contains("<li><input type=\"checkbox\" disabled checked> done</li>"));
    QVERIFY(html.contains("Alice Example<br>221B Baker Street"));
    // Qt's printing draws no form controls: the printed form shows ballot boxes.
    const QString printed = DeltaConverter::toHtml(ops, {}, DeltaConverter::HtmlUse::Printing);
    QVERIFY(printed.contains("<li>&#9745; done</li>"));
    QVERIFY(printed.contains("<li>&#9744; open</li>"));
}

// Each row gives the view the callback returns, a file name, image source and link, and the
// expected output in each format.
void TestExport::writesAttachmentsAsTheExportShowsThem_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("imageSource");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("plain");

    // With only a name, the attachment is written as its bracketed name: escaped for HTML, with
    // "<" backslash-escaped in Markdown.
    QTest::newRow("name only") << "a<b>&\"c\".pdf"
                               << ""
                               << ""
                               << "[a&lt;b&gt;&amp;&quot;c&quot;.pdf]"
                               << "[a\\<b>&\"c\".pdf]"
                               << "[a<b>&\"c\".pdf]";
    // Emphasis marks in the name are escaped in the Markdown link text.
    QTest::newRow("name with emphasis marks") << "*draft* v2.txt"
                                              << ""
                                              << "attachments/draft.txt"
                                              << "<a href=\"attachments/draft.txt\">*draft* v2.txt</a>"
                                              << "[\\*draft\\* v2.txt](attachments/draft.txt)"
                                              << "[*draft* v2.txt]";
    QTest::newRow("name with underscores") << "__init__.py"
                                           << ""
                                           << "attachments/__init__.py"
                                           << "<a href=\"attachments/__init__.py\">__init__.py</a>"
                                           << "[\\_\\_init\\_\\_.py](attachments/__init__.py)"
                                           << "[__init__.py]";
    // An image source gives an img tag with the name as alt text, or a Markdown picture with the
    // brackets in its alt escaped. Plain text always shows the bracketed name.
    QTest::newRow("picture") << "p [1].png"
                             << "attachments/p%20%5B1%5D.png"
                             << ""
                             << "<img src=\"attachments/p%20%5B1%5D.png\" alt=\"p [1].png\" style=\"max-width:100%\">"
                             << "![p \\[1\\].png](attachments/p%20%5B1%5D.png)"
                             << "[p [1].png]";
    // The link is written as given, already percent-encoded, and the name is HTML-escaped as the
    // anchor text.
    QTest::newRow("link") << "r&d.pdf"
                          << ""
                          << "attachments/r%26d.pdf"
                          << "<a href=\"attachments/r%26d.pdf\">r&amp;d.pdf</a>"
                          << "[r&d.pdf](attachments/r%26d.pdf)"
                          << "[r&d.pdf]";
    // An empty view falls back to the generic placeholder in every format.
    QTest::newRow("unknown attachment") << ""
                                        << ""
                                        << ""
                                        << "[Attachment]"
                                        << "[Attachment]"
                                        << "[Attachment]";
}

void TestExport::writesAttachmentsAsTheExportShowsThem()
{
    QFETCH(QString, fileName);
    QFETCH(QString, imageSource);
    QFETCH(QString, link);
    QFETCH(QString, html);
    QFETCH(QString, markdown);
    QFETCH(QString, plain);

    // The callback gets the id taken from the embed's address; only "att-1" has a view.
    const DeltaConverter::AttachmentViews views = [&](const QString& id) {
        return id == QLatin1String("att-1") ? DeltaConverter::AttachmentView {fileName, imageSource, link}
                                            : DeltaConverter::AttachmentView {};
    };
    const QJsonArray ops = body(
        R"([{"insert":"See "},{"insert":{"zorvelidane-notes-attachment":"zorvelidane-notes://attachment/att-1"}},)"
        R"({"insert":"\n"}])");
    QCOMPARE(DeltaConverter::toHtml(ops, views), kHtmlStart + "<p>See " + html + "</p>\n</body></html>");
    QCOMPARE(DeltaConverter::toMarkdown(ops, views), "See " + markdown + "\n");
    QCOMPARE(DeltaConverter::toPlainText(ops, views), "See " + plain + "\n");
}

void TestExport::looksUpEachAttachmentTheNoteShows()
{
    // Attachment embeds hold a URL or a bare id; a picture counts only with
    // an attachment URL, as the note shows no other.
    QStringList asked;
    const DeltaConverter::AttachmentViews views = [&](const QString& id) {
        asked.append(id);
        // The view uses the id as its file name, so the output shows which embeds were looked up.
        return DeltaConverter::AttachmentView {id, {}, {}};
    };
    const QJsonArray ops
        = body(R"([{"insert":{"zorvelidane-notes-attachment":"zorvelidane-notes://attachment/a1"}},)"
               R"({"insert":{"zorvelidane-notes-attachment":"a2"}},)"
               R"({"insert":{"image":"zorvelidane-notes://attachment/a3"}},)"
               R"({"insert":{"image":"https://i.example/a4.png"}},{"insert":{"image":"a5"}},{"insert":"\n"}])");
    // The web image and the bare image id are skipped without asking the callback; the two
    // attachment embeds and the image with an attachment address are looked up in order.
    QCOMPARE(DeltaConverter::toPlainText(ops, views), "[a1][a2][a3]\n");
    QCOMPARE(asked, QStringList({"a1", "a2", "a3"}));
    // Cleared so the HTML export's lookups are checked on their own.
    asked.clear();
    QCOMPARE(DeltaConverter::toHtml(ops, views), kHtmlStart + "<p>[a1][a2][a3]</p>\n</body></html>");
    QCOMPARE(asked, QStringList({"a1", "a2", "a3"}));
}

// Each row gives the view for text linked to the store's attachment address, and the HTML and
// Markdown expected for it.
void TestExport::neverWritesTheStoreAttachmentAddress_data()
{
    QTest::addColumn<QString>("imageSource");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("markdown");

    // With neither a link nor an image source in the view, the text is written without a link.
    QTest::newRow("no copy in the export") << ""
                                           << ""
                                           << "See Report Q1.pdf"
                                           << "See Report Q1.pdf";
    QTest::newRow("copy in the bundle") << ""
                                        << "attachments/Report%20Q1.pdf"
                                        << "See <a href=\"attachments/Report%20Q1.pdf\">Report Q1.pdf</a>"
                                        << "See [Report Q1.pdf](attachments/Report%20Q1.pdf)";
    // With no link, an image source in the bundle serves as the link target.
    QTest::newRow("picture in the bundle") << "attachments/Report%20Q1.pdf"
                                           << ""
                                           << "See <a href=\"attachments/Report%20Q1.pdf\">Report Q1.pdf</a>"
                                           << "See [Report Q1.pdf](attachments/Report%20Q1.pdf)";
    // An image source that is itself a store address is not used, so the text stays unlinked.
    QTest::newRow("picture drawn from the store") << "zorvelidane-notes://attachment/att-1"
                                                  << ""
                                                  << "See Report Q1.pdf"
                                                  << "See Report Q1.pdf";
}

// Notes imported by earlier versions link text to their files by the store's
// address: the export links to its own copy or to nothing.
void TestExport::neverWritesTheStoreAttachmentAddress()
{
    QFETCH(QString, imageSource);
    QFETCH(QString, link);
    QFETCH(QString, html);
    QFETCH(QString, markdown);

    const DeltaConverter::AttachmentViews views = [&](const QString& id) {
        return id == QLatin1String("att-1")
            ? DeltaConverter::AttachmentView {QStringLiteral("Report Q1.pdf"), imageSource, link}
            : DeltaConverter::AttachmentView {};
    };
    const QJsonArray ops
        = body(R"([{"insert":"See "},)"
               R"({"attributes":{"link":"zorvelidane-notes://attachment/att-1"},"insert":"Report Q1.pdf"},)"
               R"({"insert":"\n"}])");
    QCOMPARE(DeltaConverter::toHtml(ops, views), kHtmlStart + "<p>" + html + "</p>\n</body></html>");
    QCOMPARE(DeltaConverter::toMarkdown(ops, views), markdown + "\n");

    // The same link inside a table cell: only the absence of the store's scheme is checked.
    const QJsonArray cell = body(
        R"([{"insert":{"table":"{\"cells\":[[[{\"attributes\":{\"link\":\"zorvelidane-notes://attachment/att-1\"},)"
        R"(\"insert\":\"Report\"}]]],\"hasHeader\":false}"}}])");
    QVERIFY(!DeltaConverter::toMarkdown(cell, views).contains(QLatin1String("zorvelidane-notes:")));
    QVERIFY(!DeltaConverter::toHtml(cell, views).contains(QLatin1String("zorvelidane-notes:")));
}

// Empty text, text that is not JSON, and a JSON object all come back unchanged. Only an array is
// read as a body.
void TestExport::plainTextOfStoredText_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("plain");

    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("not json") << "just text\nmore"
                              << "just text\nmore";
    QTest::newRow("json object") << R"({"insert":"x"})"
                                 << R"({"insert":"x"})";
    QTest::newRow("body") << R"([{"insert":"a"},{"insert":{"divider":"hr"}},{"insert":"\nb\n"}])"
                          << "a\n----------\nb\n";
}

void TestExport::plainTextOfStoredText()
{
    QFETCH(QString, stored);
    QFETCH(QString, plain);
    // The overload that takes the stored text rather than parsed ops.
    QCOMPARE(DeltaConverter::toPlainText(stored), plain);
}

// Creates the application object and runs the test slots.
QTEST_MAIN(TestExport)
#include "tst_export.moc"
