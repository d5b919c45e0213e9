#include "editor/WordCounter.h"

#include <QString>
#include <QTextBlock>
#include <QTextDocument>

namespace WordCounter {

namespace {

constexpr QChar kObjectReplacement(0xFFFC);

// A paragraph's count and the revision and length of the text it was taken from.
class BlockWords : public QTextBlockUserData
{
public:
    BlockWords(int revision, int length, int words)
        : revision(revision)
        , length(length)
        , words(words)
    { }

    int revision;
    int length;
    int words;
};

bool isSeparator(QChar ch)
{
    // Frame marks of tables (U+FDD0, U+FDD1) part cells like line breaks.
    return ch.isSpace() || ch == kObjectReplacement || ch == QChar(0xFDD0) || ch == QChar(0xFDD1);
}

} // namespace

int countWords(const QString& text)
{
    int count = 0;
    bool inWord = false;
    for (const QChar ch : text) {
        const bool separator = isSeparator(ch);
        if (!separator && !inWord)
            ++count;
        inWord = !separator;
    }
    return count;
}

int count(const QTextDocument* document)
{
    int total = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        auto* cached = static_cast<BlockWords*>(block.userData());
        if (!cached || cached->revision != block.revision() || cached->length != block.length()) {
            cached = new BlockWords(block.revision(), block.length(), countWords(block.text()));
            block.setUserData(cached);
        }
        total += cached->words;
    }
    return total;
}

} // namespace WordCounter
