#pragma once

#include <QJsonArray>

class Database;
class NoteRepository;
class NotebookRepository;
class SnapshotRepository;

// Writes one pulled reply into the store: one transaction, the repository's
// change signal held back during it and sent once after it.
namespace SyncMerge {

struct Outcome
{
    // False when an element could not be read; nothing was written then.
    bool readable = true;
    // Records written (failed writes included).
    int written = 0;
    // Every write and the commit succeeded, so the reply need not come again.
    bool complete = true;
};

// A pulled note replaces the stored one when its version is at least as high;
// a pending local body that would be lost is first kept as a snapshot.
Outcome mergeNotes(const QJsonArray& changes, NoteRepository& notes, SnapshotRepository* snapshots);
// A pulled notebook replaces the stored one only when that one is synced and
// the pulled version is at least as high.
Outcome mergeNotebooks(const QJsonArray& list, NotebookRepository& notebooks, Database& database);

} // namespace SyncMerge
