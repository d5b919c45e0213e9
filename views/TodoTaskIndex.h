#pragma once

#include "document/Task.h"
#include "store/Note.h"
#include "store/NoteStamp.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

// The to-do items of every note, kept between store reads so that a read
// extracts again only the bodies that changed since the last one.
class TodoTaskIndex
{
public:
    // What the list shows of a task: the index keeps no more of it, as it
    // holds the tasks of every note.
    struct Item
    {
        QString text;
        int lineIndex = 0;
        // How many check-list items of the same text come before it in its
        // note: what finds it again in a body changed since it was read.
        int sameTextBefore = 0;
        quint8 source = Task::CheckboxList;
        bool completed = false;
    };

    // A note that contributes to the list, most recently updated first.
    struct ListedNote
    {
        QString noteId;
        QString title;
        QDateTime updatedAt;
        bool editable = false;
        QList<Item> tasks;
    };

    // A task's text as the list shows, filters and sorts it: on one line,
    // a forced line break in it shown as a space.
    static QString shownText(QString taskText);

    using IncludeTest = std::function<bool(const QString& noteId)>;
    using StampVisitor = std::function<void(const NoteStamp& stamp, QByteArrayView bodyUtf8)>;
    // Hands the live notes' stamps and stored bodies to `visit`, in one pass
    // and in any order; notes it does not hand over count as gone.
    using LiveNotes = std::function<void(const StampVisitor& visit)>;

    // Takes a fresh read of the live notes. Extracts the tasks again only of
    // the bodies that are new or changed since the last update, asks
    // `includeInTodos` only for notes that have tasks, and lists the notes
    // newest first, notes of equal times in the order read.
    void update(const LiveNotes& liveNotes, const IncludeTest& includeInTodos);
    // Where one note was listed before an update and where it is listed after it.
    struct Relisting
    {
        // Its update time in the listing before, when it was listed.
        std::optional<QDateTime> listedBefore;
        // Its position in the listing now, or -1.
        int listedAt = -1;
    };

    // Takes the new state of one note written since: its stored form, or
    // none when it is gone or in the trash. Extracts its tasks again when its
    // body changed, asks `includeInTodos` when it has tasks, and lists it
    // before the notes updated at its time or earlier.
    Relisting updateNote(const QString& noteId, const std::optional<Note>& liveNote, const IncludeTest& includeInTodos);

    const std::vector<ListedNote>& listedNotes() const { return m_listed; }
    // How many bodies the last update had to read and extract.
    int lastExtractionCount() const { return m_lastExtractionCount; }

private:
    // A body by its hash and length, which tell whether it changed.
    using BodyKey = std::pair<size_t, qsizetype>;

    // What the index keeps of a live note that has tasks: no more than it
    // needs, as it keeps the tasks of every note.
    struct NoteTasks
    {
        // The stored body's hash and length, which tell whether it changed.
        size_t bodyHash = 0;
        qsizetype bodyBytes = 0;
        // The time it is listed at.
        QDateTime updatedAt;
        QList<Item> tasks;
        QString title;
        // The update that last found the note live, and where in its read.
        quint64 seenIn = 0;
        quint32 readOrder = 0;
        bool editable = false;

        bool sameBody(const NoteStamp& stamp) const
        {
            return bodyHash == stamp.bodyHash && bodyBytes == stamp.bodyBytes;
        }
        void take(const NoteStamp& stamp)
        {
            bodyHash = stamp.bodyHash;
            bodyBytes = stamp.bodyBytes;
            updatedAt = stamp.updatedAt;
            editable = stamp.canEdit();
        }
    };

    using Entry = QHash<QString, NoteTasks>::iterator;

    // Takes the body of a note new or changed since the last read apart:
    // the note's entry holds its tasks, or it has none and no entry (end()).
    Entry takeApart(Entry entry, const NoteStamp& stamp, const QString& body);
    void relist(const IncludeTest& includeInTodos);

    QHash<QString, NoteTasks> m_byNote;
    // The bodies of the live notes without tasks: a body gives the same tasks
    // wherever it is, so those notes need no entry of their own.
    QSet<BodyKey> m_bodiesWithoutTasks;
    std::vector<ListedNote> m_listed;
    int m_lastExtractionCount = 0;
    quint64 m_updateCount = 0;
};
