#pragma once

#include <QChar>
#include <QString>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>

// Formats of the objects the editor puts into a note, and where they may go.
namespace EmbedFormats {

inline constexpr QChar kObjectReplacement(0xFFFC);

QTextCharFormat attachmentFormat(const QString& id);
QTextCharFormat dividerFormat();
QTextBlockFormat plainParagraphFormat();
QTextCharFormat plainParagraphCharFormat();

// A cursor in an empty plain paragraph directly after the outermost table
// holding the given cursor; objects never go inside a cell.
QTextCursor paragraphAfterTable(const QTextCursor& cursor);

// A paragraph that a table insertion made and that is still empty is not
// written; once something was put into the paragraphs between the two
// positions they are ordinary paragraphs.
void unframeBlocks(QTextDocument* document, int from, int to);

void markFraming(const QTextBlock& block);

// The empty paragraph that the insertion of a table made, once the table is
// gone again: it goes too, when a paragraph before it can take the caret.
void removeEmptyFramingParagraph(QTextCursor& cursor);

} // namespace EmbedFormats
