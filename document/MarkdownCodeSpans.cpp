/*
 * Finds the code spans of one block's inline text in a single left-to-right pass. The Scan
 * constructor first indexes every backtick run by its length, so an opening run finds its closing
 * run by binary search instead of rescanning the text. run() then walks the text. Escaped
 * punctuation is stepped over, and a run opens a span only when a later run of the same length
 * exists. A "<" skips a whole autolink or raw HTML construct, and brackets are tracked so that an
 * inline link's destination and title are skipped when its "]" closes. Searches for HTML ends that
 * found nothing are remembered in flags, so later openers do not repeat them.
 */
#include "document/MarkdownCodeSpans.h"

#include "document/HtmlTag.h"

#include <QHash>

#include <algorithm>
#include <optional>
#include <vector>

namespace MarkdownCodeSpans {
namespace {

using HtmlTagReader::isAsciiDigit;
using HtmlTagReader::isAsciiLetter;
using HtmlTagReader::isAsciiPunctuation;

bool isSpaceChar(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')
        || c == QLatin1Char('\v') || c == QLatin1Char('\f');
}

qsizetype backtickRun(QStringView text, qsizetype pos)
{
    qsizetype end = pos;
    while (end < text.size() && text[end] == QLatin1Char('`'))
        ++end;
    return end - pos;
}

class Scan
{
public:
    explicit Scan(QStringView text)
        : m_text(text)
    {
        // Each length's positions are appended in ascending order, which the lower_bound in
        // closingRun relies on. For example, "a``b`c``" gives length 2 → {1, 6} and length 1 →
        // {4}.
        for (qsizetype pos = 0; pos < text.size();) {
            const qsizetype length = backtickRun(text, pos);
            if (length == 0) {
                ++pos;
                continue;
            }
            m_runsByLength[length].append(pos);
            pos += length;
        }
    }

    QList<Span> run()
    {
        QList<Span> spans;
        // Without any backtick run there can be no span, so the walk is skipped.
        if (m_runsByLength.isEmpty())
            return spans;
        qsizetype pos = 0;
        while (pos < m_text.size()) {
            const QChar c = m_text[pos];
            if (c == QLatin1Char('\\')) {
                // A backslash before ASCII punctuation is skipped with that character, so "\`"
                // opens no span. The walk jumps over each span found, so a backslash inside code
                // is never read as an escape.
                pos += pos + 1 < m_text.size() && isAsciiPunctuation(m_text[pos + 1]) ? 2 : 1;
            } else if (c == QLatin1Char('`')) {
                const qsizetype length = backtickRun(m_text, pos);
                // The closer is the next run of exactly the same length. In "``a`b``" the run at 0
                // has length 2, closingRun(2, 2) finds 5, and the span is {0, 7}. Without a closer
                // the whole run is text, so no shorter part of it can open a span either.
                if (const std::optional<qsizetype> close = closingRun(pos + length, length)) {
                    spans.append({pos, *close + length});
                    pos = *close + length;
                } else {
                    pos += length;
                }
            } else if (c == QLatin1Char('<')) {
                // The max keeps the walk moving by at least one character when no autolink or HTML
                // starts at pos.
                pos = std::max(pos + 1, rawHtmlOrAutolinkEnd(pos));
            } else if (c == QLatin1Char('[')) {
                // A link opener; closeBracket pops it again.
                m_openers.push_back(false);
                ++pos;
            } else if (c == QLatin1Char('!') && pos + 1 < m_text.size() && m_text[pos + 1] == QLatin1Char('[')) {
                m_openers.push_back(true);
                pos += 2;
            } else if (c == QLatin1Char(']')) {
                pos = closeBracket(pos);
            } else {
                ++pos;
            }
        }
        return spans;
    }

private:
    // The first run of exactly that length from `from` on.
    std::optional<qsizetype> closingRun(qsizetype from, qsizetype length) const
    {
        const auto runs = m_runsByLength.constFind(length);
        if (runs == m_runsByLength.cend())
            return std::nullopt;
        const auto at = std::lower_bound(runs->cbegin(), runs->cend(), from);
        if (at == runs->cend())
            return std::nullopt;
        return *at;
    }

