#pragma once

#include "store/Note.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class Database;

// The only way into the notes table, its full-text index and the per-note to-do setting.
class NoteRepository : public QObject
{
    Q_OBJECT

public:
    NoteRepository(Database* database, QObject* parent = nullptr);

    QList<Note> getAll() const;
    QList<Note> getByNotebook(const QString& notebookId) const;
    QList<Note> getDeleted() const;
    QList<Note> getSharedWithMe() const;
    QList<Note> getSharedByMe() const;
    std::optional<Note> getById(const QString& id) const;
    QList<Note> getPending() const;
    QList<Note> search(const QString& query) const;
    QHash<QString, int> countByNotebook() const;
    bool includeInTodos(const QString& noteId) const;

    bool insert(const Note& note);
    // Inserts all notes or none, in one statement: the full-text index then
    // takes them in one pass instead of one segment per note, which makes a
    // batch of imported notes several times faster than insert() per note.
    // On success emits notesChanged once; on failure logs and inserts nothing.
    bool insertBatch(const QList<Note>& notes);
    bool update(const Note& note);
    bool softDelete(const QString& id);
    bool restore(const QString& id);
    // Removes the note with everything that refers to it, attachment files included.
    bool hardDelete(const QString& id);
    bool moveToNotebook(const QString& noteId, const QString& notebookId);
    bool setIncludeInTodos(const QString& noteId, bool include);
    // Marks the note synced only while it still holds the version that was pushed,
    // so an edit made during the push stays pending.
    bool markSynced(const QString& id, int version);
    // As above, storing the version the service answered with.
    bool markSynced(const QString& id, int pushedVersion, int syncedVersion);
    int forceResync();
    void emitNotesChanged();

Q_SIGNALS:
    void notesChanged();
    void noteDeleted(const QString& id);
    void notePurged(const QString& id);

private:
    QList<Note> selectNotes(const char* statement) const;
    QList<Note> runSearch(const QString& matchText, bool* failed) const;
    bool deleteNoteRows(const QString& id, QStringList* attachmentIds);
    bool execWithId(const QString& statement, const QString& id);

    Database* m_database;
};
