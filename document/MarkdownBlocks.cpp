/*
 * Splits Markdown into lines and sorts each into blank, text, code, HTML or setext underline,
 * records the list items it meets, and marks each character that lies inside code. One Scanner
 * pass walks the lines, keeping a stack of open block quotes and list items plus the current leaf
 * block; each line is first matched against the open containers, may then continue the leaf, open
 * new containers and start a new leaf. The scanner fills the object's lines, list items and block
 * ends by reference, and collects the inline text of each block; the constructor then marks code
 * lines and the code spans found in that joined text. lineAt and blockEnd answer lookups on the
 * result.
 */
#include "document/MarkdownBlocks.h"

#include "document/HtmlTag.h"
#include "document/MarkdownCodeSpans.h"

#include <QSet>
#include <QStringView>

#include <algorithm>
#include <array>
#include <optional>

namespace {

using HtmlTagReader::isAsciiDigit;
using HtmlTagReader::isAsciiLetter;

// A tab advances to the next multiple of four columns; four columns of indentation make a line
// indented code.
constexpr qsizetype kTabStop = 4;
constexpr qsizetype kCodeIndent = 4;

bool isSpaceOrTab(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

bool isLineSpace(QChar c)
{
    return isSpaceOrTab(c) || c == QLatin1Char('\r');
}

bool isBlank(QStringView text)
{
    // Empty text counts as blank.
    return std::all_of(text.begin(), text.end(), isLineSpace);
}

// Reads the start of one line column by column, past the markers of the
// block quotes and list items that it continues. A tab consumed only in part
// leaves its other columns as indentation.
class LineReader
{
public:
    // Trailing spaces, tabs and "\r" are left out of the content, so atBlank holds once only those
    // remain.
    explicit LineReader(QStringView line)
        : m_line(line)
        , m_contentEnd(line.size())
    {
        while (m_contentEnd > 0 && isLineSpace(line[m_contentEnd - 1]))
            --m_contentEnd;
    }

    qsizetype pos() const { return m_pos; }
    QStringView rest() const { return m_line.mid(m_pos); }
    bool atBlank() const { return m_pos >= m_contentEnd; }

    // Columns of indentation ahead, counted no further than limit.
    qsizetype indent(qsizetype limit) const
    {
        // Columns still owed by a half-consumed tab come first. The count can pass the limit by up
        // to a tab's width: with limit 1, a tab at column 0 gives 4.
        qsizetype columns = m_pending;
        qsizetype column = m_column + m_pending;
        for (qsizetype p = m_pos; p < m_line.size() && columns < limit; ++p) {
            if (m_line[p] == QLatin1Char(' ')) {
                ++columns;
                ++column;
            } else if (m_line[p] == QLatin1Char('\t')) {
                // The tab fills to the next stop: at column 1 it is 3 columns wide, at column 4 it
                // is 4.
                columns += kTabStop - column % kTabStop;
                column += kTabStop - column % kTabStop;
            } else {
                break;
            }
        }
        return columns;
    }

    // The first character after the indentation ahead.
    QChar afterIndent() const
    {
        qsizetype p = m_pos;
        while (p < m_line.size() && isSpaceOrTab(m_line[p]))
            ++p;
        return p < m_line.size() ? m_line[p] : QChar();
    }

    // A tab wider than the columns left is stepped over in the text, but its surplus is kept as
    // pending columns: skipping 2 columns over a tab at column 0 advances the position by one, the
    // column to 2 and leaves 2 pending.
    void skipColumns(qsizetype columns)
    {
        const qsizetype fromPending = std::min(columns, m_pending);
        m_pending -= fromPending;
        m_column += fromPending;
        columns -= fromPending;
        while (columns > 0 && m_pos < m_line.size()) {
            if (m_line[m_pos] == QLatin1Char(' ')) {
                ++m_pos;
                ++m_column;
                --columns;
            } else if (m_line[m_pos] == QLatin1Char('\t')) {
                const qsizetype width = kTabStop - m_column % kTabStop;
                ++m_pos;
                if (width <= columns) {
                    m_column += width;
                    columns -= width;
                } else {
                    m_pending = width - columns;
                    m_column += columns;
                    columns = 0;
                }
            } else {
                break;
            }
        }
    }

    // No character is wider than a tab stop, so this limit covers all indentation on the line.
    void skipIndent() { skipColumns(indent(m_line.size() * kTabStop)); }

    // Steps over characters that are not indentation, such as a marker.
    void skipCharacters(qsizetype count)
    {
        // Pending columns of a split tab are passed over with the marker, not kept as indentation.
        m_column += m_pending + count;
        m_pending = 0;
        m_pos += count;
    }

private:
    QStringView m_line;
    qsizetype m_contentEnd;
    qsizetype m_pos = 0;
    qsizetype m_column = 0;
    qsizetype m_pending = 0;
};

qsizetype runLength(QStringView text, qsizetype pos, QChar c)
{
    qsizetype length = 0;
    while (pos + length < text.size() && text[pos + length] == c)
        ++length;
    return length;
}

// Expects the text without its indentation: three or more of the same '-', '*' or '_', with only
// spaces or tabs between, so "- - -" is a break and "--x" is not.
bool isThematicBreak(QStringView text)
{
    if (text.isEmpty() || !QStringView(u"-*_").contains(text[0]))
        return false;
    qsizetype count = 0;
    for (const QChar c : text) {
        if (c == text[0])
            ++count;
        else if (!isLineSpace(c))
            return false;
    }
    return count >= 3;
}

bool isSetextUnderline(QStringView text)
{
    if (text.isEmpty() || (text[0] != QLatin1Char('=') && text[0] != QLatin1Char('-')))
        return false;
    // A single '=' or '-' qualifies; "==  " does, "= =" does not, since only whitespace may follow
    // the run.
    return isBlank(text.mid(runLength(text, 0, text[0])));
}

struct Fence
{
    QChar character;
    qsizetype length = 0;
};

std::optional<Fence> fenceOpener(QStringView text)
{
    if (text.isEmpty() || (text[0] != QLatin1Char('`') && text[0] != QLatin1Char('~')))
        return std::nullopt;
    const qsizetype length = runLength(text, 0, text[0]);
    // At least three characters; a backtick fence may not have a backtick after its run, so "```
    // a`b" opens no fence, while a tilde fence accepts any text after it.
    if (length < 3 || (text[0] == QLatin1Char('`') && text.mid(length).contains(QLatin1Char('`'))))
        return std::nullopt;
    return Fence {text[0], length};
}

bool closesFence(QStringView text, const Fence& fence)
{
    // The closing run must use the fence character, be at least as long, and have only whitespace
    // after it: "````" closes a "```" fence.
    const qsizetype length = runLength(text, 0, fence.character);
    return length >= fence.length && isBlank(text.mid(length));
}

// The kinds of HTML block, numbered as the dialect numbers its start
// conditions: 1 to 5 end at a closing text, 6 and 7 at a blank line.
constexpr int kHtmlEndsAtBlankLine = 6;

bool isHtmlBlockName(const QString& name)
{
    // Names are matched in lower case; htmlBlockStart lowers them before asking.
    static const QSet<QString> kNames {QStringLiteral("address"), QStringLiteral("article"), QStringLiteral("aside"),
        QStringLiteral("base"), QStringLiteral("basefont"), QStringLiteral("blockquote"), QStringLiteral("body"),
        QStringLiteral("caption"), QStringLiteral("center"), QStringLiteral("col"), QStringLiteral("colgroup"),
        QStringLiteral("dd"), QStringLiteral("details"), QStringLiteral("dialog"), QStringLiteral("dir"),
        QStringLiteral("div"), QStringLiteral("dl"), QStringLiteral("dt"), QStringLiteral("fieldset"),
        QStringLiteral("figcaption"), QStringLiteral("figure"), QStringLiteral("footer"), QStringLiteral("form"),
        QStringLiteral("frame"), QStringLiteral("frameset"), QStringLiteral("h1"), QStringLiteral("h2"),
        QStringLiteral("h3"), QStringLiteral("h4"), QStringLiteral("h5"), QStringLiteral("h6"), QStringLiteral("head"),
        QStringLiteral("header"), QStringLiteral("hr"), QStringLiteral("html"), QStringLiteral("iframe"),
        QStringLiteral("legend"), QStringLiteral("li"), QStringLiteral("link"), QStringLiteral("main"),
        QStringLiteral("menu"), QStringLiteral("menuitem"), QStringLiteral("nav"), QStringLiteral("noframes"),
        QStringLiteral("ol"), QStringLiteral("optgroup"), QStringLiteral("option"), QStringLiteral("p"),
        QStringLiteral("param"), QStringLiteral("section"), QStringLiteral("source"), QStringLiteral("summary"),
        QStringLiteral("table"), QStringLiteral("tbody"), QStringLiteral("td"), QStringLiteral("tfoot"),
        QStringLiteral("th"), QStringLiteral("thead"), QStringLiteral("title"), QStringLiteral("tr"),
        QStringLiteral("track"), QStringLiteral("ul")};
    return kNames.contains(name);
}

const std::array<QLatin1StringView, 4>& literalHtmlElements()
{
    // The elements whose block ends only at one of their closing tags.
    static const std::array<QLatin1StringView, 4> kElements {QLatin1StringView("script"), QLatin1StringView("pre"),
        QLatin1StringView("style"), QLatin1StringView("textarea")};
    return kElements;
}

// The kind of HTML block that starts with the text, or 0.
int htmlBlockStart(QStringView text, bool interruptsParagraph)
{
    // Kind 1 needs the name to end there: "<pre>" and "<pre" start one, "<prefix" does not.
    if (!text.startsWith(QLatin1Char('<')))
        return 0;
    for (const QLatin1StringView name : literalHtmlElements()) {
        if (text.mid(1).startsWith(name, Qt::CaseInsensitive)) {
            const qsizetype after = 1 + name.size();
            if (after == text.size() || isLineSpace(text[after]) || text[after] == QLatin1Char('>'))
                return 1;
        }
    }
    if (text.startsWith(u"<!--"))
        return 2;
    if (text.startsWith(u"<?"))
        return 3;
    if (text.startsWith(u"<![CDATA["))
        return 5;
    if (text.size() > 2 && text[1] == QLatin1Char('!') && isAsciiLetter(text[2]))
        return 4;
    // A closing tag such as "</div>" has its name start after two characters.
    qsizetype nameStart = text.startsWith(u"</") ? 2 : 1;
    qsizetype nameEnd = nameStart;
    while (nameEnd < text.size() && (isAsciiLetter(text[nameEnd]) || isAsciiDigit(text[nameEnd])))
        ++nameEnd;
    const QStringView rest = text.mid(nameEnd);
    // The name is read in full, so "<divider>" is not taken as "div"; it must be followed by the
    // end, whitespace, '>' or "/>".
    if (nameEnd > nameStart && isHtmlBlockName(text.mid(nameStart, nameEnd - nameStart).toString().toLower())
        && (rest.isEmpty() || isLineSpace(rest[0]) || rest.startsWith(QLatin1Char('>')) || rest.startsWith(u"/>")))
        return kHtmlEndsAtBlankLine;
    // Kind 7 may not interrupt a paragraph.
    if (interruptsParagraph)
        return 0;
    // Kind 7 needs one complete tag with nothing but whitespace after it on the line, and not one
    // of the literal elements.
    const std::optional<HtmlTag> tag = HtmlTagReader::readMarkdownTag(text, 0);
    if (!tag || !isBlank(text.mid(tag->end)))
        return 0;
    for (const QLatin1StringView name : literalHtmlElements()) {
        if (tag->name == name)
            return 0;
    }
    return kHtmlEndsAtBlankLine + 1;
}

bool endsHtmlBlock(QStringView text, int kind)
{
    // Kind 1 ends at the closing tag of any of the four literal elements, not only the one that
    // opened it. Kinds 6 and 7 never end here; continueLeaf ends them at a blank line.
    switch (kind) {
    case 1:
        for (const QLatin1StringView name : literalHtmlElements()) {
            if (text.contains(QString(QLatin1StringView("</") + name + QLatin1Char('>')), Qt::CaseInsensitive))
                return true;
        }
        return false;
    case 2:
        return text.contains(u"-->");
    case 3:
        return text.contains(u"?>");
    case 4:
        return text.contains(QLatin1Char('>'));
    case 5:
        return text.contains(u"]]>");
    default:
        return false;
    }
}

struct ListMarker
{
    QChar type; // the bullet, or the delimiter of a number
    qsizetype length = 0;
    bool ordered = false;
    int number = 0;
    bool empty = false; // nothing follows on the line
};

std::optional<ListMarker> listMarker(QStringView text)
{
    // Checked first, so "* * *" is a break rather than a bullet item.
    if (isThematicBreak(text))
        return std::nullopt;
    ListMarker marker;
    if (!text.isEmpty() && QStringView(u"-+*").contains(text[0])) {
        marker.type = text[0];
        marker.length = 1;
    } else {
        qsizetype digits = 0;
        // The loop stops at ten digits so that ten or more can be told apart and refused; one to
        // nine digits are allowed.
        while (digits < text.size() && digits < 10 && isAsciiDigit(text[digits]))
            ++digits;
        if (digits == 0 || digits > 9 || digits >= text.size()
            || (text[digits] != QLatin1Char('.') && text[digits] != QLatin1Char(')')))
            return std::nullopt;
        marker.type = text[digits];
        marker.length = digits + 1;
        marker.ordered = true;
        marker.number = text.left(digits).toInt();
    }
    // The marker must be followed by a space, tab, "\r" or the end: "1.5" and "-x" are not
    // markers, "1." alone is an empty one.
    if (marker.length < text.size() && !isSpaceOrTab(text[marker.length]) && text[marker.length] != QLatin1Char('\r'))
        return std::nullopt;
    marker.empty = isBlank(text.mid(marker.length));
    return marker;
}

// Part of a block's inline text: one of its lines without the block's markers.
struct InlineLine
{
    // Offsets into the Markdown; the end leaves out a trailing "\r".
    qsizetype start;
    qsizetype end;
    int block;
};

// Holds the open containers, the kind of the current leaf block and its index; each call of
// scanLine adds exactly one line to m_lines, and every line whose kind is not blank belongs to a
// block.
class Scanner
{
public:
    Scanner(const QString& text, QList<MarkdownBlocks::Line>& lines, QList<MarkdownBlocks::ListItem>& items,
        QList<qsizetype>& blockEnds)
        : m_text(text)
        , m_lines(lines)
        , m_items(items)
        , m_blockEnds(blockEnds)
    { }

    void scan()
    {
        // Each line resumes one character after the previous line's end, past its "\n" or lone
        // "\r"; empty text gives no lines.
        qsizetype lineStart = 0;
        while (lineStart < m_text.size()) {
            scanLine(lineStart, lineEnd(lineStart));
            lineStart = m_lines.last().end + 1;
        }
    }

    const QList<InlineLine>& inlineLines() const { return m_inline; }
    QString openFence() const
    {
        // Reported only for a fence at the top level that never closed, such as "```" at the end
        // of the text; otherwise empty.
        return m_leaf == Leaf::Fence && m_containers.isEmpty() ? QString(m_fence.length, m_fence.character) : QString();
    }

private:
    // A line ends at "\n", or at a "\r" that no "\n" follows (a "\r"
    // before "\n" stays in its line).
    qsizetype lineEnd(qsizetype from) const
    {
        for (qsizetype pos = from; pos < m_text.size(); ++pos) {
            const QChar c = m_text[pos];
            if (c == QLatin1Char('\n')
                || (c == QLatin1Char('\r') && (pos + 1 == m_text.size() || m_text[pos + 1] != QLatin1Char('\n'))))
                return pos;
        }
        return m_text.size();
    }

    enum class Leaf { None, Paragraph, Fence, IndentedCode, Html };

    struct Container
    {
        // Block quotes keep width 0; only list items use width, type, list and empty.
        bool quote = false;
        qsizetype width = 0; // of a list item: columns its content is indented by
        QChar type;
        int list = -1; // of a list item
        bool empty = false; // of a list item: nothing but blank lines in it yet
    };

    void scanLine(qsizetype start, qsizetype end)
    {
        const QStringView line = QStringView(m_text).mid(start, end - start);
        LineReader reader(line);
        // A line starts out blank, outside any block, with its content at its start.
        MarkdownBlocks::Line out {start, end, start, MarkdownBlocks::LineKind::Blank, -1};

        const qsizetype matched = matchContainers(reader);
        bool allMatched = matched == m_containers.size();
        if (allMatched && continueLeaf(reader, line, out)) {
            finish(out, reader);
            return;
        }
        // A list item the line has left may still get a sibling on it.
        Container missedItem;
        // Only the first container the line missed is remembered, and only when it is a list item,
        // so its list can be continued.
        if (!allMatched && !m_containers.at(matched).quote)
            missedItem = m_containers.at(matched);
        // Only a paragraph continues on lines that miss some of its containers.
        if (!allMatched && m_leaf != Leaf::Paragraph) {
            closeContainers(matched);
            allMatched = true;
        }

        const bool opened = openContainers(reader, start, matched, allMatched, missedItem);
        // With containers unmatched and none opened, a non-blank line that starts no other block
        // is a lazy continuation of the open paragraph.
        if (!allMatched && !opened) {
            if (!reader.atBlank() && !startsLeafBlock(reader)) {
                out.kind = MarkdownBlocks::LineKind::Text;
                out.block = m_block;
                addInline(start + reader.pos(), line.mid(reader.pos()));
                finish(out, reader);
                return;
            }
            closeContainers(matched);
        }
        startLeaf(reader, start, line, out);
        finish(out, reader);
    }

    qsizetype matchContainers(LineReader& reader) const
    {
        qsizetype matched = 0;
        while (matched < m_containers.size()) {
            if (reader.atBlank()) {
                // A blank line continues every list item up to the next
                // quote, except one that starts with a blank line.
                const auto nextQuote = std::lower_bound(m_quotes.begin(), m_quotes.end(), matched);
                const qsizetype end = nextQuote == m_quotes.end() ? m_containers.size() : *nextQuote;
                for (qsizetype item = matched; item < end; ++item) {
                    if (m_containers.at(item).empty)
                        return item;
                }
                return end;
            }
            const Container& container = m_containers.at(matched);
            if (container.quote) {
                // A quote marker must be indented less than four columns.
                if (reader.indent(kCodeIndent) >= kCodeIndent || reader.afterIndent() != QLatin1Char('>'))
                    break;
                skipQuoteMarker(reader);
            } else {
                // A list item is continued only by a line indented at least as far as its content.
                if (reader.indent(container.width) < container.width)
                    break;
                reader.skipColumns(container.width);
            }
            ++matched;
        }
        return matched;
    }

    static void skipQuoteMarker(LineReader& reader)
    {
        // Steps over the indentation, the '>' and one optional space after it, which may be one
        // column of a tab.
        reader.skipIndent();
        reader.skipCharacters(1);
        if (reader.indent(1) >= 1)
            reader.skipColumns(1);
    }

    // Fenced code, raw HTML and indented code take their lines as they are.
    bool continueLeaf(LineReader& reader, QStringView line, MarkdownBlocks::Line& out)
    {
        // Lines inside a fence are code even when blank, and the closing fence line itself is code
        // too; a line indented four or more columns cannot close the fence.
        switch (m_leaf) {
        case Leaf::Fence: {
            out.kind = MarkdownBlocks::LineKind::Code;
            out.block = m_block;
            if (reader.indent(kCodeIndent) < kCodeIndent) {
                reader.skipIndent();
                if (closesFence(reader.rest(), m_fence))
                    m_leaf = Leaf::None;
            }
            return true;
        }
        case Leaf::Html:
            // The blank line that ends a kind 6 or 7 block stays blank, outside the block.
            if (m_htmlKind >= kHtmlEndsAtBlankLine && reader.atBlank()) {
                m_leaf = Leaf::None;
                return true;
            }
            out.kind = MarkdownBlocks::LineKind::Html;
            out.block = m_block;
            // For other kinds the line holding the end text still belongs to the block.
            if (endsHtmlBlock(line.mid(reader.pos()), m_htmlKind))
                m_leaf = Leaf::None;
            return true;
        case Leaf::IndentedCode:
            // A blank line inside indented code stays blank, with no block, and does not end the
            // code.
            if (reader.atBlank())
                return true;
            if (reader.indent(kCodeIndent) >= kCodeIndent) {
                out.kind = MarkdownBlocks::LineKind::Code;
                out.block = m_block;
                return true;
            }
            // A less indented line ends the code and is read again as a new leaf.
            m_leaf = Leaf::None;
            return false;
        default:
            return false;
        }
    }

    // Opens the block quotes and list items that start the line; true when
    // there were any.
    bool openContainers(
        LineReader& reader, qsizetype lineStart, qsizetype matched, bool allMatched, const Container& missedItem)
    {
        // Loops to open nested containers on one line, such as "> - x".
        const bool paragraphContinues = allMatched && m_leaf == Leaf::Paragraph;
        qsizetype opened = 0;
        for (;;) {
            if (reader.atBlank())
                break;
            const qsizetype indent = reader.indent(kCodeIndent);
            // An indented marker may still add an item to the list of an
            // item the line has left.
            if (indent >= kCodeIndent && !(opened == 0 && missedItem.list >= 0))
                break;
            if (indent < kCodeIndent && reader.afterIndent() == QLatin1Char('>')) {
                beginContainer(matched + opened);
                skipQuoteMarker(reader);
                m_quotes.append(m_containers.size());
                m_containers.append(Container {true, 0, QChar(), -1});
                ++opened;
                continue;
            }
            const qsizetype markerIndent = reader.indent(reader.rest().size() * kTabStop);
            LineReader atMarker = reader;
            atMarker.skipIndent();
            const std::optional<ListMarker> marker = listMarker(atMarker.rest());
            if (!marker)
                break;
            // A list item interrupting a paragraph must have content and, if ordered, start at 1.
            if (paragraphContinues && opened == 0 && (marker->empty || (marker->ordered && marker->number != 1)))
                break;

            int list = -1;
            // The first marker on the line joins the missed item's list when its bullet or
            // delimiter is the same; "-" after "+" or ")" after "." starts a new list.
            if (opened == 0 && missedItem.list >= 0 && missedItem.type == marker->type) {
                list = missedItem.list;
            } else {
                list = int(m_listSizes.size());
                m_listSizes.append(0);
            }
            beginContainer(matched + opened);
            reader = atMarker;
            // The post-increment gives the item its index within its list, counting from 0.
            m_items.append({lineStart + reader.pos(), marker->length, list, m_listSizes[list]++});
            reader.skipCharacters(marker->length);
            // Width is marker indent plus marker length plus the spaces after it: "  - foo" gives
            // 2 + 1 + 1 = 4. With five or more spaces, as in "1.     x", the content is indented
            // code, so width is 0 + 2 + 1 = 3 and only one column is skipped.
            qsizetype width = markerIndent + marker->length + 1;
            if (!marker->empty) {
                const qsizetype spaces = reader.indent(kCodeIndent + 1);
                if (spaces <= kCodeIndent)
                    width = markerIndent + marker->length + spaces;
                reader.skipColumns(spaces <= kCodeIndent ? spaces : 1);
            }
            m_containers.append(Container {false, width, marker->type, list, marker->empty});
            ++opened;
        }
        return opened > 0;
    }

    // A new container ends the leaf and the containers the line has left.
    void beginContainer(qsizetype depth)
    {
        closeContainers(depth);
        m_leaf = Leaf::None;
    }

    void closeContainers(qsizetype depth)
    {
        // Closing any container also ends the current leaf block.
        if (depth < m_containers.size())
            m_leaf = Leaf::None;
        m_containers.resize(std::min(depth, m_containers.size()));
        // Quotes at or beyond the new depth are dropped with their containers.
        while (!m_quotes.isEmpty() && m_quotes.last() >= depth)
            m_quotes.removeLast();
    }

    // Whether the line starts a block that ends a paragraph (block quotes
    // and list items are tried before).
    static bool startsLeafBlock(const LineReader& reader)
    {
        // An indented line cannot interrupt a paragraph, so it stays lazy text; HTML is tested as
        // an interruption, which leaves kind 7 out.
        if (reader.indent(kCodeIndent) >= kCodeIndent)
            return false;
        LineReader atText = reader;
        atText.skipIndent();
        const QStringView text = atText.rest();
        return fenceOpener(text) || MarkdownBlocks::isAtxHeading(text) || isThematicBreak(text)
            || htmlBlockStart(text, true) != 0;
    }

    void startLeaf(LineReader& reader, qsizetype lineStart, QStringView line, MarkdownBlocks::Line& out)
    {
        using Kind = MarkdownBlocks::LineKind;
        if (reader.atBlank()) {
            m_leaf = Leaf::None;
            return;
        }
        // Indented text after a paragraph only continues it; otherwise it opens or continues
        // indented code.
        if (reader.indent(kCodeIndent) >= kCodeIndent) {
            if (m_leaf == Leaf::Paragraph) {
                out.kind = Kind::Text;
                out.block = m_block;
                addInline(lineStart + reader.pos(), line.mid(reader.pos()));
                return;
            }
            if (m_leaf != Leaf::IndentedCode)
                newBlock(Leaf::IndentedCode);
            out.kind = Kind::Code;
            out.block = m_block;
            return;
        }
        reader.skipIndent();
        const QStringView text = reader.rest();
        const qsizetype textStart = lineStart + reader.pos();
        // The tests run in this order: a setext underline is tried before the thematic break, so
        // "---" under a paragraph underlines it.
        if (const std::optional<Fence> fence = fenceOpener(text)) {
            newBlock(Leaf::Fence);
            m_fence = *fence;
            out.kind = Kind::Code;
        } else if (MarkdownBlocks::isAtxHeading(text)) {
            // Headings and thematic breaks are one-line blocks: the leaf is None, so the next line
            // starts a new block.
            newBlock(Leaf::None);
            out.kind = Kind::Text;
            addInline(textStart, text);
        } else if (m_leaf == Leaf::Paragraph && isSetextUnderline(text)) {
            m_leaf = Leaf::None;
            // The underline keeps the paragraph's block index, set below, so that block ends on
            // this line.
            out.kind = Kind::Underline;
        } else if (isThematicBreak(text)) {
            newBlock(Leaf::None);
            // A thematic break is a text line with no inline text.
            out.kind = Kind::Text;
        } else if (const int htmlKind = htmlBlockStart(text, m_leaf == Leaf::Paragraph)) {
            newBlock(Leaf::Html);
            m_htmlKind = htmlKind;
            out.kind = Kind::Html;
            // The end text may be on the opening line, so "<!-- note -->" is a one-line block.
            if (endsHtmlBlock(text.mid(1), htmlKind))
                m_leaf = Leaf::None;
        } else {
            if (m_leaf != Leaf::Paragraph)
                newBlock(Leaf::Paragraph);
            out.kind = Kind::Text;
            addInline(textStart, text);
        }
        out.block = m_block;
    }

    void newBlock(Leaf leaf)
    {
        m_leaf = leaf;
        // Block indices run in order of appearance; the end is filled in by finish as lines join
        // the block.
        m_block = int(m_blockEnds.size());
        m_blockEnds.append(0);
    }

    void addInline(qsizetype offset, QStringView text)
    {
        qsizetype end = text.size();
        // A "\r" left before "\n" is not inline text.
        if (end > 0 && text[end - 1] == QLatin1Char('\r'))
            --end;
        m_inline.append({offset, offset + end, m_block});
    }

    void finish(MarkdownBlocks::Line& line, const LineReader& reader)
    {
        // contentStart lies after the line's container markers.
        line.contentStart = line.start + reader.pos();
        if (line.kind != MarkdownBlocks::LineKind::Blank) {
            // Any non-blank line, even one belonging to an outer container, clears the empty flag
            // of every open container.
            for (Container& container : m_containers)
                container.empty = false;
        }
        m_lines.append(line);
        if (line.block >= 0)
            m_blockEnds[line.block] = line.end;
    }

    const QString& m_text;
    QList<MarkdownBlocks::Line>& m_lines;
    QList<MarkdownBlocks::ListItem>& m_items;
    QList<qsizetype>& m_blockEnds;
    QList<InlineLine> m_inline;

    QList<Container> m_containers;
    QList<qsizetype> m_quotes; // indices of the block quotes among the containers
    QList<qsizetype> m_listSizes;
    Leaf m_leaf = Leaf::None;
    int m_block = -1;
    Fence m_fence;
    int m_htmlKind = 0;
};

// The lines of each block are read as one inline text, joined by line
// breaks, as the dialect reads them.
void markCodeSpans(const QString& markdown, const QList<InlineLine>& lines, QBitArray& code)
{
    QString text;
    QList<qsizetype> lineStarts; // in the text
    for (qsizetype first = 0; first < lines.size();) {
        qsizetype last = first;
        while (last + 1 < lines.size() && lines.at(last + 1).block == lines.at(first).block)
            ++last;
        text.clear();
        lineStarts.clear();
        for (qsizetype i = first; i <= last; ++i) {
            if (i > first)
                text += QLatin1Char('\n');
            lineStarts.append(text.size());
            text += QStringView(markdown).mid(lines.at(i).start, lines.at(i).end - lines.at(i).start);
        }
        // Where a character of the text stands in the Markdown.
        auto source = [&](qsizetype pos) {
            // Finds the line a text position lies in: with lines at Markdown offsets 10 and 30
            // joined as "aaaaa\nbbbb", line starts are 0 and 6, so position 7 maps to 30 + 1 = 31,
            // and the "\n" at 5 maps to 15, the end of the first line.
            const qsizetype line
                = std::upper_bound(lineStarts.cbegin(), lineStarts.cend(), pos) - lineStarts.cbegin() - 1;
            return lines.at(first + line).start + pos - lineStarts.at(line);
        };
        for (const MarkdownCodeSpans::Span& span : MarkdownCodeSpans::find(text))
            code.fill(true, source(span.start), source(span.end - 1) + 1);
        first = last + 1;
    }
}

} // namespace

MarkdownBlocks::MarkdownBlocks(const QString& markdown)
    : m_code(markdown.size())
{
    Scanner scanner(markdown, m_lines, m_listItems, m_blockEnds);
    scanner.scan();
    m_openFence = scanner.openFence();
    for (const Line& line : std::as_const(m_lines)) {
        // A code line is marked from its start, so its quote markers and indentation are marked
        // too.
        if (line.kind == LineKind::Code)
            m_code.fill(true, line.start, line.end);
    }

    // Spans run after the whole scan, since they need each block's complete inline text.
    markCodeSpans(markdown, scanner.inlineLines(), m_code);
}

bool MarkdownBlocks::isAtxHeading(QStringView text)
{
    // One to six '#' followed by a space, tab, "\r" or the end: "#tag" and "#######" are not
    // headings. Callers strip indentation first.
    const qsizetype hashes = runLength(text, 0, QLatin1Char('#'));
    return hashes >= 1 && hashes <= 6 && (hashes == text.size() || isLineSpace(text[hashes]));
}

qsizetype MarkdownBlocks::lineAt(qsizetype pos) const
{
    // The last line starting at or before pos; a line's "\n" belongs to it, and a position before
    // every line, or any position with no lines, gives 0.
    const auto after = std::upper_bound(
        m_lines.begin(), m_lines.end(), pos, [](qsizetype p, const Line& line) { return p < line.start; });
    return std::max<qsizetype>(0, (after - m_lines.begin()) - 1);
}

qsizetype MarkdownBlocks::blockEnd(qsizetype line) const
{
    // A line with no block, such as a blank one, ends where it does itself; any other line gives
    // the end of its block's last line.
    const Line& at = m_lines.at(line);
    return at.block < 0 ? at.end : m_blockEnds.at(at.block);
}
