#pragma once

#include <QString>

// Writes the user's text into Markdown so that a Markdown reader gives the
// same text back instead of taking parts of it for markup.
namespace MarkdownEscape {

// Text inside a line: emphasis, code, strike-through, link, raw HTML and
// entity characters get a backslash.
QString inlineText(const QString& text);

// The same for text between inline HTML tags, where a reader may hand the
// text to an HTML reader: "<" and "&" are written as entities.
QString inlineTextInHtml(const QString& text);

// A link or picture address: in angle brackets when it holds white space,
// a backslash or an unbalanced parenthesis, or starts with "<".
QString linkDestination(const QString& address);

// The start of an escaped line's content: heading, quote, list, rule and
// heading underline markers get a backslash.
QString lineStart(const QString& escapedText);

// A heading line whose end would be read as its closing hashes keeps them.
QString headingEnd(const QString& line);

// A line whose content starts with white space: markup in front keeps the
// reader from dropping it or taking the line for indented code.
QString leadingSpace(const QString& line);

// The text as a code span, fenced by more backticks than any run inside.
QString codeSpan(const QString& text);

// The fence of a code block holding these lines: at least three of fenceChar,
// more than any run of it inside.
QString codeFence(const QStringList& lines, QChar fenceChar);

} // namespace MarkdownEscape
