#include "services/JoplinItemText.h"

#include "document/OfflineTextDocument.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace {

using JoplinItemText::Range;

constexpr int kTabStop = 4;
// A line indented this far past its block's content is code.
constexpr int kCodeIndent = 4;

// The lines of the text, without their line ends.
QList<Range> linesOf(const QString& text)
{
    QList<Range> lines;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        lines.append({start, end});
        start = end + 1;
    }
    return lines;
}

bool isBlank(QStringView line)
{
    return line.trimmed().isEmpty();
}

// Past the "> " markers of block quotes: the blocks inside read as at the top.
qsizetype afterQuoteMarkers(QStringView line)
{
    qsizetype at = 0;
    while (true) {
        qsizetype marker = at;
        while (marker < line.size() && marker - at < 3 && line.at(marker) == QLatin1Char(' '))
            ++marker;
        if (marker >= line.size() || line.at(marker) != QLatin1Char('>'))
            return at;
        at = marker + 1;
        if (at < line.size() && line.at(at) == QLatin1Char(' '))
            ++at;
    }
}

// The columns of the line's leading white space (a tab reaching the next
// stop) and where the rest begins.
std::pair<int, qsizetype> indentOf(QStringView line)
{
    int columns = 0;
    qsizetype at = 0;
    for (; at < line.size(); ++at) {
        if (line.at(at) == QLatin1Char(' '))
            ++columns;
        else if (line.at(at) == QLatin1Char('\t'))
            columns += kTabStop - columns % kTabStop;
        else
            break;
    }
    return {columns, at};
}

struct Fence
{
    QChar mark;
    qsizetype length = 0;
};

std::optional<Fence> fenceOf(QStringView content)
{
    if (content.isEmpty() || (content.at(0) != QLatin1Char('`') && content.at(0) != QLatin1Char('~')))
        return std::nullopt;
    const QChar mark = content.at(0);
    qsizetype length = 0;
    while (length < content.size() && content.at(length) == mark)
        ++length;
    if (length < 3 || (mark == QLatin1Char('`') && content.mid(length).contains(QLatin1Char('`'))))
        return std::nullopt;
    return Fence {mark, length};
}

bool closesFence(QStringView content, const Fence& fence)
{
    const std::optional<Fence> closing = fenceOf(content);
    return closing && closing->mark == fence.mark && closing->length >= fence.length
        && isBlank(content.mid(closing->length));
}

bool startsWithTag(QStringView content, QLatin1String name)
{
    if (!content.startsWith(QLatin1Char('<')) || !content.mid(1).startsWith(name, Qt::CaseInsensitive))
        return false;
    const qsizetype after = 1 + name.size();
    return after == content.size() || content.at(after).isSpace() || content.at(after) == QLatin1Char('>');
}

bool isAtxHeading(QStringView content)
{
    qsizetype hashes = 0;
    while (hashes < content.size() && content.at(hashes) == QLatin1Char('#'))
        ++hashes;
    return hashes >= 1 && hashes <= 6 && (hashes == content.size() || content.at(hashes).isSpace());
}

// The width of a list item's marker and the spaces after it, up to its
// content; nothing when the line starts no list item.
std::optional<int> listMarkerWidth(QStringView content)
{
    qsizetype marker = 0;
    if (!content.isEmpty()
        && (content.at(0) == QLatin1Char('-') || content.at(0) == QLatin1Char('+')
            || content.at(0) == QLatin1Char('*'))) {
        marker = 1;
    } else {
        while (marker < content.size() && marker < 9 && content.at(marker).isDigit())
            ++marker;
        if (marker == 0 || marker >= content.size()
            || (content.at(marker) != QLatin1Char('.') && content.at(marker) != QLatin1Char(')')))
            return std::nullopt;
        ++marker;
    }
    if (marker == content.size())
        return int(marker) + 1;
    if (!content.at(marker).isSpace())
        return std::nullopt;
    const qsizetype spaces = indentOf(content.mid(marker)).second;
    // Content far past the marker is code within the item.
    return int(marker + (spaces > kCodeIndent ? 1 : spaces));
}

// What a backslash escapes in Markdown.
bool isAsciiPunctuation(QChar c)
{
    return c.unicode() < 128 && c.isPrint() && !c.isLetterOrNumber() && !c.isSpace();
}

