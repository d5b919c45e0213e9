#pragma once

#include <QStringList>

struct sqlite3;

// The full-text index notes_fts holds, per note row, the words the note
// shows (NoteSearchText) and not its stored body. Triggers keep it in step
// with the notes and their attachments through an SQL function, so every
// connection that writes notes or attachments registers it first.
//
// The index keeps no copy of the texts: an entry is taken out by giving the
// text it was made from, worked out again. What NoteSearchText gives for a
// body and its attachments must therefore never change without a migration
// that builds the index again.
namespace SearchIndex {

// False when SQLite refused the function.
bool registerFunction(sqlite3* connection);
// Replace whatever index the store has with this one, filled from the notes.
QStringList rebuildStatements();

} // namespace SearchIndex
