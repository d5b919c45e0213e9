#include "document/HtmlToDelta.h"

#include "document/DeltaFormat.h"
#include "document/DeltaSerializer.h"
#include "document/HtmlTag.h"
#include "document/MarkdownBlocks.h"
#include "document/OfflineTextDocument.h"

#include <QBitArray>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>
#include <QTextTable>
#include <QUuid>

#include <array>
#include <optional>
#include <vector>

namespace HtmlToDelta {
namespace {

using HtmlTagReader::isAsciiDigit;
using HtmlTagReader::isAsciiLetter;
using HtmlTagReader::isVoidElement;
using HtmlTagReader::readMarkdownTag;
using HtmlTagReader::readTag;

constexpr QChar kObjectReplacement(0xFFFC);
constexpr QChar kLineBreak(0x2028);
const QString kObjectReplacementString(kObjectReplacement);
// What marks a hard line break of Markdown (see markHardBreaks).
const QString kHardBreakMark = kLineBreak + kObjectReplacementString;
// A marked hard line break as the reader gives it, with the backslash or
// space kept in front and the space of the soft break after it.
const QString kMarkedBackslashBreak = QLatin1Char('\\') + kHardBreakMark + QLatin1Char(' ');
const QString kMarkedSpaceBreak = QLatin1Char(' ') + kHardBreakMark + QLatin1Char(' ');

// Qt 6.4's Markdown reader drops an image without alt text; such images are
// given this one, which reads as none.
const QString kUnnamedImageAlt = QStringLiteral("image");

QJsonArray emptyBody()
{
    return QJsonArray {QJsonObject {{QStringLiteral("insert"), QStringLiteral("\n")}}};
}

bool matchesAt(const QString& text, qsizetype pos, QLatin1StringView word)
{
    return QStringView(text).mid(pos, word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

// Where the comment that starts at pos ends: Qt's reader would take
// clipboard markers such as <!--StartFragment--> as the bounds of the text
// to keep. A comment that is never closed runs to the end, as it does there.
qsizetype commentEnd(const QString& html, qsizetype pos)
{
    const qsizetype contentStart = pos + 4;
    if (QStringView(html).mid(contentStart).startsWith(u">"))
        return contentStart + 1;
    if (QStringView(html).mid(contentStart).startsWith(u"->"))
        return contentStart + 2;
    const qsizetype close = html.indexOf(QLatin1StringView("-->"), contentStart);
    return close < 0 ? html.size() : close + 3;
}

// Comments, and elements whose content never belongs in a note. Each such
// element is cut from its opening tag to the first closing tag of the same
// name; an opening tag without a closing tag stays. Every search only moves
// forward, so the whole pass is linear in the input however many tags are
// left unclosed.
QString cleanHtml(const QString& html)
{
    static const std::array<QLatin1StringView, 8> kRemoved {QLatin1StringView("script"), QLatin1StringView("style"),
        QLatin1StringView("nav"), QLatin1StringView("header"), QLatin1StringView("footer"), QLatin1StringView("aside"),
        QLatin1StringView("iframe"), QLatin1StringView("noscript")};
    constexpr qsizetype kNotSearched = -2;
    constexpr qsizetype kNone = -1;

    std::array<qsizetype, kRemoved.size()> nextClose;
    nextClose.fill(kNotSearched);
    std::array<QString, kRemoved.size()> closeTags;
    for (size_t i = 0; i < kRemoved.size(); ++i)
        closeTags[i] = QLatin1StringView("</") + kRemoved[i] + QLatin1Char('>');

    qsizetype nextTagEnd = kNotSearched;
    QString result;
    result.reserve(html.size());
    qsizetype copiedUpTo = 0;
    qsizetype pos = 0;
    while ((pos = html.indexOf(QLatin1Char('<'), pos)) >= 0) {
        if (QStringView(html).mid(pos).startsWith(u"<!--")) {
            result += QStringView(html).mid(copiedUpTo, pos - copiedUpTo);
            copiedUpTo = commentEnd(html, pos);
            pos = copiedUpTo;
            continue;
        }
        size_t kind = kRemoved.size();
        for (size_t i = 0; i < kRemoved.size(); ++i) {
            if (nextClose[i] != kNone && matchesAt(html, pos + 1, kRemoved[i])) {
                kind = i;
                break;
            }
        }
        if (kind == kRemoved.size()) {
            ++pos;
            continue;
        }
        const qsizetype nameEnd = pos + 1 + kRemoved[kind].size();
        if (nextTagEnd != kNone && nextTagEnd < nameEnd)
            nextTagEnd = html.indexOf(QLatin1Char('>'), nameEnd);
        if (nextTagEnd == kNone)
            break;
        const qsizetype contentStart = nextTagEnd + 1;
        if (nextClose[kind] != kNone && nextClose[kind] < contentStart)
            nextClose[kind] = html.indexOf(closeTags[kind], contentStart, Qt::CaseInsensitive);
        if (nextClose[kind] == kNone) {
            ++pos;
            continue;
        }
        result += QStringView(html).mid(copiedUpTo, pos - copiedUpTo);
        copiedUpTo = nextClose[kind] + closeTags[kind].size();
        pos = copiedUpTo;
    }
    result += QStringView(html).mid(copiedUpTo);
    return result;
}

// Qt's HTML reader does work proportional to the nesting depth for every
// element, so megabytes of unclosed tags would take hours. Deeper start
// tags are dropped (with their end tags); no real page nests this deep.
constexpr qsizetype kMaxNesting = 200;

// Each image makes the reader measure its whole paragraph again. Beyond this
// many images they are read as marks and named afterwards (see ImageMarks).
constexpr qsizetype kMaxDirectImages = 500;

bool isListElement(QStringView name)
{
    return name == u"ul" || name == u"ol";
}

// Qt's HTML reader adds each item to its list in a step that costs the
// length of the list; longer lists are closed and opened again here, which
// reads the same.
constexpr qsizetype kMaxListItems = 1000;

// The elements the reader holds open, with the implied closes it applies, so
// that sloppy but ordinary HTML (unclosed paragraphs, items, cells) is not
// counted as deep. The stack never grows beyond kMaxNesting + 3, which
// keeps every search in it bounded.
class OpenElements
{
public:
    // Rows and cells get a little room beyond the limit, so that text in a
    // table cut off there still lies in a cell, where the reader keeps it.
    bool isFull(const QString& name) const
    {
        static const QSet<QString> kTableParts {QStringLiteral("tr"), QStringLiteral("td"), QStringLiteral("th"),
            QStringLiteral("thead"), QStringLiteral("tbody"), QStringLiteral("tfoot")};
        return m_names.size() >= kMaxNesting + (kTableParts.contains(name) ? 3 : 0);
    }

    bool isOpen(const QString& name) const { return m_counts.value(name) > 0; }

    // The list a new item would be added to, when nothing but a previous
    // item of it is open; its start tag and how many items it has.
    struct OpenList
    {
        QString name;
        QString startTag;
        qsizetype items = 0;
    };
    std::optional<OpenList> listOfNextItem() const
    {
        qsizetype i = m_names.size() - 1;
        if (i >= 0 && m_names[i] == u"li")
            --i;
        if (i < 0 || !isListElement(m_names[i]))
            return std::nullopt;
        return OpenList {m_names[i], m_startTags[i], m_items[i]};
    }

    void open(const QString& name, QStringView startTag = {})
    {
        static const QSet<QString> kRowParents {
            QStringLiteral("table"), QStringLiteral("thead"), QStringLiteral("tbody"), QStringLiteral("tfoot")};
        static const QSet<QString> kTableParts {
            QStringLiteral("thead"), QStringLiteral("tbody"), QStringLiteral("tfoot"), QStringLiteral("caption")};
        if (name == u"td" || name == u"th") {
            if (!isOpen(QStringLiteral("tr"))) {
                push(QStringLiteral("table"));
                push(QStringLiteral("tr"));
            }
            popWhileTop([](const QString& top) { return top != u"tr"; });
        } else if (name == u"tr") {
            if (!isOpen(QStringLiteral("table")))
                push(QStringLiteral("table"));
            popWhileTop([](const QString& top) { return !kRowParents.contains(top); });
        } else if (kTableParts.contains(name)) {
            popWhileTop([](const QString& top) { return top != u"table"; });
        } else if (name == u"dd") {
            popWhileTop([](const QString& top) { return top != u"dt" && top != u"dl"; });
        } else if (name == u"dt") {
            popWhileTop([](const QString& top) { return top != u"dl"; });
        } else if (name == u"body") {
            popWhileTop([](const QString& top) { return top == u"head"; });
        } else if (name == u"p") {
            closeParagraph();
        } else if (name == u"li") {
            if (!m_names.isEmpty() && m_names.last() == name)
                pop();
            if (!m_names.isEmpty() && isListElement(m_names.last()))
                ++m_items.last();
        }
        push(name, startTag);
    }

    void close(const QString& name)
    {
        if (!isOpen(name))
            return;
        while (m_names.last() != name)
            pop();
        pop();
    }

private:
    // A new paragraph closes an open one when only inline elements lie between.
    void closeParagraph()
    {
        static const QSet<QString> kBlocks {QStringLiteral("html"), QStringLiteral("body"), QStringLiteral("div"),
            QStringLiteral("p"), QStringLiteral("h1"), QStringLiteral("h2"), QStringLiteral("h3"), QStringLiteral("h4"),
            QStringLiteral("h5"), QStringLiteral("h6"), QStringLiteral("ul"), QStringLiteral("ol"),
            QStringLiteral("li"), QStringLiteral("dl"), QStringLiteral("dt"), QStringLiteral("dd"),
            QStringLiteral("blockquote"), QStringLiteral("pre"), QStringLiteral("center"), QStringLiteral("address"),
            QStringLiteral("table"), QStringLiteral("tr"), QStringLiteral("td"), QStringLiteral("th"),
            QStringLiteral("thead"), QStringLiteral("tbody"), QStringLiteral("tfoot"), QStringLiteral("caption")};
        qsizetype i = m_names.size() - 1;
        while (i >= 0 && !kBlocks.contains(m_names[i]))
            --i;
        if (i >= 0 && m_names[i] == u"p") {
            while (m_names.size() > i)
                pop();
        }
    }

    template <typename Predicate> void popWhileTop(Predicate popTop)
    {
        while (!m_names.isEmpty() && popTop(m_names.last()))
            pop();
    }

    void push(const QString& name, QStringView startTag = {})
    {
        m_names.append(name);
        m_startTags.append(isListElement(name) ? startTag.toString() : QString());
        m_items.append(0);
        ++m_counts[name];
    }

    void pop()
    {
        m_startTags.removeLast();
        m_items.removeLast();
        --m_counts[m_names.takeLast()];
    }

    QStringList m_names;
    QStringList m_startTags;
    QList<qsizetype> m_items;
    QHash<QString, qsizetype> m_counts;
};

// Decides tag by tag, in document order, which tags stay: start tags
// beyond kMaxNesting are dropped, and so are the end tags that match them.
class NestingLimit
{
public:
    bool keep(const HtmlTag& tag, QStringView tagText = {})
    {
        if (tag.kind == HtmlTag::Kind::Start && !tag.name.isEmpty() && !tag.selfClosed && !isVoidElement(tag.name)) {
            if (m_open.isFull(tag.name)) {
                ++m_dropped[tag.name];
                return false;
            }
            m_open.open(tag.name, tagText);
        } else if (tag.kind == HtmlTag::Kind::End) {
            if (m_dropped.value(tag.name) > 0) {
                --m_dropped[tag.name];
                return false;
            }
            // Closing a kept element closes everything dropped inside it.
            if (m_open.isOpen(tag.name))
                m_dropped.clear();
            m_open.close(tag.name);
        }
        return true;
    }

    // The tags that end the list a new item would join and start it again,
    // once that list holds kMaxListItems items; empty otherwise.
    QString splitListBeforeItem()
    {
        const std::optional<OpenElements::OpenList> list = m_open.listOfNextItem();
        if (!list || list->items < kMaxListItems || list->startTag.isEmpty())
            return QString();
        m_open.close(list->name);
        m_open.open(list->name, list->startTag);
        return QLatin1StringView("</") + list->name + QLatin1Char('>') + list->startTag;
    }

private:
    OpenElements m_open;
    QHash<QString, qsizetype> m_dropped;
};

bool isObjectReplacementReference(QStringView text, qsizetype pos, qsizetype& end)
{
    if (!text.mid(pos).startsWith(u"&#"))
        return false;
    const qsizetype semicolon = text.indexOf(QLatin1Char(';'), pos);
    if (semicolon < 0 || semicolon - pos > 10)
        return false;
    QStringView number = text.mid(pos + 2, semicolon - pos - 2);
    int base = 10;
    if (number.startsWith(QLatin1Char('x'), Qt::CaseInsensitive)) {
        number = number.mid(1);
        base = 16;
    }
    bool ok = false;
    if (number.toUInt(&ok, base) != kObjectReplacement.unicode() || !ok)
        return false;
    end = semicolon + 1;
    return true;
}

// Text that can never yield U+FFFC, so every U+FFFC in the read document
// is a mark that stands in for an image tag.
void appendWithoutObjectReplacement(QString& out, QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype end = 0;
        if (text[i] == kObjectReplacement)
            continue;
        if (text[i] == QLatin1Char('&') && isObjectReplacementReference(text, i, end)) {
            i = end - 1;
            continue;
        }
        out += text[i];
    }
}

// The image names that stand in, while Qt's reader reads the HTML, for
// what it drops: check boxes (form controls) and the language of a block of
// preformatted text (a class), whose name follows codeLanguage. Fresh names
// per conversion, so no image of the input can pass for one.
struct StandInNames
{
    QString checked;
    QString unchecked;
    QString codeLanguage;

    static StandInNames create()
    {
        const QString nonce = QUuid::createUuid().toString(QUuid::WithoutBraces);
        return {QStringLiteral("check-box-%1:checked").arg(nonce), QStringLiteral("check-box-%1:unchecked").arg(nonce),
            QStringLiteral("code-language-%1:").arg(nonce)};
    }
};

// Web pages name the language of code with a class on <pre> or on the
// <code> inside it: "language-cpp" (or "lang-cpp").
QString codeLanguageOf(QStringView tagText)
{
    const QString classes = HtmlTagReader::attributeValue(tagText, QLatin1StringView("class"));
    for (const QStringView name : QStringView(classes).tokenize(u' ', Qt::SkipEmptyParts)) {
        for (const QLatin1StringView prefix : {QLatin1StringView("language-"), QLatin1StringView("lang-")}) {
            if (name.startsWith(prefix, Qt::CaseInsensitive) && name.size() > prefix.size())
                return name.mid(prefix.size()).toString();
        }
    }
    return QString();
}

// The language of the preformatted text whose start tag ends at pos: its
// own class, or that of a <code> start tag that follows it.
QString preformattedLanguage(QStringView html, QStringView preTag, qsizetype pos)
{
    QString language = codeLanguageOf(preTag);
    while (pos < html.size() && html[pos].isSpace())
        ++pos;
    if (language.isEmpty() && pos < html.size() && html[pos] == QLatin1Char('<')) {
        const HtmlTag next = readTag(html, pos);
        if (next.kind == HtmlTag::Kind::Start && next.name == u"code")
            language = codeLanguageOf(html.mid(pos, next.end - pos));
    }
    return language;
}

// Web pages write task lists with check box inputs; editors that draw check
// boxes as images (NoteStation among them) write an image input whose
// classes tell a check box and its state.
std::optional<bool> checkBoxState(const HtmlTag& tag, QStringView tagText)
{
    if (tag.kind != HtmlTag::Kind::Start || tag.name != u"input")
        return std::nullopt;
    const QString type = HtmlTagReader::attributeValue(tagText, QLatin1StringView("type"));
    if (type.compare(u"checkbox", Qt::CaseInsensitive) == 0)
        return !HtmlTagReader::attributeValue(tagText, QLatin1StringView("checked")).isNull();
    if (type.compare(u"image", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    bool isCheckBox = false;
    bool checked = false;
    const QString classes = HtmlTagReader::attributeValue(tagText, QLatin1StringView("class")).toLower();
    for (const QStringView name : QStringView(classes).tokenize(u' ', Qt::SkipEmptyParts)) {
        isCheckBox = isCheckBox || name.endsWith(u"checkbox");
        checked = checked || name == u"checked" || name.endsWith(u"-checked");
    }
    if (!isCheckBox)
        return std::nullopt;
    return checked;
}

// The name Qt 6.4's readers know an element by, when they know it by
// another: they take only <s> for struck-out text, and they read the HTML5
// blocks they do not know as inline text, which joins them with the text
// around them, so these read as the division each of them is.
std::optional<QString> qtName(const HtmlTag& tag)
{
    static const QSet<QString> kUnknownBlocks {QStringLiteral("article"), QStringLiteral("aside"),
        QStringLiteral("details"), QStringLiteral("dialog"), QStringLiteral("fieldset"), QStringLiteral("figcaption"),
        QStringLiteral("figure"), QStringLiteral("footer"), QStringLiteral("form"), QStringLiteral("header"),
        QStringLiteral("hgroup"), QStringLiteral("legend"), QStringLiteral("main"), QStringLiteral("menu"),
        QStringLiteral("nav"), QStringLiteral("search"), QStringLiteral("section"), QStringLiteral("summary")};
    if (tag.kind == HtmlTag::Kind::Other)
        return std::nullopt;
    if (tag.name == u"del" || tag.name == u"strike")
        return QStringLiteral("s");
    if (kUnknownBlocks.contains(tag.name))
        return QStringLiteral("div");
    return std::nullopt;
}

// Where the name of the tag that starts at the beginning of the text lies.
qsizetype tagNamePosition(QStringView tagText, const QString& name)
{
    return tagText.indexOf(name, 0, Qt::CaseInsensitive);
}

QString renamedTag(const HtmlTag& tag, QStringView tagText, const QString& name)
{
    const qsizetype nameAt = tagNamePosition(tagText, tag.name);
    return tagText.left(nameAt).toString() + name + tagText.mid(nameAt + tag.name.size());
}

struct PreparedHtml
{
    QString html;
    qsizetype imageCount = 0;
    QStringList imageTags;
};

// One linear pass: start tags beyond kMaxNesting and the end tags that
// match them are dropped, void elements are closed, lists are split every
// kMaxListItems items, check boxes become images named by boxes; with
// markImages every image tag becomes U+FFFC and is kept in imageTags.
PreparedHtml prepareHtml(const QString& html, const StandInNames& boxes, bool markImages)
{
    PreparedHtml prepared;
    prepared.html.reserve(html.size());
    const QStringView text(html);
    const auto appendText = [&](QStringView part) {
        if (markImages)
            appendWithoutObjectReplacement(prepared.html, part);
        else
            prepared.html += part;
    };

    NestingLimit limit;
    qsizetype pos = 0;
    qsizetype tagStart = 0;
    qsizetype divContentFrom = 0;
    // Qt 6.4's reader takes an unclosed image for an element that holds the
    // rest of its parent, which is then lost.
    const auto appendImage = [&](QStringView imageTag, bool selfClosed) {
        ++prepared.imageCount;
        if (markImages) {
            prepared.html += kObjectReplacement;
            prepared.imageTags.append(imageTag.toString());
        } else if (!selfClosed && imageTag.endsWith(QLatin1Char('>'))) {
            prepared.html += imageTag.chopped(1) + QLatin1StringView(" />");
        } else {
            prepared.html += imageTag;
        }
    };

    while ((tagStart = html.indexOf(QLatin1Char('<'), pos)) >= 0) {
        appendText(text.mid(pos, tagStart - pos));
        HtmlTag tag = readTag(text, tagStart);
        pos = tag.end;
        QString checkBoxImage;
        QStringView tagText = text.mid(tagStart, tag.end - tagStart);
        if (const std::optional<bool> checked = checkBoxState(tag, tagText)) {
            checkBoxImage = QStringLiteral("<img src=\"%1\" />").arg(*checked ? boxes.checked : boxes.unchecked);
            tagText = checkBoxImage;
            tag.name = QStringLiteral("img");
            tag.selfClosed = true;
        }
        QString renamed;
        if (const std::optional<QString> name = qtName(tag)) {
            renamed = renamedTag(tag, tagText, *name);
            tagText = renamed;
            tag.name = *name;
        }
        if (tag.kind == HtmlTag::Kind::Start && tag.name == u"img") {
            appendImage(tagText, tag.selfClosed);
            continue;
        }
        const bool isStart = tag.kind == HtmlTag::Kind::Start && !tag.selfClosed;
        if (isStart && tag.name == u"li")
            prepared.html += limit.splitListBeforeItem();
        if (!limit.keep(tag, tagText))
            continue;
        // Qt 6.4's reader ends a division's paragraph only when the division
        // holds an element: text after one that holds only text would join
        // its last line. Only what follows the last division tag is looked
        // at, so the pass stays linear.
        if (tag.kind == HtmlTag::Kind::End && tag.name == u"div") {
            if (!QStringView(prepared.html).mid(divContentFrom).trimmed().isEmpty())
                prepared.html += QLatin1StringView("<span></span>");
            divContentFrom = prepared.html.size() + tagText.size();
        }
        // Qt 6.4's reader takes an unclosed <link> or <input> for an element
        // that holds the rest of its parent, which is then lost.
        if (isStart && isVoidElement(tag.name) && tagText.endsWith(QLatin1Char('>')))
            prepared.html += tagText.chopped(1) + QLatin1StringView(" />");
        else
            prepared.html += tagText;
        // An empty division shows as nothing; it stays without an element.
        if (isStart && tag.name == u"div")
            divContentFrom = prepared.html.size();
        if (isStart && tag.name == u"pre") {
            // The reader drops a line break right after the start tag only.
            for (const QStringView lineBreak : {u"\r\n", u"\n"}) {
                if (text.mid(pos).startsWith(lineBreak)) {
                    prepared.html += lineBreak;
                    pos += lineBreak.size();
                    break;
                }
            }
            appendImage(
                QStringLiteral("<img src=\"%1\" />")
                    .arg(QString(boxes.codeLanguage + preformattedLanguage(text, tagText, pos)).toHtmlEscaped()),
                true);
        }
    }
    appendText(text.mid(pos));
    return prepared;
}

PreparedHtml prepareHtml(const QString& html, const StandInNames& boxes)
{
    PreparedHtml prepared = prepareHtml(html, boxes, false);
    if (prepared.imageCount > kMaxDirectImages)
        return prepareHtml(html, boxes, true);
    return prepared;
}

bool isEscaped(QStringView text, qsizetype pos)
{
    qsizetype backslashes = 0;
    while (pos - backslashes > 0 && text[pos - backslashes - 1] == QLatin1Char('\\'))
        ++backslashes;
    return backslashes % 2 == 1;
}

// Qt's Markdown reader searches the rest of the line once per opening HTML
// tag and then reads the tags as HTML, so unclosed tags in Markdown cost as
// much as in HTML import and are cut at the same depth. Tags in code stay;
// tags in comments count, as a comment may end only in a later paragraph.
QString limitMarkdownNesting(const QString& markdown)
{
    const QBitArray code = MarkdownBlocks(markdown).code();
    const QStringView text(markdown);
    NestingLimit limit;
    QString result;
    qsizetype copiedUpTo = 0;
    qsizetype pos = 0;
    while ((pos = markdown.indexOf(QLatin1Char('<'), pos)) >= 0) {
        if (code.testBit(pos) || isEscaped(text, pos)) {
            ++pos;
            continue;
        }
        const std::optional<HtmlTag> tag = readMarkdownTag(text, pos);
        if (!tag) {
            ++pos;
            continue;
        }
        if (!limit.keep(*tag)) {
            result += text.mid(copiedUpTo, pos - copiedUpTo);
            copiedUpTo = tag->end;
        }
        pos = tag->end;
    }
    if (copiedUpTo == 0)
        return markdown;
    result += text.mid(copiedUpTo);
    return result;
}

// A change to Markdown text before Qt's reader reads it.
struct MarkdownEdit
{
    qsizetype pos = 0;
    qsizetype length = 0; // of the text replaced
    QString text;
};

// The reader's change of its tag count from the characters at pos.
int tagCountStep(QStringView text, qsizetype pos)
{
    if (pos + 1 >= text.size())
        return 0;
    if (text[pos] == QLatin1Char('<'))
        return isAsciiLetter(text[pos + 1]) ? 1 : (text[pos + 1] == QLatin1Char('/') ? -1 : 0);
    return text[pos] == QLatin1Char('/') && text[pos + 1] == QLatin1Char('>') ? -1 : 0;
}

// A tag that the Markdown reader hands over as raw HTML: one in running
// text, as the dialect takes it, or one in an HTML block, which is raw as a
// whole. Comments count as tags too.
struct RawTag
{
    qsizetype pos = 0;
    HtmlTag tag;
    bool inHtmlBlock = false;
    int block = -1;
    bool opensBlock = false; // the first tag of an HTML block, the one that makes it one
    qsizetype blockFirstLineEnd = 0;
};

template <typename Visit> void forEachRawTag(const QString& markdown, const MarkdownBlocks& blocks, Visit visit)
{
    const QStringView text(markdown);
    const QList<MarkdownBlocks::Line>& lines = blocks.lines();
    qsizetype line = 0;
    qsizetype pos = 0;
    int lastHtmlBlock = -1;
    qsizetype htmlBlockFirstLineEnd = 0;
    while ((pos = markdown.indexOf(QLatin1Char('<'), pos)) >= 0) {
        while (line + 1 < lines.size() && lines.at(line + 1).start <= pos)
            ++line;
        const MarkdownBlocks::LineKind kind = lines.at(line).kind;
        if (blocks.code().testBit(pos) || isEscaped(text, pos)
            || (kind != MarkdownBlocks::LineKind::Text && kind != MarkdownBlocks::LineKind::Html)) {
            ++pos;
            continue;
        }
        const QStringView block = text.first(blocks.blockEnd(line));
        const bool inHtmlBlock = kind == MarkdownBlocks::LineKind::Html;
        // An HTML block starts with a tag, so its first tag is met on its first line.
        const bool opensBlock = inHtmlBlock && lines.at(line).block != lastHtmlBlock;
        if (opensBlock) {
            lastHtmlBlock = lines.at(line).block;
            htmlBlockFirstLineEnd = lines.at(line).end;
        }
        std::optional<HtmlTag> tag;
        if (inHtmlBlock || block.mid(pos).startsWith(u"<!--"))
            tag = readTag(block, pos);
        else
            tag = readMarkdownTag(block, pos);
        if (!tag || tag->end > block.size() || block.at(tag->end - 1) != QLatin1Char('>')) {
            ++pos;
            continue;
        }
        visit(RawTag {pos, *tag, inHtmlBlock, lines.at(line).block, opensBlock, htmlBlockFirstLineEnd});
        pos = tag->end;
    }
}

// The reader's change of its tag count over the whole tag: 1 for what it
// takes for an opening, -1 for a closing, 0 for neither.
int countOfTag(QStringView text, const RawTag& raw)
{
    int count = 0;
    for (qsizetype i = raw.pos; i < raw.tag.end; ++i)
        count += tagCountStep(text, i);
    return count;
}

// Qt 6.4's Markdown reader keeps raw HTML until it has seen as many closing
// as opening tags, so a void tag that is not written self-closed makes it
// drop the rest of the document.
void closeVoidTags(const QString& markdown, const MarkdownBlocks& blocks, QList<MarkdownEdit>& edits)
{
    forEachRawTag(markdown, blocks, [&](const RawTag& raw) {
        const HtmlTag& tag = raw.tag;
        if (tag.kind != HtmlTag::Kind::Start || tag.selfClosed || !isVoidElement(tag.name))
            return;
        qsizetype bodyEnd = tag.end - 1;
        while (bodyEnd > raw.pos && markdown.at(bodyEnd - 1).isSpace())
            --bodyEnd;
        edits.append({bodyEnd, tag.end - bodyEnd, QStringLiteral(" />")});
    });
}

// The same reader counts "<" + letter as an opening, "</" and "/>" as a
// closing, and holds everything back, later paragraphs included, while its
// count stays above zero: a tag it has no partner for ("Press <Enter>",
// "List<String>", a stray "</b>") swallows the rest of the text. Tags are
// paired by name as they nest; every tag left without a partner, and every
// tag the count reads otherwise than its kind, is made text, so the words
// it would hide are read as written. A comment shows nothing, so what the
// count would see in it is made text as well.
class TagBalance
{
public:
    TagBalance(const QString& markdown, QList<MarkdownEdit>& edits)
        : m_text(markdown)
        , m_edits(edits)
    { }

    void add(const RawTag& raw)
    {
        // Tags in running text pair only within their paragraph: paired
        // across paragraphs they would make the reader join them.
        while (!m_open.empty() && !m_open.back().inHtmlBlock && m_open.back().block != raw.block)
            makeText(takeOpen());
        const HtmlTag& tag = raw.tag;
        if (tag.kind == HtmlTag::Kind::Other) {
            if (m_text.mid(raw.pos).startsWith(u"<!--"))
                quietComment(raw.pos + 4, std::max(raw.pos + 4, tag.end - 3));
            return;
        }
        if (tag.kind == HtmlTag::Kind::Start && isVoidElement(tag.name))
            return;
        const int count = countOfTag(m_text, raw);
        if (count == 0)
            return;
        const bool isStart = tag.kind == HtmlTag::Kind::Start;
        if (count != (isStart ? 1 : -1)) {
            makeText(raw);
            return;
        }
        if (isStart) {
            m_open.push_back(raw);
            ++m_openByName[tag.name];
            return;
        }
        if (m_openByName.value(tag.name) == 0) {
            makeText(raw);
            return;
        }
        while (m_open.back().tag.name != tag.name)
            makeText(takeOpen());
        nameAsQtKnowsIt(takeOpen());
        nameAsQtKnowsIt(raw);
    }

    // Without its first tag an HTML block is a paragraph, at least on its
    // first line, where backslashes read far faster than entities.
    void finish()
    {
        while (!m_open.empty())
            makeText(takeOpen());
        QSet<int> dissolved;
        for (const RawTag& raw : std::as_const(m_textual)) {
            if (raw.opensBlock)
                dissolved.insert(raw.block);
        }
        for (const RawTag& raw : std::as_const(m_textual)) {
            const bool inParagraph = dissolved.contains(raw.block) && raw.pos < raw.blockFirstLineEnd;
            makeText(raw.pos, raw.tag.end, raw.inHtmlBlock && !inParagraph);
        }
    }

private:
    RawTag takeOpen()
    {
        RawTag raw = std::move(m_open.back());
        m_open.pop_back();
        --m_openByName[raw.tag.name];
        return raw;
    }

    void makeText(RawTag raw) { m_textual.push_back(std::move(raw)); }

    void nameAsQtKnowsIt(const RawTag& raw)
    {
        if (const std::optional<QString> name = qtName(raw.tag))
            m_edits.append({raw.pos + tagNamePosition(m_text.mid(raw.pos), raw.tag.name), raw.tag.name.size(), *name});
    }

    // The reader takes raw HTML line by line and reads what it holds as soon
    // as its count is back at zero, so a comment is put on one line.
    void quietComment(qsizetype from, qsizetype to)
    {
        makeText(from, to, true);
        for (qsizetype i = from; i < to; ++i) {
            if (m_text[i] == QLatin1Char('\n') || m_text[i] == QLatin1Char('\r'))
                m_edits.append({i, 1, QStringLiteral(" ")});
        }
    }

    // Backslashes make running text of a tag; raw HTML takes entities.
    void makeText(qsizetype from, qsizetype to, bool inHtml)
    {
        for (qsizetype i = from; i < to; ++i) {
            if (!inHtml) {
                if (m_text[i] == QLatin1Char('<'))
                    m_edits.append({i, 0, QStringLiteral("\\")});
            } else if (tagCountStep(m_text, i) != 0) {
                if (m_text[i] == QLatin1Char('/'))
                    m_edits.append({++i, 1, QStringLiteral("&gt;")});
                else
                    m_edits.append({i, 1, QStringLiteral("&lt;")});
            }
        }
    }

    QStringView m_text;
    QList<MarkdownEdit>& m_edits;
    std::vector<RawTag> m_open;
    QHash<QString, qsizetype> m_openByName;
    std::vector<RawTag> m_textual;
};

// Qt 6.4's Markdown reader inserts the HTML of a tag that starts a
// paragraph at the start of its block, which then takes the HTML's block
// format: a list item or a quote becomes a plain paragraph, a heading loses
// its level. A U+FFFC in front, which the reading drops, keeps the block.
void anchorLeadingTags(const QString& markdown, const MarkdownBlocks& blocks, QList<MarkdownEdit>& edits)
{
    constexpr qsizetype kMaxBlockMarkers = 200;
    static const QRegularExpression kBlockMarkers(
        QStringLiteral(R"(^[ \t]*(?:(?:>|[-+*]|\d{1,9}[.)]|#{1,6}|\[[ xX]\])[ \t]*)*$)"));
    const QList<MarkdownBlocks::Line>& lines = blocks.lines();
    forEachRawTag(markdown, blocks, [&](const RawTag& raw) {
        if (raw.inHtmlBlock || raw.tag.kind != HtmlTag::Kind::Start)
            return;
        const qsizetype line = blocks.lineAt(raw.pos);
        if (line > 0 && lines.at(line - 1).block == lines.at(line).block)
            return;
        const qsizetype lineStart = lines.at(line).start;
        // Block markers in front of a paragraph are short; deeper text is
        // never searched, so long lines of tags stay linear.
        if (raw.pos - lineStart > kMaxBlockMarkers)
            return;
        if (kBlockMarkers.match(QStringView(markdown).mid(lineStart, raw.pos - lineStart)).hasMatch())
            edits.append({raw.pos, 0, kObjectReplacementString});
    });
}

void balanceTags(const QString& markdown, const MarkdownBlocks& blocks, QList<MarkdownEdit>& edits)
{
    TagBalance balance(markdown, edits);
    forEachRawTag(markdown, blocks, [&](const RawTag& raw) { balance.add(raw); });
    balance.finish();
}

// The elements that tags of HTML blocks leave open at the end of the text,
// outermost first, followed as balanceTags pairs tags.
QStringList openHtmlBlockElements(const QString& markdown, const MarkdownBlocks& blocks)
{
    std::vector<RawTag> open;
    forEachRawTag(markdown, blocks, [&](const RawTag& raw) {
        while (!open.empty() && !open.back().inHtmlBlock && open.back().block != raw.block)
            open.pop_back();
        const HtmlTag& tag = raw.tag;
        if (tag.kind == HtmlTag::Kind::Other || (tag.kind == HtmlTag::Kind::Start && isVoidElement(tag.name)))
            return;
        const int count = countOfTag(markdown, raw);
        if (tag.kind == HtmlTag::Kind::Start && count == 1) {
            open.push_back(raw);
            return;
        }
        if (tag.kind != HtmlTag::Kind::End || count != -1)
            return;
        auto match = std::find_if(
            open.rbegin(), open.rend(), [&](const RawTag& opened) { return opened.tag.name == tag.name; });
        if (match != open.rend())
            open.erase(std::prev(match.base()), open.end());
    });
    QStringList names;
    for (const RawTag& raw : open) {
        if (raw.inHtmlBlock)
            names.append(raw.tag.name);
    }
    return names;
}

// An HTML block may leave elements open to the end of the note, where a
// browser ends them. They are closed there, so that their tags stay markup
// and what the block holds reads as HTML: on the note's last line when
// that line is HTML, else in an HTML block of their own. Nothing when no
// element is left open.
std::optional<QString> withOpenHtmlBlocksClosed(const QString& markdown, const MarkdownBlocks& blocks)
{
    if (!markdown.contains(QLatin1Char('<')))
        return std::nullopt;
    const QStringList open = openHtmlBlockElements(markdown, blocks);
    if (open.isEmpty())
        return std::nullopt;
    const QList<MarkdownBlocks::Line>& lines = blocks.lines();
    qsizetype last = lines.size() - 1;
    while (last > 0 && lines.at(last).kind == MarkdownBlocks::LineKind::Blank)
        --last;
    QString closing;
    for (auto name = open.crbegin(); name != open.crend(); ++name)
        closing += QStringLiteral("</%1>").arg(*name);
    if (lines.at(last).kind == MarkdownBlocks::LineKind::Html) {
        qsizetype end = lines.at(last).end;
        while (end > lines.at(last).start && markdown.at(end - 1).isSpace())
            --end;
        return markdown.left(end) + closing + markdown.mid(end);
    }
    // One tag to a line: a line of one tag starts an HTML block.
    closing.replace(QLatin1String("></"), QLatin1String(">\n</"));
    QString closed = markdown;
    // Fenced code left open would take the tags as its text.
    if (!blocks.openFence().isEmpty()) {
        if (!closed.endsWith(QLatin1Char('\n')) && !closed.endsWith(QLatin1Char('\r')))
            closed += QLatin1Char('\n');
        closed += blocks.openFence();
    }
    return closed + QLatin1String("\n\n") + closing + QLatin1Char('\n');
}

// Qt 6.4's Markdown reader drops an image whose alt text is empty; such
// images get a placeholder alt text.
void nameUnnamedImages(const QString& markdown, const MarkdownBlocks& blocks, QList<MarkdownEdit>& edits)
{
    const QList<MarkdownBlocks::Line>& lines = blocks.lines();
    qsizetype line = 0;
    qsizetype pos = 0;
    while ((pos = markdown.indexOf(QLatin1StringView("![]"), pos)) >= 0) {
        while (line + 1 < lines.size() && lines.at(line + 1).start <= pos)
            ++line;
        const qsizetype after = pos + 3;
        if (lines.at(line).kind == MarkdownBlocks::LineKind::Text && !blocks.code().testBit(pos)
            && !isEscaped(markdown, pos) && after < markdown.size()
            && (markdown.at(after) == QLatin1Char('(') || markdown.at(after) == QLatin1Char('[')))
            edits.append({pos + 2, 0, kUnnamedImageAlt});
        pos = after;
    }
}

// Qt's Markdown reader adds each item to its list in a step that costs the
// length of the list. A different marker starts a new list that reads the
// same, so every other run of kMaxListItems items gets another one.
void splitLongLists(const QString& markdown, const MarkdownBlocks& blocks, QList<MarkdownEdit>& edits)
{
    for (const MarkdownBlocks::ListItem& item : blocks.listItems()) {
        if ((item.index / kMaxListItems) % 2 == 0)
            continue;
        const qsizetype delimiter = item.marker + item.markerLength - 1;
        const QChar marker = markdown.at(delimiter);
        QChar other;
        if (marker == QLatin1Char('.'))
            other = QLatin1Char(')');
        else if (marker == QLatin1Char(')'))
            other = QLatin1Char('.');
        else if (marker != QLatin1Char('+'))
            other = QLatin1Char('+');
        else
            // A line such as "- - -" would be a rule instead of an item.
            other = QStringView(markdown).mid(delimiter + 1).trimmed().startsWith(QLatin1Char('-')) ? QLatin1Char('*')
                                                                                                    : QLatin1Char('-');
        edits.append({delimiter, 1, QString(other)});
    }
}

QString applyEdits(const QString& markdown, QList<MarkdownEdit>& edits)
{
    if (edits.isEmpty())
        return markdown;
    std::stable_sort(
        edits.begin(), edits.end(), [](const MarkdownEdit& a, const MarkdownEdit& b) { return a.pos < b.pos; });
    QString result;
    result.reserve(markdown.size() + edits.size() * 4);
    qsizetype copiedUpTo = 0;
    for (const MarkdownEdit& edit : std::as_const(edits)) {
        result += QStringView(markdown).mid(copiedUpTo, edit.pos - copiedUpTo);
        result += edit.text;
        copiedUpTo = edit.pos + edit.length;
    }
    result += QStringView(markdown).mid(copiedUpTo);
    return result;
}

// Qt 6.4's Markdown reader ends the paragraph at a hard line break (a
// backslash, or two spaces, at the end of a line that the paragraph goes
// on after); the break is marked by the line break character, which it
// keeps, and U+FFFC, which ends the line instead (kHardBreakMark). The
// backslash, or one space, stays in front, so a mark that closes before the
// break still closes: it needs punctuation or white space after it. Lines
// with a "|" may be table rows, where neither is a break.
void markHardBreaks(const QString& markdown, const MarkdownBlocks& blocks, QList<MarkdownEdit>& edits)
{
    const QList<MarkdownBlocks::Line>& lines = blocks.lines();
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const MarkdownBlocks::Line& line = lines.at(i);
        const MarkdownBlocks::Line& next = lines.at(i + 1);
        if (line.kind != MarkdownBlocks::LineKind::Text || next.kind != MarkdownBlocks::LineKind::Text
            || next.block != line.block)
            continue;
        qsizetype end = line.end;
        if (end > line.start && markdown.at(end - 1) == QLatin1Char('\r'))
            --end;
        const QStringView text = QStringView(markdown).mid(line.start, end - line.start);
        if (text.contains(QLatin1Char('|')) || end == line.start || blocks.code().testBit(end - 1))
            continue;
        if (text.back() == QLatin1Char('\\') && !isEscaped(markdown, end - 1)) {
            edits.append({end, 0, kHardBreakMark});
            continue;
        }
        qsizetype spaces = 0;
        while (spaces < text.size() && text[text.size() - 1 - spaces] == QLatin1Char(' '))
            ++spaces;
        if (spaces >= 2 && spaces < text.size())
            edits.append({end - spaces + 1, spaces - 1, kHardBreakMark});
    }
}

// Rewrites, outside code, what Qt 6.4's Markdown reader would lose or read
// in quadratic time.
QString mendMarkdown(const QString& markdown, const MarkdownBlocks& blocks)
{
    QList<MarkdownEdit> edits;
    markHardBreaks(markdown, blocks, edits);
    closeVoidTags(markdown, blocks, edits);
    // Before balanceTags: a tag it makes text stays escaped after the mark.
    anchorLeadingTags(markdown, blocks, edits);
    balanceTags(markdown, blocks, edits);
    nameUnnamedImages(markdown, blocks, edits);
    splitLongLists(markdown, blocks, edits);
    return applyEdits(markdown, edits);
}

// The text as Qt's reader takes it. Its blocks are read once, and once more
// only when closing tags were added.
QString prepareMarkdown(const QString& markdown)
{
    const MarkdownBlocks blocks(markdown);
    if (const std::optional<QString> closed = withOpenHtmlBlocksClosed(markdown, blocks))
        return mendMarkdown(*closed, MarkdownBlocks(*closed));
    return mendMarkdown(markdown, blocks);
}

// Elements that only part their content from the text around them: Markdown
// between their start and end tags reads the same outside them.
bool isDivision(const QString& name)
{
    static const QSet<QString> kDivisions {QStringLiteral("address"), QStringLiteral("article"),
        QStringLiteral("center"), QStringLiteral("details"), QStringLiteral("dialog"), QStringLiteral("div"),
        QStringLiteral("fieldset"), QStringLiteral("figcaption"), QStringLiteral("figure"), QStringLiteral("form"),
        QStringLiteral("hgroup"), QStringLiteral("legend"), QStringLiteral("main"), QStringLiteral("p"),
        QStringLiteral("search"), QStringLiteral("section"), QStringLiteral("summary")};
    return kDivisions.contains(name);
}

// Qt 6.4's Markdown reader starts no paragraph for an HTML block: it puts
// the block's HTML into the paragraph before it, and reads it without the
// mends of the HTML import. So HTML blocks are taken out of the Markdown
// and read by the HTML import, each in place of a paragraph whose text
// names it. HTML blocks whose elements stay open into later HTML blocks go
// out as one; when Markdown lies between them, each goes out alone and the
// Markdown reads as Markdown, as long as only divisions are open around it.
// Otherwise (a table cell, a list item, a link around Markdown) the blocks
// stay with Qt's reader, which reads the Markdown as part of their HTML.
class MarkdownHtmlBlocks
{
public:
    explicit MarkdownHtmlBlocks(const QString& markdown)
        : m_placeholder(QStringLiteral("html-block-%1-").arg(QUuid::createUuid().toString(QUuid::Id128)))
    {
        const MarkdownBlocks blocks(markdown);
        const QList<MarkdownBlocks::Line>& lines = blocks.lines();
        for (const MarkdownBlocks::ListItem& item : blocks.listItems())
            m_itemLines.insert(blocks.lineAt(item.marker));
        // Only what the reader counts as an opening or a closing tag opens
        // or closes an element.
        forEachRawTag(markdown, blocks, [&](const RawTag& raw) {
            const int count = countOfTag(markdown, raw);
            if ((raw.tag.kind == HtmlTag::Kind::Start && count == 1)
                || (raw.tag.kind == HtmlTag::Kind::End && count == -1))
                m_tags.push_back(raw);
        });

        QList<MarkdownEdit> edits;
        std::optional<Group> group;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const MarkdownBlocks::Line& line = lines.at(i);
            if (line.kind != MarkdownBlocks::LineKind::Html) {
                if (group && line.kind != MarkdownBlocks::LineKind::Blank) {
                    group->spansMarkdown = true;
                    group->keptByQt = group->keptByQt || m_openNonDivisions > 0;
                }
                follow(line.end, false, group ? &*group : nullptr);
                // An element closed by a tag in running text leaves the group to Qt.
                if (group && m_open.empty())
                    group.reset();
                continue;
            }
            qsizetype last = i;
            while (last + 1 < lines.size() && lines.at(last + 1).kind == MarkdownBlocks::LineKind::Html
                && lines.at(last + 1).block == line.block)
                ++last;
            if (!group)
                group.emplace();
            follow(lines.at(last).end, true, &*group);
            group->htmlBlocks.append({i, last});
            if (m_open.empty()) {
                takeOut(markdown, lines, *group, edits);
                group.reset();
            }
            i = last;
        }
        // Elements still open at the end of the text end there.
        if (group)
            takeOut(markdown, lines, *group, edits);
        m_markdown = applyEdits(markdown, edits);
    }

    const QString& markdown() const { return m_markdown; }

    // The HTML of the block whose place a paragraph of this text holds.
    const QString* htmlFor(const QString& paragraph) const
    {
        if (!paragraph.startsWith(m_placeholder))
            return nullptr;
        bool ok = false;
        const qsizetype index = QStringView(paragraph).mid(m_placeholder.size()).toLongLong(&ok);
        return ok && index >= 0 && index < m_html.size() ? &m_html.at(index) : nullptr;
    }

    // The text with every placeholder that Qt's reader did not leave as a
    // paragraph of its own (its reading of the lines around the block went
    // otherwise) turned back into its block: as written in code, as the
    // block's words elsewhere.
    QString resolved(const QString& text, bool code) const
    {
        qsizetype at = text.indexOf(m_placeholder);
        if (at < 0)
            return text;
        QString result;
        qsizetype copied = 0;
        for (; at >= 0; at = text.indexOf(m_placeholder, copied)) {
            const qsizetype number = at + m_placeholder.size();
            qsizetype end = number;
            while (end < text.size() && isAsciiDigit(text.at(end)))
                ++end;
            result += QStringView(text).mid(copied, at - copied);
            bool ok = false;
            const qsizetype index = QStringView(text).mid(number, end - number).toLongLong(&ok);
            if (ok && index < m_html.size()) {
                const QString& html = m_html.at(index);
                result += code ? QString(html).replace(QLatin1Char('\n'), QLatin1Char(' '))
                               : OfflineTextDocument::plainTextOf(html).simplified();
            }
            copied = end;
        }
        result += QStringView(text).mid(copied);
        return result;
    }

private:
    struct Group
    {
        QList<std::pair<qsizetype, qsizetype>> htmlBlocks; // the first and last line of each
        bool spansMarkdown = false;
        bool keptByQt = false;
    };

    struct OpenElement
    {
        QString name;
        bool inHtmlBlock = false;
    };

    // Opens and closes the elements of the tags that start before end;
    // outside a group the tags are passed over.
    void follow(qsizetype end, bool inHtmlBlock, Group* group)
    {
        for (; m_nextTag < m_tags.size() && m_tags.at(m_nextTag).pos < end; ++m_nextTag) {
            const HtmlTag& tag = m_tags.at(m_nextTag).tag;
            if (!group)
                continue;
            if (tag.kind == HtmlTag::Kind::Start && !tag.selfClosed && !isVoidElement(tag.name)) {
                m_open.push_back({tag.name, inHtmlBlock});
                m_openNonDivisions += inHtmlBlock && !isDivision(tag.name) ? 1 : 0;
                continue;
            }
            if (tag.kind != HtmlTag::Kind::End)
                continue;
            qsizetype match = qsizetype(m_open.size()) - 1;
            while (match >= 0 && m_open.at(match).name != tag.name)
                --match;
            while (match >= 0 && qsizetype(m_open.size()) > match) {
                const OpenElement& element = m_open.back();
                group->keptByQt = group->keptByQt || (element.inHtmlBlock && !inHtmlBlock);
                m_openNonDivisions -= element.inHtmlBlock && !isDivision(element.name) ? 1 : 0;
                m_open.pop_back();
            }
        }
    }

    void takeOut(const QString& markdown, const QList<MarkdownBlocks::Line>& lines, const Group& group,
        QList<MarkdownEdit>& edits)
    {
        if (group.keptByQt)
            return;
        if (!group.spansMarkdown) {
            takeOut(markdown, lines, group.htmlBlocks.first().first, group.htmlBlocks.last().second, edits);
            return;
        }
        for (const auto& [first, last] : group.htmlBlocks)
            takeOut(markdown, lines, first, last, edits);
    }

    // The placeholder gets a paragraph of its own: blank lines part it from
    // a paragraph it would continue and from one that would continue it.
    void takeOut(const QString& markdown, const QList<MarkdownBlocks::Line>& lines, qsizetype first, qsizetype last,
        QList<MarkdownEdit>& edits)
    {
        QString html;
        for (qsizetype i = first; i <= last; ++i) {
            const MarkdownBlocks::Line& line = lines.at(i);
            if (i > first)
                html += QLatin1Char('\n');
            html += QStringView(markdown).mid(line.contentStart, line.end - line.contentStart);
        }
        if (first > 0 && lines.at(first - 1).kind != MarkdownBlocks::LineKind::Blank)
            edits.append({lines.at(first).start, 0, QStringLiteral("\n")});
        QString placeholder = m_placeholder + QString::number(m_html.size());
        // An empty list item would not interrupt the paragraph either.
        if (last + 1 < lines.size()
            && (lines.at(last + 1).kind != MarkdownBlocks::LineKind::Blank || m_itemLines.contains(last + 1)))
            placeholder += QLatin1Char('\n');
        const qsizetype from = lines.at(first).contentStart;
        edits.append({from, lines.at(last).end - from, placeholder});
        m_html.append(html);
    }

    QString m_placeholder;
    QString m_markdown;
    QStringList m_html;
    QSet<qsizetype> m_itemLines; // lines on which a list item starts
    std::vector<RawTag> m_tags;
    size_t m_nextTag = 0;
    std::vector<OpenElement> m_open;
    qsizetype m_openNonDivisions = 0;
};

// For each HTML line Qt's Markdown reader counts "<" + letter as an opening
// and "</" or "/>" as a closing tag with a regular expression search from
// each match, which costs the rest of the line every time: one line of
// megabytes of tags takes minutes, the same tags over many lines little.
// Where this count never reaches zero the reader only collects the HTML, so
// a line break there changes nothing, and after the start tag of a block
// it is leading white space the HTML reader drops.
constexpr qsizetype kLongHtmlLine = 16 * 1024;
constexpr qsizetype kHtmlLinePiece = 1024;

// Tags that start an HTML block even in the middle of a paragraph.
bool startsHtmlBlock(const QString& name)
{
    static const QSet<QString> kBlockTags {QStringLiteral("address"), QStringLiteral("article"),
        QStringLiteral("aside"), QStringLiteral("blockquote"), QStringLiteral("body"), QStringLiteral("caption"),
        QStringLiteral("center"), QStringLiteral("dd"), QStringLiteral("details"), QStringLiteral("div"),
        QStringLiteral("dl"), QStringLiteral("dt"), QStringLiteral("fieldset"), QStringLiteral("figure"),
        QStringLiteral("footer"), QStringLiteral("form"), QStringLiteral("h1"), QStringLiteral("h2"),
        QStringLiteral("h3"), QStringLiteral("h4"), QStringLiteral("h5"), QStringLiteral("h6"),
        QStringLiteral("header"), QStringLiteral("html"), QStringLiteral("li"), QStringLiteral("main"),
        QStringLiteral("nav"), QStringLiteral("ol"), QStringLiteral("p"), QStringLiteral("section"),
        QStringLiteral("table"), QStringLiteral("tbody"), QStringLiteral("td"), QStringLiteral("tfoot"),
        QStringLiteral("th"), QStringLiteral("thead"), QStringLiteral("tr"), QStringLiteral("ul")};
    return kBlockTags.contains(name);
}

bool dropsLeadingSpace(const QString& name)
{
    static const QSet<QString> kTags {QStringLiteral("dd"), QStringLiteral("div"), QStringLiteral("dl"),
        QStringLiteral("dt"), QStringLiteral("li"), QStringLiteral("ol"), QStringLiteral("p"), QStringLiteral("table"),
        QStringLiteral("td"), QStringLiteral("th"), QStringLiteral("tr"), QStringLiteral("ul")};
    return kTags.contains(name);
}

// Line breaks are text in these, so their lines are left alone.
bool holdsLiteralText(QStringView line)
{
    static const std::array<QLatin1StringView, 5> kOpeners {QLatin1StringView("<pre"), QLatin1StringView("<textarea"),
        QLatin1StringView("<script"), QLatin1StringView("<style"), QLatin1StringView("<!--")};
    for (const QLatin1StringView opener : kOpeners) {
        if (line.contains(opener, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Offsets within the line after which a line break (and the line's indent)
// goes, or none when the line does not open an HTML block. Earlier text can
// lower the reader's count by at most closingsBefore, so breaks go only
// where the line's own count stays above that.
QList<qsizetype> htmlLineBreaks(
    QStringView line, qsizetype indent, const QBitArray& code, qsizetype lineStart, qsizetype closingsBefore)
{
    QList<qsizetype> breaks;
    if (indent >= 4 || indent >= line.size() || line[indent] != QLatin1Char('<') || code.testBit(lineStart + indent))
        return breaks;
    const std::optional<HtmlTag> first = readMarkdownTag(line, indent);
    if (!first || !startsHtmlBlock(first->name) || holdsLiteralText(line))
        return breaks;
    qsizetype count = 0;
    qsizetype pieceStart = 0;
    qsizetype nextTag = indent;
    for (qsizetype pos = indent; pos < line.size(); ++pos) {
        count += tagCountStep(line, pos);
        if (pos < nextTag || line[pos] != QLatin1Char('<') || code.testBit(lineStart + pos))
            continue;
        const std::optional<HtmlTag> tag = readMarkdownTag(line, pos);
        if (!tag)
            continue;
        nextTag = tag->end;
        qsizetype countAfter = count;
        for (qsizetype inTag = pos + 1; inTag < tag->end; ++inTag)
            countAfter += tagCountStep(line, inTag);
        if (tag->end - pieceStart >= kHtmlLinePiece && tag->kind == HtmlTag::Kind::Start && !tag->selfClosed
            && dropsLeadingSpace(tag->name) && countAfter > closingsBefore && tag->end < line.size()) {
            breaks.append(tag->end);
            pieceStart = tag->end;
        }
    }
    return breaks;
}

qsizetype closingCount(QStringView text)
{
    qsizetype closings = 0;
    for (qsizetype pos = 0; pos < text.size(); ++pos)
        closings += tagCountStep(text, pos) < 0 ? 1 : 0;
    return closings;
}

QString breakLongHtmlLines(const QString& markdown)
{
    if (markdown.size() <= kLongHtmlLine)
        return markdown;
    const QStringView text(markdown);
    QBitArray code;
    QString result;
    qsizetype copiedUpTo = 0;
    qsizetype closingsBefore = 0;
    qsizetype countedUpTo = 0;
    qsizetype lineStart = 0;
    while (lineStart < markdown.size()) {
        qsizetype lineEnd = markdown.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0)
            lineEnd = markdown.size();
        if (lineEnd - lineStart > kLongHtmlLine) {
            if (code.isEmpty())
                code = MarkdownBlocks(markdown).code();
            closingsBefore += closingCount(text.mid(countedUpTo, lineStart - countedUpTo));
            countedUpTo = lineStart;
            const QStringView line = text.mid(lineStart, lineEnd - lineStart);
            qsizetype indent = 0;
            while (indent < line.size() && line[indent] == QLatin1Char(' '))
                ++indent;
            for (const qsizetype at : htmlLineBreaks(line, indent, code, lineStart, closingsBefore)) {
                result += text.mid(copiedUpTo, lineStart + at - copiedUpTo);
                result += QLatin1Char('\n');
                result += line.left(indent);
                copiedUpTo = lineStart + at;
            }
        }
        lineStart = lineEnd + 1;
    }
    if (copiedUpTo == 0)
        return markdown;
    result += text.mid(copiedUpTo);
    return result;
}

bool isCode(const QTextCharFormat& format)
{
    return format.fontFixedPitch() || format.fontFamilies().toStringList().contains(QStringLiteral("monospace"));
}

QJsonObject inlineAttributes(const QTextCharFormat& format)
{
    QJsonObject attrs;
    if (format.fontWeight() > 699)
        attrs.insert(QStringLiteral("bold"), true);
    if (format.fontItalic())
        attrs.insert(QStringLiteral("italic"), true);
    if (format.fontUnderline() && !format.isAnchor())
        attrs.insert(QStringLiteral("underline"), true);
    if (format.fontStrikeOut())
        attrs.insert(QStringLiteral("strike"), true);
    if (isCode(format))
        attrs.insert(QStringLiteral("code"), true);
    if (format.isAnchor() && !format.anchorHref().isEmpty())
        attrs.insert(QStringLiteral("link"), format.anchorHref());
    return attrs;
}

// A check box read in the paragraph's text decides its list type before the
// list the paragraph may stand in; nested lists become one level.
QJsonObject blockAttributes(const QTextBlock& block, std::optional<bool> checkBox)
{
    QJsonObject attrs;
    const QTextBlockFormat format = block.blockFormat();
    const int level = format.headingLevel();
    if (level >= 1 && level <= 6)
        attrs.insert(QStringLiteral("header"), level);
    // Qt 6.4's Markdown reader leaves the marker of a list's last item on
    // the paragraph after the list; only list items are check items.
    if (!checkBox && block.textList() && format.marker() != QTextBlockFormat::MarkerType::NoMarker)
        checkBox = format.marker() == QTextBlockFormat::MarkerType::Checked;
    if (checkBox) {
        attrs.insert(QStringLiteral("list"), *checkBox ? QStringLiteral("checked") : QStringLiteral("unchecked"));
    } else if (const QTextList* list = block.textList()) {
        switch (list->format().style()) {
        case QTextListFormat::ListDisc:
        case QTextListFormat::ListCircle:
        case QTextListFormat::ListSquare:
            attrs.insert(QStringLiteral("list"), QStringLiteral("bullet"));
            break;
        case QTextListFormat::ListDecimal:
        case QTextListFormat::ListLowerAlpha:
        case QTextListFormat::ListUpperAlpha:
        case QTextListFormat::ListLowerRoman:
        case QTextListFormat::ListUpperRoman:
            attrs.insert(QStringLiteral("list"), QStringLiteral("ordered"));
            break;
        default:
            break;
        }
    }
    // The Markdown reader marks the lines of fenced and indented code alike
    // with a language, empty when none was given; the HTML reader gives the
    // lines of preformatted text a fixed pitch and lines that never break.
    if (format.hasProperty(QTextFormat::BlockCodeLanguage) || format.hasProperty(QTextFormat::BlockCodeFence)
        || (format.nonBreakableLines() && isCode(block.charFormat()))) {
        const QString language = format.stringProperty(QTextFormat::BlockCodeLanguage);
        attrs.insert(QStringLiteral("code-block"), language.isEmpty() ? QJsonValue(true) : QJsonValue(language));
    }
    if (format.intProperty(QTextFormat::BlockQuoteLevel) > 0)
        attrs.insert(QStringLiteral("blockquote"), true);
    return attrs;
}

QJsonObject embedInsert(QLatin1StringView kind, const QString& value)
{
    return QJsonObject {{QStringLiteral("insert"), QJsonObject {{QString(kind), value}}}};
}

// What the reader took from an image tag.
struct ImageSource
{
    QString name;
    QString altText;

    static ImageSource of(const QTextImageFormat& format)
    {
        return {format.name(), format.stringProperty(QTextFormat::ImageAltText)};
    }
};

// The images whose tags were read as marks, in document order. Each
// distinct tag is read again in a paragraph of its own, which stays cheap
// and gives the very name the reader gives the tag in place.
class ImageMarks
{
public:
    explicit ImageMarks(const QStringList& imageTags)
    {
        QHash<QString, qsizetype> distinct;
        QString html;
        for (const QString& tag : imageTags) {
            if (!distinct.contains(tag)) {
                distinct.insert(tag, distinct.size());
                html += QLatin1StringView("</p><p>") + tag;
            }
        }
        OfflineTextDocument doc;
        doc.setHtml(html);
        QList<ImageSource> sources;
        for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                if (format.isImageFormat())
                    sources.append(ImageSource::of(format.toImageFormat()));
            }
        }
        m_sources.reserve(imageTags.size());
        for (const QString& tag : imageTags)
            m_sources.append(sources.value(distinct.value(tag)));
    }

    ImageSource takeNext() { return m_sources.value(m_next++); }

private:
    QList<ImageSource> m_sources;
    qsizetype m_next = 0;
};

// What one paragraph gathers while its fragments are read.
struct BlockReading
{
    const StandInNames& boxes;
    const InlinePictureStore& pictures;
    qsizetype firstOp = 0; // where the paragraph's operations begin
    std::optional<bool> checkBox = std::nullopt; // the paragraph's first check box
    std::optional<QString> codeLanguage = std::nullopt; // of the preformatted text the paragraph starts
    // A box that opens the line stands for its list marker, so the space
    // that parts it from the text is no part of the text.
    bool afterLeadingBox = false;
    // Markdown whose hard line breaks were marked (see markHardBreaks).
    bool markedHardBreaks = false;
    // Markdown whose HTML blocks were taken out.
    const MarkdownHtmlBlocks* htmlBlocks = nullptr;
};

// A picture that is not kept stays as its label, linked to its address
// unless that address is its own data.
void appendPictureLabel(const ImageSource& image, const QTextCharFormat& format, QJsonArray& ops)
{
    const bool data = InlinePictures::isDataAddress(image.name);
    const QString altText = image.altText == kUnnamedImageAlt ? QString() : image.altText;
    QJsonObject attrs = inlineAttributes(format);
    attrs.remove(QStringLiteral("link"));
    if (!data)
        attrs.insert(QStringLiteral("link"), image.name);
    QJsonObject op {{QStringLiteral("insert"),
        data ? (altText.trimmed().isEmpty() ? QStringLiteral("[image]") : altText.trimmed())
             : InlinePictures::label(altText, image.name)}};
    if (!attrs.isEmpty())
        op.insert(QStringLiteral("attributes"), attrs);
    ops.append(op);
}

void appendImage(const ImageSource& image, const QTextCharFormat& format, QJsonArray& ops, BlockReading& reading)
{
    const QString& name = image.name;
    if (name.isEmpty())
        return;
    if (!reading.boxes.codeLanguage.isEmpty() && name.startsWith(reading.boxes.codeLanguage)) {
        reading.codeLanguage = name.mid(reading.boxes.codeLanguage.size());
        return;
    }
    if (name == reading.boxes.checked || name == reading.boxes.unchecked) {
        if (!reading.checkBox)
            reading.checkBox = name == reading.boxes.checked;
        reading.afterLeadingBox = ops.size() == reading.firstOp;
        return;
    }
    if (name.startsWith(kAttachmentScheme)) {
        ops.append(embedInsert(DeltaEmbedKind::Attachment, name));
        return;
    }
    if (reading.pictures) {
        if (const std::optional<InlinePicture> picture = InlinePictures::decode(name)) {
            const QString id = reading.pictures(*picture);
            if (!id.isEmpty()) {
                ops.append(embedInsert(DeltaEmbedKind::Attachment, kAttachmentScheme + id));
                return;
            }
        }
    }
    appendPictureLabel(image, format, ops);
}

void appendText(QString text, const QTextCharFormat& format, QJsonArray& ops, BlockReading& reading)
{
    if (reading.afterLeadingBox) {
        qsizetype spaces = 0;
        while (spaces < text.size() && text.at(spaces).isSpace())
            ++spaces;
        text.remove(0, spaces);
        reading.afterLeadingBox = text.isEmpty();
    }
    if (text.isEmpty())
        return;
    QJsonObject op {{QStringLiteral("insert"), text}};
    const QJsonObject attrs = inlineAttributes(format);
    if (!attrs.isEmpty())
        op.insert(QStringLiteral("attributes"), attrs);
    ops.append(op);
}

// With marks, every U+FFFC in the text stands for the next image.
void appendFragment(const QTextFragment& fragment, QJsonArray& ops, ImageMarks* marks, BlockReading& reading)
{
    const QTextCharFormat format = fragment.charFormat();
    if (format.isImageFormat()) {
        appendImage(ImageSource::of(format.toImageFormat()), format, ops, reading);
        return;
    }
    QString text = fragment.text();
    if (reading.htmlBlocks)
        text = reading.htmlBlocks->resolved(text, isCode(format));
    if (reading.markedHardBreaks) {
        text.replace(kMarkedBackslashBreak, QString(kLineBreak));
        text.replace(kMarkedSpaceBreak, QString(kLineBreak));
    }
    if (!marks) {
        appendText(text.remove(kObjectReplacement), format, ops, reading);
        return;
    }
    qsizetype start = 0;
    qsizetype mark = 0;
    while ((mark = text.indexOf(kObjectReplacement, start)) >= 0) {
        appendText(text.mid(start, mark - start), format, ops, reading);
        appendImage(marks->takeNext(), format, ops, reading);
        start = mark + 1;
    }
    appendText(text.mid(start), format, ops, reading);
}

// A spanning cell is written once, at its own row and column; the grid
// positions it covers stay empty so the cell's text is not repeated.
void appendTableEmbed(QTextTable* table, QJsonArray& ops)
{
    QJsonArray rows;
    for (int r = 0; r < table->rows(); ++r) {
        QJsonArray row;
        for (int c = 0; c < table->columns(); ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            if (cell.row() == r && cell.column() == c)
                row.append(DeltaSerializer::serializeCell(cell));
            else
                row.append(QJsonArray());
        }
        rows.append(row);
    }
    const QJsonObject tableObject {{QStringLiteral("cells"), rows}, {QStringLiteral("hasHeader"), table->rows() > 0}};
    const QString text = QString::fromUtf8(QJsonDocument(tableObject).toJson(QJsonDocument::Compact));
    ops.append(embedInsert(DeltaEmbedKind::Table, text));
    ops.append(QJsonObject {{QStringLiteral("insert"), QStringLiteral("\n")}});
}

QJsonObject paragraphEnd(const QJsonObject& attrs)
{
    QJsonObject end {{QStringLiteral("insert"), QStringLiteral("\n")}};
    if (!attrs.isEmpty())
        end.insert(QStringLiteral("attributes"), attrs);
    return end;
}

// The block attributes of a paragraph of preformatted text take the language
// named where the text starts; codeRun carries it to the text's next lines.
QJsonObject withCodeLanguage(QJsonObject attrs, const std::optional<QString>& startLanguage, QString& codeRun)
{
    const QJsonValue code = attrs.value(QStringLiteral("code-block"));
    if (code.isUndefined()) {
        codeRun.clear();
        return attrs;
    }
    if (startLanguage)
        codeRun = *startLanguage;
    if (code == QJsonValue(true) && !codeRun.isEmpty())
        attrs.insert(QStringLiteral("code-block"), codeRun);
    return attrs;
}

// A rule is drawn below its paragraph, which is empty unless the HTML held
// text next to the rule; the divider gets a paragraph of its own.
void appendBlock(const QTextBlock& block, QJsonArray& ops, ImageMarks* marks, BlockReading reading, QString& codeRun)
{
    const qsizetype opsBefore = ops.size();
    reading.firstOp = opsBefore;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.isValid())
            appendFragment(fragment, ops, marks, reading);
    }
    const bool rule = block.blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth);
    const QJsonObject attrs = withCodeLanguage(blockAttributes(block, reading.checkBox), reading.codeLanguage, codeRun);
    if (!rule || ops.size() > opsBefore)
        ops.append(paragraphEnd(attrs));
    if (rule) {
        ops.append(embedInsert(DeltaEmbedKind::Divider, QStringLiteral("hr")));
        ops.append(paragraphEnd({}));
    }
}

// A cell holds no embeds: each picture of a cell follows its table, in a
// paragraph of its own, as an attachment or as its link.
void appendCellPictures(const QTextBlock& block, QJsonArray& ops, ImageMarks* marks, BlockReading reading)
{
    QJsonArray pictures;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        const QTextCharFormat format = fragment.charFormat();
        if (format.isImageFormat()) {
            appendImage(ImageSource::of(format.toImageFormat()), format, pictures, reading);
        } else if (marks) {
            for (qsizetype n = fragment.text().count(kObjectReplacement); n > 0; --n)
                appendImage(marks->takeNext(), format, pictures, reading);
        }
    }
    for (const QJsonValue& picture : std::as_const(pictures)) {
        ops.append(picture);
        ops.append(paragraphEnd({}));
    }
}

// The paragraphs of an HTML block of Markdown, in the list item or the
// quote that its placeholder stands in: the quote holds every paragraph, the
// item the first one. Tables and other embeds keep their paragraph ends.
void appendHtmlBlock(
    const QString& html, const QJsonObject& placeAttrs, const InlinePictureStore& pictures, QJsonArray& ops)
{
    const QJsonArray read = convert(html, pictures);
    if (read == emptyBody())
        return;
    const QJsonValue list = placeAttrs.value(QStringLiteral("list"));
    const QJsonValue quote = placeAttrs.value(QStringLiteral("blockquote"));
    bool first = true;
    bool afterEmbed = false;
    for (const QJsonValue& value : read) {
        QJsonObject op = value.toObject();
        const QJsonValue insert = op.value(QStringLiteral("insert"));
        if (insert == QJsonValue(QStringLiteral("\n"))) {
            QJsonObject attrs = op.value(QStringLiteral("attributes")).toObject();
            if (!afterEmbed && !quote.isUndefined())
                attrs.insert(QStringLiteral("blockquote"), quote);
            if (!afterEmbed && first && !list.isUndefined() && !attrs.contains(QStringLiteral("list")))
                attrs.insert(QStringLiteral("list"), list);
            if (!attrs.isEmpty())
                op.insert(QStringLiteral("attributes"), attrs);
            first = false;
        }
        afterEmbed = insert.isObject();
        ops.append(op);
    }
}

QJsonArray readDocument(const QTextDocument& doc, ImageMarks* marks, const BlockReading& reading)
{
    const MarkdownHtmlBlocks* htmlBlocks = reading.htmlBlocks;
    QJsonArray ops;
    QSet<QTextTable*> writtenTables;
    QString codeRun;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (QTextTable* table = QTextCursor(block).currentTable()) {
            if (!writtenTables.contains(table)) {
                writtenTables.insert(table);
                appendTableEmbed(table, ops);
            }
            appendCellPictures(block, ops, marks, reading);
            continue;
        }
        if (const QString* html = htmlBlocks ? htmlBlocks->htmlFor(block.text()) : nullptr) {
            appendHtmlBlock(*html, blockAttributes(block, std::nullopt), reading.pictures, ops);
            codeRun.clear();
            continue;
        }
        appendBlock(block, ops, marks, reading, codeRun);
    }
    return ops.isEmpty() ? emptyBody() : ops;
}

