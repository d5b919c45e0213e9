#pragma once

#include <QString>
#include <QStringList>

// The full-text index notes_fts holds, per note row, the words the note
// shows: its text, the file names of the attachments it shows and the text
// of its tables' cells, never the keys and values of the body format. The
// view note_search_texts works that text out with SQLite's own JSON
// functions, so the triggers that keep the index in step need nothing of the
// program's: any SQLite client can write notes and attachments.
//
// The index keeps its own copy of each text and takes an entry out by its
// rowid, so a change in how the text is worked out never leaves words behind.
namespace SearchIndex {

// Replace whatever index the store has with this one, left empty.
QStringList createStatements();
// Replace how the text is worked out and kept in step, keeping the entries:
// for an index whose entries hold the text this works out.
QStringList replaceTextStatements();
// Indexes the notes whose rowid lies in (?, ?], bound in that order.
QString fillStatement();

} // namespace SearchIndex