    // A link's destination and title are read when its bracket closes, so
    // backticks in them open no code.
    qsizetype closeBracket(qsizetype pos)
    {
        // A "]" with no opener on the stack is plain text.
        if (m_openers.empty())
            return pos + 1;
        const bool image = m_openers.back();
        // Image openers always stay active. A link opener is active only if its stack index is at
        // or above m_linkOpenersActiveFrom, which rises when a link closes.
        const bool active = image || qsizetype(m_openers.size()) - 1 >= m_linkOpenersActiveFrom;
        m_openers.pop_back();
        // The threshold never exceeds the stack size after the pop. If three openers were
        // deactivated and all are later popped, the threshold falls to 0, so a new "[" pushed at
        // index 0 is active again.
        m_linkOpenersActiveFrom = std::min(m_linkOpenersActiveFrom, qsizetype(m_openers.size()));
        if (!active)
            return pos + 1;
        // Only an inline "(…)" directly after the "]" is followed. Otherwise the opener is just
        // dropped and the bracket is text.
        const std::optional<qsizetype> end = inlineLinkEnd(pos + 1);
        if (!end)
            return pos + 1;
        // Links hold no links: the brackets opened before this one are text.
        if (!image)
            m_linkOpenersActiveFrom = qsizetype(m_openers.size());
        // The walk resumes after the ")", so backticks in the destination or title open no code.
        return *end;
    }

    qsizetype skipSpaces(qsizetype pos) const
    {
        while (pos < m_text.size() && isSpaceChar(m_text[pos]))
            ++pos;
        return pos;
    }

    std::optional<qsizetype> inlineLinkEnd(qsizetype pos) const
    {
        if (pos >= m_text.size() || m_text[pos] != QLatin1Char('('))
            return std::nullopt;
        // Spaces here include line breaks, since the block's lines are joined by them.
        const qsizetype destination = skipSpaces(pos + 1);
        const std::optional<qsizetype> destinationEnd = linkDestinationEnd(destination);
        if (!destinationEnd)
            return std::nullopt;
        qsizetype end = skipSpaces(*destinationEnd);
        // A title must be set off from the destination by white space. Without it, the ")" check
        // below decides alone.
        if (end > *destinationEnd) {
            if (const std::optional<qsizetype> titleEnd = linkTitleEnd(end))
                end = skipSpaces(*titleEnd);
        }
        // Anything but ")" after the destination and optional title means there is no inline link.
        if (end >= m_text.size() || m_text[end] != QLatin1Char(')'))
            return std::nullopt;
        return end + 1;
    }

    std::optional<qsizetype> linkDestinationEnd(qsizetype pos) const
    {
        // Angle-bracket form: it ends at the first unescaped ">" and fails at a line break, a "<"
        // or the end of the text. The ++at skips the escaped character.
        if (pos < m_text.size() && m_text[pos] == QLatin1Char('<')) {
            for (qsizetype at = pos + 1; at < m_text.size(); ++at) {
                const QChar c = m_text[at];
                if (c == QLatin1Char('>'))
                    return at + 1;
                if (c == QLatin1Char('\\'))
                    ++at;
                else if (c == QLatin1Char('\n') || c == QLatin1Char('<'))
                    return std::nullopt;
            }
            return std::nullopt;
        }
        // Bare form: parentheses must balance and nest at most 32 deep. It stops at white space, a
        // control character or an unmatched ")". For "a(b)c)" it stops at index 5 with open back
        // at 0.
        constexpr int kMaxParentheses = 32;
        int open = 0;
        qsizetype at = pos;
        while (at < m_text.size()) {
            const QChar c = m_text[at];
            if (c == QLatin1Char('\\') && at + 1 < m_text.size() && isAsciiPunctuation(m_text[at + 1])) {
                at += 2;
            } else if (c == QLatin1Char('(')) {
                if (++open > kMaxParentheses)
                    return std::nullopt;
                ++at;
            } else if (c == QLatin1Char(')')) {
                if (open == 0)
                    break;
                --open;
                ++at;
            } else if (isSpaceChar(c) || c.unicode() < 0x20) {
                break;
            } else {
                ++at;
            }
        }
        // The end of the text or an unclosed "(" fails, since inlineLinkEnd still needs a ")"
        // after the destination.
        if (at >= m_text.size() || open != 0)
            return std::nullopt;
        return at;
    }