// Code spans: a run of backticks up to the next run of as many. A backtick
// escaped by a backslash is text.
void addCodeSpans(const QString& text, Range paragraph, QList<Range>& ranges)
{
    struct Run
    {
        qsizetype start;
        qsizetype length;
    };
    QList<Run> runs;
    for (qsizetype at = paragraph.start; at < paragraph.end; ++at) {
        const QChar c = text.at(at);
        if (c == QLatin1Char('\\') && at + 1 < paragraph.end && isAsciiPunctuation(text.at(at + 1))) {
            ++at;
            continue;
        }
        if (c != QLatin1Char('`'))
            continue;
        qsizetype end = at;
        while (end < paragraph.end && text.at(end) == QLatin1Char('`'))
            ++end;
        runs.append({at, end - at});
        at = end - 1;
    }
    // The next run of each run's length, found from the back in one pass.
    QList<qsizetype> closing(runs.size(), -1);
    QHash<qsizetype, qsizetype> laterOfLength;
    for (qsizetype i = runs.size() - 1; i >= 0; --i) {
        closing[i] = laterOfLength.value(runs.at(i).length, -1);
        laterOfLength.insert(runs.at(i).length, i);
    }
    for (qsizetype i = 0; i < runs.size();) {
        const qsizetype close = closing.at(i);
        if (close < 0) {
            ++i;
            continue;
        }
        ranges.append({runs.at(i).start, runs.at(close).start + runs.at(close).length});
        i = close + 1;
    }
}

// CommonMark's code blocks (fenced, indented, <pre>) and code spans, as far
// as a line-by-line reading finds them; lists nest by their content's column.
QList<Range> markdownCode(const QString& text)
{
    QList<Range> ranges;
    std::optional<Fence> fence;
    bool inPre = false;
    qsizetype blockStart = 0;
    bool previousBlank = true;
    bool previousParagraph = false;
    QList<int> lists;
    std::optional<Range> paragraph;
    auto endParagraph = [&] {
        if (paragraph)
            addCodeSpans(text, *paragraph, ranges);
        paragraph.reset();
        previousParagraph = false;
    };
    for (const Range& line : linesOf(text)) {
        const QStringView whole = QStringView(text).mid(line.start, line.end - line.start);
        const qsizetype quoted = afterQuoteMarkers(whole);
        const auto [columns, contentAt] = indentOf(whole.mid(quoted));
        const qsizetype contentStart = line.start + quoted + contentAt;
        const QStringView content = whole.mid(quoted + contentAt);
        if (fence || inPre) {
            const bool closed = fence ? closesFence(content, *fence) : content.contains(u"</pre", Qt::CaseInsensitive);
            if (closed) {
                ranges.append({blockStart, line.end});
                fence.reset();
                inPre = false;
            }
            continue;
        }
        if (isBlank(content)) {
            endParagraph();
            previousBlank = true;
            continue;
        }
        const std::optional<int> marker = listMarkerWidth(content);
        // After a blank line, a line left of a list's content ends that list.
        while (!lists.isEmpty() && columns < lists.last() && (previousBlank || marker))
            lists.removeLast();
        const int relative = columns - (lists.isEmpty() ? 0 : lists.last());
        previousBlank = false;
        if (relative >= kCodeIndent && !previousParagraph) {
            ranges.append({line.start, line.end});
            continue;
        }
        if (relative < kCodeIndent) {
            fence = fenceOf(content);
            inPre = !fence && startsWithTag(content, QLatin1String("pre"));
            if (fence || inPre) {
                endParagraph();
                blockStart = line.start;
                // A <pre> closed on its own line is a block of that line alone.
                if (inPre && content.contains(u"</pre", Qt::CaseInsensitive)) {
                    ranges.append({line.start, line.end});
                    inPre = false;
                }
                continue;
            }
            if (isAtxHeading(content)) {
                endParagraph();
                addCodeSpans(text, {contentStart, line.end}, ranges);
                continue;
            }
            if (marker) {
                endParagraph();
                lists.append(columns + *marker);
                paragraph = Range {contentStart + std::min<qsizetype>(*marker, content.size()), line.end};
                previousParagraph = true;
                continue;
            }
        }
        if (!paragraph)
            paragraph = Range {contentStart, line.end};
        paragraph->end = line.end;
        previousParagraph = true;
    }
    endParagraph();
    if (fence || inPre)
        ranges.append({blockStart, text.size()});
    return ranges;
}

