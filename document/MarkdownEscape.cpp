/*
 * Escaping helpers that each return a rewritten copy of their input, adding backslashes only where
 * a Markdown reader could otherwise see markup. The functions are separate steps a writer
 * combines. lineStart expects text that inlineText has already escaped, and then handles only the
 * first characters of a line. codeSpan and codeFence avoid escaping altogether by choosing fences
 * longer than any run inside the text.
 */
#include "document/MarkdownEscape.h"

#include "document/HexDigit.h"
#include "document/HtmlTag.h"

#include <QStringList>

#include <algorithm>

namespace MarkdownEscape {
namespace {

// The longest unbroken run of c; "a``b```" with "`" gives 3.
qsizetype longestRun(const QString& text, QChar c)
{
    qsizetype longest = 0;
    qsizetype run = 0;
    for (const QChar ch : text) {
        run = ch == c ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

bool isSpaceOrTab(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// "&amp;", "&#38;" and "&#x26;" are read as the character they name.
bool startsEntity(QStringView text)
{
    // pos starts after the "&". For "&#x26;", the hex digits are skipped and pos lands on ";".
    // "&#;" has no digits and starts no entity.
    qsizetype pos = 1;
    const auto skip = [&](auto accepts) {
        const qsizetype start = pos;
        while (pos < text.size() && accepts(text[pos]))
            ++pos;
        return pos > start;
    };
    bool named = false;
    if (pos < text.size() && text[pos] == QLatin1Char('#')) {
        ++pos;
        if (pos < text.size() && (text[pos] == QLatin1Char('x') || text[pos] == QLatin1Char('X'))) {
            ++pos;
            named = skip([](QChar c) { return hexDigitValue(c.unicode()) >= 0; });
        } else {
            named = skip([](QChar c) { return HtmlTagReader::isAsciiDigit(c); });
        }
    } else if (pos < text.size() && HtmlTagReader::isAsciiLetter(text[pos])) {
        named = skip([](QChar c) { return HtmlTagReader::isAsciiLetter(c) || HtmlTagReader::isAsciiDigit(c); });
    }
    return named && pos < text.size() && text[pos] == QLatin1Char(';');
}

// An underscore between two letters or digits can neither open nor close
// emphasis.
bool isInsideWord(const QString& text, qsizetype pos)
{
    // "snake_case" keeps its underscore bare, while "_a" or "a_" gets a backslash.
    return pos > 0 && pos + 1 < text.size() && text[pos - 1].isLetterOrNumber() && text[pos + 1].isLetterOrNumber();
}

// Digits and the delimiter of an ordered list item: their length, or 0.
qsizetype orderedMarkerLength(const QString& text)
{
    qsizetype digits = 0;
    // More than nine digits cannot start a list item; the loop stops at ten so that case fails.
    // "12. x" gives 3, "12.x" gives 0, and "12." at the end gives 3.
    while (digits < text.size() && digits < 10 && HtmlTagReader::isAsciiDigit(text[digits]))
        ++digits;
    if (digits == 0 || digits > 9 || digits >= text.size())
        return 0;
    if (text[digits] != QLatin1Char('.') && text[digits] != QLatin1Char(')'))
        return 0;
    if (digits + 1 < text.size() && !isSpaceOrTab(text[digits + 1]))
        return 0;
    return digits + 1;
}

enum class Surroundings { Markdown, InlineHtml };

QString escapeInline(const QString& text, Surroundings surroundings)
{
    // These characters always get a backslash, wherever they stand.
    static const QString kAlways = QStringLiteral("\\`*~[]<");
    const bool inHtml = surroundings == Surroundings::InlineHtml;
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Inside HTML, "<" and "&" become entities instead of getting a backslash.
        if (inHtml && c == QLatin1Char('<')) {
            out += QLatin1StringView("&lt;");
            continue;
        }
        if (inHtml && c == QLatin1Char('&')) {
            out += QLatin1StringView("&amp;");
            continue;
        }
        const bool escape = kAlways.contains(c) || (c == QLatin1Char('_') && !isInsideWord(text, i))
            || (c == QLatin1Char('&') && startsEntity(QStringView(text).mid(i)));
        if (escape)
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

bool hasUnbalancedParenthesis(const QString& address)
{
    qsizetype depth = 0;
    for (const QChar c : address) {
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')') && --depth < 0)
            return true;
    }
    return depth != 0;
}

} // namespace

QString inlineText(const QString& text)
{
    return escapeInline(text, Surroundings::Markdown);
}

QString inlineTextInHtml(const QString& text)
{
    return escapeInline(text, Surroundings::InlineHtml);
}

QString linkDestination(const QString& address)
{
    // An address without white space, control characters or backslashes is returned unchanged when
    // its parentheses balance and it does not start with "<".
    const bool plain = std::none_of(address.cbegin(), address.cend(),
        [](QChar c) { return c.isSpace() || c.category() == QChar::Other_Control || c == QLatin1Char('\\'); });
    if (plain && !address.startsWith(QLatin1Char('<')) && !hasUnbalancedParenthesis(address))
        return address;
    QString out = QStringLiteral("<");
    for (const QChar c : address) {
        // The angle-bracket form cannot hold line breaks, so they are percent-encoded.
        if (c == QLatin1Char('\n'))
            out += QLatin1StringView("%0A");
        else if (c == QLatin1Char('\r'))
            out += QLatin1StringView("%0D");
        else if (c == QLatin1Char('\\') || c == QLatin1Char('<') || c == QLatin1Char('>'))
            out += QLatin1Char('\\') + c;
        else
            out += c;
    }
    return out + QLatin1Char('>');
}

QString lineStart(const QString& escapedText)
{
    if (escapedText.isEmpty())
        return escapedText;
    const QChar first = escapedText.front();
    // Characters inside the line are already escaped, so only line-start markers are handled here.
    // "-", "+" and "=" may also start rules or heading underlines.
    if (first == QLatin1Char('#') || first == QLatin1Char('>') || first == QLatin1Char('-') || first == QLatin1Char('+')
        || first == QLatin1Char('='))
        return QLatin1Char('\\') + escapedText;
    if (const qsizetype marker = orderedMarkerLength(escapedText))
        return escapedText.left(marker - 1) + QLatin1Char('\\') + escapedText.mid(marker - 1);
    return escapedText;
}

QString headingEnd(const QString& line)
{
    qsizetype end = line.size();
    while (end > 0 && isSpaceOrTab(line[end - 1]))
        --end;
    // For "Title ##", the hashes start at 6 after a space, so the result is "Title \##". In "C#"
    // the hash follows a letter and stays as it is.
    qsizetype hashes = end;
    while (hashes > 0 && line[hashes - 1] == QLatin1Char('#'))
        --hashes;
    const bool closing = hashes < end && (hashes == 0 || isSpaceOrTab(line[hashes - 1]));
    if (!closing)
        return line;
    return line.left(hashes) + QLatin1Char('\\') + line.mid(hashes);
}

QString leadingSpace(const QString& line)
{
    if (line.isEmpty() || !line.front().isSpace())
        return line;
    // An empty inline element ends the line's indent; the white space after
    // it is text.
    return QStringLiteral("<span></span>") + line;
}

QString codeSpan(const QString& text)
{
    // "a``b" gets the fence "```".
    const QString fence(longestRun(text, QLatin1Char('`')) + 1, QLatin1Char('`'));
    // A reader strips one space next to each fence, which lets a backtick
    // stand first or last.
    const bool padded = text.startsWith(QLatin1Char('`')) || text.endsWith(QLatin1Char('`'));
    const QString pad = padded ? QStringLiteral(" ") : QString();
    return fence + pad + text + pad + fence;
}

QString codeFence(const QStringList& lines, QChar fenceChar)
{
    qsizetype longest = 0;
    for (const QString& line : lines)
        longest = std::max(longest, longestRun(line, fenceChar));
    // Lines holding "````" with "`" give a fence of five backticks.
    return QString(std::max<qsizetype>(3, longest + 1), fenceChar);
}

} // namespace MarkdownEscape
