/*
 * Qt Test suite that feeds HTML and Markdown strings to HtmlToDelta::convert and
 * HtmlToDelta::fromMarkdown and checks the delta op arrays they return. Each result is either
 * serialized to compact JSON and compared with an expected string, or reduced by local helpers to
 * a list of paragraph texts with their block attributes. Most checks come in pairs: a _data slot
 * adds named rows, and the slot of the same name fetches the columns and makes one comparison per
 * row. initTestCase first writes a style sheet and a picture into a temporary directory, and later
 * tests embed their file URLs to show that neither is ever read. Some slots also compare against
 * an external CommonMark renderer and skip when it is not available; others feed inputs of
 * megabytes or thousands of nested, void or image tags to check that conversion finishes and keeps
 * the text after them.
 */
#include "CommonMark.h"

#include "document/HtmlToDelta.h"
#include "document/InlinePictures.h"
#include "document/MarkdownBlocks.h"
#include "document/OfflineTextDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

// Serializes the ops without white space so that a whole conversion can be compared as one string.
// QJsonObject keeps its keys sorted, which is why every expected string writes "attributes" before
// "insert".
QString compact(const QJsonArray& ops)
{
    return QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
}

// What both converters produce for input with no content: a single paragraph holding only its
// closing newline. Both the empty and the white-space-only rows of convertsHtml_data and
// convertsMarkdown_data expect exactly this.
const QString kEmpty = QString::fromUtf8(R"([{"insert":"\n"}])");

// A tiny PNG, as a web page or a word processor carries it inline.
const QByteArray kPng = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
// Data URL built from the bytes of kPng. Tests that store it check that the stored bytes equal
// kPng, so the decoder must return the bytes unchanged.
const QString kPngData = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(kPng.toBase64());

// Keeps the pictures it is given under the ids "p1", "p2", ...; refuses all with `refuse`.
struct PictureShelf
{
    // Pictures the store accepted, in the order it was called. The id handed back is "p" plus the
    // count after appending, so the first picture is "p1" and the second "p2".
    QList<InlinePicture> kept;
    // When set, every call returns an empty QString. The "refused by the store" row shows that the
    // converter then falls back to the picture's alt text.
    bool refuse = false;

    // The returned callable captures this, so the shelf must outlive every conversion that uses
    // it. Each test creates the shelf on its own stack frame and converts within that frame.
    InlinePictureStore store()
    {
        return [this](const InlinePicture& picture) {
            if (refuse)
                return QString();
            kept.append(picture);
            return QStringLiteral("p%1").arg(kept.size());
        };
    }
};

// Lets data rows choose between the Markdown reader and the HTML reader with one bool column while
// both readers get the same picture store.
QJsonArray convertWith(bool markdown, const QString& input, const InlinePictureStore& store)
{
    return markdown ? HtmlToDelta::fromMarkdown(input, store) : HtmlToDelta::convert(input, store);
}

} // namespace

// Each private slot is one test function. Qt Test runs them in declaration order and runs a slot's
// _data function first to fill its rows.
class TestHtmlImport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before every other slot. If it fails, no test runs.
    void initTestCase();

    void convertsHtml_data();
    void convertsHtml();
    void keepsMarkupOfOtherPrograms_data();
    void keepsMarkupOfOtherPrograms();
    void convertsMarkdown_data();
    void convertsMarkdown();
    void writesSpanningCellOnce();
    void blocksStartTheirOwnParagraph_data();
    void blocksStartTheirOwnParagraph();
    void markdownHtmlBlocksStartTheirOwnParagraph_data();
    void markdownHtmlBlocksStartTheirOwnParagraph();
    void openHtmlBlocksReadToTheEnd_data();
    void openHtmlBlocksReadToTheEnd();
    void htmlBlocksNeverShowTheirStandIns_data();
    void htmlBlocksNeverShowTheirStandIns();
    void readsHardLineBreaks_data();
    void readsHardLineBreaks();
    void marksCloseBeforeHardBreaks_data();
    void marksCloseBeforeHardBreaks();
    void readsCodeLanguagesOfWebPages_data();
    void readsCodeLanguagesOfWebPages();
    void readsNoLinkedStyleSheet_data();
    void readsNoLinkedStyleSheet();
    void loadsNoLocalImage();
    void picturesThatAreNoAttachments_data();
    void picturesThatAreNoAttachments();
    void cellPicturesFollowTheTable_data();
    void cellPicturesFollowTheTable();
    void dataPicturesAreLimited_data();
    void dataPicturesAreLimited();
    void survivesMegabytesOfUnclosedTags();
    void survivesDeepNesting_data();
    void survivesDeepNesting();
    void keepsSloppyNesting_data();
    void keepsSloppyNesting();
    void keepsTagsAfterManyVoidElements_data();
    void keepsTagsAfterManyVoidElements();
    void readsLongListsLikeShortOnes_data();
    void readsLongListsLikeShortOnes();
    void findsCodeByBlockStructure_data();
    void findsCodeByBlockStructure();
    void findsCodeAsCommonMarkDoes_data();
    void findsCodeAsCommonMarkDoes();
    void readsLongMarkdownListsLikeShortOnes_data();
    void readsLongMarkdownListsLikeShortOnes();
    void keepsImagesOfJoplinNotes();
    void readsManyImagesLikeFew_data();
    void readsManyImagesLikeFew();
    void survivesMegabytesOfNesting_data();
    void survivesMegabytesOfNesting();
    void survivesMegabytesOfImages();
    void survivesMegabytesOfMarkdownBreaks();
    void survivesMegabytesOfMarkdownNesting_data();
    void survivesMegabytesOfMarkdownNesting();
    void keepsDeepTagsInMarkdownCode_data();
    void keepsDeepTagsInMarkdownCode();
    void keepsManyShallowTagsInMarkdown();
    void survivesMegabytesOfMarkdownBlockTags_data();
    void survivesMegabytesOfMarkdownBlockTags();
    void keepsClosedRowsInLongMarkdownLine();

private:
    // Deleted with the test object, together with the files written into it. Its paths stay valid
    // for the whole run.
    QTemporaryDir m_dir;
    // File URL of a style sheet that makes every paragraph bold and italic. If a reader applied
    // it, "para" in readsNoLinkedStyleSheet would gain both attributes and the comparison would
    // fail.
    QString m_cssUrl;
    // File URL of a 300 by 200 pixel picture. The width is what loadsNoLocalImage measures to tell
    // whether the file was loaded.
    QString m_pngUrl;
};

void TestHtmlImport::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The sheet sets bold and italic on p, so any reader that loads it changes the ops in a way
    // the comparison can see.
    QFile css(m_dir.filePath(QStringLiteral("bold.css")));
    QVERIFY(css.open(QIODevice::WriteOnly));
    css.write("p { font-weight: bold; font-style: italic; }");
    css.close();
    // Built from the file's actual name, so the URL matches whatever absolute path the temporary
    // directory has.
    m_cssUrl = QUrl::fromLocalFile(css.fileName()).toString();

    // 300 pixels is wider than an empty line, so a document whose layout reaches 300 has read the
    // file; loadsNoLocalImage relies on exactly this threshold.
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(m_dir.filePath(QStringLiteral("local.png"))));
    m_pngUrl = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("local.png"))).toString();
}

// Rows of HTML and the exact compact JSON each must become. One row per rule of the converter.
void TestHtmlImport::convertsHtml_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("ops");

    QTest::newRow("empty") << "" << kEmpty;
    QTest::newRow("white space") << " \n\t " << kEmpty;
    // Script and style content is dropped, and so are the tag names, in any letter case.
    QTest::newRow("script and style cut") << "<p>a</p><script>x</script><STYLE>p { color: red }</style>"
                                          << R"([{"insert":"a"},{"insert":"\n"}])";
    // Each of these elements is removed with its content when it has a closing tag. Only the
    // paragraph "a" is left.
    QTest::newRow("every removed element") << "<nav>n</nav><p>a</p><Header>h</header><footer>f</FOOTER><aside>s</aside>"
                                              "<iframe src=\"x\">i</iframe><noscript>q</noscript>"
                                           << R"([{"insert":"a"},{"insert":"\n"}])";
    // A removed element ends at the first matching closing tag, not the balanced one. So "y",
    // which stands after the inner </aside>, stays as text of its own paragraph.
    QTest::newRow("nested same kind ends at inner close")
        << "<p>a</p><aside><aside>x</aside>y</aside><p>b</p>"
        << R"([{"insert":"a"},{"insert":"\n"},{"insert":"y"},{"insert":"\n"},{"insert":"b"},{"insert":"\n"}])";
    // A tag whose name only starts with "script" still starts a removal that the following
    // </script> ends, so "x" is dropped.
    QTest::newRow("longer tag name with same start")
        << "<p>a</p><scripts>x</script><p>b</p>"
        << R"([{"insert":"a"},{"insert":"\n"},{"insert":"b"},{"insert":"\n"}])";
    // The first "<style" has no ">" before the next "<", so the removal starts at the second,
    // complete tag. "y" goes and "b" stays.
    QTest::newRow("unclosed opening tag before a closed one")
        << "<p>a</p><style <style x>y</style><p>b</p>"
        << R"([{"insert":"a"},{"insert":"\n"},{"insert":"b"},{"insert":"\n"}])";
    QTest::newRow("bold then italic")
        << "<p><b>a</b><i>b</i></p>"
        << R"([{"attributes":{"bold":true},"insert":"a"},{"attributes":{"italic":true},"insert":"b"},{"insert":"\n"}])";
    QTest::newRow("links")
        << "<p><a href=\"https://x.example\">L</a> <a>t</a></p>"
        << R"([{"attributes":{"link":"https://x.example"},"insert":"L"},{"insert":" "},{"insert":"t"},{"insert":"\n"}])";
    // A heading keeps its level and is also marked bold. List style and type only decide between
    // bullet and ordered: square becomes bullet and type "a" becomes ordered.
    QTest::newRow("heading and lists")
        << "<h2>T</h2><ul><li>u</li></ul><ol><li>o</li></ol>"
           "<ul style=\"list-style-type:square\"><li>s</li></ul><ol type=\"a\"><li>x</li></ol>"
        << R"([{"attributes":{"bold":true},"insert":"T"},{"attributes":{"header":2},"insert":"\n"},)"
           R"({"insert":"u"},{"attributes":{"list":"bullet"},"insert":"\n"},)"
           R"({"insert":"o"},{"attributes":{"list":"ordered"},"insert":"\n"},)"
           R"({"insert":"s"},{"attributes":{"list":"bullet"},"insert":"\n"},)"
           R"({"insert":"x"},{"attributes":{"list":"ordered"},"insert":"\n"}])";
    // Only the lowercase attachment scheme becomes an embed. Any other source, including the
    // scheme in other letter case, becomes a link whose text is the last path segment, for example
    // "abc" or "p.png". An img with no src leaves nothing.
    QTest::newRow("images")
        << "<p><img src=\"zorvelidane-notes://attachment/abc\">x<img src=\"https://e.example/p.png\">"
           "<img alt=\"none\"><img src=\"Zorvelidane-notes://attachment/abc\"></p>"
        << R"([{"insert":{"zorvelidane-notes-attachment":"zorvelidane-notes://attachment/abc"}},{"insert":"x"},)"
           R"({"attributes":{"link":"https://e.example/p.png"},"insert":"p.png"},)"
           R"({"attributes":{"link":"Zorvelidane-notes://attachment/abc"},"insert":"abc"},{"insert":"\n"}])";
    // A table is an embed whose value is a JSON string of cell deltas. It stands between a leading
    // newline and two trailing ones. hasHeader is true here even though no th cell is present.
    QTest::newRow("table")
        << "<table><tr><td>a</td><td><b>b</b></td></tr><tr><td>c</td><td>d</td></tr></table>"
        << R"([{"insert":"\n"},{"insert":{"table":"{\"cells\":[[[{\"insert\":\"a\"}],[{\"attributes\":{\"bold\":true},\"insert\":\"b\"}]],)"
           R"([[{\"insert\":\"c\"}],[{\"insert\":\"d\"}]]],\"hasHeader\":true}"}},{"insert":"\n"},{"insert":"\n"}])";
    QTest::newRow("inline formats")
        << "<p><code>c</code> <u>u</u> <s>s</s> <tt>t</tt></p>"
        << R"([{"attributes":{"code":true},"insert":"c"},{"insert":" "},{"attributes":{"underline":true},"insert":"u"},)"
           R"({"insert":" "},{"attributes":{"strike":true},"insert":"s"},{"insert":" "},{"attributes":{"code":true},"insert":"t"},)"
           R"({"insert":"\n"}])";
    // pre becomes code text with a code-block newline, and blockquote and hr are kept. The centre
    // alignment leaves no attribute.
    QTest::newRow("quote and rule kept, alignment not")
        << "<pre>pre</pre><blockquote>q</blockquote><hr><p style=\"text-align:center\">c</p>"
        << R"([{"attributes":{"code":true},"insert":"pre"},{"attributes":{"code-block":true},"insert":"\n"},)"
           R"({"insert":"q"},{"attributes":{"blockquote":true},"insert":"\n"},)"
           R"({"insert":{"divider":"hr"}},{"insert":"\n"},{"insert":"c"},{"insert":"\n"}])";
    // A rule inside a paragraph splits it: "b" and "c" become separate paragraphs with the divider
    // between them.
    QTest::newRow("rules inside and between paragraphs")
        << "<p>a</p><div><hr /></div><p>b<hr>c</p>"
        << R"([{"insert":"a"},{"insert":"\n"},{"insert":{"divider":"hr"}},{"insert":"\n"},)"
           R"({"insert":"b"},{"insert":"\n"},{"insert":{"divider":"hr"}},{"insert":"\n"},{"insert":"c"},{"insert":"\n"}])";
    // An image input whose class marks it as a check box turns its line into a check item; the
    // checked class gives "checked". Padding leaves no indent. An image input with another class
    // leaves a plain paragraph.
    QTest::newRow("image check boxes")
        << "<div><input class=\"syno-notestation-editor-checkbox syno-notestation-editor-checkbox-checked\" "
           "src=\"transparent.gif\" type=\"image\" />done</div>"
           "<div><span><INPUT TYPE=IMAGE class='syno-notestation-editor-checkbox' src=x.gif>open</span> <b>b</b></div>"
           "<div style=\"padding-left: 30px;\"><input class=\"checkbox\" type=\"image\">nested</div>"
           "<p><input class=\"button\" type=\"image\" src=\"b.png\">not a box</p>"
        << R"([{"insert":"done"},{"attributes":{"list":"checked"},"insert":"\n"},)"
           R"({"insert":"open "},{"attributes":{"bold":true},"insert":"b"},{"attributes":{"list":"unchecked"},"insert":"\n"},)"
           R"({"insert":"nested"},{"attributes":{"list":"unchecked"},"insert":"\n"},)"
           R"({"insert":"not a box"},{"insert":"\n"}])";
    // A link element without a closing tag must not swallow the text after it, whether it stands
    // before the body or inside a division.
    QTest::newRow("unclosed link before the text")
        << "<link rel=\"stylesheet\" href=\"style.css\"><p>x</p><div><link rel=\"icon\" href=\"i.png\"><p>y</p></div>"
        << R"([{"insert":"x"},{"insert":"\n"},{"insert":"y"},{"insert":"\n"}])";
    // The checkbox input turns the paragraph into an unchecked item. The other void elements
    // vanish, and the text after them stays, merged into one op. The bold "j" after them proves
    // that the open tags did not nest.
    QTest::newRow("void elements written open")
        << "<p>a<input type=checkbox>b<wbr>c<embed src=x>d<source src=y>e<track>f<area>g<param name=p>h<col>i</p>"
           "<p><b>j</b></p>"
        << R"([{"insert":"a"},{"insert":"bcdefghi"},{"attributes":{"list":"unchecked"},"insert":"\n"},)"
           R"({"attributes":{"bold":true},"insert":"j"},{"insert":"\n"}])";
    // A br becomes U+2028 inside the same insert, so the paragraph stays one block with an inner
    // line break.
    QTest::newRow("line break kept") << "<p>a<br>b</p>"
                                     << QStringLiteral("[{\"insert\":\"a\u2028b\"},{\"insert\":\"\\n\"}]");
}

