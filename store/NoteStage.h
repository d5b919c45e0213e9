#pragma once

#include "store/Note.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class NoteRepository;
class QSqlQuery;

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
    std::unique_ptr<QSqlQuery> m_insert;
    int m_count = 0;
};
