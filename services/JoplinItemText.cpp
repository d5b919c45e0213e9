/*
 * Finds, in the text of a Joplin note, the stretches the import must leave as written, and removes
 * a leading heading that only repeats the title. For Markdown, codeRanges starts from the code
 * bits MarkdownBlocks marks, adds the bodies of raw HTML blocks and clears the bits again over the
 * tags inside them; for HTML it finds <pre> and <code> elements by plain search. Both give ranges
 * sorted by start that do not overlap, which the binary search in rangeEndAt needs. withoutTitle
 * works on the first lines through lineAt and withoutLines, and MarkdownBlocks decides what is a
 * heading or an underline.
 */
#include "services/JoplinItemText.h"

#include "document/HtmlTag.h"
#include "document/MarkdownBlocks.h"
#include "document/OfflineTextDocument.h"

#include <QBitArray>
#include <QRegularExpression>

#include <algorithm>

namespace {

using JoplinItemText::Range;

// True for "<pre", "<pre>" or "<PRE class=x", but not "<prefix": the name must end at the text's
// end, a space or '>'.
bool startsWithTag(QStringView content, QLatin1String name)
{
    if (!content.startsWith(QLatin1Char('<')) || !content.mid(1).startsWith(name, Qt::CaseInsensitive))
        return false;
    const qsizetype after = 1 + name.size();
    return after == content.size() || content.at(after).isSpace() || content.at(after) == QLatin1Char('>');
}

// Code spans and code blocks as the Markdown reader finds them, and the
// text of raw HTML blocks, where Markdown is not read: outside their tags,
// which stay markup with the addresses in them, it shows as written.
QList<Range> markdownCode(const QString& text)
{
    // One bit per character; a set bit means the character is shown as written.
    const MarkdownBlocks blocks(text);
    QBitArray code = blocks.code();
    const QList<MarkdownBlocks::Line>& lines = blocks.lines();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const MarkdownBlocks::Line& line = lines.at(i);
        // Only the first line of an HTML block starts a fill, since blockEnd already covers the
        // whole block.
        if (line.kind != MarkdownBlocks::LineKind::Html || (i > 0 && lines.at(i - 1).block == line.block))
            continue;
        const qsizetype end = blocks.blockEnd(i);
        // The whole block is marked first, then each tag in it is cleared, so only the text
        // between tags stays set.
        code.fill(true, line.contentStart, end);
        // Tags are read within the block only, so none can run past its end.
        const QStringView block = QStringView(text).first(end);
        for (qsizetype at = text.indexOf(QLatin1Char('<'), line.contentStart); at >= 0 && at < end;
             at = text.indexOf(QLatin1Char('<'), at + 1)) {
            if (const std::optional<HtmlTag> tag = HtmlTagReader::readMarkdownTag(block, at)) {
                code.fill(false, at, tag->end);
                // The search resumes after the tag, so a '<' inside an attribute value does not
                // start another tag.
                at = tag->end - 1;
            }
        }
    }
    QList<Range> ranges;
    // Runs of set bits become half-open ranges: bits 3 to 6 set give {3, 7}.
    for (qsizetype at = 0; at < code.size();) {
        if (!code.testBit(at)) {
            ++at;
            continue;
        }
        const qsizetype start = at;
        while (at < code.size() && code.testBit(at))
            ++at;
        ranges.append({start, at});
    }
    return ranges;
}

// The <pre> and <code> elements; one left open runs to the end.
QList<Range> htmlCode(const QString& text)
{
    QList<Range> ranges;
    // Each name is searched on its own, so pre and code ranges may overlap until merged below.
    for (const QLatin1String name : {QLatin1String("pre"), QLatin1String("code")}) {
        const QString opening = QLatin1Char('<') + name;
        const QString closing = QLatin1String("</") + name;
        qsizetype at = 0;
        while ((at = text.indexOf(opening, at, Qt::CaseInsensitive)) >= 0) {
            if (!startsWithTag(QStringView(text).mid(at), name)) {
                // A match such as "<preview" is passed over and the search goes on.
                at += opening.size();
                continue;
            }
            // Nesting is not counted: the first closing tag of the same name ends the element.
            const qsizetype close = text.indexOf(closing, at + opening.size(), Qt::CaseInsensitive);
            if (close < 0) {
                ranges.append({at, text.size()});
                break;
            }
            // A closing tag with no '>' runs to the end of the text.
            const qsizetype tagEnd = text.indexOf(QLatin1Char('>'), close);
            const qsizetype end = tagEnd < 0 ? text.size() : tagEnd + 1;
            ranges.append({at, end});
            at = end;
        }
    }
    // After sorting, overlapping ranges merge: {0, 50} and {10, 20} give {0, 50}. Ranges that only
    // touch, like {0, 5} and {5, 9}, stay apart.
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
    QList<Range> merged;
    for (const Range& range : std::as_const(ranges)) {
        if (!merged.isEmpty() && range.start < merged.last().end)
            merged.last().end = std::max(merged.last().end, range.end);
        else
            merged.append(range);
    }
    return merged;
}

