#include "views/TodoTaskIndex.h"

#include "document/HexDigit.h"
#include "document/TaskExtractor.h"
#include "store/NoteText.h"

#include <algorithm>

namespace {

// Reads the first line of a body's text inserts straight from its JSON text.
// Only for bodies known to be a valid JSON array: it checks no syntax.
class FirstLineReader
{
public:
    explicit FirstLineReader(QStringView body)
        : m_body(body)
    { }

    // False when the body holds something it does not read as QJsonDocument
    // would (an object with two inserts).
    bool read(QString& line)
    {
        int depth = 0;
        bool objectHasInsert = false;
        while (m_at < m_body.size()) {
            const QChar ch = m_body[m_at];
            if (ch == QLatin1Char('"')) {
                const qsizetype keyStart = m_at;
                skipString();
                if (depth != 2 || !nextIsColon())
                    continue;
                if (m_body.sliced(keyStart, m_at - keyStart) != QLatin1StringView("\"insert\""))
                    continue;
                if (objectHasInsert)
                    return false;
                objectHasInsert = true;
                ++m_at;
                skipSpace();
                if (m_at < m_body.size() && m_body[m_at] == QLatin1Char('"') && appendUntilLineEnd(line))
                    return true;
                continue;
            }
            if (ch == QLatin1Char('[') || ch == QLatin1Char('{')) {
                ++depth;
                if (depth == 2)
                    objectHasInsert = false;
            } else if (ch == QLatin1Char(']') || ch == QLatin1Char('}')) {
                --depth;
            }
            ++m_at;
        }
        return true;
    }

private:
    void skipSpace()
    {
        while (m_at < m_body.size() && m_body[m_at].isSpace())
            ++m_at;
    }

    bool nextIsColon()
    {
        skipSpace();
        return m_at < m_body.size() && m_body[m_at] == QLatin1Char(':');
    }

    void skipString()
    {
        for (++m_at; m_at < m_body.size(); ++m_at) {
            if (m_body[m_at] == QLatin1Char('\\'))
                ++m_at;
            else if (m_body[m_at] == QLatin1Char('"'))
                break;
        }
        ++m_at;
    }

    // Decodes the string value at m_at onto the line; true when a line end ended it.
    bool appendUntilLineEnd(QString& line)
    {
        for (++m_at; m_at < m_body.size(); ++m_at) {
            QChar ch = m_body[m_at];
            if (ch == QLatin1Char('"'))
                break;
            if (ch == QLatin1Char('\\') && m_at + 1 < m_body.size()) {
                ch = unescape();
            }
            if (NoteText::isLineEnd(ch))
                return true;
            line.append(ch);
        }
        ++m_at;
        return false;
    }

    QChar unescape()
    {
        const char16_t kind = m_body[++m_at].unicode();
        switch (kind) {
        case u'n':
            return QLatin1Char('\n');
        case u't':
            return QLatin1Char('\t');
        case u'r':
            return QLatin1Char('\r');
        case u'b':
            return QLatin1Char('\b');
        case u'f':
            return QLatin1Char('\f');
        case u'u': {
            int code = 0;
            for (int k = 1; k <= 4 && m_at + k < m_body.size(); ++k)
                code = code * 16 + std::max(0, hexDigitValue(m_body[m_at + k].unicode()));
            m_at += 4;
            return QChar(char16_t(code));
        }
        default:
            return QChar(kind);
        }
    }