    std::optional<qsizetype> linkTitleEnd(qsizetype pos) const
    {
        if (pos >= m_text.size())
            return std::nullopt;
        // A title is quoted with '"' or "'", or parenthesised. A parenthesised title may not hold
        // an unescaped "(".
        const QChar open = m_text[pos];
        QChar close;
        if (open == QLatin1Char('"') || open == QLatin1Char('\''))
            close = open;
        else if (open == QLatin1Char('('))
            close = QLatin1Char(')');
        else
            return std::nullopt;
        for (qsizetype at = pos + 1; at < m_text.size(); ++at) {
            const QChar c = m_text[at];
            if (c == QLatin1Char('\\') && at + 1 < m_text.size() && isAsciiPunctuation(m_text[at + 1]))
                ++at;
            else if (c == close)
                return at + 1;
            else if (open == QLatin1Char('(') && c == QLatin1Char('('))
                return std::nullopt;
        }
        return std::nullopt;
    }

    // Where the autolink or raw HTML at pos ends; pos when there is none.
    qsizetype rawHtmlOrAutolinkEnd(qsizetype pos)
    {
        // Autolinks are tried before any form of raw HTML.
        if (const std::optional<qsizetype> end = autolinkEnd(pos))
            return *end;
        const QStringView rest = m_text.mid(pos);
        if (rest.startsWith(u"<!--"))
            return commentEnd(pos).value_or(pos);
        if (rest.startsWith(u"<?"))
            return searchedEnd(pos + 2, u"?>", m_noProcessingEnd).value_or(pos);
        if (rest.startsWith(u"<![CDATA["))
            return searchedEnd(pos + 9, u"]]>", m_noCdataEnd).value_or(pos);
        // "<!" followed by an uppercase letter is a declaration.
        if (rest.size() > 2 && rest[1] == QLatin1Char('!') && rest[2] >= QLatin1Char('A')
            && rest[2] <= QLatin1Char('Z'))
            return declarationEnd(pos).value_or(pos);
        // Otherwise, an HTML tag as HtmlTagReader reads it ends the construct.
        if (const std::optional<HtmlTag> tag = HtmlTagReader::readMarkdownTag(m_text, pos))
            return tag->end;
        return pos;
    }

    std::optional<qsizetype> autolinkEnd(qsizetype pos) const
    {
        // <scheme:address>
        qsizetype at = pos + 1;
        if (at < m_text.size() && isAsciiLetter(m_text[at])) {
            ++at;
            // The scheme is a letter followed by letters, digits, "+", "." or "-". The loop stops
            // at 33 characters, so an overlong scheme fails the 2-to-32 length test below.
            while (at < m_text.size() && at - pos - 1 < 33
                && (isAsciiLetter(m_text[at]) || isAsciiDigit(m_text[at]) || m_text[at] == QLatin1Char('+')
                    || m_text[at] == QLatin1Char('.') || m_text[at] == QLatin1Char('-')))
                ++at;
            const qsizetype schemeLength = at - pos - 1;
            if (schemeLength >= 2 && schemeLength <= 32 && at < m_text.size() && m_text[at] == QLatin1Char(':')) {
                // The address runs to the first ">". A "<", space or control character before it
                // ends the attempt.
                for (++at; at < m_text.size(); ++at) {
                    const QChar c = m_text[at];
                    if (c == QLatin1Char('>'))
                        return at + 1;
                    if (c == QLatin1Char('<') || c.unicode() <= 0x20)
                        break;
                }
            }
        }
        // A failed or absent URI form falls back to an email address.
        return emailAutolinkEnd(pos);
    }