// Line `index` of the text, counting from 0; empty past its end.
QStringView lineAt(const QString& text, int index)
{
    qsizetype start = 0;
    for (int i = 0; i < index; ++i) {
        start = text.indexOf(QLatin1Char('\n'), start);
        if (start < 0)
            return {};
        ++start;
    }
    const qsizetype end = text.indexOf(QLatin1Char('\n'), start);
    return QStringView(text).mid(start, (end < 0 ? text.size() : end) - start);
}

// The text after its first `count` lines, trimmed.
QString withoutLines(const QString& text, int count)
{
    // With fewer than count line ends the result is empty: the whole text was those lines.
    qsizetype at = 0;
    for (int i = 0; i < count && at >= 0; ++i) {
        at = text.indexOf(QLatin1Char('\n'), at);
        if (at >= 0)
            ++at;
    }
    return at < 0 ? QString() : text.mid(at).trimmed();
}

// The level of the heading that an underline on the second line makes of
// the first: 1 for "===", 2 for "---", 0 when there is none.
int underlinedLevel(const QString& text)
{
    // Only the first two lines are read, so a long text is never split into blocks here.
    const QString firstLines = lineAt(text, 0) + QLatin1Char('\n') + lineAt(text, 1);
    const MarkdownBlocks blocks(firstLines);
    const QList<MarkdownBlocks::Line>& lines = blocks.lines();
    if (lines.size() < 2 || lines.at(1).kind != MarkdownBlocks::LineKind::Underline)
        return 0;
    // contentStart is the first underline character, which tells "=" from "-".
    return firstLines.at(lines.at(1).contentStart) == QLatin1Char('=') ? 1 : 2;
}

// The words of "# Title", "# Title #" and the like; nothing for other lines.
std::optional<QString> firstLevelHeading(QStringView line)
{
    const QStringView content = line.trimmed();
    // Only level one: "## Title" is refused.
    if (!MarkdownBlocks::isAtxHeading(content) || content.startsWith(u"##"))
        return std::nullopt;
    static const QRegularExpression closingHashes(QStringLiteral("\\s+#+$"));
    QString words = content.mid(1).trimmed().toString();
    words.remove(closingHashes);
    // For "# #" only the closing hashes remain, and the pattern needs white space before them, so
    // the heading reads as empty.
    return words == QLatin1String("#") ? QString() : words;
}

QString withoutFirstHtmlHeading(const QString& text, const QString& title)
{
    static const QRegularExpression heading(QStringLiteral("<h1(?:\\s[^>]*)?>(.*?)</h1\\s*>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = heading.match(text);
    // The <h1> goes only when no visible text precedes it and its plain text, with white space
    // folded, equals the title; "<h1>Title <b>two</b></h1>" stays for the title "Title".
    if (!match.hasMatch() || !OfflineTextDocument::plainTextOf(text.left(match.capturedStart())).trimmed().isEmpty()
        || OfflineTextDocument::plainTextOf(match.captured(1)).simplified() != title.simplified())
        return text;
    return QString(text.left(match.capturedStart()) + text.mid(match.capturedEnd())).trimmed();
}

} // namespace

namespace JoplinItemText {

QList<Range> codeRanges(const QString& text, bool html)
{
    return html ? htmlCode(text) : markdownCode(text);
}

std::optional<qsizetype> rangeEndAt(const QList<Range>& ranges, qsizetype position)
{
    // upper_bound finds the first range starting after position, so only the one before it can
    // hold it. With {2, 5} and {8, 9}, position 4 gives 5 and position 5 gives nothing.
    const auto after = std::upper_bound(
        ranges.cbegin(), ranges.cend(), position, [](qsizetype at, const Range& range) { return at < range.start; });
    if (after == ranges.cbegin() || position >= std::prev(after)->end)
        return std::nullopt;
    return std::prev(after)->end;
}

QString withoutTitle(QString text, const QString& title, bool html)
{
    const QString wanted = title.trimmed();
    // An empty or blank title removes nothing.
    if (wanted.isEmpty())
        return text;
    // The title line the item starts with, and an underline that made it a heading.
    if (lineAt(text, 0).trimmed() == wanted)
        text = withoutLines(text, underlinedLevel(text) > 0 ? 2 : 1);
    // An HTML note gets only the <h1> check after the first step.
    if (html)
        return withoutFirstHtmlHeading(text, wanted);
    // These checks see what the first step left, so "Title" followed by "# Title" loses both
    // lines.
    if (firstLevelHeading(lineAt(text, 0)) == wanted)
        return withoutLines(text, 1);
    // This can hold only after the first step removed a line and the next line again repeats the
    // title over "==="; one over "---" stays.
    if (lineAt(text, 0).trimmed() == wanted && underlinedLevel(text) == 1)
        return withoutLines(text, 2);
    return text;
}

} // namespace JoplinItemText