    QStringView m_body;
    qsizetype m_at = 0;
};

// The title of a body known to be a valid operation list (it gave tasks):
// parsing the whole body into JSON objects for its first line would cost
// several times more than finding its tasks.
QString titleOf(const QString& body)
{
    QString line;
    if (!FirstLineReader(body).read(line)) {
        Note note;
        note.body = body;
        return note.title();
    }
    return line.trimmed();
}

// Few items are compared pairwise; many are counted in a table.
constexpr qsizetype PairwiseCountUpTo = 32;

void countSameTextBefore(QList<TodoTaskIndex::Item>& items)
{
    const auto isCheckList = [](const TodoTaskIndex::Item& item) { return item.source == Task::CheckboxList; };
    if (items.size() <= PairwiseCountUpTo) {
        for (qsizetype at = 1; at < items.size(); ++at) {
            TodoTaskIndex::Item& item = items[at];
            if (!isCheckList(item))
                continue;
            item.sameTextBefore = int(std::count_if(items.cbegin(), items.cbegin() + at,
                [&](const TodoTaskIndex::Item& earlier) { return isCheckList(earlier) && earlier.text == item.text; }));
        }
        return;
    }
    QHash<QString, int> seen;
    for (TodoTaskIndex::Item& item : items) {
        if (isCheckList(item))
            item.sameTextBefore = seen[item.text]++;
    }
}

// What the index keeps of a body: its tasks and, when it has any, its title.
struct Extracted
{
    QList<TodoTaskIndex::Item> tasks;
    QString title;
};

Extracted extractFrom(const QString& body)
{
    Extracted extracted;
    QList<TaskExtractor::Found> found = TaskExtractor::find(body);
    // Texts are kept at their exact size: the extraction builds them with room to grow.
    extracted.tasks.reserve(found.size());
    for (TaskExtractor::Found& item : found) {
        QString text = TodoTaskIndex::shownText(std::move(item.text));
        text.squeeze();
        extracted.tasks.append({std::move(text), item.lineIndex, 0, quint8(item.source), item.isCompleted});
    }
    countSameTextBefore(extracted.tasks);
    if (!extracted.tasks.isEmpty()) {
        extracted.title = titleOf(body);
        extracted.title.squeeze();
    }
    return extracted;
}

} // namespace

QString TodoTaskIndex::shownText(QString taskText)
{
    return NoteText::oneLine(std::move(taskText));
}

TodoTaskIndex::Entry TodoTaskIndex::takeApart(Entry entry, const NoteStamp& stamp, const QString& body)
{
    ++m_lastExtractionCount;
    Extracted extracted = extractFrom(body);
    if (extracted.tasks.isEmpty()) {
        m_bodiesWithoutTasks.insert({stamp.bodyHash, stamp.bodyBytes});
        if (entry != m_byNote.end())
            m_byNote.erase(entry);
        return m_byNote.end();
    }
    if (entry == m_byNote.end())
        entry = m_byNote.insert(stamp.id, NoteTasks());
    entry->tasks = std::move(extracted.tasks);
    entry->title = std::move(extracted.title);
    return entry;
}

void TodoTaskIndex::update(const LiveNotes& liveNotes, const IncludeTest& includeInTodos)
{
    // Entries are updated in place: a refresh then allocates only for the
    // notes that changed.
    const quint64 update = ++m_updateCount;
    m_lastExtractionCount = 0;
    quint32 readOrder = 0;
    // Only the bodies this read finds stay known.
    const QSet<BodyKey> knownWithoutTasks = std::exchange(m_bodiesWithoutTasks, {});
    liveNotes([&](const NoteStamp& stamp, QByteArrayView bodyUtf8) {
        Entry entry = m_byNote.find(stamp.id);
        const BodyKey body {stamp.bodyHash, stamp.bodyBytes};
        if (entry == m_byNote.end() && m_bodiesWithoutTasks.contains(body))
            return;
        if (entry == m_byNote.end() && knownWithoutTasks.contains(body)) {
            m_bodiesWithoutTasks.insert(body);
            return;
        }
        if (entry == m_byNote.end() || !entry->sameBody(stamp))
            entry = takeApart(entry, stamp, QString::fromUtf8(bodyUtf8));
        if (entry == m_byNote.end())
            return;
        entry->take(stamp);
        entry->seenIn = update;
        entry->readOrder = readOrder++;
    });
    m_byNote.removeIf([update](const QHash<QString, NoteTasks>::iterator& it) { return it->seenIn != update; });
    relist(includeInTodos);
}