void TestHtmlImport::convertsHtml()
{
    QFETCH(QString, html);
    QFETCH(QString, ops);
    QCOMPARE(compact(HtmlToDelta::convert(html)), ops);
}

// Markup written by browsers and office programs on the clipboard, converted as whole documents.
void TestHtmlImport::keepsMarkupOfOtherPrograms_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("ops");

    // Content outside the fragment markers is kept as well: the title and "before" appear next to
    // "inside".
    QTest::newRow("clipboard fragment markers")
        << "<html><body><h1>Title</h1><p>before</p><!--StartFragment--><p>inside</p><!--EndFragment-->"
           "<p>after <img src=\"zorvelidane-notes://attachment/a\"></p></body></html>"
        << R"([{"attributes":{"bold":true},"insert":"Title"},{"attributes":{"header":1},"insert":"\n"},)"
           R"({"insert":"before"},{"insert":"\n"},{"insert":"inside"},{"insert":"\n"},{"insert":"after "},)"
           R"({"insert":{"zorvelidane-notes-attachment":"zorvelidane-notes://attachment/a"}},{"insert":"\n"}])";
    // A start marker with no end marker changes nothing.
    QTest::newRow("lone start marker") << "<p>before</p><!--StartFragment--><p>after</p>"
                                       << R"([{"insert":"before"},{"insert":"\n"},{"insert":"after"},{"insert":"\n"}])";
    // "<!---->", "<!-->" and "<!--->" each close at once, as in HTML, so the letters between them
    // stay. The conditional comment with its XML is removed whole.
    QTest::newRow("comments of every form")
        << "<p>a<!-- <b>x</b> -->b<!---->c<!-->d<!--->e</p><!--[if gte mso 9]><xml>w</xml><![endif]--><p>f</p>"
        << R"([{"insert":"abcde"},{"insert":"\n"},{"insert":"f"},{"insert":"\n"}])";
    // A comment inside a script and a comment that holds a style element are both removed without
    // leaking "x" or "y".
    QTest::newRow("comment inside a removed element and around one")
        << "<p>a</p><script><!-- x --></script><!-- <style>y</style> --><p>b</p>"
        << R"([{"insert":"a"},{"insert":"\n"},{"insert":"b"},{"insert":"\n"}])";
    // Checkbox inputs in list items decide between checked and unchecked in any tag case and with
    // any form of the checked attribute. The space after the box is trimmed, and an item without a
    // box stays a bullet.
    QTest::newRow("web task list")
        << "<ul class=\"contains-task-list\"><li class=\"task-list-item\"><input type=\"checkbox\" disabled checked> "
           "done</li>\n<li><INPUT TYPE=CHECKBOX disabled=\"\"> open <b>b</b></li>"
           "<li><input type=\"checkbox\" checked=\"checked\"/>also done</li><li>plain</li></ul>"
        << R"([{"insert":"done"},{"attributes":{"list":"checked"},"insert":"\n"},)"
           R"({"insert":"open "},{"attributes":{"bold":true},"insert":"b"},{"attributes":{"list":"unchecked"},"insert":"\n"},)"
           R"({"insert":"also done"},{"attributes":{"list":"checked"},"insert":"\n"},)"
           R"({"insert":"plain"},{"attributes":{"list":"bullet"},"insert":"\n"}])";
    // del, strike and s all give the strike mark, whatever their attributes or letter case.
    QTest::newRow("every name of strike-through")
        << "<p><del>d</del> <strike class=\"x\">k</strike> <S>s</S> <DEL datetime=\"2024-01-01\">e</DEL></p>"
        << R"([{"attributes":{"strike":true},"insert":"d"},{"insert":" "},{"attributes":{"strike":true},"insert":"k"},)"
           R"({"insert":" "},{"attributes":{"strike":true},"insert":"s"},{"insert":" "},)"
           R"({"attributes":{"strike":true},"insert":"e"},{"insert":"\n"}])";
    // Each line of pre text is its own code-block paragraph. The blank line becomes an empty one
    // and the leading spaces of "  int b;" stay.
    QTest::newRow("preformatted text is a code block")
        << "<p>x</p><pre>int a;\n\n  int b;</pre><p>y</p>"
        << R"([{"insert":"x"},{"insert":"\n"},{"attributes":{"code":true},"insert":"int a;"},)"
           R"({"attributes":{"code-block":true},"insert":"\n"},{"attributes":{"code-block":true},"insert":"\n"},)"
           R"({"attributes":{"code":true},"insert":"  int b;"},{"attributes":{"code-block":true},"insert":"\n"},)"
           R"({"insert":"y"},{"insert":"\n"}])";
    // white-space alone does not make code: without a fixed-pitch font the paragraphs stay plain
    // and the double space is kept.
    QTest::newRow("unbroken lines without a fixed pitch are no code")
        << "<p style=\"white-space:pre\">a  b</p><p style=\"white-space:nowrap\">c</p>"
        << R"([{"insert":"a  b"},{"insert":"\n"},{"insert":"c"},{"insert":"\n"}])";
    // A table right after a code block does not take the code-block attribute. th cells are marked
    // bold.
    QTest::newRow("table right after a code block")
        << "<pre>x</pre><table><tr><th>a</th><th>b</th></tr><tr><td>c</td><td>d</td></tr></table>"
        << R"([{"attributes":{"code":true},"insert":"x"},{"attributes":{"code-block":true},"insert":"\n"},)"
           R"({"insert":{"table":"{\"cells\":[[[{\"attributes\":{\"bold\":true},\"insert\":\"a\"}],)"
           R"([{\"attributes\":{\"bold\":true},\"insert\":\"b\"}]],[[{\"insert\":\"c\"}],[{\"insert\":\"d\"}]]],)"
           R"(\"hasHeader\":true}"}},{"insert":"\n"},{"insert":"\n"}])";
}

void TestHtmlImport::keepsMarkupOfOtherPrograms()
{
    QFETCH(QString, html);
    QFETCH(QString, ops);
    QCOMPARE(compact(HtmlToDelta::convert(html)), ops);
}

