#include "services/SyncMerge.h"

#include "services/SyncWire.h"
#include "services/UnsyncedCommits.h"
#include "store/Database.h"
#include "store/NoteRepository.h"
#include "store/NoteSnapshot.h"
#include "store/NotebookRepository.h"
#include "store/SnapshotRepository.h"
#include "store/UuidGenerator.h"

#include <QDebug>
#include <QHash>
#include <QSignalBlocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <functional>

namespace SyncMerge {

namespace {

// Equal in every column a pull writes, so writing it again would change nothing.
bool sameNote(const Note& pulled, const Note& stored)
{
    return pulled.notebookId == stored.notebookId && pulled.body == stored.body && pulled.version == stored.version
        && pulled.updatedAt == stored.updatedAt && pulled.modifiedAt == stored.modifiedAt
        && pulled.deletedAt == stored.deletedAt && pulled.opVersion == stored.opVersion
        && pulled.syncStatus == stored.syncStatus && pulled.isSample == stored.isSample
        && pulled.ownerId == stored.ownerId && pulled.isShared == stored.isShared
        && pulled.permission == stored.permission;
}

bool sameNotebook(const Notebook& pulled, const Notebook& stored)
{
    return pulled.name == stored.name && pulled.isDefault == stored.isDefault && pulled.isShared == stored.isShared
        && pulled.ownerId == stored.ownerId && pulled.updatedAt == stored.updatedAt
        && pulled.deletedAt == stored.deletedAt && pulled.version == stored.version
        && pulled.syncStatus == stored.syncStatus;
}

// The text as a version of the note the user can see in its history.
bool keepAsSnapshot(const Note& text, SnapshotRepository* snapshots)
{
    if (!snapshots)
        return false;
    NoteSnapshot snapshot;
    snapshot.id = UuidGenerator::create();
    snapshot.noteId = text.id;
    snapshot.version = text.version;
    snapshot.body = text.body;
    snapshot.createdAt = QDateTime::currentDateTimeUtc();
    return snapshots->insert(snapshot);
}

// All in one statement when it can; when one of them cannot be stored, the
// others still are, one by one.
bool insertNew(NoteRepository& notes, const QList<Note>& added)
{
    if (notes.insertBatch(added))
        return true;
    bool all = true;
    for (const Note& note : added)
        all = notes.insert(note) && all;
    return all;
}

// Runs write inside one transaction; a false from write rolls everything back
// and gives an unreadable outcome.
Outcome inTransaction(Database& database, const std::function<bool(Outcome&)>& write)
{
    Outcome outcome;
    QSqlDatabase& db = database.db();
    // What a power cut takes from a pull comes again: the reply's timestamp
    // is stored afterwards, with a full sync that also syncs what came before.
    const UnsyncedCommits unsynced(database);
    // Takes the write lock before anything is read: what is merged against is
    // what another connection wrote last, and none writes until the commit.
    QSqlQuery begin(db);
    if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        // Most likely another batch holds the connection's transaction: wait for
        // the next run rather than mix into it.
        qWarning() << "sync pull could not open a transaction:" << begin.lastError().text();
        outcome.complete = false;
        return outcome;
    }
    if (!write(outcome)) {
        db.rollback();
        return {false, 0, false, 0};
    }
    if (!db.commit()) {
        qWarning() << "sync pull commit failed:" << db.lastError().text();
        db.rollback();
        return {true, 0, false, outcome.refused};
    }
    return outcome;
}

} // namespace

Outcome& Outcome::operator+=(const Outcome& slice)
{
    readable = readable && slice.readable;
    written += slice.written;
    complete = complete && slice.complete;
    refused += slice.refused;
    return *this;
}

Outcome mergeNotes(QList<Note> pulled, NoteRepository& notes, SnapshotRepository* snapshots)
{
    if (pulled.isEmpty())
        return {};
    QStringList ids;
    ids.reserve(pulled.size());
    for (const Note& note : std::as_const(pulled))
        ids.append(note.id);

    const QSignalBlocker blocker(&notes);
    return inTransaction(*notes.database(), [&](Outcome& outcome) {
        // Most notes of a large pull are new: only those already stored are read.
        QHash<QString, Note> stored;
        for (Note& note : notes.getByIds(ids))
            stored.insert(note.id, std::move(note));
        QList<Note> added;
        QHash<QString, qsizetype> addedAt;
        for (Note& note : pulled) {
            const auto local = stored.find(note.id);
            if (local == stored.end()) {
                SyncWire::settleTimes(note, nullptr);
                // Named twice in one reply: the later copy counts as it would
                // against a stored note.
                const auto earlier = addedAt.constFind(note.id);
                if (earlier == addedAt.cend()) {
                    addedAt.insert(note.id, added.size());
                    added.append(std::move(note));
                    ++outcome.written;
                } else if (note.version >= added.at(*earlier).version) {
                    added[*earlier] = std::move(note);
                }
                continue;
            }
            SyncWire::settleTimes(note, &*local);
            if (note.version < local->version) {
                // The local note is newer and will be pushed over the
                // service's: the peer's words stay as a version of it.
                if (note.body != local->body && !keepAsSnapshot(note, snapshots)) {
                    qWarning() << "sync pull could not keep an older pulled text" << note.id;
                    outcome.complete = false;
                }
                continue;
            }
            if (sameNote(note, *local))
                continue;
            // Synced or not, the local text may hold words the device that
            // wrote the pulled version never saw.
            if (local->body != note.body && !keepAsSnapshot(*local, snapshots)) {
                // Overwriting now would lose the local text: try again next time.
                qWarning() << "sync pull kept local note, snapshot failed" << local->id;
                outcome.complete = false;
                continue;
            }
            ++outcome.written;
            if (!notes.update(note)) {
                outcome.complete = false;
                continue;
            }
            // A later copy in the same reply is weighed against this one.
            note.createdAt = local->createdAt;
            *local = std::move(note);
        }
        if (!added.isEmpty() && !insertNew(notes, added))
            outcome.complete = false;
        return true;
    });
}

Outcome mergeNotebooks(const QJsonArray& list, NotebookRepository& notebooks, Database& database)
{
    if (list.isEmpty())
        return {};
    Outcome outcome;
    {
        const QSignalBlocker blocker(&notebooks);
        outcome = inTransaction(database, [&](Outcome& progress) {
            for (const QJsonValue& element : list) {
                const SyncWire::ReadResult<Notebook> read = SyncWire::readNotebook(element);
                if (read.status == SyncWire::ReadStatus::Unreadable)
                    return false;
                if (read.status == SyncWire::ReadStatus::Refused) {
                    ++progress.refused;
                    continue;
                }
                const Notebook& pulled = read.record;
                const std::optional<Notebook> stored = notebooks.getById(pulled.id);
                if (!stored) {
                    ++progress.written;
                    if (!notebooks.insert(pulled))
                        progress.complete = false;
                    continue;
                }
                if (stored->syncStatus != SyncStatus::Synced || pulled.version < stored->version
                    || sameNotebook(pulled, *stored))
                    continue;
                ++progress.written;
                if (!notebooks.update(pulled))
                    progress.complete = false;
            }
            return true;
        });
    }
    if (outcome.written > 0)
        notebooks.emitNotebooksChanged();
    return outcome;
}

} // namespace SyncMerge
