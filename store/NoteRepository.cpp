#include "store/NoteRepository.h"

#include "store/AttachmentRepository.h"
#include "store/Database.h"
#include "store/DateUtil.h"
#include "store/NoteReader.h"
#include "store/SqlValues.h"
#include "store/SqliteStatement.h"
#include "store/SyncStatus.h"
#include "store/WriteScope.h"

#include <QDebug>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// notebook_id is NOT NULL, and the driver binds a null string as NULL.
QString nbBindValue(const QString& notebookId)
{
    // A default-constructed QString becomes an empty literal. A non-null id, empty or not, is
    // passed through unchanged.
    return notebookId.isNull() ? QStringLiteral("") : notebookId;
}

QString currentIsoTime()
{
    // Used for deleted_at in softDelete and for modified_at in moveToNotebook.
    return DateUtil::toIso(QDateTime::currentDateTimeUtc());
}

// The insert and the update both list updated_at to permission in this order.
void bindUpdatedAtToPermission(QSqlQuery& query, const Note& note)
{
    // Ten values, bound in the column order both statements share. A new column in that range must
    // be added to the insert, the update and this list together.
    query.addBindValue(DateUtil::toIso(note.updatedAt));
    query.addBindValue(DateUtil::toIso(note.modifiedAt));
    query.addBindValue(SqlValues::timeOrNull(note.deletedAt));
    query.addBindValue(note.version);
    query.addBindValue(note.opVersion);
    query.addBindValue(syncStatusToString(note.syncStatus));
    query.addBindValue(SqlValues::flag(note.isSample));
    query.addBindValue(SqlValues::textOrNull(note.ownerId));
    query.addBindValue(SqlValues::flag(note.isShared));
    query.addBindValue(SqlValues::textOrNull(note.permission));
}

// Everything that refers to a note must go before the note itself, since the
// references have no delete action.
constexpr const char* kDependentRowDeletes[] = {
    "DELETE FROM note_task_settings WHERE note_id=?",
    "DELETE FROM tasks WHERE note_id=?",
    "DELETE FROM note_snapshots WHERE note_id=?",
    "DELETE FROM note_operations WHERE note_id=?",
    "DELETE FROM attachments WHERE note_id=?",
};

} // namespace

NoteRepository::NoteRepository(Database* database, QObject* parent)
    : QObject(parent)
    , m_database(database)
{ }

NoteReader NoteRepository::reader() const
{
    // The reader holds only the handle pointer, so making one per call costs nothing beyond the
    // query.
    return NoteReader(m_database->handle());
}

QList<Note> NoteRepository::getAll() const
{
    // The same statement NoteReader::search runs for an empty query.
    return reader().selectNotes("SELECT * FROM notes WHERE deleted_at IS NULL ORDER BY updated_at DESC");
}

QList<Note> NoteRepository::getByNotebook(const QString& notebookId) const
{
    return reader().getByNotebook(notebookId);
}

QList<NoteListEntry> NoteRepository::listAll() const
{
    return reader().listAll();
}

QList<NoteListEntry> NoteRepository::listByNotebook(const QString& notebookId) const
{
    return reader().listByNotebook(notebookId);
}

std::optional<NoteListEntry> NoteRepository::liveListEntry(const QString& id, bool* failed) const
{
    return reader().liveListEntry(id, failed);
}

int NoteRepository::countDeleted() const
{
    return reader().countDeleted();
}

QList<Note> NoteRepository::getDeleted() const
{
    // Trash, most recently deleted first.
    return reader().selectNotes("SELECT * FROM notes WHERE deleted_at IS NOT NULL ORDER BY deleted_at DESC");
}

QList<Note> NoteRepository::getSharedWithMe() const
{
    // A note with a non-empty owner_id counts as shared with me even when is_shared is also set,
    // so it never appears in getSharedByMe too.
    return reader().selectNotes("SELECT * FROM notes WHERE owner_id IS NOT NULL AND owner_id != '' "
                                "AND deleted_at IS NULL ORDER BY updated_at DESC");
}

