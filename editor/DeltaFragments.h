#pragma once

#include <QFont>
#include <QJsonArray>
#include <QString>
#include <QTextDocumentFragment>

// Note-body operations as clipboard content and as insertable fragments.
namespace DeltaFragments {

// Copy, cut and drag carry the operations of the selection under this type,
// so headings, attachments and dividers survive a paste into a note.
inline const QString kMimeType = QStringLiteral("application/x-zorvelidane-note-ops");

// The number of characters the operations insert, objects counted as one.
qsizetype textLength(const QJsonArray& ops);

QJsonArray opsOfFragment(const QTextDocumentFragment& fragment, const QFont& defaultFont);

// The operations as a fragment without the trailing paragraph breaks, so a
// paste into the middle of a paragraph does not split it after the paste.
// With a leading break the fragment starts with a paragraph break: inserted,
// its first paragraph is a paragraph of its own, with its block format and
// list, where Qt would merge it into the paragraph at the cursor.
QTextDocumentFragment fragmentOfOps(const QJsonArray& ops, const QFont& defaultFont, bool leadingBreak = false);

// A paste into a table cell: text (tables flattened to lines of tab-separated
// cells, paragraphs without block attributes) stays in the cell; objects go
// after the table.
struct CellPaste
{
    QJsonArray cellOps;
    QJsonArray blockOps;
};
CellPaste splitForCell(const QJsonArray& ops);

} // namespace DeltaFragments