// Markdown rows with the exact ops each must become.
void TestHtmlImport::convertsMarkdown_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("ops");

    QTest::newRow("empty") << "" << kEmpty;
    QTest::newRow("white space") << "  \n \n" << kEmpty;
    // Nested items come out flat, with no indent attribute. "[X]" counts as checked like "[x]",
    // and the task box text is removed from the item.
    QTest::newRow("heading and lists")
        << "# T\n\n- a\n- [x] done\n- [ ] open\n  - [X] nested\n    1. deeper\n\n1. o\n"
        << R"([{"attributes":{"bold":true},"insert":"T"},{"attributes":{"header":1},"insert":"\n"},)"
           R"({"insert":"a"},{"attributes":{"list":"bullet"},"insert":"\n"},)"
           R"({"insert":"done"},{"attributes":{"list":"checked"},"insert":"\n"},)"
           R"({"insert":"open"},{"attributes":{"list":"unchecked"},"insert":"\n"},)"
           R"({"insert":"nested"},{"attributes":{"list":"checked"},"insert":"\n"},)"
           R"({"insert":"deeper"},{"attributes":{"list":"ordered"},"insert":"\n"},)"
           R"({"insert":"o"},{"attributes":{"list":"ordered"},"insert":"\n"}])";
    // A blank line ends a task list, a quote and a fence, so "b", "c" and "d" are plain paragraphs
    // with no block attribute carried over.
    QTest::newRow("paragraphs after a task list, a quote and code")
        << "- [x] a\n\nb\n\n> q\n\nc\n\n```\nx\n```\n\nd\n"
        << R"([{"insert":"a"},{"attributes":{"list":"checked"},"insert":"\n"},{"insert":"b"},{"insert":"\n"},)"
           R"({"insert":"q"},{"attributes":{"blockquote":true},"insert":"\n"},{"insert":"c"},{"insert":"\n"},)"
           R"({"attributes":{"code":true},"insert":"x"},{"attributes":{"code-block":true},"insert":"\n"},)"
           R"({"insert":"d"},{"insert":"\n"}])";
    QTest::newRow("inline formats")
        << "`c` and **b** *i* ~~s~~ [l](https://e.example)\n"
        << R"([{"attributes":{"code":true},"insert":"c"},{"insert":" and "},{"attributes":{"bold":true},"insert":"b"},)"
           R"({"insert":" "},{"attributes":{"italic":true},"insert":"i"},{"insert":" "},{"attributes":{"strike":true},"insert":"s"},)"
           R"({"insert":" "},{"attributes":{"link":"https://e.example"},"insert":"l"},{"insert":"\n"}])";
    QTest::newRow("code block rule quote")
        << "```\nblock\n```\n\n---\n\n> q\n"
        << R"([{"attributes":{"code":true},"insert":"block"},{"attributes":{"code-block":true},"insert":"\n"},)"
           R"({"insert":{"divider":"hr"}},{"insert":"\n"},{"insert":"q"},{"attributes":{"blockquote":true},"insert":"\n"}])";
    // The fence info "cpp" becomes the value of code-block in place of true, also on the blank
    // line inside the fence. "***" and "- - -" are both rules.
    QTest::newRow("code language, rules of every kind, quote of two paragraphs")
        << "~~~ cpp\nint a;\n\nint b;\n~~~\n\n***\n\n- - -\n\n> a\n>\n> b\n"
        << R"([{"attributes":{"code":true},"insert":"int a;"},{"attributes":{"code-block":"cpp"},"insert":"\n"},)"
           R"({"attributes":{"code-block":"cpp"},"insert":"\n"},)"
           R"({"attributes":{"code":true},"insert":"int b;"},{"attributes":{"code-block":"cpp"},"insert":"\n"},)"
           R"({"insert":{"divider":"hr"}},{"insert":"\n"},{"insert":{"divider":"hr"}},{"insert":"\n"},)"
           R"({"insert":"a"},{"attributes":{"blockquote":true},"insert":"\n"},)"
           R"({"insert":"b"},{"attributes":{"blockquote":true},"insert":"\n"}])";
    // An image with the attachment scheme becomes an embed and drops its alt text "p". A link to
    // the same address stays a link.
    QTest::newRow("attachment image and link")
        << "![p](zorvelidane-notes://attachment/abc) [t](zorvelidane-notes://attachment/abc)\n"
        << R"([{"insert":{"zorvelidane-notes-attachment":"zorvelidane-notes://attachment/abc"}},{"insert":" "},)"
           R"({"attributes":{"link":"zorvelidane-notes://attachment/abc"},"insert":"t"},{"insert":"\n"}])";
    // The pipe table's header row is marked bold inside the table JSON.
    QTest::newRow("table")
        << "| h1 | h2 |\n|---|---|\n| a | **b** |\n"
        << R"([{"insert":"\n"},{"insert":{"table":"{\"cells\":[[[{\"attributes\":{\"bold\":true},\"insert\":\"h1\"}],)"
           R"([{\"attributes\":{\"bold\":true},\"insert\":\"h2\"}]],[[{\"insert\":\"a\"}],)"
           R"([{\"attributes\":{\"bold\":true},\"insert\":\"b\"}]]],\"hasHeader\":true}"}},{"insert":"\n"},{"insert":"\n"}])";
    // Qt 6.4's reader loses everything after a void tag that is not self-closed.
    QTest::newRow("line break tag")
        << "a <br> b\n\nmore text\n"
        << QStringLiteral(
               "[{\"insert\":\"a \u2028 b\"},{\"insert\":\"\\n\"},{\"insert\":\"more text\"},{\"insert\":\"\\n\"}]");
    // The ">" inside the quoted alt value does not end the tag, and the upper-case tag is still
    // read as an image.
    QTest::newRow("image tag")
        << "x <IMG SRC=\"zorvelidane-notes://attachment/abc\" alt=\"1>2\"> y\n\nmore\n"
        << R"([{"insert":"x "},{"insert":{"zorvelidane-notes-attachment":"zorvelidane-notes://attachment/abc"}},)"
           R"({"insert":" y"},{"insert":"\n"},{"insert":"more"},{"insert":"\n"}])";
    // HTML blocks read as HTML import reads them: a check box input is a check item.
    QTest::newRow("rule and input tags")
        << "<hr>\n\n<input type=\"checkbox\">\n\nend\n"
        << R"([{"insert":{"divider":"hr"}},{"insert":"\n"},{"attributes":{"list":"unchecked"},"insert":"\n"},)"
           R"({"insert":"end"},{"insert":"\n"}])";
    // Tags inside code spans, double-backtick spans and both kinds of fence stay literal text with
    // the code mark.
    QTest::newRow("tags in code stay as written")
        << "code `<br>` and ``a ` <img src=\"x\">`` here\n\n```\n<br>\n```\n\n~~~~\n<hr>\n~~~~\n"
        << R"([{"insert":"code "},{"attributes":{"code":true},"insert":"<br>"},{"insert":" and "},)"
           R"({"attributes":{"code":true},"insert":"a ` <img src=\"x\">"},{"insert":" here"},{"insert":"\n"},)"
           R"({"attributes":{"code":true},"insert":"<br>"},{"attributes":{"code-block":true},"insert":"\n"},)"
           R"({"attributes":{"code":true},"insert":"<hr>"},{"attributes":{"code-block":true},"insert":"\n"}])";
    // A backtick with no partner in its paragraph opens no span, so the br in the next paragraph
    // is still a line break.
    QTest::newRow("tag after unmatched backtick")
        << "a ` b\n\nc <br> d `\n\nend\n"
        << QStringLiteral("[{\"insert\":\"a ` b\"},{\"insert\":\"\\n\"},{\"insert\":\"c \u2028 d `\"},"
                          "{\"insert\":\"\\n\"},{\"insert\":\"end\"},{\"insert\":\"\\n\"}]");
    // "<br to break it's" is no tag, since nothing closes it before the next "<". Its apostrophe
    // must not open an attribute value that hides "<b>x</b>". The soft break becomes a space.
    QTest::newRow("apostrophe after an unfinished tag")
        << "Use <br to break it's line.\nDon't do <b>x</b> here.\n\nlast"
        << R"([{"insert":"Use <br to break it's line. Don't do "},{"attributes":{"bold":true},"insert":"x"},)"
           R"({"insert":" here."},{"insert":"\n"},{"insert":"last"},{"insert":"\n"}])";
    // Four spaces of indent make code, so the void tags stay as written.
    QTest::newRow("void tags in indented code stay as written")
        << "    <br> and <img src=x>\n\nafter\n"
        << R"([{"attributes":{"code":true},"insert":"<br> and <img src=x>"},{"attributes":{"code-block":true},"insert":"\n"},)"
           R"({"insert":"after"},{"insert":"\n"}])";
    // Code inside a list item is measured from the item's content column. "- " puts it at 2, so 8
    // spaces leave 6, 4 for code and 2 kept. "1. " puts it at 3, so 7 spaces leave exactly 4 and
    // "<hr>" has none.
    QTest::newRow("void tags in indented code of a list item stay as written")
        << "- item\n\n        <br> and <img src=x>\n\n1. one\n\n       <hr>\n\nafter\n"
        << R"([{"insert":"item"},{"attributes":{"list":"bullet"},"insert":"\n"},)"
           R"({"attributes":{"code":true},"insert":"  <br> and <img src=x>"},{"attributes":{"code-block":true},"insert":"\n"},)"
           R"({"insert":"one"},{"attributes":{"list":"ordered"},"insert":"\n"},)"
           R"({"attributes":{"code":true},"insert":"<hr>"},{"attributes":{"code-block":true},"insert":"\n"},)"
           R"({"insert":"after"},{"insert":"\n"}])";
    // After "> " the four spaces make code inside the quote, so the newline carries both
    // blockquote and code-block.
    QTest::newRow("void tags in indented code of a quote stay as written")
        << "> quote\n>\n>     <br> code\n\nafter\n"
        << R"([{"insert":"quote"},{"attributes":{"blockquote":true},"insert":"\n"},)"
           R"({"attributes":{"code":true},"insert":"<br> code"},{"attributes":{"blockquote":true,"code-block":true},"insert":"\n"},)"
           R"({"insert":"after"},{"insert":"\n"}])";
    // The item's content column is 2, so a 4-space line has only 2 extra spaces. It is a paragraph
    // of the item, not code, and br breaks the line.
    QTest::newRow("indented text of a list item is no code")
        << "- item\n\n    a <br> b\n\nafter\n"
        << QStringLiteral(
               "[{\"insert\":\"item\"},{\"attributes\":{\"list\":\"bullet\"},\"insert\":\"\\n\"},"
               "{\"insert\":\"a \u2028 b\"},{\"insert\":\"\\n\"},{\"insert\":\"after\"},{\"insert\":\"\\n\"}]");
    // An indented line cannot interrupt a paragraph. It continues "para" after a space, and its br
    // is a break.
    QTest::newRow("indented line continuing a paragraph is no code")
        << "para\n    a <br> b\n\nend\n"
        << QStringLiteral(
               "[{\"insert\":\"para a \u2028 b\"},{\"insert\":\"\\n\"},{\"insert\":\"end\"},{\"insert\":\"\\n\"}]");
    // The checkbox inside the division block makes an unchecked item, and the apostrophe in the
    // single-quoted title does not end it early. The comment is removed and both spaces around it
    // stay.
    QTest::newRow("void tag in an html block and in a comment")
        << "<div>\n<input type=\"checkbox\" title='it's'> x\n</div>\n\na <!-- <br> --> b\n\nend\n"
        << R"([{"insert":"x "},{"attributes":{"list":"unchecked"},"insert":"\n"},{"insert":"a  b"},{"insert":"\n"},)"
           R"({"insert":"end"},{"insert":"\n"}])";
    // A reference image resolves to its target and becomes a link named "r.png". The escaped "!"
    // stays text, and the link "[](x.png)" after it has no text, so it leaves no op. Image syntax
    // in a code span stays literal.
    QTest::newRow("images without alt text")
        << "![](zorvelidane-notes://attachment/abc) ![][r] \\![](x.png) `![](y.png)`\n\n[r]: https://e.example/r.png\n"
        << R"([{"insert":{"zorvelidane-notes-attachment":"zorvelidane-notes://attachment/abc"}},{"insert":" "},)"
           R"({"attributes":{"link":"https://e.example/r.png"},"insert":"r.png"},{"insert":" ! "},)"
           R"x({"attributes":{"code":true},"insert":"![](y.png)"},{"insert":"\n"}])x";
    // Qt 6.4's reader holds back everything after a tag it finds no partner
    // for, later paragraphs included; such tags are read as text.
    QTest::newRow("unknown tag")
        << "Press <Enter> to go on.\n\nSecond paragraph.\n"
        << R"([{"insert":"Press <Enter> to go on."},{"insert":"\n"},{"insert":"Second paragraph."},{"insert":"\n"}])";
    // "<String>" has no partner, so it stays text and the paragraph is kept whole.
    QTest::newRow("type parameter") << "Use List<String> here"
                                    << R"([{"insert":"Use List<String> here"},{"insert":"\n"}])";
    // A tag alone on its line is an HTML block; left open, it ends with the note.
    QTest::newRow("unknown tag on a line of its own") << "<Enter>\n\nnext\n"
                                                      << R"([{"insert":"next"},{"insert":"\n"}])";
    // The unclosed "<b>" and the stray "</b>" stay literal, while the complete "<i>z</i>" in the
    // same paragraph is still italic.
    QTest::newRow("unclosed and stray tags")
        << "x <b> y\n\nx </b> y <i>z</i>\n\nnext\n"
        << R"([{"insert":"x <b> y"},{"insert":"\n"},{"insert":"x </b> y "},{"attributes":{"italic":true},"insert":"z"},)"
           R"({"insert":"\n"},{"insert":"next"},{"insert":"\n"}])";
    // The division closes but the p inside it does not, so "<p>" is kept as text in the block's
    // paragraph.
    QTest::newRow("unclosed tag inside a closed one")
        << "<div><p>a</div>\n\n*x*\n"
        << R"([{"insert":"<p>a"},{"insert":"\n"},{"attributes":{"italic":true},"insert":"x"},{"insert":"\n"}])";
    // An unknown tag inside an HTML block stays text. The line break of the block becomes the
    // trailing space of "<foo>x ".
    QTest::newRow("unknown tag in an html block")
        << "<div>\n<foo>x\n</div>\n\nnext\n"
        << R"([{"insert":"<foo>x "},{"insert":"\n"},{"insert":"next"},{"insert":"\n"}])";
    // A tag-like string inside an attribute value makes the whole span literal text, with the
    // quotes kept.
    QTest::newRow("tag in an attribute value")
        << "a <span title=\"<b>\">s</span> c\n\nnext\n"
        << R"([{"insert":"a <span title=\"<b>\">s</span> c"},{"insert":"\n"},{"insert":"next"},{"insert":"\n"}])";
    // Comments inline and as a block are removed with the tags inside them. Only the two spaces
    // around the inline comment stay.
    QTest::newRow("tags in comments") << "a <!-- <b> x/> --> b\n\n<!-- x\n<br>\n<b>\n-->\nnext\n"
                                      << R"([{"insert":"a  b"},{"insert":"\n"},{"insert":"next"},{"insert":"\n"}])";
    // Closed del, strike and s are struck, while the last "<del>" has no partner and stays text.
    QTest::newRow("every name of strike-through")
        << "a <del>d</del> <strike>k</strike> <s>s</s> <del>open\n"
        << R"([{"insert":"a "},{"attributes":{"strike":true},"insert":"d"},{"insert":" "},)"
           R"({"attributes":{"strike":true},"insert":"k"},{"insert":" "},{"attributes":{"strike":true},"insert":"s"},)"
           R"({"insert":" <del>open"},{"insert":"\n"}])";
    // Shared tail of the three table rows below: a header row a/b in bold, a body row c/d, and the
    // two newlines that end every table.
    const QString tableAfterBlock
        = R"({"insert":{"table":"{\"cells\":[[[{\"attributes\":{\"bold\":true},\"insert\":\"a\"}],)"
          R"([{\"attributes\":{\"bold\":true},\"insert\":\"b\"}]],[[{\"insert\":\"c\"}],[{\"insert\":\"d\"}]]],)"
          R"(\"hasHeader\":true}"}},{"insert":"\n"},{"insert":"\n"}])";
    // A pipe table directly after the closing fence, with no blank line, still reads as a table.
    QTest::newRow("table right after fenced code")
        << "```\nx\n```\n| a | b |\n|---|---|\n| c | d |\n"
        << R"([{"attributes":{"code":true},"insert":"x"},{"attributes":{"code-block":true},"insert":"\n"},)"
            + tableAfterBlock;
    QTest::newRow("table after indented code")
        << "    x\n\n| a | b |\n|---|---|\n| c | d |\n"
        << R"([{"attributes":{"code":true},"insert":"x"},{"attributes":{"code-block":true},"insert":"\n"},)"
            + tableAfterBlock;
    QTest::newRow("table after a quote") << "> q\n\n| a | b |\n|---|---|\n| c | d |\n"
                                         << R"([{"insert":"q"},{"attributes":{"blockquote":true},"insert":"\n"},)"
            + tableAfterBlock;
    // Self-closed void tags read like the open ones: br becomes U+2028 and the image becomes a
    // link named after its source "x".
    QTest::newRow("tag already closed")
        << "a <br/> b <img src=\"x\"/> c\n\nend\n"
        << QStringLiteral(
               "[{\"insert\":\"a \u2028 b \"},{\"attributes\":{\"link\":\"x\"},\"insert\":\"x\"},{\"insert\":\" c\"},"
               "{\"insert\":\"\\n\"},{\"insert\":\"end\"},{\"insert\":\"\\n\"}]");
}

void TestHtmlImport::convertsMarkdown()
{
    QFETCH(QString, markdown);
    QFETCH(QString, ops);
    QCOMPARE(compact(HtmlToDelta::fromMarkdown(markdown)), ops);
}

namespace {

// The text of each paragraph, with white space at its ends trimmed; a
// table or a picture counts as "[embed]".
QStringList paragraphTexts(const QJsonArray& ops)
{
    QStringList paragraphs;
    QString current;
    for (const QJsonValue& value : ops) {
        const QJsonValue insert = value.toObject().value(QStringLiteral("insert"));
        if (!insert.isString()) {
            current += QStringLiteral("[embed]");
        } else if (insert.toString() == QLatin1String("\n")) {
            paragraphs.append(current.trimmed());
            current.clear();
        } else {
            current += insert.toString();
        }
    }
    return paragraphs;
}

} // namespace

// HTML rows listing each paragraph's trimmed text, so block boundaries are checked without
// spelling out every op.
void TestHtmlImport::blocksStartTheirOwnParagraph_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QStringList>("paragraphs");

    // As browsers copy them from web pages.
    QTest::newRow("sections") << "<section>First section</section><section>Second section</section>"
                              << QStringList {"First section", "Second section"};
    // summary and the text after it in details become separate paragraphs, and the open attribute
    // does not matter.
    QTest::newRow("details and summary")
        << "<details open=\"\"><summary>Shipping</summary>Ships within two days.</details><p>Next</p>"
        << QStringList {"Shipping", "Ships within two days.", "Next"};
    // The remote picture in a figure becomes its alt text, here as a link, in a paragraph of its
    // own, ahead of the caption.
    QTest::newRow("figure and caption") << "<figure><img src=\"https://e.example/sales.png\" alt=\"Sales chart\">"
                                           "<figcaption>Figure 1: sales by month</figcaption></figure><p>After</p>"
                                        << QStringList {"Sales chart", "Figure 1: sales by month", "After"};
    // An aside with no closing tag keeps "Related", unlike the closed asides removed in
    // convertsHtml_data.
    QTest::newRow("article after a division")
        << "<div>Intro</div><main><article><h2>Title</h2>Story text</article></main><aside>Related"
        << QStringList {"Intro", "Title", "Story text", "Related"};
    QTest::newRow("form parts") << "<form><fieldset><legend>Contact</legend>Name and mail</fieldset></form>"
                                << QStringList {"Contact", "Name and mail"};
    // Text that follows a nested division inside the outer one still starts a new paragraph, and
    // so does the tail outside.
    QTest::newRow("text after a division of text")
        << "<div><div>Heading line</div>Body line</div>Tail" << QStringList {"Heading line", "Body line", "Tail"};
    // Divisions that are empty or hold only a space add no paragraph.
    QTest::newRow("empty divisions stay empty")
        << "<div></div><div>a</div><div> </div><div>b</div>" << QStringList {"a", "b"};
}

