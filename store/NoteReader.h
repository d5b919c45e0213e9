#pragma once

#include "store/Note.h"
#include "store/NoteListEntry.h"
#include "store/NoteStamp.h"

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct sqlite3;

// The reads of the notes table on one SQLite connection: the store's own,
// or one a reading thread opened for itself, so that a long read runs
// without holding the GUI thread. Reads report no failures but through
// `failed` where they take one: a failed list read gives an empty list.
class NoteReader
{
public:
    explicit NoteReader(sqlite3* connection);

    // The rows of a statement that selects whole notes, in its order.
    QList<Note> selectNotes(const char* statement) const;
    QList<Note> getByNotebook(const QString& notebookId) const;
    std::optional<Note> getById(const QString& id) const;
    QSet<QString> existingIds(const QStringList& ids) const;

    // The live notes, newest first, as a note list shows them: without
    // their whole bodies, in the order of the updated_at index.
    QList<NoteListEntry> listAll() const;
    QList<NoteListEntry> listByNotebook(const QString& notebookId) const;
    // One note as a list shows it, while it is live; nothing for a note in
    // the trash or without a row, and nothing with `failed` set when the
    // read failed.
    std::optional<NoteListEntry> liveListEntry(const QString& id, bool* failed) const;

    // The live notes a full-text match finds, best first: the last word a
    // prefix, and every word quoted when the text is no valid query syntax.
    // An empty query lists all live notes, newest first.
    QList<Note> search(const QString& query) const;
    QList<NoteListEntry> searchList(const QString& query) const;

    bool includeInTodos(const QString& noteId) const;
    QList<NoteStamp> getLiveStamps() const;
    // Hands every live note's stamp to `visit` with its body as the store
    // holds it (UTF-8, valid during the call only): one pass over the table
    // in no set order. False when the read failed (the notes visited until
    // then stay visited).
    bool forEachLiveStamp(const std::function<void(const NoteStamp& stamp, QByteArrayView bodyUtf8)>& visit) const;
    QList<Note> getByIds(const QStringList& ids) const;
    bool forEachLiveNote(const std::function<void(const Note&)>& visit) const;
    // Every note, in the trash or not, handed to `visit` one at a time in the
    // table's order until `visit` returns false, without holding all bodies
    // at once. False when the read failed.
    bool forEachNote(const std::function<bool(const Note&)>& visit) const;
    // The number of notes, in the trash or not.
    int count() const;
    // The number of notes in the trash.
    int countDeleted() const;
    // The number of live notes of each notebook, and of all of them under the
    // empty key; empty when the read failed.
    QHash<QString, int> countByNotebook() const;
    QSet<QString> idsExcludedFromTodos() const;

private:
    sqlite3* m_connection;
};
