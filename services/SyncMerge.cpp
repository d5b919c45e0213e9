#include "services/SyncMerge.h"

#include "services/SyncWire.h"
#include "store/Database.h"
#include "store/NoteRepository.h"
#include "store/NoteSnapshot.h"
#include "store/NotebookRepository.h"
#include "store/SnapshotRepository.h"
#include "store/UuidGenerator.h"

#include <QDebug>
#include <QSet>
#include <QSignalBlocker>
#include <QSqlError>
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

bool keepAsSnapshot(const Note& local, SnapshotRepository* snapshots)
{
    if (!snapshots)
        return false;
    NoteSnapshot snapshot;
    snapshot.id = UuidGenerator::create();
    snapshot.noteId = local.id;
    snapshot.version = local.version;
    snapshot.body = local.body;
    snapshot.createdAt = QDateTime::currentDateTimeUtc();
    return snapshots->insert(snapshot);
}

// Runs write for every element inside one transaction; an unreadable element
// rolls everything back.
Outcome inTransaction(
    Database& database, const QJsonArray& elements, const std::function<bool(const QJsonValue&, Outcome&)>& write)
{
    Outcome outcome;
    if (elements.isEmpty())
        return outcome;
    QSqlDatabase& db = database.db();
    if (!db.transaction()) {
        // Most likely another batch holds the connection's transaction: wait for
        // the next run rather than mix into it.
        qWarning() << "sync pull could not open a transaction:" << db.lastError().text();
        outcome.complete = false;
        return outcome;
    }
    for (const QJsonValue& element : elements) {
        if (!write(element, outcome)) {
            db.rollback();
            return {false, 0, false};
        }
    }
    if (!db.commit()) {
        qWarning() << "sync pull commit failed:" << db.lastError().text();
        db.rollback();
        return {true, 0, false};
    }
    return outcome;
}

} // namespace

Outcome mergeNotes(const QJsonArray& changes, NoteRepository& notes, SnapshotRepository* snapshots)
{
    // Most notes of a large pull are new: only those already stored are read.
    QStringList ids;
    ids.reserve(changes.size());
    for (const QJsonValue& element : changes)
        ids.append(element[QLatin1String("id")].toString());
    QSet<QString> stored = notes.existingIds(ids);

    Outcome outcome;
    {
        const QSignalBlocker blocker(&notes);
        outcome = inTransaction(*notes.database(), changes, [&](const QJsonValue& element, Outcome& progress) {
            const std::optional<Note> pulled = SyncWire::readNote(element);
            if (!pulled)
                return false;
            if (pulled->id.isEmpty()) {
                qWarning() << "sync pull skipped a note without id";
                return true;
            }
            const std::optional<Note> local = stored.contains(pulled->id) ? notes.getById(pulled->id) : std::nullopt;
            if (!local) {
                ++progress.written;
                if (notes.insert(*pulled))
                    stored.insert(pulled->id);
                else
                    progress.complete = false;
                return true;
            }
            if (pulled->version < local->version || sameNote(*pulled, *local))
                return true;
            if (local->syncStatus != SyncStatus::Synced && local->body != pulled->body
                && !keepAsSnapshot(*local, snapshots)) {
                // Overwriting now would lose the local text: try again next time.
                qWarning() << "sync pull kept local note, snapshot failed" << local->id;
                progress.complete = false;
                return true;
            }
            ++progress.written;
            if (!notes.update(*pulled))
                progress.complete = false;
            return true;
        });
    }
    if (outcome.written > 0)
        notes.emitNotesChanged();
    return outcome;
}

Outcome mergeNotebooks(const QJsonArray& list, NotebookRepository& notebooks, Database& database)
{
    Outcome outcome;
    {
        const QSignalBlocker blocker(&notebooks);
        outcome = inTransaction(database, list, [&](const QJsonValue& element, Outcome& progress) {
            const std::optional<Notebook> pulled = SyncWire::readNotebook(element);
            if (!pulled)
                return false;
            if (pulled->id.isEmpty()) {
                qWarning() << "sync pull skipped a notebook without id";
                return true;
            }
            const std::optional<Notebook> stored = notebooks.getById(pulled->id);
            if (!stored) {
                ++progress.written;
                if (!notebooks.insert(*pulled))
                    progress.complete = false;
                return true;
            }
            if (stored->syncStatus != SyncStatus::Synced || pulled->version < stored->version
                || sameNotebook(*pulled, *stored))
                return true;
            ++progress.written;
            if (!notebooks.update(*pulled))
                progress.complete = false;
            return true;
        });
    }
    if (outcome.written > 0)
        notebooks.emitNotebooksChanged();
    return outcome;
}

} // namespace SyncMerge