void TestHtmlImport::blocksStartTheirOwnParagraph()
{
    QFETCH(QString, html);
    QFETCH(QStringList, paragraphs);
    QCOMPARE(paragraphTexts(HtmlToDelta::convert(html)), paragraphs);
}

namespace {

// Each paragraph's text as paragraphTexts gives it, followed by its block
// attributes, such as "item | list=bullet".
QStringList paragraphsWithBlocks(const QJsonArray& ops)
{
    QStringList paragraphs = paragraphTexts(ops);
    qsizetype index = 0;
    for (const QJsonValue& value : ops) {
        const QJsonObject op = value.toObject();
        // Only newline ops carry block attributes, so text ops are skipped and do not advance the
        // index.
        if (op.value(QStringLiteral("insert")) != QJsonValue(QStringLiteral("\n")))
            continue;
        const QJsonObject attrs = op.value(QStringLiteral("attributes")).toObject();
        for (auto it = attrs.begin(); it != attrs.end(); ++it) {
            paragraphs[index] += QStringLiteral(" | ") + it.key();
            if (!it.value().isBool())
                paragraphs[index] += QLatin1Char('=') + it.value().toVariant().toString();
        }
        ++index;
    }
    return paragraphs;
}

} // namespace

// Markdown as note programs and web editors write it. An HTML block of a
// block element starts a block of its own even right after a paragraph;
// one that opens with another tag does not interrupt a paragraph.
void TestHtmlImport::markdownHtmlBlocksStartTheirOwnParagraph_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QStringList>("paragraphs");

    // The section block follows "Intro" with no blank line and still starts a new paragraph.
    QTest::newRow("section right after a paragraph") << "Intro\n<section>\nSecond section\n</section>\n"
                                                     << QStringList {"Intro", "Second section"};
    QTest::newRow("sections after a blank line")
        << "Intro\n\n<section>First section</section><section>Second section</section>\n"
        << QStringList {"Intro", "First section", "Second section"};
    // Markdown between blank lines inside details is read as Markdown: the bold markers disappear
    // from "two".
    QTest::newRow("details around Markdown")
        << "Intro\n\n<details>\n<summary>Shipping</summary>\n\nShips within **two** days.\n\n</details>\n\nNext\n"
        << QStringList {"Intro", "Shipping", "Ships within two days.", "Next"};
    QTest::newRow("details on one line")
        << "Intro\n<details><summary>Shipping</summary>Ships within two days.</details>\n"
        << QStringList {"Intro", "Shipping", "Ships within two days."};
    QTest::newRow("figure after a paragraph")
        << "See the chart:\n<figure>\n<img src=\"https://e.example/sales.png\" alt=\"Sales chart\">\n"
           "<figcaption>Figure 1: sales by month</figcaption>\n</figure>\n"
        << QStringList {"See the chart:", "Sales chart", "Figure 1: sales by month"};
    // The h2 inside article keeps its level as header=2.
    QTest::newRow("main and article after a division")
        << "<div>Intro</div>\n<main><article><h2>Title</h2>Story text</article></main>\n"
        << QStringList {"Intro", "Title | header=2", "Story text"};
    QTest::newRow("text after a division") << "<div>Note</div>\nText after the division\n"
                                           << QStringList {"Note", "Text after the division"};
    QTest::newRow("paragraphs written as HTML") << "<p>First</p>\n\n<p>Second</p>\n" << QStringList {"First", "Second"};
    // An attachment picture alone between blank lines becomes an embed in its own paragraph.
    QTest::newRow("picture on a line of its own")
        << "Read more.\n\n<img src=\"zorvelidane-notes://attachment/abc\" alt=\"chart.png\">\n\n# Next\n"
        << QStringList {"Read more.", "[embed]", "Next | header=1"};
    // The division in the item gives a paragraph with no list attribute between the two bullets.
    QTest::newRow("division in a list item") << "- Milk\n  <div>two litres</div>\n- Bread\n"
                                             << QStringList {"Milk | list=bullet", "two litres", "Bread | list=bullet"};
    QTest::newRow("paragraphs in a quote")
        << "> Quoted\n>\n> <p>Second</p>\n>\n> <p>Third</p>\n"
        << QStringList {"Quoted | blockquote", "Second | blockquote", "Third | blockquote"};
    // A span line does not interrupt the paragraph; the line break becomes a space.
    QTest::newRow("inline tag continues the paragraph") << "Intro\n<span>continues</span> the paragraph\n"
                                                        << QStringList {"Intro continues the paragraph"};
    // An img tag on a line of its own also continues the paragraph, so the embed follows "See " on
    // the same line.
    QTest::newRow("picture tag continues the paragraph") << "See\n<img src=\"zorvelidane-notes://attachment/abc\">\n"
                                                         << QStringList {"See [embed]"};
    // Every line of the fence keeps the language "html" and the tags stay literal.
    QTest::newRow("tags in fenced code stay code")
        << "```html\n<section>\nx\n</section>\n```\n"
        << QStringList {"<section> | code-block=html", "x | code-block=html", "</section> | code-block=html"};
    // The Markdown in the cell goes into the table. The paragraphs "", "[embed]" and "" are the
    // newline before it and the two after it.
    QTest::newRow("table cell around Markdown")
        << "<table>\n<tr>\n<td>\n\n**Cell** text\n\n</td>\n</tr>\n</table>\n\nAfter\n"
        << QStringList {"", "[embed]", "", "After"};
}

void TestHtmlImport::markdownHtmlBlocksStartTheirOwnParagraph()
{
    QFETCH(QString, markdown);
    QFETCH(QStringList, paragraphs);
    QCOMPARE(paragraphsWithBlocks(HtmlToDelta::fromMarkdown(markdown)), paragraphs);
}

// Inputs that end inside an HTML block or a fence, with the paragraphs each must give.
void TestHtmlImport::openHtmlBlocksReadToTheEnd_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QStringList>("paragraphs");

    QTest::newRow("division and details left open")
        << "<div>\n<details><summary>Sum</summary>Body" << QStringList {"Sum", "Body"};
    QTest::newRow("division left open after a paragraph")
        << "Intro\n<div>\n<p>One</p><p>Two</p>" << QStringList {"Intro", "One", "Two"};
    QTest::newRow("division left open over Markdown")
        << "<div>\n\n**Bold** words\n\n<p>Last</p>" << QStringList {"Bold words", "Last"};
    // The open cell still makes a whole table: the same "", "[embed]", "" pattern as a closed one.
    QTest::newRow("table cell left open")
        << "Intro\n\n<table><tr><td>\n\nCell" << QStringList {"Intro", "", "[embed]", ""};
    // The closing tags go after the code, which ends with the text.
    QTest::newRow("division left open before open fenced code") << "<div>\n\n```\ncode" << QStringList {"code"};
    // A blank line after the last code line inside the open fence adds one empty paragraph.
    QTest::newRow("division left open before open fenced code and a blank line") << "<div>\n\n~~~~\ncode\n\n"
                                                                                 << QStringList {"code", ""};
    QTest::newRow("open fenced code and a blank line") << "~~~~\ncode\n\n" << QStringList {"code", ""};
    // A NUL character becomes U+FFFD, as CommonMark requires, whether it stands in text or in an
    // HTML block.
    QTest::newRow("nul in text") << QStringLiteral("a") + QChar(0) + QStringLiteral("b")
                                 << QStringList {QStringLiteral("a\uFFFDb")};
    QTest::newRow("nul in an HTML block") << QStringLiteral("<div>") + QChar(0) + QStringLiteral("</div>\n\nNext")
                                          << QStringList {QStringLiteral("\uFFFD"), "Next"};
    QTest::newRow("nul after an HTML block")
        << QStringLiteral("<div>x</div>\n") + QChar(0) << QStringList {"x", QStringLiteral("\uFFFD")};
}

// An HTML block runs to the end of the note when nothing closes it: its
// tags are markup and the words in it stay apart, as a browser shows what
// a CommonMark renderer makes of it.
void TestHtmlImport::openHtmlBlocksReadToTheEnd()
{
    QFETCH(QString, markdown);
    QFETCH(QStringList, paragraphs);
    // No op may contain the "html-block-" marker text. The message prints the ops when one does.
    const QString ops = compact(HtmlToDelta::fromMarkdown(markdown));
    QVERIFY2(!ops.contains(QLatin1String("html-block-")), qPrintable(ops));
    // Converts a second time rather than reusing ops, because paragraphTexts needs the array, not
    // its JSON.
    QCOMPARE(paragraphTexts(HtmlToDelta::fromMarkdown(markdown)), paragraphs);
    // Without the renderer only the reader's own output is checked and the rest is skipped.
    if (!CommonMark::available())
        QSKIP("cmark-gfm (installed by scripts/setup.sh) is needed to render the Markdown");
    // A browser shows the same words in the same blocks; only the empty
    // paragraphs next to a table differ between the two readings.
    static const QRegularExpression nonEmpty(QStringLiteral("."));
    // Renders the Markdown with the CommonMark tool, converts the HTML that results, and expects
    // the same non-empty paragraphs as the Markdown reader gives.
    QCOMPARE(paragraphTexts(HtmlToDelta::convert(CommonMark::rendered(markdown))).filter(nonEmpty),
        paragraphs.filter(nonEmpty));
}

void TestHtmlImport::htmlBlocksNeverShowTheirStandIns_data()
{
    QTest::addColumn<QString>("markdown");

    QTest::newRow("comment before an empty list item") << "<!-- a -->\n*";
    QTest::newRow("nul after a processing instruction")
        << QStringLiteral("``\n<!X <b>\n\n<?- -->") + QChar(0) + QStringLiteral("\\");
    QTest::newRow("processing instruction after a paragraph element") << "<p></p>\n\n<?\?>-->";
    QTest::newRow("carriage returns") << "<!X >x\n\n\n<?]]>\r\n`<![CDATA[";
}

// Whatever Qt's reader makes of the lines around an HTML block, the text
// that stands in for the block while it reads them never reaches the note.
void TestHtmlImport::htmlBlocksNeverShowTheirStandIns()
{
    QFETCH(QString, markdown);
    const QString ops = compact(HtmlToDelta::fromMarkdown(markdown));
    QVERIFY2(!ops.contains(QLatin1String("html-block-")), qPrintable(ops));
}

// Markdown hard line breaks and where they must not be read.
void TestHtmlImport::readsHardLineBreaks_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QStringList>("paragraphs");

    // A backslash at the end of the line joins both lines into one paragraph with U+2028 between
    // them.
    QTest::newRow("backslash") << "Alice Example\\\n221B Baker Street\n"
                               << QStringList {QStringLiteral("Alice Example\u2028221B Baker Street")};
    QTest::newRow("two spaces") << "Alice Example  \n221B Baker Street\n\nNext\n"
                                << QStringList {QStringLiteral("Alice Example\u2028221B Baker Street"), "Next"};
    // Hard breaks in a list item and in a quote also stay inside their block.
    QTest::newRow("list item and quote") << "- a\\\n  b\n- c\n\n> q\\\n> r\n"
                                         << QStringList {QStringLiteral("a\u2028b"), "c", QStringLiteral("q\u2028r")};
    // At the end of a paragraph the backslash stays literal and the two trailing spaces are
    // dropped; neither gives a break.
    QTest::newRow("no break at a paragraph's end") << "end\\\n\nnext  \n" << QStringList {"end\\", "next"};
    QTest::newRow("backslashes in code stay") << "```\na\\\nb\n```\n\n`x\\`\ny\n" << QStringList {"a\\", "b", "x\\ y"};
}

// Qt 6.4's Markdown reader ends the paragraph at a hard line break.
void TestHtmlImport::readsHardLineBreaks()
{
    QFETCH(QString, markdown);
    QFETCH(QStringList, paragraphs);
    QCOMPARE(paragraphTexts(HtmlToDelta::fromMarkdown(markdown)), paragraphs);
}

// Three columns: the Markdown, the ops it must give, and the HTML the renderer gives, which
// documents the expected reading.
void TestHtmlImport::marksCloseBeforeHardBreaks_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("ops");
    // What a CommonMark renderer makes of the Markdown.
    QTest::addColumn<QString>("rendered");

    QTest::newRow("bold label before a backslash")
        << "**Note:**\\\nnext line"
        << QStringLiteral("[{\"attributes\":{\"bold\":true},\"insert\":\"Note:\"},"
                          "{\"insert\":\"\u2028next line\"},{\"insert\":\"\\n\"}]")
        << "<p><strong>Note:</strong><br />\nnext line</p>\n";
    QTest::newRow("italic sentence before two spaces")
        << "*Example.*  \nnext line"
        << QStringLiteral("[{\"attributes\":{\"italic\":true},\"insert\":\"Example.\"},"
                          "{\"insert\":\"\u2028next line\"},{\"insert\":\"\\n\"}]")
        << "<p><em>Example.</em><br />\nnext line</p>\n";
    QTest::newRow("strike ending in a stop before a backslash")
        << "~~Gone.~~\\\nnext"
        << QStringLiteral("[{\"attributes\":{\"strike\":true},\"insert\":\"Gone.\"},"
                          "{\"insert\":\"\u2028next\"},{\"insert\":\"\\n\"}]")
        << "<p><del>Gone.</del><br />\nnext</p>\n";
    // The asterisk before the backslash opens italic, so the break and "b" are both inside the
    // italic text.
    QTest::newRow("italic opening at a backslash")
        << "a *\\\nb*"
        << QStringLiteral("[{\"insert\":\"a \"},{\"attributes\":{\"italic\":true},\"insert\":\"\u2028b\"},"
                          "{\"insert\":\"\\n\"}]")
        << "<p>a <em><br />\nb</em></p>\n";
    // An asterisk followed by white space cannot open emphasis, so both asterisks stay literal
    // while the two spaces still give a break.
    QTest::newRow("asterisk before two spaces stays")
        << "a *  \nb*" << QStringLiteral("[{\"insert\":\"a *\u2028b*\"},{\"insert\":\"\\n\"}]")
        << "<p>a *<br />\nb*</p>\n";
    // A backslash before a setext underline is literal, since a heading has no hard break. The
    // heading keeps it as "Title\" with bold and header 1.
    QTest::newRow("backslash under a heading's text")
        << "Title\\\n===\n\nnext"
        << QStringLiteral("[{\"attributes\":{\"bold\":true},\"insert\":\"Title\\\\\"},"
                          "{\"attributes\":{\"header\":1},\"insert\":\"\\n\"},"
                          "{\"insert\":\"next\"},{\"insert\":\"\\n\"}]")
        << "<h1>Title\\</h1>\n<p>next</p>\n";
}