// Every entry is a note with tasks: newest first, notes of equal times in
// the order last read.
void TodoTaskIndex::relist(const IncludeTest& includeInTodos)
{
    std::vector<std::pair<qint64, QHash<QString, NoteTasks>::const_iterator>> withTasks;
    withTasks.reserve(size_t(m_byNote.size()));
    for (auto entry = m_byNote.cbegin(); entry != m_byNote.cend(); ++entry)
        withTasks.emplace_back(entry->updatedAt.toMSecsSinceEpoch(), entry);
    std::sort(withTasks.begin(), withTasks.end(), [](const auto& first, const auto& second) {
        return first.first > second.first
            || (first.first == second.first && first.second->readOrder < second.second->readOrder);
    });
    m_listed.clear();
    m_listed.reserve(withTasks.size());
    // Keyed by the entry's id, which the listing shares.
    for (const auto& [updatedMs, entry] : withTasks) {
        if (includeInTodos(entry.key()))
            m_listed.push_back({entry.key(), entry->title, entry->updatedAt, entry->editable, entry->tasks});
    }
}

TodoTaskIndex::Relisting TodoTaskIndex::updateNote(
    const QString& noteId, const std::optional<Note>& liveNote, const IncludeTest& includeInTodos)
{
    m_lastExtractionCount = 0;
    Relisting relisting;
    auto entry = m_byNote.find(noteId);
    // Where the note is listed: among the notes of its time, the listing being in time order.
    auto listed = m_listed.end();
    if (entry != m_byNote.end()) {
        const QDateTime& listedTime = entry->updatedAt;
        listed = std::partition_point(m_listed.begin(), m_listed.end(),
            [&listedTime](const ListedNote& note) { return note.updatedAt > listedTime; });
        while (listed != m_listed.end() && listed->updatedAt == listedTime && listed->noteId != noteId)
            ++listed;
        if (listed != m_listed.end() && listed->noteId == noteId)
            relisting.listedBefore = listedTime;
        else
            listed = m_listed.end();
    }

    if (liveNote) {
        const NoteStamp stamp = NoteStamp::of(*liveNote);
        const bool knownWithoutTasks
            = entry == m_byNote.end() && m_bodiesWithoutTasks.contains({stamp.bodyHash, stamp.bodyBytes});
        if (!knownWithoutTasks && (entry == m_byNote.end() || !entry->sameBody(stamp)))
            entry = takeApart(entry, stamp, liveNote->body);
        if (entry != m_byNote.end()) {
            entry->take(stamp);
            entry->seenIn = m_updateCount;
        }
    } else if (entry != m_byNote.end()) {
        m_byNote.erase(entry);
        entry = m_byNote.end();
    }

    if (entry == m_byNote.end() || !includeInTodos(noteId)) {
        if (listed != m_listed.end())
            m_listed.erase(listed);
        return relisting;
    }
    const QDateTime& updatedAt = entry->updatedAt;
    ListedNote note {entry.key(), entry->title, updatedAt, entry->editable, entry->tasks};
    // Newest first; a note updated at the same time as others goes before them.
    const auto before = std::partition_point(m_listed.begin(), m_listed.end(),
        [&updatedAt](const ListedNote& other) { return other.updatedAt > updatedAt; });
    if (listed == m_listed.end()) {
        const auto inserted = m_listed.insert(before, std::move(note));
        relisting.listedAt = int(inserted - m_listed.begin());
        return relisting;
    }
    // Moved within the listing: only the notes in between shift.
    *listed = std::move(note);
    if (before <= listed) {
        std::rotate(before, listed, listed + 1);
        relisting.listedAt = int(before - m_listed.begin());
    } else {
        std::rotate(listed, listed + 1, before);
        relisting.listedAt = int(before - m_listed.begin()) - 1;
    }
    return relisting;
}