QList<Note> NoteRepository::getSharedByMe() const
{
    return reader().selectNotes("SELECT * FROM notes WHERE is_shared = 1 AND (owner_id IS NULL OR owner_id = '') "
                                "AND deleted_at IS NULL ORDER BY updated_at DESC");
}

std::optional<Note> NoteRepository::getById(const QString& id) const
{
    return reader().getById(id);
}

QList<Note> NoteRepository::getPending() const
{
    // There is no deleted_at condition, so notes in the trash are returned too, and soft deletes
    // and restores are picked up.
    return reader().selectNotes("SELECT * FROM notes WHERE sync_status = 'pending'");
}

QSet<QString> NoteRepository::existingIds(const QStringList& ids) const
{
    return reader().existingIds(ids);
}

QList<Note> NoteRepository::search(const QString& query) const
{
    return reader().search(query);
}

QHash<QString, int> NoteRepository::countByNotebook() const
{
    return reader().countByNotebook();
}

bool NoteRepository::includeInTodos(const QString& noteId) const
{
    return reader().includeInTodos(noteId);
}

QList<NoteStamp> NoteRepository::getLiveStamps() const
{
    return reader().getLiveStamps();
}

QList<Note> NoteRepository::getByIds(const QStringList& ids) const
{
    return reader().getByIds(ids);
}

bool NoteRepository::forEachLiveNote(const std::function<void(const Note&)>& visit) const
{
    return reader().forEachLiveNote(visit);
}

QSet<QString> NoteRepository::idsExcludedFromTodos() const
{
    return reader().idsExcludedFromTodos();
}

