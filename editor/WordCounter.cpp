#include "editor/WordCounter.h"

#include <QObject>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>

#include <memory>

namespace WordCounter {

namespace {

constexpr QChar kObjectReplacement(0xFFFC);
const QString kObjectName = QStringLiteral("zorvelidane-word-count");

// The words of all paragraphs that carry their count, and how many do.
struct Total
{
    int words = 0;
    int paragraphs = 0;
};

// A paragraph's count and the revision and length of the text it was taken
// from. It is in the document's total while the paragraph keeps it: a
// paragraph dropped or counted again takes its old count off.
class BlockWords : public QTextBlockUserData
{
public:
    BlockWords(std::shared_ptr<Total> total, int revision, int length, int words)
        : revision(revision)
        , length(length)
        , m_total(std::move(total))
        , m_words(words)
    {
        m_total->words += m_words;
        ++m_total->paragraphs;
    }

    ~BlockWords() override
    {
        m_total->words -= m_words;
        --m_total->paragraphs;
    }

    BlockWords(const BlockWords&) = delete;
    BlockWords& operator=(const BlockWords&) = delete;

    const int revision;
    const int length;

private:
    std::shared_ptr<Total> m_total;
    const int m_words;
};

bool isSeparator(QChar ch)
{
    // Frame marks of tables (U+FDD0, U+FDD1) part cells like line breaks.
    return ch.isSpace() || ch == kObjectReplacement || ch == QChar(0xFDD0) || ch == QChar(0xFDD1);
}

// A document's word count, kept up to date from its changes: a keystroke
// recounts the paragraph it changed instead of visiting every paragraph.
class DocumentWords : public QObject
{
public:
    explicit DocumentWords(QTextDocument* document)
        : QObject(document)
        , m_document(document)
    {
        setObjectName(kObjectName);
        connect(document, &QTextDocument::contentsChange, this, [this](int position, int, int added) {
            countBlocks(position, position + added);
            m_countedRevision = m_document->revision();
        });
    }

    int count()
    {
        // A change made without telling (a rebuild with the signals
        // blocked or the layout detached): every paragraph is looked at.
        if (m_countedRevision != m_document->revision() || m_total->paragraphs != m_document->blockCount()) {
            countBlocks(0, m_document->characterCount());
            m_countedRevision = m_document->revision();
        }
        return m_total->words;
    }

private:
    void countBlocks(int from, int to)
    {
        const QTextBlock end = m_document->findBlock(to).next();
        for (QTextBlock block = m_document->findBlock(from); block.isValid() && block != end; block = block.next()) {
            const auto* cached = static_cast<const BlockWords*>(block.userData());
            if (!cached || cached->revision != block.revision() || cached->length != block.length())
                block.setUserData(new BlockWords(m_total, block.revision(), block.length(), countWords(block.text())));
        }
    }

    QTextDocument* m_document;
    std::shared_ptr<Total> m_total = std::make_shared<Total>();
    // The document's revision the counts were last brought up to.
    int m_countedRevision = -1;
};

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

int count(QTextDocument* document)
{
    // Found by name: the class has no meta-object of its own to cast by.
    auto* words = static_cast<DocumentWords*>(document->findChild<QObject*>(kObjectName, Qt::FindDirectChildrenOnly));
    if (!words)
        words = new DocumentWords(document);
    return words->count();
}

} // namespace WordCounter
