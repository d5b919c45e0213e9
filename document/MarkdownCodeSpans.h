#pragma once

#include <QList>
#include <QStringView>

// The code spans of the inline text of one Markdown block (its lines without
// their block markers, joined by line breaks), found as CommonMark finds
// them: left to right, a backtick run escaped by a backslash opens none, a
// backslash inside code is text, and raw HTML, autolinks and link
// destinations that start earlier take their backticks with them.
namespace MarkdownCodeSpans {

struct Span
{
    qsizetype start = 0; // the opening run's first backtick
    qsizetype end = 0; // after the closing run
};

QList<Span> find(QStringView text);

} // namespace MarkdownCodeSpans
