#pragma once

#include "document/Task.h"
#include "store/Note.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

// The to-do items of every note, kept between store reads so that a read
// extracts again only the bodies that changed since the last one.
class TodoTaskIndex
{
public:
    // A note that contributes to the list, in the order of the notes read.
    struct ListedNote
    {
        QString noteId;
        QString title;
        QDateTime updatedAt;
        bool editable = false;
        QList<Task> tasks;
    };

    using IncludeTest = std::function<bool(const QString& noteId)>;

    // Takes a fresh read of the live notes. `includeInTodos` is asked only for
    // notes that have tasks.
    void update(const QList<Note>& notes, const IncludeTest& includeInTodos);

    const std::vector<ListedNote>& listedNotes() const { return m_listed; }
    // How many bodies the last update had to extract.
    int lastExtractionCount() const { return m_lastExtractionCount; }

private:
    struct NoteTasks
    {
        size_t bodyHash = 0;
        qsizetype bodyLength = 0;
        QList<Task> tasks;
        QString title;
    };

    QHash<QString, NoteTasks> m_byNote;
    std::vector<ListedNote> m_listed;
    int m_lastExtractionCount = 0;
};
