/*
 * Reads HTML tags in a string by position, without building a tree. readTag and attributeValue
 * follow the loose rules of Qt's HTML reader, while readMarkdownTag follows the stricter rules of
 * inline HTML in Markdown and gives nothing when the text is no tag. Each reader takes the index
 * of a '<' and reports the index just past the tag, which callers use to step to the next tag.
 * skipWord is the shared tokenizer for names, keys and values. The ASCII tests and isVoidElement
 * serve these readers and the HTML and Markdown converters.
 */
#include "document/HtmlTag.h"

#include <QSet>

namespace HtmlTagReader {
namespace {

qsizetype skipSpace(QStringView text, qsizetype pos)
{
    while (pos < text.size() && text[pos].isSpace())
        ++pos;
    return pos;
}

qsizetype skipWord(QStringView text, qsizetype pos)
{
    // A quoted word runs to its closing quote, or to the end when unclosed, so a '>' inside quotes
    // never ends it: on "\"a>b\" x" from 0 the close is at 4 and 5 is returned.
    if (pos < text.size() && (text[pos] == QLatin1Char('"') || text[pos] == QLatin1Char('\''))) {
        const qsizetype close = text.indexOf(text[pos], pos + 1);
        return close < 0 ? text.size() : close + 1;
    }
    // A '/' ends the word only right before '>', so "a/b" stays one word while "br/>" stops before
    // "/>".
    for (; pos < text.size(); ++pos) {
        const QChar c = text[pos];
        if (c == QLatin1Char('>') || c == QLatin1Char('<') || c == QLatin1Char('=') || c.isSpace()
            || (c == QLatin1Char('/') && pos + 1 < text.size() && text[pos + 1] == QLatin1Char('>')))
            break;
    }
    return pos;
}

QString tagName(QStringView word)
{
    // Only the first character is checked for a quote; the first and last characters are both
    // dropped. Names are lowercased to match the lowercase element sets.
    if (word.size() >= 2 && (word.front() == QLatin1Char('"') || word.front() == QLatin1Char('\'')))
        word = word.mid(1, word.size() - 2);
    return word.toString().toLower();
}

qsizetype afterNext(QStringView text, qsizetype pos, QStringView what)
{
    const qsizetype found = text.indexOf(what, pos);
    // When the text is not found, the result is the end of the text, so an unterminated comment or
    // declaration runs to the end.
    return found < 0 ? text.size() : found + what.size();
}

qsizetype skipTagSpace(QStringView text, qsizetype pos)
{
    // Only ASCII space, tab, LF and CR count here, unlike skipSpace, which takes any character
    // QChar::isSpace accepts.
    while (pos < text.size()
        && (text[pos] == QLatin1Char(' ') || text[pos] == QLatin1Char('\t') || text[pos] == QLatin1Char('\n')
            || text[pos] == QLatin1Char('\r')))
        ++pos;
    return pos;
}

bool isAttributeNameChar(QChar c)
{
    return isAsciiLetter(c) || isAsciiDigit(c) || c == QLatin1Char('_') || c == QLatin1Char(':')
        || c == QLatin1Char('.') || c == QLatin1Char('-');
}

bool isUnquotedValueChar(QChar c)
{
    static const QString kExcluded = QStringLiteral(" \t\n\r\"'=<>`");
    return !kExcluded.contains(c);
}

} // namespace

bool isAsciiPunctuation(QChar c)
{
    // These are the 32 ASCII punctuation characters.
    return c.unicode() < 128 && QLatin1StringView(R"(!"#$%&'()*+,-./:;<=>?@[\]^_`{|}~)").contains(c);
}

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

HtmlTag readTag(QStringView text, qsizetype open)
{
    HtmlTag tag;
    // Comments and declarations keep kind Other and an empty name. A comment ends after the next
    // "-->", searched from three characters past the '!'. Any other '!' form ends at the next '>',
    // quotes or not.
    qsizetype pos = skipSpace(text, open + 1);
    if (pos < text.size() && text[pos] == QLatin1Char('!')) {
        tag.end = text.mid(pos + 1).startsWith(QLatin1StringView("--")) ? afterNext(text, pos + 3, u"-->")
                                                                        : afterNext(text, pos + 1, u">");
        return tag;
    }
    // An end tag's attributes are not parsed: it ends after the next '>' past its name.
    if (pos < text.size() && text[pos] == QLatin1Char('/')) {
        const qsizetype nameEnd = skipWord(text, pos + 1);
        tag.kind = HtmlTag::Kind::End;
        tag.name = tagName(text.mid(pos + 1, nameEnd - pos - 1)).trimmed();
        tag.end = afterNext(text, nameEnd, u">");
        return tag;
    }
    const qsizetype nameEnd = skipWord(text, pos);
    tag.kind = HtmlTag::Kind::Start;
    tag.name = tagName(text.mid(pos, nameEnd - pos));
    pos = nameEnd;
    // Each pass reads one key and, after an '=', one value with skipWord, so a quoted '>' is
    // passed over. The loop stops at '>', at '/', or when no word can be read, which happens at a
    // stray '<' or '='.
    while (pos < text.size()) {
        pos = skipSpace(text, pos);
        if (pos >= text.size() || text[pos] == QLatin1Char('>') || text[pos] == QLatin1Char('/'))
            break;
        const qsizetype keyEnd = skipWord(text, pos);
        if (keyEnd == pos)
            break;
        pos = skipSpace(text, keyEnd);
        if (pos < text.size() && text[pos] == QLatin1Char('='))
            pos = skipWord(text, skipSpace(text, pos + 1));
    }
    // Any '/' met before the closing '>' marks the tag self-closed, as in "<img src='a>b' />".
    for (; pos < text.size() && text[pos] != QLatin1Char('>'); ++pos) {
        if (text[pos] == QLatin1Char('/'))
            tag.selfClosed = true;
    }
    // When no '>' follows, pos equals the text size and qMin keeps the end there.
    tag.end = qMin(pos + 1, text.size());
    return tag;
}

QString attributeValue(QStringView tag, QLatin1StringView name)
{
    // The tag text must start with '<' at index 0; the name is skipped the same way readTag reads
    // it.
    qsizetype pos = skipWord(tag, skipSpace(tag, 1));
    while (pos < tag.size()) {
        pos = skipSpace(tag, pos);
        if (pos >= tag.size() || tag[pos] == QLatin1Char('>') || tag[pos] == QLatin1Char('/'))
            break;
        const qsizetype keyEnd = skipWord(tag, pos);
        if (keyEnd == pos)
            break;
        const QStringView key = tag.mid(pos, keyEnd - pos);
        pos = skipSpace(tag, keyEnd);
        QStringView value;
        if (pos < tag.size() && tag[pos] == QLatin1Char('=')) {
            const qsizetype valueStart = skipSpace(tag, pos + 1);
            pos = skipWord(tag, valueStart);
            value = tag.mid(valueStart, pos - valueStart);
            if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')))
                value = value.mid(1, value.size() - 2);
        }
        // Keys match case-insensitively, and the first match wins. A key written without a value
        // gives an empty but non-null string, so callers can tell it from a missing attribute by
        // isNull, as the "checked" test of a check box does.
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value.isEmpty() ? QStringLiteral("") : value.toString();
    }
    return QString();
}

std::optional<HtmlTag> readMarkdownTag(QStringView text, qsizetype open)
{
    HtmlTag tag;
    qsizetype pos = open + 1;
    tag.kind = HtmlTag::Kind::Start;
    if (pos < text.size() && text[pos] == QLatin1Char('/')) {
        tag.kind = HtmlTag::Kind::End;
        ++pos;
    }
    const qsizetype nameStart = pos;
    // The name must start with an ASCII letter and then holds only letters, digits and '-', so "a
    // < b" or "<1>" is text.
    if (pos >= text.size() || !isAsciiLetter(text[pos]))
        return std::nullopt;
    while (pos < text.size() && (isAsciiLetter(text[pos]) || isAsciiDigit(text[pos]) || text[pos] == QLatin1Char('-')))
        ++pos;
    tag.name = text.mid(nameStart, pos - nameStart).toString().toLower();
    if (tag.kind == HtmlTag::Kind::End) {
        // An end tag allows only white space before its '>'.
        pos = skipTagSpace(text, pos);
        if (pos >= text.size() || text[pos] != QLatin1Char('>'))
            return std::nullopt;
        tag.end = pos + 1;
        return tag;
    }
    for (;;) {
        const qsizetype next = skipTagSpace(text, pos);
        if (next >= text.size())
            return std::nullopt;
        if (text[next] == QLatin1Char('>')) {
            tag.end = next + 1;
            return tag;
        }
        if (text[next] == QLatin1Char('/')) {
            if (next + 1 >= text.size() || text[next + 1] != QLatin1Char('>'))
                return std::nullopt;
            tag.selfClosed = true;
            tag.end = next + 2;
            return tag;
        }
        // next == pos means no white space came before this attribute, so "<a b=\"1\"c>" is
        // rejected.
        if (next == pos
            || !(isAsciiLetter(text[next]) || text[next] == QLatin1Char('_') || text[next] == QLatin1Char(':')))
            return std::nullopt;
        pos = next + 1;
        while (pos < text.size() && isAttributeNameChar(text[pos]))
            ++pos;
        // An attribute may stand without a value; pos stays after its name, so the next one still
        // needs white space before it.
        const qsizetype equals = skipTagSpace(text, pos);
        if (equals >= text.size() || text[equals] != QLatin1Char('='))
            continue;
        const qsizetype valueStart = skipTagSpace(text, equals + 1);
        if (valueStart >= text.size())
            return std::nullopt;
        const QChar quote = text[valueStart];
        if (quote == QLatin1Char('"') || quote == QLatin1Char('\'')) {
            // Only a quoted value is searched past the tag's own characters, and it may cross line
            // ends; a missing closing quote makes the whole thing text.
            const qsizetype close = text.indexOf(quote, valueStart + 1);
            if (close < 0)
                return std::nullopt;
            pos = close + 1;
        } else {
            pos = valueStart;
            while (pos < text.size() && isUnquotedValueChar(text[pos]))
                ++pos;
            // An empty unquoted value is refused, for example in "<a href=>", where '>' cannot
            // start a value.
            if (pos == valueStart)
                return std::nullopt;
        }
    }
}

bool isVoidElement(const QString& name)
{
    static const QSet<QString> kVoid {QStringLiteral("area"), QStringLiteral("base"), QStringLiteral("br"),
        QStringLiteral("col"), QStringLiteral("embed"), QStringLiteral("hr"), QStringLiteral("img"),
        QStringLiteral("input"), QStringLiteral("link"), QStringLiteral("meta"), QStringLiteral("param"),
        QStringLiteral("source"), QStringLiteral("track"), QStringLiteral("wbr")};
    return kVoid.contains(name);
}

} // namespace HtmlTagReader
