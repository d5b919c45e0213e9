#pragma once

#include "store/Note.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class NoteRepository;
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

    // One prepared statement serves every batch.
    bool add(const QList<Note>& notes);
    int count() const { return m_count; }
    // The notes of a notebook that could not be written go in without one.
    bool clearNotebook(const QString& notebookId);

    // The notes of a notebook the store does not hold go in without one.
    bool clearMissingNotebooks();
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

    // Moves every staged note into the notes table in one statement, inside
    // the caller's transaction if there is one, and empties the stage; on
    // failure moves nothing and keeps the stage.
    bool moveIntoStore();
    // The same note by note, for a stage the store refused as a whole: the
    // notes it refuses are left out, their ids in `refused`.
    bool moveEachIntoStore(QStringList* refused);

private:
    bool exec(const QString& statement);
    bool finishMove(int moved);

    NoteRepository* m_notes;
    QString m_table;
    std::unique_ptr<SqliteStatement> m_insert;
    int m_count = 0;
};
