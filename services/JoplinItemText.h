#pragma once

#include <QList>
#include <QString>

#include <optional>

// What the import reads in the text of a Joplin note item (Markdown, or
// HTML for `html`): where its code and other text shown as written lie,
// which is never rewritten, and the heading that repeats its title.
namespace JoplinItemText {

// Characters [start, end) of the text.
struct Range
{
    qsizetype start = 0;
    qsizetype end = 0;
};

// The code spans and code blocks of the text, and in Markdown the text of
// raw HTML blocks outside their tags, in order and apart.
QList<Range> codeRanges(const QString& text, bool html);
// The end of the range that holds `position`; nothing when none does.
std::optional<qsizetype> rangeEndAt(const QList<Range>& ranges, qsizetype position);

// The text without a first line that repeats the title (with the underline
// that makes it a heading) and without a first heading of the first level
// that repeats it: "# Title", "Title" over "===", or an HTML note's first
// <h1> before any text. A heading that says more than the title stays.
QString withoutTitle(QString text, const QString& title, bool html);

} // namespace JoplinItemText
