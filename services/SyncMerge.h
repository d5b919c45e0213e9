#pragma once

#include "store/Note.h"

#include <QJsonArray>
#include <QList>

class Database;
class NoteRepository;
class NotebookRepository;
class SnapshotRepository;

// Writes pulled records into the store, each call in one transaction with
// the repository's change signal held back during it.
namespace SyncMerge {

struct Outcome
{
    // False when an element could not be read; nothing was written then.
    bool readable = true;
    // Records written (failed writes included).
    int written = 0;
    // Every write and the commit succeeded, so the reply need not come again.
    bool complete = true;
    // Records skipped because they name ids that cannot be taken in.
    int refused = 0;

    Outcome& operator+=(const Outcome& slice);
};

// A pulled note replaces the stored one when its version is at least as high;
// a local body it replaces is first kept as a snapshot (at the local
// version), and the body of a pulled note of a lower version is kept as one. New
// notes go in through the repository's batch insert. Sends no change signal:
// the caller sends one when the whole reply is written.
Outcome mergeNotes(QList<Note> pulled, NoteRepository& notes, SnapshotRepository* snapshots);
// A pulled notebook replaces the stored one only when that one is synced and
// the pulled version is at least as high. Sends one change signal when it
// wrote anything.
Outcome mergeNotebooks(const QJsonArray& list, NotebookRepository& notebooks, Database& database);

} // namespace SyncMerge
