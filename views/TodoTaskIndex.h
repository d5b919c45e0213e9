#pragma once

#include "document/Task.h"
#include "store/Note.h"
#include "store/NoteStamp.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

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
    // Reads at least the given notes whole; notes it does not return count
    // as gone, notes it returns beyond them are ignored.
    using NoteReader = std::function<QList<Note>(const QStringList& noteIds)>;

    // Takes a fresh read of the live notes' stamps, in the order to list them.
    // `readNotes` is asked once, for the notes whose body is new or changed
    // since the last update, and `includeInTodos` only for notes that have tasks.
    void update(const QList<NoteStamp>& liveNotes, const NoteReader& readNotes, const IncludeTest& includeInTodos);

    const std::vector<ListedNote>& listedNotes() const { return m_listed; }
    // How many bodies the last update had to read and extract.
    int lastExtractionCount() const { return m_lastExtractionCount; }

private:
    struct NoteTasks
    {
        NoteStamp stamp;
        QList<Task> tasks;
        QString title;
        // The update that last found the note live.
        quint64 seenIn = 0;
    };

    QHash<QString, NoteTasks> m_byNote;
    std::vector<ListedNote> m_listed;
    int m_lastExtractionCount = 0;
    quint64 m_updateCount = 0;
};