// The <pre> and <code> elements; one left open runs to the end.
QList<Range> htmlCode(const QString& text)
{
    QList<Range> ranges;
    for (const QLatin1String name : {QLatin1String("pre"), QLatin1String("code")}) {
        const QString opening = QLatin1Char('<') + name;
        const QString closing = QLatin1String("</") + name;
        qsizetype at = 0;
        while ((at = text.indexOf(opening, at, Qt::CaseInsensitive)) >= 0) {
            if (!startsWithTag(QStringView(text).mid(at), name)) {
                at += opening.size();
                continue;
            }
            const qsizetype close = text.indexOf(closing, at + opening.size(), Qt::CaseInsensitive);
            if (close < 0) {
                ranges.append({at, text.size()});
                break;
            }
            const qsizetype tagEnd = text.indexOf(QLatin1Char('>'), close);
            const qsizetype end = tagEnd < 0 ? text.size() : tagEnd + 1;
            ranges.append({at, end});
            at = end;
        }
    }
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
    qsizetype at = 0;
    for (int i = 0; i < count && at >= 0; ++i) {
        at = text.indexOf(QLatin1Char('\n'), at);
        if (at >= 0)
            ++at;
    }
    return at < 0 ? QString() : text.mid(at).trimmed();
}

// "===" or "---" under a line makes it a heading of the first or second level.
bool isSetextUnderline(QStringView line, bool firstLevelOnly)
{
    const QStringView mark = line.trimmed();
    if (mark.isEmpty() || indentOf(line).first >= kCodeIndent)
        return false;
    const QChar c = mark.at(0);
    if (c != QLatin1Char('=') && (firstLevelOnly || c != QLatin1Char('-')))
        return false;
    return std::all_of(mark.cbegin(), mark.cend(), [c](QChar other) { return other == c; });
}

// The words of "# Title", "# Title #" and the like; nothing for other lines.
std::optional<QString> firstLevelHeading(QStringView line)
{
    const QStringView content = line.trimmed();
    if (!content.startsWith(QLatin1Char('#')) || !isAtxHeading(content) || content.startsWith(u"##"))
        return std::nullopt;
    static const QRegularExpression closingHashes(QStringLiteral("\\s+#+$"));
    QString words = content.mid(1).trimmed().toString();
    words.remove(closingHashes);
    return words == QLatin1String("#") ? QString() : words;
}

QString plainTextOf(const QString& html)
{
    OfflineTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

QString withoutFirstHtmlHeading(const QString& text, const QString& title)
{
    static const QRegularExpression heading(QStringLiteral("<h1(?:\\s[^>]*)?>(.*?)</h1\\s*>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = heading.match(text);
    if (!match.hasMatch() || !plainTextOf(text.left(match.capturedStart())).trimmed().isEmpty()
        || plainTextOf(match.captured(1)).simplified() != title.simplified())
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
    const auto after = std::upper_bound(
        ranges.cbegin(), ranges.cend(), position, [](qsizetype at, const Range& range) { return at < range.start; });
    if (after == ranges.cbegin() || position >= std::prev(after)->end)
        return std::nullopt;
    return std::prev(after)->end;
}

QString withoutTitle(QString text, const QString& title, bool html)
{
    const QString wanted = title.trimmed();
    if (wanted.isEmpty())
        return text;
    // The title line the item starts with, and an underline that made it a heading.
    if (lineAt(text, 0).trimmed() == wanted)
        text = withoutLines(text, isSetextUnderline(lineAt(text, 1), false) ? 2 : 1);
    if (html)
        return withoutFirstHtmlHeading(text, wanted);
    if (firstLevelHeading(lineAt(text, 0)) == wanted)
        return withoutLines(text, 1);
    if (lineAt(text, 0).trimmed() == wanted && isSetextUnderline(lineAt(text, 1), true))
        return withoutLines(text, 2);
    return text;
}

} // namespace JoplinItemText