// A mark that closes before a hard line break closes as it would before
// the end of the line.
void TestHtmlImport::marksCloseBeforeHardBreaks()
{
    QFETCH(QString, markdown);
    QFETCH(QString, ops);
    QFETCH(QString, rendered);
    // The reader's own result is checked before the renderer is needed, so this part runs even
    // when the tool is absent.
    QCOMPARE(compact(HtmlToDelta::fromMarkdown(markdown)), ops);
    if (!CommonMark::available())
        QSKIP("cmark-gfm (installed by scripts/setup.sh) is needed to render the Markdown");
    // Confirms that the renderer really closes the mark before the br, as the expected ops assume.
    QCOMPARE(CommonMark::rendered(markdown), rendered);
}

// The language of a code block comes from a "language-" class on code or a "lang-" class on pre.
// Other classes such as "hljs" or "highlight" are ignored.
void TestHtmlImport::readsCodeLanguagesOfWebPages_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("ops");

    // Two code lines with the language "cpp". The second keeps its two leading spaces.
    const QString cpp
        = R"({"attributes":{"code":true},"insert":"int a;"},{"attributes":{"code-block":"cpp"},"insert":"\n"},)"
          R"({"attributes":{"code":true},"insert":"  return a;"},{"attributes":{"code-block":"cpp"},)"
          R"("insert":"\n"})";
    QTest::newRow("class on code") << "<pre><code class=\"language-cpp\">int a;\n  return a;</code></pre>"
                                   << "[" + cpp + "]";
    // The newline right after the opening pre tag does not become an empty first line.
    QTest::newRow("class on pre, line break after its tag")
        << "<pre class=\"highlight lang-cpp\">\nint a;\n  return a;</pre>"
        << "[" + cpp + "]";
    // The language belongs to its own block only: a plain pre after a cpp block gets code-block
    // true, and the python block gets "python".
    QTest::newRow("blocks of other languages")
        << "<pre><code class=\"language-cpp\">int a;\n  return a;</code></pre><pre>x</pre>"
           "<pre><code class=\"hljs language-python\">y</code></pre><p>z</p><pre>w</pre>"
        << "[" + cpp
            + R"(,{"attributes":{"code":true},"insert":"x"},{"attributes":{"code-block":true},"insert":"\n"},)"
              R"({"attributes":{"code":true},"insert":"y"},{"attributes":{"code-block":"python"},"insert":"\n"},)"
              R"({"insert":"z"},{"insert":"\n"},)"
              R"({"attributes":{"code":true},"insert":"w"},{"attributes":{"code-block":true},"insert":"\n"}])";
}

void TestHtmlImport::readsCodeLanguagesOfWebPages()
{
    QFETCH(QString, html);
    QFETCH(QString, ops);
    QCOMPARE(compact(HtmlToDelta::convert(html)), ops);
}

// Cells that span are written once and the places they cover stay empty. colspan 2 puts "ab" in
// row 0 with an empty cell next to it. rowspan 2 puts "c" in row 1 and leaves the first cell of
// row 2 empty, next to "e".
void TestHtmlImport::writesSpanningCellOnce()
{
    const QJsonArray ops = HtmlToDelta::convert(
        QStringLiteral("<table><tr><td colspan=\"2\">ab</td></tr><tr><td rowspan=\"2\">c</td><td>d</td></tr>"
                       "<tr><td>e</td></tr></table>"));
    const QString expected = QString::fromUtf8(
        R"([{"insert":"\n"},{"insert":{"table":"{\"cells\":[[[{\"insert\":\"ab\"}],[]],)"
        R"([[{\"insert\":\"c\"}],[{\"insert\":\"d\"}]],[[],[{\"insert\":\"e\"}]]],\"hasHeader\":true}"}},)"
        R"({"insert":"\n"},{"insert":"\n"}])");
    QCOMPARE(compact(ops), expected);
}

// Each text holds %1, which the test replaces with the file URL of the bold-italic style sheet.
void TestHtmlImport::readsNoLinkedStyleSheet_data()
{
    QTest::addColumn<bool>("markdown");
    QTest::addColumn<QString>("text");

    QTest::newRow("html link")
        << false
        << "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"%1\"></head><body><p>para</p></body></html>";
    // The style element is never closed. The @import inside it must still not be fetched, and
    // "para" must survive.
    QTest::newRow("html import") << false
                                 << "<html><head><style>@import url(%1);</head><body><p>para</p></body></html>";
    // A link element inside a Markdown HTML block, self-closed this time.
    QTest::newRow("markdown html block")
        << true << "<div><link rel=\"stylesheet\" type=\"text/css\" href=\"%1\"/><p>para</p></div>\n";
}

void TestHtmlImport::readsNoLinkedStyleSheet()
{
    QFETCH(bool, markdown);
    QFETCH(QString, text);

    // %1 is filled only here, because the URL is known only after initTestCase.
    const QString input = text.arg(m_cssUrl);
    const QJsonArray ops = markdown ? HtmlToDelta::fromMarkdown(input) : HtmlToDelta::convert(input);
    QCOMPARE(compact(ops), QString::fromUtf8(R"([{"insert":"para"},{"insert":"\n"}])"));
}

void TestHtmlImport::loadsNoLocalImage()
{
    // The only content is a picture that exists on disk, so the layout width shows whether it was
    // read.
    const QString html = QStringLiteral("<p><img src=\"%1\"></p>").arg(m_pngUrl);

    // The reader the converters use: the picture stays unresolved and unsized.
    OfflineTextDocument offline;
    offline.setHtml(html);
    // Narrower than 300 pixels shows that the picture was not laid out, and the resource lookup
    // shows that nothing was cached for its URL.
    QVERIFY(offline.documentLayout()->documentSize().width() < 300);
    QVERIFY(!offline.resource(QTextDocument::ImageResource, QUrl(m_pngUrl)).isValid());

    // A plain document would read the file.
    QTextDocument plain;
    plain.setHtml(html);
    // The same HTML in a plain QTextDocument reaches 300 pixels, which shows that the check above
    // would notice a read file.
    QVERIFY(plain.documentLayout()->documentSize().width() >= 300);

    // The local picture becomes a link named after its file.
    QCOMPARE(compact(HtmlToDelta::convert(html)),
        QString::fromUtf8(R"([{"attributes":{"link":"%1"},"insert":"local.png"},{"insert":"\n"}])").arg(m_pngUrl));
    // The Markdown picture keeps its alt text "p" as the link text instead of the file name.
    QCOMPARE(compact(HtmlToDelta::fromMarkdown(QStringLiteral("![p](%1)\n").arg(m_pngUrl))),
        QString::fromUtf8(R"([{"attributes":{"link":"%1"},"insert":"p"},{"insert":"\n"}])").arg(m_pngUrl));
}

// Pictures are never fetched: a data picture becomes an attachment, any
// other picture a link to its address; none vanishes.
void TestHtmlImport::picturesThatAreNoAttachments_data()
{
    QTest::addColumn<bool>("markdown");
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<QString>("ops");
    QTest::addColumn<QStringList>("keptTypes");

    const QString attachmentP1 = R"({"insert":{"zorvelidane-notes-attachment":"zorvelidane-notes://attachment/p1"}})";
    QTest::newRow("html data picture") << false << "<p>Images: <img src=\"" + kPngData + "\"> and</p>" << false
                                       << R"([{"insert":"Images: "},)" + attachmentP1
            + R"(,{"insert":" and"},{"insert":"\n"}])"
                                       << QStringList {"image/png"};
    QTest::newRow("markdown data picture")
        << true << "![chart](" + kPngData + ")\n"
        << false << "[" + attachmentP1 + R"(,{"insert":"\n"}])" << QStringList {"image/png"};
    // The scheme and type in capitals and percent-encoded data are still decoded. The kept type is
    // lower case, "image/gif".
    QTest::newRow("type in capitals, percent-encoded data")
        << false << "<img src=\"DATA:IMAGE/GIF,GIF89a%01%00\">" << false << "[" + attachmentP1 + R"(,{"insert":"\n"}])"
        << QStringList {"image/gif"};
    // A remote picture inside bold keeps the bold next to its link, and its alt text is the link
    // text.
    QTest::newRow("remote picture with alt text")
        << false << "<p>See <b><img src=\"https://e.example/a/cat.png?s=2\" alt=\"A cat\"></b></p>" << false
        << R"([{"insert":"See "},{"attributes":{"bold":true,"link":"https://e.example/a/cat.png?s=2"},"insert":"A cat"},)"
           R"({"insert":"\n"}])"
        << QStringList();
    QTest::newRow("remote picture without alt text") << false << "<img src=\"https://e.example/a/cat.png\">" << false
                                                     << R"([{"attributes":{"link":"https://e.example/a/cat.png"},)"
                                                        R"("insert":"cat.png"},{"insert":"\n"}])"
                                                     << QStringList();
    // The picture's own source replaces the href of the surrounding link.
    QTest::newRow("remote picture inside a link")
        << false << "<a href=\"https://e.example/page\"><img src=\"https://e.example/b.jpg\"></a>" << false
        << R"([{"attributes":{"link":"https://e.example/b.jpg"},"insert":"b.jpg"},{"insert":"\n"}])" << QStringList();
    QTest::newRow("markdown remote picture")
        << true << "Images: ![A dog](https://e.example/dog.jpg) and ![](https://e.example/x/owl.gif)\n"
        << false
        << R"([{"insert":"Images: "},{"attributes":{"link":"https://e.example/dog.jpg"},)"
           R"("insert":"A dog"},{"insert":" and "},)"
           R"({"attributes":{"link":"https://e.example/x/owl.gif"},"insert":"owl.gif"},)"
           R"({"insert":"\n"}])"
        << QStringList();
    // A data URL whose type is no image is neither stored nor linked. Only its alt text "odd"
    // remains, as plain text.
    QTest::newRow("data that is no picture") << false << "<img src=\"data:text/html,<b>x</b>\" alt=\"odd\">" << false
                                             << R"([{"insert":"odd"},{"insert":"\n"}])" << QStringList();
    // Data that does not decode is dropped. With no alt text, "[image]" stands in its place so
    // that the picture does not vanish.
    QTest::newRow("broken data") << false << "<img src=\"data:image/png;base64,@@@@\">" << false
                                 << R"([{"insert":"[image]"},{"insert":"\n"}])" << QStringList();
    // When the store refuses, the alt text "chart" remains as plain text, and no link to the data
    // URL is written.
    QTest::newRow("data picture refused by the store")
        << false << "<img src=\"" + kPngData + "\" alt=\"chart\">" << true << R"([{"insert":"chart"},{"insert":"\n"}])"
        << QStringList();
}

void TestHtmlImport::picturesThatAreNoAttachments()
{
    QFETCH(bool, markdown);
    QFETCH(QString, input);
    QFETCH(bool, refuse);
    QFETCH(QString, ops);
    QFETCH(QStringList, keptTypes);
    PictureShelf shelf;
    shelf.refuse = refuse;
    // The store callable lives only for this call while the shelf stays on this frame, so kept can
    // be read afterwards.
    QCOMPARE(compact(convertWith(markdown, input, shelf.store())), ops);
    QStringList types;
    for (const InlinePicture& picture : std::as_const(shelf.kept)) {
        types.append(picture.mimeType);
        QVERIFY(!picture.bytes.isEmpty());
        // The file name comes from the type: "image/png".mid(6) is "png", which gives "image.png".
        QCOMPARE(picture.fileName, QStringLiteral("image.") + picture.mimeType.mid(6));
    }
    QCOMPARE(types, keptTypes);
    // Only for the PNG rows is the original byte content known, so only they compare the stored
    // bytes with kPng.
    if (keptTypes == QStringList {"image/png"})
        QCOMPARE(shelf.kept.constFirst().bytes, kPng);
}

// A cell holds no attachments; its pictures follow the table, in order.
void TestHtmlImport::cellPicturesFollowTheTable_data()
{
    QTest::addColumn<bool>("markdown");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("after");

    // %1 is the attachment id. For the data picture it is "p1", the first id the shelf hands out.
    const QString attachment = R"({"insert":{"zorvelidane-notes-attachment":"zorvelidane-notes://attachment/%1"}})";
    // One cell holds an existing attachment and the other a data picture, which the shelf stores
    // and which becomes p1 in cell order.
    QTest::newRow("html attachment and data picture")
        << false
        << "<table><tr><td>a <img src=\"zorvelidane-notes://attachment/abc\"></td><td><img src=\"" + kPngData
            + "\"></td></tr></table><p>next</p>"
        << QStringList {attachment.arg("abc"), attachment.arg("p1")};
    QTest::newRow("html remote picture")
        << false << "<table><tr><td><img src=\"https://e.example/c.png\"> c</td></tr></table>"
        << QStringList {R"({"attributes":{"link":"https://e.example/c.png"},"insert":"c.png"})"};
    QTest::newRow("markdown attachment")
        << true << "| a | b |\n|---|---|\n| ![image](zorvelidane-notes://attachment/abc) | q |\n\nnext\n"
        << QStringList {attachment.arg("abc")};
}

void TestHtmlImport::cellPicturesFollowTheTable()
{
    QFETCH(bool, markdown);
    QFETCH(QString, input);
    QFETCH(QStringList, after);
    PictureShelf shelf;
    const QJsonArray ops = convertWith(markdown, input, shelf.store());
    // Every picture stands in a paragraph of its own after the table.
    const QString text = compact(ops);
    // The expected run is each picture between newline ops. For two pictures A and B the text must
    // contain ,{"insert":"\n"},A,{"insert":"\n"},B,{"insert":"\n"}, that is, each picture in its
    // own paragraph.
    QVERIFY2(text.contains(R"(,{"insert":"\n"},)" + after.join(R"(,{"insert":"\n"},)") + R"(,{"insert":"\n"})"),
        qPrintable(text));
    const qsizetype table = text.indexOf(R"({"insert":{"table":)");
    // The table embed must exist and come before the first picture, so the pictures follow the
    // table rather than precede it.
    QVERIFY(table >= 0 && table < text.indexOf(after.constFirst()));
}

// The two rows sit exactly on each side of InlinePictures::kMaxBytes, so a mistake of one byte in
// the comparison fails one of them.
void TestHtmlImport::dataPicturesAreLimited_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("kept");
    QTest::newRow("at the limit") << InlinePictures::kMaxBytes << true;
    QTest::newRow("past the limit") << InlinePictures::kMaxBytes + 1 << false;
}