bool NoteRepository::insert(const Note& note)
{
    QSqlQuery query(m_database->db());
    query.prepare(
        QStringLiteral("INSERT INTO notes (id, notebook_id, body, created_at, updated_at, modified_at, deleted_at, "
                       "version, op_version, sync_status, is_sample, owner_id, is_shared, permission) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    query.addBindValue(note.id);
    query.addBindValue(nbBindValue(note.notebookId));
    query.addBindValue(note.body);
    query.addBindValue(DateUtil::toIso(note.createdAt));
    bindUpdatedAtToPermission(query, note);
    // Fails without signals, for example on a constraint. The warning carries the driver's error
    // text.
    if (!query.exec()) {
        qWarning() << "NoteRepository::insert failed:" << query.lastError().text();
        return false;
    }
    Q_EMIT noteChanged(note.id);
    Q_EMIT notesChanged();
    return true;
}

bool NoteRepository::update(const Note& note)
{
    // No transaction is used. An id without a row still succeeds, because an UPDATE matching
    // nothing is no error, and the signals are still emitted.
    if (!writeNote(note))
        return false;
    Q_EMIT noteChanged(note.id);
    Q_EMIT notesChanged();
    return true;
}

NoteRepository::Modified NoteRepository::modify(const QString& id, const std::function<bool(Note& note)>& change)
{
    // The read, the change and the write run in one scope, so no other write can change the note
    // between getById and writeNote.
    WriteScope scope(m_database, "note_modify");
    if (!scope.isActive())
        return Modified::Failed;
    std::optional<Note> note = getById(id);
    // No row with this id: the change is never called.
    if (!note)
        return Modified::Missing;
    // The change declined to write the note. The scope is still committed, so anything the change
    // itself wrote is kept, and only a failed commit turns Unchanged into Failed.
    if (!change(*note))
        return scope.commit() ? Modified::Unchanged : Modified::Failed;
    // A version the change kept of the stored text stays even when the note
    // itself could not be written: it only adds a copy.
    const bool written = writeNote(*note);
    // The commit is tried even after a failed write, for the reason above. Either failure gives
    // Failed and no signals.
    if (!scope.commit() || !written)
        return Modified::Failed;
    // Listeners read the store: they are told once the write is kept.
    Q_EMIT noteChanged(id);
    Q_EMIT notesChanged();
    return Modified::Written;
}

// Overwrites every column but id and created_at, and emits nothing. update and modify do the
// signalling. The warning names update because both paths share it.
bool NoteRepository::writeNote(const Note& note)
{
    QSqlQuery query(m_database->db());
    query.prepare(QStringLiteral("UPDATE notes SET notebook_id=?, body=?, updated_at=?, modified_at=?, deleted_at=?, "
                                 "version=?, op_version=?, sync_status=?, is_sample=?, owner_id=?, is_shared=?, "
                                 "permission=? WHERE id=?"));
    query.addBindValue(nbBindValue(note.notebookId));
    query.addBindValue(note.body);
    bindUpdatedAtToPermission(query, note);
    query.addBindValue(note.id);
    if (query.exec())
        return true;
    qWarning() << "NoteRepository::update failed:" << query.lastError().text();
    return false;
}

bool NoteRepository::softDelete(const QString& id)
{
    QSqlQuery query(m_database->db());
    // The version bump and pending status let sync send the deletion. Deleting a note already in
    // the trash stamps a new time and bumps the version again.
    query.prepare(QStringLiteral("UPDATE notes SET deleted_at=?, version=version+1, sync_status='pending' WHERE id=?"));
    query.addBindValue(currentIsoTime());
    query.addBindValue(id);
    if (!query.exec())
        return false;
    // noteDeleted comes first, before the general change signals.
    Q_EMIT noteDeleted(id);
    Q_EMIT noteChanged(id);
    Q_EMIT notesChanged();
    return true;
}

bool NoteRepository::restore(const QString& id)
{
    // Clears the trash mark, with the same version bump and pending status as softDelete.
    if (!execWithId(
            QStringLiteral("UPDATE notes SET deleted_at=NULL, version=version+1, sync_status='pending' WHERE id=?"),
            id))
        return false;
    Q_EMIT noteChanged(id);
    Q_EMIT notesChanged();
    return true;
}

bool NoteRepository::hardDelete(const QString& id)
{
    // Only a note that is in the trash is purged.
    return purgeWhile(id, QLatin1String("deleted_at IS NOT NULL"));
}

bool NoteRepository::purgeNeverSaved(const QString& id)
{
    // Only a note at version 1 that is still pending is purged.
    return purgeWhile(id, QLatin1String("version = 1 AND sync_status = 'pending'"));
}

bool NoteRepository::purgeWhile(const QString& id, QLatin1String condition)
{
    WriteScope scope(m_database, "note_hard_delete");
    if (!scope.isActive())
        return false;
    // Read under the write lock the scope holds: no other connection changes
    // the note between this look and the delete.
    QSqlQuery check(m_database->db());
    check.setForwardOnly(true);
    // The condition is selected as a value, so a single row answers both whether the note exists
    // and whether it may go.
    check.prepare(QStringLiteral("SELECT %1 FROM notes WHERE id=?").arg(condition));
    check.addBindValue(id);
    if (!check.exec())
        return false;
    // The note stays only when a row exists and its condition is false. A missing id gives
    // stays=false: the deletes match nothing, and true is returned with signals.
    const bool stays = check.next() && !check.value(0).toBool();
    // Ends the read before the deletes run on the same connection.
    check.finish();
    if (stays)
        return false;
    QStringList attachmentIds;
    if (!deleteNoteRows(id, &attachmentIds) || !scope.commit())
        return false;
    QStringList paths;
    for (const QString& attachmentId : std::as_const(attachmentIds)) {
        // Attachments whose filePath is empty have no file to remove and are skipped.
        const QString path = AttachmentRepository::filePath(attachmentId);
        if (!path.isEmpty())
            paths.append(path);
    }
    // Files go only once the rows are gone for good.
    m_database->removeFilesAfterCommit(paths);
    Q_EMIT notePurged(id);
    Q_EMIT noteChanged(id);
    Q_EMIT notesChanged();
    return true;
}

bool NoteRepository::deleteNoteRows(const QString& id, QStringList* attachmentIds)
{
    // The attachment ids are collected before their rows are deleted, since they can no longer be
    // found afterwards.
    QSqlQuery select(m_database->db());
    select.setForwardOnly(true);
    select.prepare(QStringLiteral("SELECT id FROM attachments WHERE note_id=?"));
    select.addBindValue(id);
    if (!select.exec())
        return false;
    while (select.next())
        attachmentIds->append(select.value(0).toString());

    // The dependent deletes run in array order, stopping at the first failure. The note's own row
    // goes last.
    for (const char* statement : kDependentRowDeletes) {
        if (!execWithId(QString::fromLatin1(statement), id))
            return false;
    }
    return execWithId(QStringLiteral("DELETE FROM notes WHERE id=?"), id);
}

// Prepares a fresh statement per call and logs nothing on failure.
bool NoteRepository::execWithId(const QString& statement, const QString& id)
{
    QSqlQuery query(m_database->db());
    query.prepare(statement);
    query.addBindValue(id);
    return query.exec();
}

bool NoteRepository::exec(const QString& statement)
{
    QSqlQuery query(m_database->db());
    return query.exec(statement);
}

bool NoteRepository::moveToNotebook(const QString& noteId, const QString& notebookId)
{
    // Only modified_at moves, not updated_at, so the note keeps its place in lists ordered by
    // updated_at.
    QSqlQuery query(m_database->db());
    query.prepare(QStringLiteral(
        "UPDATE notes SET notebook_id=?, modified_at=?, version=version+1, sync_status='pending' WHERE id=?"));
    query.addBindValue(nbBindValue(notebookId));
    query.addBindValue(currentIsoTime());
    query.addBindValue(noteId);
    if (!query.exec())
        return false;
    Q_EMIT noteChanged(noteId);
    Q_EMIT notesChanged();
    return true;
}

bool NoteRepository::setIncludeInTodos(const QString& noteId, bool include)
{
    QSqlQuery query(m_database->db());
    // An upsert keeps one settings row per note. A note with no row counts as included in
    // includeInTodos.
    query.prepare(QStringLiteral("INSERT INTO note_task_settings (note_id, include_in_todos) VALUES (?, ?) "
                                 "ON CONFLICT(note_id) DO UPDATE SET include_in_todos = excluded.include_in_todos"));
    query.addBindValue(noteId);
    query.addBindValue(SqlValues::flag(include));
    return query.exec();
}

bool NoteRepository::markSynced(const QString& id, int sentVersion, int answeredVersion)
{
    QSqlQuery query(m_database->db());
    // The version guard leaves a note edited since the send pending. A stale answer updates
    // nothing and still returns true.
    query.prepare(QStringLiteral("UPDATE notes SET sync_status='synced', version=? WHERE id=? AND version=?"));
    query.addBindValue(SqlValues::syncedVersion(sentVersion, answeredVersion));
    query.addBindValue(id);
    query.addBindValue(sentVersion);
    return query.exec();
}

bool NoteRepository::markSyncedBatch(const QList<SyncAnswer>& answers)
{
    // An empty list succeeds without opening a scope.
    if (answers.isEmpty())
        return true;
    WriteScope scope(m_database, "note_mark_synced");
    if (!scope.isActive())
        return false;
    QSqlQuery query(m_database->db());
    // One prepared statement is rebound for each answer, and the loop stops at the first failed
    // exec.
    bool marked
        = query.prepare(QStringLiteral("UPDATE notes SET sync_status='synced', version=? WHERE id=? AND version=?"));
    for (qsizetype i = 0; marked && i < answers.size(); ++i) {
        const SyncAnswer& answer = answers.at(i);
        query.addBindValue(SqlValues::syncedVersion(answer.sentVersion, answer.answeredVersion));
        query.addBindValue(answer.id);
        query.addBindValue(answer.sentVersion);
        marked = query.exec();
    }
    // Ends the statement before the commit.
    query.finish();
    if (marked && scope.commit())
        return true;
    qWarning() << "NoteRepository::markSyncedBatch failed:" << query.lastError().text();
    return false;
}

int NoteRepository::forceResync()
{
    QSqlQuery query(m_database->db());
    // Notes in the trash and notes already pending are left alone.
    if (!query.prepare(QStringLiteral("UPDATE notes SET sync_status='pending' "
                                      "WHERE deleted_at IS NULL AND sync_status != 'pending'"))
        || !query.exec())
        return 0;
    // Both a failure and having nothing to mark return 0.
    return query.numRowsAffected();
}

void NoteRepository::emitNotesChanged()
{
    // Emits notesChanged without any write of its own.
    Q_EMIT notesChanged();
}

bool NoteRepository::insertBatch(const QList<Note>& notes)
{
    // An empty batch succeeds without touching the database.
    if (notes.isEmpty())
        return true;
    // The staging table is made from the notes table: a read before the writes.
    WriteScope scope(m_database, "note_batch");
    if (!scope.isActive())
        return false;
    QSqlQuery query(m_database->db());
    // Logs the error and returns false, so each failure path is a single return.
    auto fail = [](const QString& error) {
        qWarning() << "NoteRepository::insertBatch failed:" << error;
        return false;
    };

    // Staged row by row in a table without triggers or index, then moved at once.
    if (!query.exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS note_batch AS SELECT * FROM notes WHERE 0"))
        || !query.exec(QStringLiteral("DELETE FROM temp.note_batch")))
        return fail(query.lastError().text());
    // The same column list names both sides of the final INSERT … SELECT, so the staged columns
    // land in the matching notes columns.
    static const QString columns = QStringLiteral("id, notebook_id, body, created_at, updated_at, modified_at, "
                                                  "deleted_at, version, op_version, sync_status, is_sample, "
                                                  "owner_id, is_shared, permission");
    // One statement straight on SQLite, run again for every note: the Qt
    // driver's work per run cost more than the row it writes.
    SqliteStatement stage(m_database,
        "INSERT INTO temp.note_batch (id, notebook_id, body, created_at, updated_at, modified_at, deleted_at, "
        "version, op_version, sync_status, is_sample, owner_id, is_shared, permission) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // The fourteen binds per note follow the staging insert's column order, and reset precedes
    // each note.
    for (const Note& note : notes) {
        stage.reset();
        stage.addBindValue(note.id);
        stage.addBindValue(nbBindValue(note.notebookId));
        stage.addBindValue(note.body);
        stage.addBindValue(DateUtil::toIso(note.createdAt));
        stage.addBindValue(DateUtil::toIso(note.updatedAt));
        stage.addBindValue(DateUtil::toIso(note.modifiedAt));
        // An absent deletedAt, an empty ownerId and an empty permission are bound as null QStrings
        // here. The single-note writes use the SqlValues helpers instead.
        stage.addBindValue(note.deletedAt ? DateUtil::toIso(*note.deletedAt) : QString());
        stage.addBindValue(note.version);
        stage.addBindValue(note.opVersion);
        stage.addBindValue(syncStatusToString(note.syncStatus));
        stage.addBindValue(SqlValues::flag(note.isSample));
        stage.addBindValue(note.ownerId.isEmpty() ? QString() : note.ownerId);
        stage.addBindValue(SqlValues::flag(note.isShared));
        stage.addBindValue(note.permission.isEmpty() ? QString() : note.permission);
        // The first failing note ends the batch with nothing moved into notes. The staged rows are
        // emptied at the start of the next batch.
        if (!stage.exec())
            return fail(stage.errorText());
    }
    stage.reset();
    // ORDER BY rowid inserts the notes in the order they were staged, which is the order of the
    // list. The staging table is then emptied.
    if (!query.exec(QStringLiteral("INSERT INTO notes (") + columns + QStringLiteral(") SELECT ") + columns
            + QStringLiteral(" FROM temp.note_batch ORDER BY rowid"))
        || !query.exec(QStringLiteral("DELETE FROM temp.note_batch")))
        return fail(query.lastError().text());
    query.finish();
    // Only notesChanged is emitted, after the commit. No noteChanged is sent for each id.
    if (!scope.commit())
        return false;
    Q_EMIT notesChanged();
    return true;
}
