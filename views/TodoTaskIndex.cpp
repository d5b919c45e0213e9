#include "views/TodoTaskIndex.h"

#include "document/TaskExtractor.h"

void TodoTaskIndex::update(const QList<Note>& notes, const IncludeTest& includeInTodos)
{
    QHash<QString, NoteTasks> current;
    current.reserve(notes.size());
    m_listed.clear();
    m_lastExtractionCount = 0;

    for (const Note& note : notes) {
        // Bodies are compared by hash and length: keeping the old bodies
        // themselves would hold a second copy of every note in memory.
        const size_t bodyHash = qHash(note.body);
        NoteTasks entry;
        const auto previous = m_byNote.find(note.id);
        if (previous != m_byNote.end() && previous->bodyHash == bodyHash && previous->bodyLength == note.body.size()) {
            entry = std::move(*previous);
        } else {
            entry.bodyHash = bodyHash;
            entry.bodyLength = note.body.size();
            entry.tasks = TaskExtractor::extract(note.id, note.body, note.updatedAt);
            if (!entry.tasks.isEmpty())
                entry.title = note.title();
            ++m_lastExtractionCount;
        }
        if (!entry.tasks.isEmpty() && includeInTodos(note.id))
            m_listed.push_back({note.id, entry.title, note.updatedAt, note.canEdit(), entry.tasks});
        current.insert(note.id, std::move(entry));
    }
    m_byNote = std::move(current);
}