void TestHtmlImport::dataPicturesAreLimited()
{
    QFETCH(qsizetype, size);
    QFETCH(bool, kept);
    // Pads kPng with 'x' bytes up to exactly size, so the decoded payload has the length the row
    // names.
    const QByteArray bytes = kPng + QByteArray(size - kPng.size(), 'x');
    const std::optional<InlinePicture> picture
        = InlinePictures::decode(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64()));
    // At the limit the decoder returns the picture, and one byte more gives no value.
    QCOMPARE(picture.has_value(), kept);
    if (kept)
        QCOMPARE(picture->bytes.size(), size);
}

void TestHtmlImport::survivesMegabytesOfUnclosedTags()
{
    // Each unclosed opening tag used to be scanned to the end of the input.
    const QString flood = QStringLiteral("<script ").repeated(250000);
    // Nothing after "a" may appear, and the conversion must finish in the test's time.
    QCOMPARE(compact(HtmlToDelta::convert(QStringLiteral("<p>a</p>") + flood)),
        QString::fromUtf8(R"([{"insert":"a"},{"insert":"\n"}])"));
    // One ">" after the flood, followed by a complete script element, must still leave "b" as its
    // own paragraph.
    QCOMPARE(compact(HtmlToDelta::convert(
                 QStringLiteral("<p>a</p>") + flood + QStringLiteral("><script>x</script><p>b</p>"))),
        QString::fromUtf8(R"([{"insert":"a"},{"insert":"\n"},{"insert":"b"},{"insert":"\n"}])"));
    // 100000 image tags whose attribute value never closes. Read as Markdown, they must stay text.
    const QJsonArray ops = HtmlToDelta::fromMarkdown(QStringLiteral("<img src=\"a").repeated(100000));
    // The first insert begins with the literal tag text, so the tags were read as words and not
    // dropped.
    QVERIFY(ops.first()
                .toObject()
                .value(QStringLiteral("insert"))
                .toString()
                .startsWith(QStringLiteral("<img src=\"a<img src=\"a")));
    // The last op is the closing newline, so the output ends properly.
    QCOMPARE(ops.last().toObject().value(QStringLiteral("insert")).toString(), QStringLiteral("\n"));
}

// Thousands of unclosed nested tags that must still give the plain result of a single level.
void TestHtmlImport::survivesDeepNesting_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("ops");

    QTest::newRow("bold") << QStringLiteral("<b>").repeated(3000) + QStringLiteral("deep")
                          << R"([{"attributes":{"bold":true},"insert":"deep"},{"insert":"\n"}])";
    // 2000 nested lists come out as one bullet item, with no depth kept.
    QTest::newRow("lists") << QStringLiteral("<ul><li>").repeated(2000) + QStringLiteral("x")
                           << R"([{"insert":"x"},{"attributes":{"list":"bullet"},"insert":"\n"}])";
    // 2000 nested asides, all closed, are removed with their content, leaving only the closing
    // newline.
    QTest::newRow("removed elements") << QStringLiteral("<aside>").repeated(2000) + QStringLiteral("<p>x</p>")
            + QStringLiteral("</aside>").repeated(2000)
                                      << R"([{"insert":"\n"}])";
}

void TestHtmlImport::survivesDeepNesting()
{
    QFETCH(QString, html);
    QFETCH(QString, ops);
    // A deep recursive reader would exhaust the stack here. Finishing with the exact ops is the
    // check.
    QCOMPARE(compact(HtmlToDelta::convert(html)), ops);
}

// Unclosed paragraphs, items, cells and inline elements that the reader
// closes by itself must not count as nesting, or long sloppy pages would
// lose tags beyond the depth limit.
void TestHtmlImport::keepsSloppyNesting_data()
{
    QTest::addColumn<QString>("sloppy");
    QTest::addColumn<QString>("closed");

    // 600 unclosed p and b pairs must give exactly the ops of the closed version.
    QTest::newRow("paragraphs with bold")
        << QStringLiteral("<p><b>x").repeated(600) + QStringLiteral("<p><i>end")
        << QStringLiteral("<p><b>x</b></p>").repeated(600) + QStringLiteral("<p><i>end</i></p>");
    // 600 list items left open, each with closed bold.
    QTest::newRow("list items") << QStringLiteral("<ul>") + QStringLiteral("<li><b>x</b>").repeated(600)
            + QStringLiteral("</ul><p><i>end")
                                << QStringLiteral("<ul>") + QStringLiteral("<li><b>x</b></li>").repeated(600)
            + QStringLiteral("</ul><p><i>end</i></p>");
    // 400 rows whose cells are left open.
    QTest::newRow("table cells") << QStringLiteral("<table>") + QStringLiteral("<tr><td><b>a</b><td>b").repeated(400)
            + QStringLiteral("</table><p><i>end")
                                 << QStringLiteral("<table>")
            + QStringLiteral("<tr><td><b>a</b></td><td>b</td></tr>").repeated(400)
            + QStringLiteral("</table><p><i>end</i></p>");
    // 400 definition terms and definitions left open.
    QTest::newRow("definitions") << QStringLiteral("<dl>") + QStringLiteral("<dt>a<dd>b").repeated(400)
            + QStringLiteral("</dl><p><i>end")
                                 << QStringLiteral("<dl>") + QStringLiteral("<dt>a</dt><dd>b</dd>").repeated(400)
            + QStringLiteral("</dl><p><i>end</i></p>");
    // br, hr, img and a self-closed span in each of 300 paragraphs must add no depth.
    QTest::newRow("void and self-closed tags")
        << QStringLiteral("<p>a<br><hr><img src=\"p.png\"/><span/>").repeated(300) + QStringLiteral("<p><b>end")
        << QStringLiteral("<p>a<br><hr><img src=\"p.png\"></p>").repeated(300) + QStringLiteral("<p><b>end</b></p>");
    // Tags in a title value, in a comment and in a declaration do not nest. The declaration ends
    // at its first ">", leaving ">" before "x" as text, which is why the closed form writes
    // "&gt;x".
    QTest::newRow("tags in comments and attribute values")
        << QStringLiteral("<p title=\"<div><div>\"><!-- <div><div> --><!DOCTYPE <div>>x</p>").repeated(300)
            + QStringLiteral("<b>end")
        << QStringLiteral("<p>&gt;x</p>").repeated(300) + QStringLiteral("<p><b>end</b></p>");
}

void TestHtmlImport::keepsSloppyNesting()
{
    QFETCH(QString, sloppy);
    QFETCH(QString, closed);
    const QString ops = compact(HtmlToDelta::convert(sloppy));
    // Equality with the closed form checks every tag at once, so a tag lost past a depth limit
    // shows up as a difference.
    QCOMPARE(ops, compact(HtmlToDelta::convert(closed)));
    // The final mark must also survive: italic in most rows, bold in the last two.
    QVERIFY(ops.contains(QStringLiteral(R"({"attributes":{"italic":true},"insert":"end"})"))
        || ops.contains(QStringLiteral(R"({"attributes":{"bold":true},"insert":"end"})")));
}

