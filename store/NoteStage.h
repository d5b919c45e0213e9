#pragma once

#include "store/Note.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class NoteRepository;
class QSqlQuery;
class SqliteStatement;

// Notes gathered in a temporary table of the store's connection and moved
// into the notes table by one statement: the full-text index takes them in
// one pass, and none of them is visible, or left behind by a crash, before
// the move. Gathering opens no transaction that outlasts the call, so the
// caller may run the event loop between batches. Each stage has a table of
// its own, dropped with it.
class NoteStage
{
public:
    explicit NoteStage(NoteRepository* notes);
    ~NoteStage();
    NoteStage(const NoteStage&) = delete;
    NoteStage& operator=(const NoteStage&) = delete;

    // One prepared statement serves every batch. Staging writes the
    // connection's temporary database alone and takes no lock of the store,
    // so another writer never holds it up or makes it fail.
    bool add(const QList<Note>& notes);
    int count() const { return m_count; }
    // SQLite's words for the last failure.
    QString errorText() const { return m_error; }
    // The notes of a notebook that could not be written go in without one.
    bool clearNotebook(const QString& notebookId);

    // The notes of a notebook the store does not hold go in without one.
    bool clearMissingNotebooks();

    // Within the caller's transaction, the two below write the store. A note
    // the store refuses (a constraint) is left out and the rest go on; any
    // other failure (a full disk, an I/O error, where SQLite may have rolled
    // the whole transaction back by itself) ends the call with false and
    // errorText(), and the caller must write nothing more in that transaction.

    // Staged notes whose ids the store holds already leave the stage: those
    // `replaces` picks, given the store's and the stage's time of update,
    // overwrite the store's note, the others stay as they are. Counts are
    // added to `settled`.
    struct Settled
    {
        int replaced = 0;
        int kept = 0;
        // Picked, but the store refused the change.
        int refused = 0;
    };
    using Replaces = std::function<bool(const QDateTime& local, const QDateTime& staged)>;
    bool settleExisting(const Replaces& replaces, Settled* settled);

    // Moves every staged note into the notes table, once: in one statement,
    // or note by note when the store refuses some of them, to leave those
    // out, their ids in `refused`. The stage counts no note afterwards and
    // takes no more.
    bool moveIntoStore(QStringList* refused);

private:
    bool exec(const QString& statement);
    bool run(const char* statement);
    // Keeps the reason of a failure while staging.
    void keepStagingFailure(const QString& words);
    void abandonBatch();
    bool moveEachIntoStore(QStringList* refused);
    // True when the store refused the statement's note alone and the
    // transaction stands; otherwise keeps the reason.
    bool refusedAlone(const QSqlQuery& failed);
    void finishMove(int moved);

    NoteRepository* m_notes;
    QString m_table;
    std::unique_ptr<SqliteStatement> m_insert;
    int m_count = 0;
    QString m_error;
};
