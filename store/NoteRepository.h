#pragma once

#include "store/Note.h"
#include "store/NoteListEntry.h"
#include "store/NoteReader.h"
#include "store/NoteStamp.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class Database;

// The only way into the notes table, its full-text index and the per-note to-do setting.
class NoteRepository : public QObject
{
    Q_OBJECT

public:
    NoteRepository(Database* database, QObject* parent = nullptr);

    // The connection the repository writes through, for batch writers that
    // wrap many writes in one transaction.
    Database* database() const { return m_database; }
    // The reads, on the store's connection.
    NoteReader reader() const;

    QList<Note> getAll() const;
    QList<Note> getByNotebook(const QString& notebookId) const;
    // The live notes, newest first, as a note list shows them: without
    // their whole bodies, in the order of the updated_at index.
    QList<NoteListEntry> listAll() const;
    QList<NoteListEntry> listByNotebook(const QString& notebookId) const;
    // One note as a list shows it, while it is live (see NoteReader).
    std::optional<NoteListEntry> liveListEntry(const QString& id, bool* failed) const;
    QList<Note> getDeleted() const;
    int countDeleted() const;
    QList<Note> getSharedWithMe() const;
    QList<Note> getSharedByMe() const;
    std::optional<Note> getById(const QString& id) const;
    QList<Note> getPending() const;
    // Those of the given ids that have a row, in the trash or not: one read for
    // a whole batch instead of one per id.
    QSet<QString> existingIds(const QStringList& ids) const;
    QList<Note> search(const QString& query) const;
    QHash<QString, int> countByNotebook() const;
    bool includeInTodos(const QString& noteId) const;

    // Reads for a screen that keeps what it derived from the bodies between
    // refreshes, so a refresh reads only the bodies that changed.
    //
    // Every live note with a hash of its body in place of the body, most
    // recently updated first as getAll lists them (equal times in no set
    // order); one statement.
    QList<NoteStamp> getLiveStamps() const;
    // Those of the given notes that exist, in the trash or not, in no set
    // order; statements of up to 500 ids each.
    QList<Note> getByIds(const QStringList& ids) const;
    // Hands every live note to `visit`, one at a time and in no set order:
    // one pass over the table, cheaper than getAll's sort and than looking
    // most of them up by id, without holding all bodies at once. False when
    // the read failed (the notes visited until then stay visited).
    bool forEachLiveNote(const std::function<void(const Note&)>& visit) const;
    // The notes, live or trashed, whose include-in-to-dos flag is off
    // (includeInTodos false); one statement.
    QSet<QString> idsExcludedFromTodos() const;

    bool insert(const Note& note);
    // Inserts all notes or none, in one statement: the full-text index then
    // takes them in one pass instead of one segment per note, which makes a
    // batch of imported notes several times faster than insert() per note.
    // On success emits notesChanged once; on failure logs and inserts nothing.
    bool insertBatch(const QList<Note>& notes);
    bool update(const Note& note);
    enum class Modified { Written, Unchanged, Missing, Failed };
    // Reads the note, lets `change` edit it and writes it back, all under the
    // write lock: no other connection (the sync's pull) writes between the
    // read and the write, so nothing it wrote is overwritten unseen. `change`
    // returns false to leave the note as it is; what it writes itself on this
    // connection (a version of the old text) joins the same transaction.
    Modified modify(const QString& id, const std::function<bool(Note& note)>& change);
    // Trashing, restoring and moving raise the version like any local edit, so a
    // push in flight does not mark them synced and a pull does not undo them.
    bool softDelete(const QString& id);
    bool restore(const QString& id);
    // Removes the note with everything that refers to it, attachment files
    // included, only while it is in the trash: checked under the write lock,
    // so a note a sync or another program took out of the trash meanwhile
    // stays, with its versions. True when the note is gone (also when there
    // was none), false when it stays. Works alone and inside a caller's
    // transaction; the files go once that transaction's commit is written.
    bool hardDelete(const QString& id);
    // The same for a note never saved since it was created (version 1 and
    // pending), in the trash or not: a note window closed empty drops it.
    bool purgeNeverSaved(const QString& id);
    bool moveToNotebook(const QString& noteId, const QString& notebookId);
    bool setIncludeInTodos(const QString& noteId, bool include);
    // Marks the note synced only while it still holds the version that was sent,
    // so an edit made during the push stays pending. Stores the version the
    // service answered with, or keeps the sent one when the answer has none (0).
    bool markSynced(const QString& id, int sentVersion, int answeredVersion);
    struct SyncAnswer
    {
        QString id;
        int sentVersion = 0;
        int answeredVersion = 0;
    };
    // markSynced for many notes: one statement prepared once, all in one
    // savepoint (one transaction when the caller has none open). False, with
    // nothing marked, when a write failed.
    bool markSyncedBatch(const QList<SyncAnswer>& answers);
    int forceResync();
    void emitNotesChanged();

Q_SIGNALS:
    // A write of one note, given by id; notesChanged follows at once. Writes
    // of many notes (insertBatch, writes by other means) send notesChanged alone.
    void noteChanged(const QString& id);
    void notesChanged();
    void noteDeleted(const QString& id);
    void notePurged(const QString& id);

private:
    bool writeNote(const Note& note);
    // hardDelete while the note's row meets `condition` (SQL on notes).
    bool purgeWhile(const QString& id, QLatin1String condition);
    bool deleteNoteRows(const QString& id, QStringList* attachmentIds);
    bool execWithId(const QString& statement, const QString& id);
    bool exec(const QString& statement);

    Database* m_database;
};