// Void elements hold nothing, however many there are: none of them may count
// towards the nesting limit and cost the tags after them.
void TestHtmlImport::keepsTagsAfterManyVoidElements_data()
{
    QTest::addColumn<QString>("element");

    for (const char* name :
        {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source", "track", "wbr"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestHtmlImport::keepsTagsAfterManyVoidElements()
{
    QFETCH(QString, element);

    // 250 copies of the element, each followed by a link with a distinct address, inside one
    // paragraph.
    QString html = QStringLiteral("<p>");
    for (int i = 0; i < 250; ++i)
        html += QStringLiteral("<%1 title=\"t\"><a href=\"https://e.example/%2\">L</a>").arg(element).arg(i);
    html += QStringLiteral("</p><p><b>end</b></p>");
    const QString ops = compact(HtmlToDelta::convert(html));
    // Exactly 250 link attributes means that no link after any void element was lost.
    QCOMPARE(ops.count(QStringLiteral("\"link\":\"https://e.example/")), 250);
    // The bold paragraph after all of them must still be read.
    QVERIFY(ops.contains(QStringLiteral(R"({"attributes":{"bold":true},"insert":"end"})")));
}

// Long lists are read in parts to stay linear; the parts must read exactly
// as the whole list.
void TestHtmlImport::readsLongListsLikeShortOnes_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("itemOps");

    QTest::newRow("closed items") << "<ul>"
                                  << "<li>i%1</li>"
                                  << "</ul>"
                                  << R"({"insert":"i%1"},{"attributes":{"list":"bullet"},"insert":"\n"})";
    // The items are never closed and the list is lettered. Lettered lists come out as ordered.
    QTest::newRow("open items, lettered") << "<ol type=\"a\">"
                                          << "<li>i%1"
                                          << "</ol>"
                                          << R"({"insert":"i%1"},{"attributes":{"list":"ordered"},"insert":"\n"})";
    // A decimal list-style-type turns a ul into an ordered list.
    QTest::newRow("numbered by style") << "<ul style=\"list-style-type:decimal\">"
                                       << "<li>i%1</li>"
                                       << "</ul>"
                                       << R"({"insert":"i%1"},{"attributes":{"list":"ordered"},"insert":"\n"})";
    // Each bullet item holds a nested ordered list; both levels come out flat.
    QTest::newRow("nested lists") << "<ul>"
                                  << "<li>i%1<ol><li>n%1</li></ol></li>"
                                  << "</ul>"
                                  << R"({"insert":"i%1"},{"attributes":{"list":"bullet"},"insert":"\n"},)"
                                     R"({"insert":"n%1"},{"attributes":{"list":"ordered"},"insert":"\n"})";
    // Two paragraphs in one item: only the first carries the list attribute, and "more" is a plain
    // paragraph.
    QTest::newRow("paragraphs in items") << "<ul>"
                                         << "<li><p>i%1</p><p>more</p></li>"
                                         << "</ul>"
                                         << R"({"insert":"i%1"},{"attributes":{"list":"bullet"},"insert":"\n"},)"
                                            R"({"insert":"more"},{"insert":"\n"})";
}

void TestHtmlImport::readsLongListsLikeShortOnes()
{
    QFETCH(QString, start);
    QFETCH(QString, item);
    QFETCH(QString, end);
    QFETCH(QString, itemOps);

    // "before" tests that the list's parts join the text ahead of it.
    QString html = QStringLiteral("<p>before</p>") + start;
    QStringList ops {QStringLiteral(R"({"insert":"before"},{"insert":"\n"})")};
    // 2600 items. For i = 0 the closed-items row adds "<li>i0</li>" to the HTML and
    // {"insert":"i0"} with a bullet newline to the ops.
    for (int i = 0; i < 2600; ++i) {
        html += item.arg(i);
        ops.append(itemOps.arg(i));
    }
    // An italic paragraph after the list checks that reading in parts ends where the list ends.
    html += end + QStringLiteral("<p><i>after</i></p>");
    ops.append(QStringLiteral(R"({"attributes":{"italic":true},"insert":"after"},{"insert":"\n"})"));
    // The expected array is the op fragments joined by commas inside brackets, the same form
    // compact produces.
    QCOMPARE(compact(HtmlToDelta::convert(html)), QLatin1Char('[') + ops.join(QLatin1Char(',')) + QLatin1Char(']'));
}

// A line break tag in code is text; anywhere else it is a line break and must
// not cost the text after it.
void TestHtmlImport::findsCodeByBlockStructure_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<bool>("code");

    // A fence indented to the item's content column is code in the item.
    QTest::newRow("fence in a list item") << "- a\n  ```\n  <br>\n  ```\n" << true;
    // After a blank line, text at the content column is a paragraph of the item, not code.
    QTest::newRow("text of a list item") << "- a\n\n  <br> x\n" << false;
    // A four-space line after a quote paragraph is a lazy continuation of it, so its br is a
    // break.
    QTest::newRow("lazy line of a quote") << "> a\n    <br> lazy\n" << false;
    // A heading is not a paragraph, so the indented line after it starts indented code.
    QTest::newRow("indented after a heading") << "# h\n    <br>\n" << true;
    // The same holds after a thematic break.
    QTest::newRow("indented after a rule") << "* * *\n    <br>\n" << true;
    QTest::newRow("indented by a tab") << "\t<br>\n" << true;
    // After "-" a tab only separates the marker from its text, so the br is in item text.
    QTest::newRow("tab after a list marker") << "-\t<br> x\n" << false;
    // "1.  a" puts the content at column 4, so 8 spaces leave exactly 4 for code.
    QTest::newRow("wide marker") << "1.  a\n\n        <br>\n" << true;
    // The second item "- b" has content at column 2, so 6 spaces leave 4 and make code.
    QTest::newRow("second item") << "- a\n- b\n\n      <br>\n" << true;
    // The indented line continues the paragraph of item "b", so it is no code.
    QTest::newRow("continued item") << "a\n- b\n    <br> c\n" << false;
    // A blank line does not end indented code; the second indented line is in the same block.
    QTest::newRow("code over a blank line") << "    code\n\n    <br>\n" << true;
    // A tilde fence may be closed by a longer fence of tildes, so the br stays code.
    QTest::newRow("tilde fence closed by a longer one") << "~~~\n<br>\n~~~~\n" << true;
    // An HTML comment block is markup: its br is removed, not kept as text.
    QTest::newRow("html comment block") << "<!-- x\n<br>\n-->\n" << false;
    // A blank line ends the quote, so the indented line after it is code at the top level.
    QTest::newRow("quote ended by a blank line") << "> a\n\n    <br>\n" << true;
}

void TestHtmlImport::findsCodeByBlockStructure()
{
    QFETCH(QString, markdown);
    QFETCH(bool, code);

    // "end" after each input checks that a br read as markup does not swallow the text after it.
    const QString ops = compact(HtmlToDelta::fromMarkdown(markdown + QStringLiteral("\nend\n")));
    QVERIFY2(ops.contains(QStringLiteral(R"({"insert":"end"})")), qPrintable(ops));
    // The literal "<br>" appears in the ops exactly when the line is code.
    QVERIFY2(ops.contains(QStringLiteral("<br>")) == code, qPrintable(ops));
}

// Every marker k<n>k stands in a place where the renderer and MarkdownBlocks must agree on whether
// it is code.
void TestHtmlImport::findsCodeAsCommonMarkDoes_data()
{
    // Each word k<n>k is code or not as the renderer shows it.
    QTest::addColumn<QString>("markdown");

    // A backslash does not escape inside a code span, so `C:\` closes at its second backtick. k1k
    // is outside code and k2k inside.
    QTest::newRow("backslash ends a code span") << "The root is `C:\\` and k1k `k2k` end";
    // An escaped backtick opens no span, so k1k is text and only the span around k3k is code.
    QTest::newRow("escaped backtick opens no span") << "\\`k1k` k2k `k3k`";
    // An escaped backslash leaves the backtick after it free to open a span, so k1k is code.
    QTest::newRow("escaped backslash before a backtick") << "\\\\`k1k` k2k";
    QTest::newRow("two escaped backticks") << "\\``k1k` k2k";
    // A span closes only at a run of the same length: the double runs enclose k1k, the single ones
    // k3k's partner never appears, and the triple run stays open.
    QTest::newRow("runs of other lengths") << "``k1k ` k2k`` `k3k`` k4k ``` k5k `";
    QTest::newRow("run left open") << "```k1k `k2k` k3k";
    QTest::newRow("span over the lines of a paragraph") << "a `k1k\nk2k` b";
    QTest::newRow("span over the lines of a quote") << "> a `k1k\n> k2k` b";
    QTest::newRow("span over a lazy line of a quote") << "> a `k1k\nk2k` b";
    // A blank line ends the paragraph, so no span reaches across it and neither marker is code.
    QTest::newRow("no span over a blank line") << "a `k1k\n\nk2k` b";
    // The setext underline ends the paragraph, so the backtick before it is unmatched. k2k starts
    // a new paragraph and only k3k is code.
    QTest::newRow("underline ends the paragraph") << "Head `k1k\n===\nk2k` tail `k3k`";
    QTest::newRow("indented after an underline") << "Head\n---\n    k1k\n\nk2k";
    QTest::newRow("indented line continues a paragraph") << "Para\n    k1k\n\n    k2k";
    QTest::newRow("list text far past its marker") << "-     k1k\n\n  k2k";
    QTest::newRow("list item that starts with a blank line") << "-\n\n    k1k\n\n1.\n   k2k";
    // Nested list levels shift each indented line's content column, so whether each marker is code
    // depends on the column of the deepest item open at that line.
    QTest::newRow("nested lists") << "- a\n  - b\n\n        k1k\n\n    k2k\n\n      `k3k`\n\nk4k";
    QTest::newRow("fence in a list item") << "- a\n\n  ```\n  k1k\n  ```\n- k2k `k3k`";
    QTest::newRow("fence in a quoted list item") << "> 1. a\n>    ~~~\n>    k1k\n>    ~~~\n\nk2k";
    // A backtick inside a tag's attribute value, an autolink, a comment, a link title or a link
    // destination opens no span.
    QTest::newRow("tag holds a backtick") << "<a title=\"`\">k1k`</a> `k2k`";
    QTest::newRow("autolink holds a backtick") << "<https://e.example/`> k1k `k2k`";
    QTest::newRow("comment holds a backtick") << "a <!-- ` --> k1k `k2k`";
    QTest::newRow("link title holds a backtick") << "[a](b \"`\") k1k `k2k`";
    QTest::newRow("link destination holds a backtick") << "[a](<b`c>) k1k `k2k`";
    // A code span binds more tightly than link brackets, so the span holds "[" and the link never
    // forms.
    QTest::newRow("code span holds a bracket") << "[`k1k](b)` k2k";
    // Text in an HTML block is not Markdown, so its backticks make no code; the paragraph after
    // the block does.
    QTest::newRow("html block") << "<div>\n`k1k`\n</div>\n\n`k2k`";
    QTest::newRow("heading") << "# `k1k` k2k ##\n`k3k`";
}

// The code spans and code blocks of Markdown are where a CommonMark
// renderer finds them.
void TestHtmlImport::findsCodeAsCommonMarkDoes()
{
    QFETCH(QString, markdown);
    if (!CommonMark::available())
        QSKIP("cmark-gfm (installed by scripts/setup.sh) is needed to render the Markdown");
    // The renderer's HTML is the reference for where code is.
    const QString html = CommonMark::rendered(markdown);
    // MarkdownBlocks gives, through code(), a bit array indexed by character offset in the
    // Markdown, with a bit set where that character is code.
    const MarkdownBlocks blocks(markdown);
    static const QRegularExpression word(QStringLiteral("k\\d+k"));
    // Each marker is looked up in the rendered HTML by its text, so the markers in a row must all
    // differ.
    for (const QRegularExpressionMatch& match : word.globalMatch(markdown)) {
        const CommonMark::Place place = CommonMark::placeOf(html, match.captured());
        // Any place other than Code or Other means that the marker was not found as expected, and
        // the row fails with the rendered HTML.
        QVERIFY2(place == CommonMark::Place::Code || place == CommonMark::Place::Other, qPrintable(html));
        const bool code = place == CommonMark::Place::Code;
        // The bit at the marker's first character in the Markdown must match the renderer's
        // reading.
        QVERIFY2(blocks.code().testBit(match.capturedStart()) == code,
            qPrintable(match.captured() + (code ? " is code in " : " is no code in ") + html));
    }
}

// Columns: the item pattern with %1 for its index, and the ops of one item.
void TestHtmlImport::readsLongMarkdownListsLikeShortOnes_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("itemOps");

    const QString bullet = QStringLiteral(R"({"insert":"i%1"},{"attributes":{"list":"bullet"},"insert":"\n"})");
    const QString ordered = QStringLiteral(R"({"insert":"i%1"},{"attributes":{"list":"ordered"},"insert":"\n"})");
    QTest::newRow("dashes") << "- i%1\n" << bullet;
    QTest::newRow("stars") << "* i%1\n" << bullet;
    QTest::newRow("pluses") << "+ i%1\n" << bullet;
    // Every item is written "1.", as Markdown allows; the numbers in the text do not matter.
    QTest::newRow("numbers with dots") << "1. i%1\n" << ordered;
    // Here the marker number is the item's own index.
    QTest::newRow("numbers with parentheses") << "%1) i%1\n" << ordered;
    // A blank line after each item makes a loose list, which must read like a tight one.
    QTest::newRow("loose") << "- i%1\n\n" << bullet;
    // Each bullet holds a nested ordered item, so its ops include both lines.
    QTest::newRow("nested") << "- i%1\n  1. n%1\n"
                            << bullet
            + QStringLiteral(R"(,{"insert":"n%1"},{"attributes":{"list":"ordered"},"insert":"\n"})");
}

// Long Markdown lists are read in parts to stay linear; the parts must read
// exactly as the whole list.
void TestHtmlImport::readsLongMarkdownListsLikeShortOnes()
{
    QFETCH(QString, item);
    QFETCH(QString, itemOps);

    // 2600 items, enough for the list to be read in parts.
    const int count = 2600;
    QString markdown = QStringLiteral("before\n\n");
    for (int i = 0; i < count; ++i)
        markdown += item.arg(i);
    markdown += QStringLiteral("\nafter *end*\n");
    const QString ops = compact(HtmlToDelta::fromMarkdown(markdown));

    // The same list with only three items, read directly, gives the shape of the ops around the
    // items.
    QString small = QStringLiteral("before\n\n");
    for (int i = 0; i < 3; ++i)
        small += item.arg(i);
    small += QStringLiteral("\nafter *end*\n");
    const QString smallOps = compact(HtmlToDelta::fromMarkdown(small));
    // The few items read directly show how every item reads.
    const qsizetype itemsStart = smallOps.indexOf(QStringLiteral(R"({"insert":"i0"})"));
    QVERIFY(itemsStart > 0);
    // Shows that the items of the short list sit next to each other with only a comma between
    // them, so joining the long list's items by commas is valid.
    QVERIFY(smallOps.contains(itemOps.arg(0) + QLatin1Char(',') + itemOps.arg(1)));
    QStringList items;
    for (int i = 0; i < count; ++i)
        items.append(itemOps.arg(i));
    // itemsEnd is just past the third item. smallOps.left(itemsStart) is the prefix and
    // smallOps.mid(itemsEnd) the suffix.
    const qsizetype itemsEnd = smallOps.indexOf(itemOps.arg(2)) + itemOps.arg(2).size();
    // The long list must equal prefix + I0,...,I2599 + suffix. Any difference in a part boundary
    // shows up here.
    QCOMPARE(ops, smallOps.left(itemsStart) + items.join(QLatin1Char(',')) + smallOps.mid(itemsEnd));
}

// The Markdown notes of real Joplin exports keep every image, also those
// written without alt text, once their references name attachments as the
// importer makes them.
void TestHtmlImport::keepsImagesOfJoplinNotes()
{
    // Directory of sample export archives, set when building the test. The test skips when it is
    // absent.
    const QDir samples(QStringLiteral(ZORV_IMPORT_SAMPLES_DIR "/jex"));
    if (!samples.exists())
        QSKIP("The Joplin sample archives are not there");

    // Matches an image in Markdown syntax whose alt text and target stay on one line.
    const QRegularExpression markdownImage(QStringLiteral(R"re(!\[[^\]\n]*\]\([^)\n]*\))re"));
    // 32 hexadecimal characters after ":/" name a resource. The replacement rewrites each one into
    // an attachment URL, as an importer would.
    const QRegularExpression resourceReference(QStringLiteral(":/([a-f0-9]{32})"));
    int withoutAltText = 0;
    for (const QString& archive : samples.entryList({QStringLiteral("*.jex")}, QDir::Files)) {
        QProcess list;
        // Lists the archive's members with tar, which must be on the path. waitForFinished waits
        // at most its default of thirty seconds.
        list.start(QStringLiteral("tar"), {QStringLiteral("-tf"), samples.filePath(archive)});
        QVERIFY(list.waitForFinished());
        const QStringList members = QString::fromUtf8(list.readAllStandardOutput()).split(QLatin1Char('\n'));
        for (const QString& member : members) {
            if (!member.endsWith(QStringLiteral(".md")))
                continue;
            QProcess extract;
            // -xOf writes the member to standard output, so nothing is extracted to disk.
            extract.start(QStringLiteral("tar"), {QStringLiteral("-xOf"), samples.filePath(archive), member});
            QVERIFY(extract.waitForFinished());
            QString note = QString::fromUtf8(extract.readAllStandardOutput());
            note.replace(resourceReference, QStringLiteral("zorvelidane-notes://attachment/\\1"));
            // The expected count of embeds is every Markdown image plus every img tag. Every one
            // must become an attachment, even one written without alt text.
            const qsizetype images = note.count(markdownImage) + note.count(QStringLiteral("<img "));
            withoutAltText += int(note.count(QStringLiteral("![](")));
            const QString ops = compact(HtmlToDelta::fromMarkdown(note));
            QVERIFY2(ops.count(QStringLiteral(R"({"insert":{"zorvelidane-notes-attachment":)")) == images,
                qPrintable(archive + member));
        }
    }
    // At least one image without alt text must exist in the samples, or the property the test
    // claims would go unchecked.
    QVERIFY(withoutAltText > 0);
}

// Past a few hundred images the tags are read as marks and named
// afterwards; the result must be the one of reading them in place.
void TestHtmlImport::readsManyImagesLikeFew_data()
{
    // Columns: one unit of HTML and the number of images in it.
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("images");

    // An attachment, a remote picture and an img with no source. The entity in the attachment
    // address must be decoded the same way in both readings.
    QTest::newRow("attachments, images, no source")
        << QStringLiteral("<p>x <img src=\"zorvelidane-notes://attachment/a&amp;b\"> y"
                          "<img src='https://e.example/p.png'/><img alt=\"none\"> </p>")
        << 3;
    QTest::newRow("inside formatting and links")
        << QStringLiteral("<p><b>bold <img src=\"b.png\"> </b><a href=\"https://l.example\">l<img src=c.png>k</a></p>")
        << 2;
    // The text already holds U+FFFC, raw and as three character references, and so does the alt
    // text. None may be taken for an image.
    QTest::newRow("object characters in the text")
        << QStringLiteral("<p>a\uFFFCb&#xfffc;c&#65532;d&#xFFFC;<img src=\"d.png\" alt=\"&#xfffc;\"></p>") << 1;
    // The img tags in the comment and in the title value are not images; only e.png counts.
    QTest::newRow("tags in comments and attribute values") << QStringLiteral(
        "<p><!-- <img src=\"no.png\"> --><span title=\"<img src=no2.png>\">t</span>"
        "<img src=\"e.png\" title=\"a>b\"></p>") << 1;
    // %1 gives every copy a distinct file name, so results cannot be matched up by name alone.
    QTest::newRow("distinct names") << QStringLiteral("<p><img src=\"f%1.png\"></p>") << 1;
    // One image in a paragraph and one in a cell. The cell picture follows its table in every
    // copy.
    QTest::newRow("in a table") << QStringLiteral(
        "<p>a<img src=\"g.png\"></p><table><tr><td><img src=\"h.png\">c</td></tr></table><p>b</p>")
                                << 2;
}

void TestHtmlImport::readsManyImagesLikeFew()
{
    QFETCH(QString, unit);
    QFETCH(int, images);

    // About 1000 images in all. Three per unit gives 333 copies and 999 images, two give 500
    // copies, one gives 1000.
    const int copies = 1000 / images;
    QString many;
    QJsonArray expected;
    for (int i = 0; i < copies; ++i) {
        // Only units that contain %1 get the copy index; the rest repeat unchanged.
        const QString copy = unit.contains(QStringLiteral("%1")) ? unit.arg(i) : unit;
        many += copy;
        // Each copy converted alone gives the expected ops. Concatenating them requires each unit
        // to end its own paragraph.
        for (const QJsonValue& op : HtmlToDelta::convert(copy))
            expected.append(op);
    }
    // The long document must give exactly the concatenation, so the path taken past a few hundred
    // images reads like the short one.
    QCOMPARE(compact(HtmlToDelta::convert(many)), compact(expected));
}

