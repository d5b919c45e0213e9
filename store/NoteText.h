#pragma once

#include <QString>
#include <QStringView>

// How a note's plain text reads as lines: a paragraph ends in "\n", and a
// forced line break (Shift+Enter, U+2028) or a paragraph separator (U+2029)
// inside a paragraph starts a new line on screen as well. Whatever shows a
// note's first line, or its text on one line, reads it here.
namespace NoteText {

bool isLineEnd(QChar ch);
// The index of the first line end, or -1.
qsizetype firstLineEnd(QStringView text);
// The first line, trimmed.
QString title(QStringView text);
// The text after the first line, trimmed, on one line (each line end a
// space), cut after previewLength characters with "..." added.
QString preview(QStringView text, qsizetype previewLength);
// The text on one line: each line end a space.
QString oneLine(QString text);

} // namespace NoteText