// Qt 6.4's Markdown reader, starting a table right after a code block or a
// quote, opens an empty paragraph in the first cell, which alone gets the
// weight of a header cell, and puts the cell's text in a second one.
void joinSplitFirstCells(QTextDocument& doc)
{
    QList<QTextTable*> tables;
    QSet<QTextTable*> seen;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        QTextTable* table = QTextCursor(block).currentTable();
        if (table && !seen.contains(table)) {
            seen.insert(table);
            tables.append(table);
        }
    }
    for (QTextTable* table : std::as_const(tables)) {
        const QTextTableCell cell = table->cellAt(0, 0);
        QTextCursor cursor = cell.firstCursorPosition();
        if (!cursor.block().text().isEmpty() || cell.lastCursorPosition().block() == cursor.block())
            continue;
        const QTextCharFormat meant = cursor.block().charFormat();
        cursor.deleteChar();
        if (!meant.hasProperty(QTextFormat::FontWeight))
            continue;
        QTextCharFormat weight;
        weight.setFontWeight(meant.fontWeight());
        cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(weight);
    }
}

// In a table row "\|" is a "|" of the cell's text, in code spans too; Qt
// 6.4's Markdown reader keeps the backslash in code.
void unescapeCodePipesInCells(QTextDocument& doc)
{
    struct Run
    {
        int position = 0;
        int length = 0;
        QString text;
        QTextCharFormat format;
    };
    QList<Run> runs;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (!QTextCursor(block).currentTable())
            continue;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && isCode(fragment.charFormat())
                && fragment.text().contains(QLatin1StringView("\\|")))
                runs.append({fragment.position(), fragment.length(), fragment.text(), fragment.charFormat()});
        }
    }
    // Backwards, so that the earlier positions stay valid.
    for (auto run = runs.crbegin(); run != runs.crend(); ++run) {
        QTextCursor cursor(&doc);
        cursor.setPosition(run->position);
        cursor.setPosition(run->position + run->length, QTextCursor::KeepAnchor);
        cursor.insertText(QString(run->text).replace(QLatin1StringView("\\|"), QLatin1StringView("|")), run->format);
    }
}