// These inputs used to keep the reader busy for minutes to hours.
void TestHtmlImport::survivesMegabytesOfNesting_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("ops");

    // 300000 unclosed divisions must still give just the paragraph "deep text".
    QTest::newRow("unclosed div") << QStringLiteral("<div>").repeated(300000) + QStringLiteral("deep text")
                                  << R"([{"insert":"deep text"},{"insert":"\n"}])";
    // 150000 closed divisions must end where they close, so the bold paragraph after them
    // survives.
    QTest::newRow("closed div")
        << QStringLiteral("<div>").repeated(150000) + QStringLiteral("deep") + QStringLiteral("</div>").repeated(150000)
            + QStringLiteral("<p><b>after</b></p>")
        << R"([{"insert":"deep"},{"insert":"\n"},{"attributes":{"bold":true},"insert":"after"},{"insert":"\n"}])";
    QTest::newRow("unclosed list") << QStringLiteral("<ul><li>").repeated(150000) + QStringLiteral("deep")
                                   << R"([{"insert":"deep"},{"attributes":{"list":"bullet"},"insert":"\n"}])";
    // Alternating open and closed divisions nest half as deep as they look. Only the presence of
    // "deep" is checked.
    QTest::newRow("half closed div") << QStringLiteral("<div><div>x</div>").repeated(150000) + QStringLiteral("deep")
                                     << QString();
    QTest::newRow("unclosed table") << QStringLiteral("<table><tr><td>").repeated(70000) + QStringLiteral("deep")
                                    << QString();
}

void TestHtmlImport::survivesMegabytesOfNesting()
{
    QFETCH(QString, html);
    QFETCH(QString, ops);
    // Conversion must finish on megabytes of tags; the comparison below is secondary.
    const QJsonArray result = HtmlToDelta::convert(html);
    if (ops.isEmpty())
        QVERIFY(compact(result).contains(QStringLiteral("deep")));
    else
        QCOMPARE(compact(result), ops);
}

void TestHtmlImport::survivesMegabytesOfImages()
{
    // 60000 pictures in one paragraph.
    const int count = 60000;
    const QJsonArray ops
        = HtmlToDelta::convert(QStringLiteral("<p>").append(QStringLiteral("<img src=\"p.png\">").repeated(count))
            + QStringLiteral("end</p>"));
    // Each image stays its own op even though neighbouring links are equal, so 60000 links plus
    // "end" plus the newline make count + 2.
    QCOMPARE(ops.size(), count + 2);
    // The op at count - 1 is the last image, a link named after its file.
    QCOMPARE(compact(QJsonArray {ops.at(count - 1)}),
        QStringLiteral(R"([{"attributes":{"link":"p.png"},"insert":"p.png"}])"));
    QCOMPARE(ops.at(count).toObject().value(QStringLiteral("insert")).toString(), QStringLiteral("end"));
}

void TestHtmlImport::survivesMegabytesOfMarkdownBreaks()
{
    // 170000 br tags in one Markdown paragraph.
    const int count = 170000;
    const QJsonArray ops = HtmlToDelta::fromMarkdown(QStringLiteral("a<br/>").repeated(count) + QStringLiteral("end"));
    // Every break stays inside one insert, so the result is that insert plus the closing newline.
    QCOMPARE(ops.size(), 2);
    // Each "<br/>" becomes U+2028, so the text is "a" plus U+2028, repeated, and then "end".
    QCOMPARE(ops.first().toObject().value(QStringLiteral("insert")).toString(),
        QStringLiteral("a\u2028").repeated(count) + QStringLiteral("end"));
}

// One Markdown line of unclosed tags used to take seconds per 100 KB, growing
// with the square of its length.
void TestHtmlImport::survivesMegabytesOfMarkdownNesting_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("ops");

    // Tags beyond the nesting limit are dropped. Those kept in running text
    // have no end tag and are read as text, so the words after them stay;
    // those of an HTML block stay markup, ended with the note.
    const auto kept = [](const QString& tags, int count, const QString& before = QString()) {
        // Builds the expected op for tags kept as text: before, then count copies of the tag, then
        // "deep". kept("<span>", 200) gives 200 literal "<span>" in front of "deep".
        return QStringLiteral(R"([{"insert":"%1%2deep"},{"insert":"\n"}])").arg(before, tags.repeated(count));
    };
    // Unclosed divisions form an HTML block, so the tags stay markup and only "deep" is left.
    QTest::newRow("unclosed div") << QStringLiteral("<div>").repeated(300000) + QStringLiteral("deep")
                                  << R"([{"insert":"deep"},{"insert":"\n"}])";
    QTest::newRow("unclosed list") << QStringLiteral("<ul><li>").repeated(200000) + QStringLiteral("deep")
                                   << R"([{"insert":"deep"},{"attributes":{"list":"bullet"},"insert":"\n"}])";
    // Of 250000 spans only 200 remain, as text; the rest are dropped past the nesting limit.
    QTest::newRow("unclosed span") << QStringLiteral("<span>").repeated(250000) + QStringLiteral("deep")
                                   << kept(QStringLiteral("<span>"), 200);
    // The same limit applies after text: "a " followed by 200 literal "<b>" and "deep".
    QTest::newRow("unclosed bold after text") << QStringLiteral("a ") + QStringLiteral("<b>").repeated(400000)
            + QStringLiteral("deep") << kept(QStringLiteral("<b>"), 200, QStringLiteral("a "));
    // Closed divisions end before the blank line, so the Markdown after them is read as Markdown
    // with its bold.
    QTest::newRow("closed div")
        << QStringLiteral("<div>").repeated(150000) + QStringLiteral("deep") + QStringLiteral("</div>").repeated(150000)
            + QStringLiteral("\n\nafter **b**\n")
        << R"([{"insert":"deep"},{"insert":"\n"},{"insert":"after "},{"attributes":{"bold":true},"insert":"b"},{"insert":"\n"}])";
}

void TestHtmlImport::survivesMegabytesOfMarkdownNesting()
{
    QFETCH(QString, markdown);
    QFETCH(QString, ops);
    QCOMPARE(compact(HtmlToDelta::fromMarkdown(markdown)), ops);
}

// Tags in code are text, however deep they would nest, and the tags before
// the code still count.
void TestHtmlImport::keepsDeepTagsInMarkdownCode_data()
{
    // 300 nested division tags, and the same nesting closed around "x".
    const QString deep = QStringLiteral("<div>").repeated(300);
    const QString closedDeep = deep + QStringLiteral("x") + QStringLiteral("</div>").repeated(300);
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("ops");

    // A code span full of tags keeps them all as literal code text.
    QTest::newRow("code span") << QStringLiteral("`%1`\n").arg(
        deep) << QStringLiteral(R"([{"attributes":{"code":true},"insert":"%1"},{"insert":"\n"}])").arg(deep);
    // Deep closed HTML before the span must not use up the limit for the span's text, which is
    // code anyway.
    QTest::newRow("code span after deep html")
        << QStringLiteral("%1\n\n``%2``\n").arg(closedDeep, deep)
        << QStringLiteral(
               R"([{"insert":"x"},{"insert":"\n"},{"attributes":{"code":true},"insert":"%1"},{"insert":"\n"}])")
               .arg(deep);
    // A tilde fence with two lines of tags gives two code-block paragraphs.
    QTest::newRow("fenced block")
        << QStringLiteral("%1\n\n~~~\n%2\n%2\n~~~\n").arg(closedDeep, deep)
        << QStringLiteral(
               R"([{"insert":"x"},{"insert":"\n"},{"attributes":{"code":true},"insert":"%1"},{"attributes":{"code-block":true},"insert":"\n"},)"
               R"({"attributes":{"code":true},"insert":"%1"},{"attributes":{"code-block":true},"insert":"\n"}])")
               .arg(deep);
    // Indented code by spaces and then by a tab. The blank line between them becomes an empty
    // code-block paragraph in the same block.
    QTest::newRow("indented block")
        << QStringLiteral("%1\n\n    %2\n\n\t%2\n").arg(closedDeep, deep)
        << QStringLiteral(
               R"([{"insert":"x"},{"insert":"\n"},{"attributes":{"code":true},"insert":"%1"},{"attributes":{"code-block":true},"insert":"\n"},)"
               R"({"attributes":{"code-block":true},"insert":"\n"},{"attributes":{"code":true},"insert":"%1"},{"attributes":{"code-block":true},"insert":"\n"}])")
               .arg(deep);
}

void TestHtmlImport::keepsDeepTagsInMarkdownCode()
{
    QFETCH(QString, markdown);
    QFETCH(QString, ops);
    QCOMPARE(compact(HtmlToDelta::fromMarkdown(markdown)), ops);
}

// Void and closed tags, escaped tags and autolinks never add up to depth,
// however many there are.
void TestHtmlImport::keepsManyShallowTagsInMarkdown()
{
    // 600 paragraphs, each with balanced, void, escaped and autolink tags.
    const int count = 600;
    const QString paragraph
        = QStringLiteral("a <b>x</b> <img src=\"p.png\"> <span>y</span> \\<div> <https://e.example>\n\n");
    const QString ops = compact(HtmlToDelta::fromMarkdown(paragraph.repeated(count) + QStringLiteral("<i>end</i>\n")));
    // Each count must be exactly 600, so no paragraph lost a tag to the depth limit.
    QCOMPARE(ops.count(QStringLiteral(R"({"attributes":{"bold":true},"insert":"x"})")), count);
    QCOMPARE(ops.count(QStringLiteral(R"({"attributes":{"link":"p.png"},"insert":"p.png"})")), count);
    // The span's text, the literal division tag and the spaces around them merge into one plain
    // insert per paragraph.
    QCOMPARE(ops.count(QStringLiteral(R"({"insert":" y <div> "})")), count);
    QCOMPARE(ops.count(QStringLiteral("\"link\":\"https://e.example\"")), count);
    // The italic paragraph after all 600 must still be read as markup.
    QVERIFY(ops.endsWith(QStringLiteral(R"({"attributes":{"italic":true},"insert":"end"},{"insert":"\n"}])")));
}

// One Markdown line of tags that close by themselves used to take seconds
// per 100 KB. The tags of an HTML block left open end with the note, and
// every element they open is read.
void TestHtmlImport::survivesMegabytesOfMarkdownBlockTags_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("ops");

    // Ops of one paragraph or one item, each with a trailing comma. chopped(1) removes the last
    // comma after repeating.
    const QString paragraph = QStringLiteral(R"({"insert":"text"},{"insert":"\n"},)");
    const QString item = QStringLiteral(R"({"insert":"text"},{"attributes":{"list":"bullet"},"insert":"\n"},)");
    // Builds the table tail for rows of one cell holding "text", including the closing "]" of the
    // whole array.
    const auto table = [](int rows) {
        const QString cells = QStringLiteral(R"([[{\"insert\":\"text\"}]],)").repeated(rows).chopped(1);
        return QStringLiteral(R"({"insert":"\n"},{"insert":{"table":"{\"cells\":[%1],\"hasHeader\":true}"}},)"
                              R"({"insert":"\n"},{"insert":"\n"}])")
            .arg(cells);
    };
    // 250000 open p tags on one line give 250000 paragraphs of "text".
    QTest::newRow("unclosed paragraphs") << QStringLiteral("<p>text").repeated(250000)
                                         << "[" + paragraph.repeated(250000).chopped(1) + "]";
    // Open list items give one bullet item per "text".
    QTest::newRow("unclosed list items") << QStringLiteral("<ul>") + QStringLiteral("<li>text").repeated(250000)
                                         << "[" + item.repeated(250000).chopped(1) + "]";
    // Only "[" is added before the table, because table() already ends the array.
    QTest::newRow("unclosed cells") << QStringLiteral("<table>") + QStringLiteral("<tr><td>text").repeated(160000)
                                    << "[" + table(160000);
    // The table after the item's first line comes out as a separate block after the bullet.
    QTest::newRow("unclosed cells in list item")
        << QStringLiteral("- a\n  <table>") + QStringLiteral("<tr><td>text").repeated(160000)
        << QStringLiteral(R"([{"insert":"a"},{"attributes":{"list":"bullet"},"insert":"\n"},)") + table(160000);
}

void TestHtmlImport::survivesMegabytesOfMarkdownBlockTags()
{
    QFETCH(QString, markdown);
    QFETCH(QString, ops);
    QCOMPARE(compact(HtmlToDelta::fromMarkdown(markdown)), ops);
}

// Closed rows in one long line keep every cell and the text after them.
void TestHtmlImport::keepsClosedRowsInLongMarkdownLine()
{
    // 4000 closed rows on one line.
    const int count = 4000;
    // Each row is 38 characters, so the 4000 rows make 152000 characters, past the size the next
    // check asks for.
    const QString row = QStringLiteral("<tr><td>a</td><td>b <b>c</b></td></tr>");
    const QString markdown
        = QStringLiteral("<table>") + row.repeated(count) + QStringLiteral("</table>\n\nend **x**\n");
    QVERIFY(markdown.size() > 100000);
    const QString ops = compact(HtmlToDelta::fromMarkdown(markdown));
    // The cells live inside the table's JSON string, where quotes are escaped; hence the
    // backslashes in the counted text.
    QCOMPARE(ops.count(QStringLiteral(R"(\"insert\":\"a\")")), count);
    // Every second cell must keep its bold "c" with the plain "b " before it.
    QCOMPARE(
        ops.count(QStringLiteral(R"(\"insert\":\"b \"},{\"attributes\":{\"bold\":true},\"insert\":\"c\")")), count);
    // The Markdown after the table must still be read, bold included.
    QVERIFY(ops.endsWith(
        QStringLiteral(R"({"insert":"end "},{"attributes":{"bold":true},"insert":"x"},{"insert":"\n"}])")));
}

// Creates the application object and runs every slot. The document layouts and QImage in these
// tests need a GUI application.
QTEST_MAIN(TestHtmlImport)
#include "tst_htmlimport.moc"
