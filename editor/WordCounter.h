#pragma once

class QTextDocument;
class QString;

// Counts the words of a document: runs of characters that are neither white
// space nor object characters. Each paragraph keeps its count until it
// changes, and the document's total follows its changes, so counting after
// a keystroke reads one paragraph, not the note.
namespace WordCounter {

int countWords(const QString& text);
int count(QTextDocument* document);

} // namespace WordCounter
