#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// A tag of HTML text, split the way one of Qt's readers splits it, so that
// words in attribute values, comments and declarations are never taken for
// tags.
struct HtmlTag
{
    enum class Kind { Start, End, Other };
    Kind kind = Kind::Other;
    QString name;
    bool selfClosed = false;
    qsizetype end = 0;
};

namespace HtmlTagReader {

// The tag at open ('<') as Qt's HTML reader reads it; it ends at the first
// '>' outside quotes or at the end of the text.
HtmlTag readTag(QStringView text, qsizetype open);

// The value of one attribute of the start tag at the beginning of the text,
// read as readTag reads it (quotes removed, entities left as written); a
// null string when the tag has no such attribute.
QString attributeValue(QStringView tag, QLatin1StringView name);

// A start or end tag as the Markdown reader accepts it in running text;
// anything looser (a stray '<', an autolink, an unterminated tag) is text.
// Only the attribute values are searched beyond the tag's own characters.
std::optional<HtmlTag> readMarkdownTag(QStringView text, qsizetype open);

// Elements that never have content or an end tag. Qt 6.4's readers take
// them for open elements unless they are written self-closed.
bool isVoidElement(const QString& name);

bool isAsciiLetter(QChar c);
bool isAsciiDigit(QChar c);
// The characters CommonMark lets a backslash escape.
bool isAsciiPunctuation(QChar c);

} // namespace HtmlTagReader