// The text with what CommonMark reads alike written alike: every line ends
// in "\n" ("\r\n" and a lone "\r" end a line too), and U+0000 is U+FFFD.
// The rewriting before Qt's reader then never takes a line for another.
QString normalizedMarkdown(const QString& markdown)
{
    const bool carriageReturns = markdown.contains(QLatin1Char('\r'));
    const bool nulls = markdown.contains(QChar(0));
    if (!carriageReturns && !nulls)
        return markdown;
    QString normalized = markdown;
    if (carriageReturns)
        normalized.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (nulls)
        normalized.replace(QChar(0), QChar(0xFFFD));
    return normalized;
}

} // namespace

QJsonArray convert(const QString& html, const InlinePictureStore& pictures)
{
    if (html.trimmed().isEmpty())
        return emptyBody();

    const StandInNames boxes = StandInNames::create();
    const PreparedHtml prepared = prepareHtml(cleanHtml(html), boxes);
    OfflineTextDocument doc;
    doc.setHtml(prepared.html);
    std::optional<ImageMarks> marks;
    if (!prepared.imageTags.isEmpty())
        marks.emplace(prepared.imageTags);
    return readDocument(doc, marks ? &*marks : nullptr, BlockReading {boxes, pictures});
}

QJsonArray fromMarkdown(const QString& markdown, const InlinePictureStore& pictures)
{
    if (markdown.trimmed().isEmpty())
        return emptyBody();
    const QString text = normalizedMarkdown(markdown);

    OfflineTextDocument doc;
    // Outside an edit block every inserted piece makes the cursor measure
    // its whole paragraph again, which grows with the square of its length.
    QTextCursor batch(&doc);
    batch.beginEditBlock();
    const MarkdownHtmlBlocks htmlBlocks(prepareMarkdown(limitMarkdownNesting(text)));
    doc.setMarkdown(breakLongHtmlLines(htmlBlocks.markdown()), QTextDocument::MarkdownDialectGitHub);
    batch.endEditBlock();
    joinSplitFirstCells(doc);
    unescapeCodePipesInCells(doc);
    const StandInNames noStandIns;
    BlockReading reading {noStandIns, pictures};
    reading.markedHardBreaks = true;
    reading.htmlBlocks = &htmlBlocks;
    return readDocument(doc, nullptr, reading);
}

} // namespace HtmlToDelta