    std::optional<qsizetype> emailAutolinkEnd(qsizetype pos) const
    {
        static const QLatin1StringView kLocalPunctuation(".!#$%&'*+/=?^_`{|}~-");
        qsizetype at = pos + 1;
        // The local part uses letters, digits and the punctuation listed above. It must be
        // non-empty and followed by "@".
        while (at < m_text.size()
            && (isAsciiLetter(m_text[at]) || isAsciiDigit(m_text[at]) || kLocalPunctuation.contains(m_text[at])))
            ++at;
        if (at == pos + 1 || at >= m_text.size() || m_text[at] != QLatin1Char('@'))
            return std::nullopt;
        // Labels of letters, digits and inner hyphens, at most 63 long, parted by dots.
        for (;;) {
            const qsizetype label = ++at;
            while (at < m_text.size() && at - label < 63
                && (isAsciiLetter(m_text[at]) || isAsciiDigit(m_text[at]) || m_text[at] == QLatin1Char('-')))
                ++at;
            if (at == label || m_text[label] == QLatin1Char('-') || m_text[at - 1] == QLatin1Char('-')
                || at >= m_text.size())
                return std::nullopt;
            if (m_text[at] == QLatin1Char('>'))
                return at + 1;
            if (m_text[at] != QLatin1Char('.'))
                return std::nullopt;
        }
    }

    // <!-- text -->, where the text starts with neither ">" nor "->", holds
    // no "--" and does not end with "-".
    std::optional<qsizetype> commentEnd(qsizetype pos)
    {
        // pos + 4 skips "<!--".
        const qsizetype textStart = pos + 4;
        const QStringView text = m_text.mid(textStart);
        if (text.startsWith(QLatin1Char('>')) || text.startsWith(u"->"))
            return std::nullopt;
        // The first "--" after the opening must be directly followed by ">", so a comment holding
        // "--" is not raw HTML.
        const std::optional<qsizetype> dashes = searchedEnd(textStart, u"--", m_noDoubleDash);
        if (!dashes || *dashes >= m_text.size() || m_text[*dashes] != QLatin1Char('>'))
            return std::nullopt;
        const qsizetype textEnd = *dashes - 2;
        if (textEnd > textStart && m_text[textEnd - 1] == QLatin1Char('-'))
            return std::nullopt;
        return *dashes + 1;
    }

    // <!NAME followed by white space and anything but ">", then ">".
    std::optional<qsizetype> declarationEnd(qsizetype pos)
    {
        // pos + 2 skips "<!". Then an uppercase name, white space, and the first ">" after it.
        qsizetype at = pos + 2;
        while (at < m_text.size() && m_text[at] >= QLatin1Char('A') && m_text[at] <= QLatin1Char('Z'))
            ++at;
        if (at >= m_text.size() || !isSpaceChar(m_text[at]))
            return std::nullopt;
        return searchedEnd(at, u">", m_noDeclarationEnd);
    }

    // After the next `what` from pos. A search that found nothing is not
    // repeated, so many openers without an end cost one pass.
    std::optional<qsizetype> searchedEnd(qsizetype pos, QStringView what, bool& noMore) const
    {
        // Positions only grow during a scan, so once nothing is found after one position, nothing
        // will be found after a later one.
        if (noMore)
            return std::nullopt;
        const qsizetype found = m_text.indexOf(what, pos);
        if (found < 0) {
            noMore = true;
            return std::nullopt;
        }
        return found + what.size();
    }

    QStringView m_text;
    // Backtick run start positions, grouped by run length, ascending.
    QHash<qsizetype, QList<qsizetype>> m_runsByLength;
    std::vector<bool> m_openers; // true for an image's
    // Stack index from which link openers are still active; lower link openers became text when a
    // link closed.
    qsizetype m_linkOpenersActiveFrom = 0;
    // Set once a search for that end marker found none in the rest of the text.
    bool m_noProcessingEnd = false;
    bool m_noCdataEnd = false;
    bool m_noDeclarationEnd = false;
    bool m_noDoubleDash = false;
};

} // namespace

// Each call builds a fresh Scan, so no state carries over between blocks.
QList<Span> find(QStringView text)
{
    return Scan(text).run();
}

} // namespace MarkdownCodeSpans
