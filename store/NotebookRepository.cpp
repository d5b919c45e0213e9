/*
 * Reads and writes notebook rows over the shared database connection, turning each result row into
 * a Notebook through column positions found once per result. Reads report no errors: a failed
 * prepare or exec gives an empty list, nullopt or zero. Successful insert, update, softDelete and
 * restore emit notebooksChanged, while markSynced and resetSyncStatus write without emitting,
 * which is what emitNotebooksChanged is for. softDelete and restore raise the version in SQL, and
 * markSynced compares against that version, so an edit made during a push stays pending.
 */
#include "store/NotebookRepository.h"

#include "store/Database.h"
#include "store/DateUtil.h"
#include "store/SqlValues.h"
#include "store/SyncStatus.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

namespace {

// Column positions are looked up once per result, not per row.
struct NotebookColumns
{
    // indexOf gives -1 for a column the result lacks, and query.value(-1) yields an invalid
    // QVariant, so such a field reads as empty or zero instead of failing.
    explicit NotebookColumns(const QSqlRecord& record)
        : id(record.indexOf(QLatin1String("id")))
        , name(record.indexOf(QLatin1String("name")))
        , isDefault(record.indexOf(QLatin1String("is_default")))
        , isShared(record.indexOf(QLatin1String("is_shared")))
        , ownerId(record.indexOf(QLatin1String("owner_id")))
        , createdAt(record.indexOf(QLatin1String("created_at")))
        , updatedAt(record.indexOf(QLatin1String("updated_at")))
        , deletedAt(record.indexOf(QLatin1String("deleted_at")))
        , version(record.indexOf(QLatin1String("version")))
        , syncStatus(record.indexOf(QLatin1String("sync_status")))
    { }

    int id;
    int name;
    int isDefault;
    int isShared;
    int ownerId;
    int createdAt;
    int updatedAt;
    int deletedAt;
    int version;
    int syncStatus;
};

// deleted_at is passed on as text, a NULL column giving an empty string, and isDeleted then rests
// on what SqlValues::optionalTime makes of it.
Notebook readNotebook(const QSqlQuery& query, const NotebookColumns& column)
{
    Notebook notebook;
    notebook.id = query.value(column.id).toString();
    notebook.name = query.value(column.name).toString();
    // Any nonzero stored value counts as set, not only 1.
    notebook.isDefault = query.value(column.isDefault).toInt() != 0;
    notebook.isShared = query.value(column.isShared).toInt() != 0;
    notebook.ownerId = query.value(column.ownerId).toString();
    notebook.createdAt = DateUtil::fromIso(query.value(column.createdAt).toString());
    notebook.updatedAt = DateUtil::fromIso(query.value(column.updatedAt).toString());
    notebook.deletedAt = SqlValues::optionalTime(query.value(column.deletedAt).toString());
    notebook.version = query.value(column.version).toInt();
    notebook.syncStatus = syncStatusFromString(query.value(column.syncStatus).toString());
    return notebook;
}

} // namespace

NotebookRepository::NotebookRepository(Database* database, QObject* parent)
    : QObject(parent)
    , m_database(database)
{ }

// Live notebooks only, the default first (is_default DESC puts 1 before 0), then by name; a failed
// prepare or exec returns an empty list, which looks the same as having no notebooks.
QList<Notebook> NotebookRepository::getAll() const
{
    QList<Notebook> notebooks;
    QSqlQuery query(m_database->db());
    // Forward-only lets the driver step through the rows without keeping them for seeking back.
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT * FROM notebooks WHERE deleted_at IS NULL "
                                      "ORDER BY is_default DESC, name ASC"))
        || !query.exec())
        return notebooks;
    // The record is taken after exec, once the result's columns are known, and is shared by every
    // row.
    const NotebookColumns columns(query.record());
    while (query.next())
        notebooks.append(readNotebook(query, columns));
    return notebooks;
}

QList<Notebook> NotebookRepository::getDeleted() const
{
    QList<Notebook> notebooks;
    QSqlQuery query(m_database->db());
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT * FROM notebooks WHERE deleted_at IS NOT NULL ORDER BY deleted_at DESC"))
        || !query.exec())
        return notebooks;
    const NotebookColumns columns(query.record());
    while (query.next())
        notebooks.append(readNotebook(query, columns));
    return notebooks;
}

// Unlike getAll and getDefault, this also finds a notebook in the trash; nullopt when no row
// matches or the query fails.
std::optional<Notebook> NotebookRepository::getById(const QString& id) const
{
    QSqlQuery query(m_database->db());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT * FROM notebooks WHERE id = ?"));
    query.addBindValue(id);
    if (!query.exec() || !query.next())
        return std::nullopt;
    return readNotebook(query, NotebookColumns(query.record()));
}

// If several live notebooks are flagged default, LIMIT 1 without ORDER BY leaves it unspecified
// which one is returned.
std::optional<Notebook> NotebookRepository::getDefault() const
{
    QSqlQuery query(m_database->db());
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT * FROM notebooks WHERE is_default = 1 AND deleted_at IS NULL LIMIT 1"))
        || !query.exec() || !query.next())
        return std::nullopt;
    return readNotebook(query, NotebookColumns(query.record()));
}

// Counts only notes not in the trash; 0 both for an empty notebook and for a failed query, so
// callers cannot tell the two apart.
int NotebookRepository::countNotes(const QString& notebookId) const
{
    QSqlQuery query(m_database->db());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT COUNT(*) FROM notes WHERE notebook_id=? AND deleted_at IS NULL"));
    query.addBindValue(notebookId);
    if (!query.exec() || !query.next())
        return 0;
    return query.value(0).toInt();
}

// The ten bound values must stay in the order of the ten placeholders. On failure this logs the
// driver's error and returns false without emitting.
bool NotebookRepository::insert(const Notebook& notebook)
{
    QSqlQuery query(m_database->db());
    query.prepare(
        QStringLiteral("INSERT INTO notebooks (id, name, is_default, is_shared, owner_id, created_at, "
                       "updated_at, deleted_at, version, sync_status) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    query.addBindValue(notebook.id);
    query.addBindValue(notebook.name);
    query.addBindValue(SqlValues::flag(notebook.isDefault));
    query.addBindValue(SqlValues::flag(notebook.isShared));
    query.addBindValue(SqlValues::textOrNull(notebook.ownerId));
    query.addBindValue(DateUtil::toIso(notebook.createdAt));
    query.addBindValue(DateUtil::toIso(notebook.updatedAt));
    query.addBindValue(SqlValues::timeOrNull(notebook.deletedAt));
    query.addBindValue(notebook.version);
    query.addBindValue(syncStatusToString(notebook.syncStatus));
    if (!query.exec()) {
        qWarning() << "NotebookRepository::insert failed:" << query.lastError().text();
        return false;
    }
    Q_EMIT notebooksChanged();
    return true;
}

// Rewrites every column except id and created_at, picking the row by id, which is bound last for
// the WHERE. Version and sync status are stored as given; unlike softDelete, nothing here raises
// the version. An id that matches no row still executes, returns true and emits notebooksChanged.
bool NotebookRepository::update(const Notebook& notebook)
{
    QSqlQuery query(m_database->db());
    query.prepare(QStringLiteral("UPDATE notebooks SET name=?, is_default=?, is_shared=?, owner_id=?, updated_at=?, "
                                 "deleted_at=?, version=?, sync_status=? WHERE id=?"));
    query.addBindValue(notebook.name);
    query.addBindValue(SqlValues::flag(notebook.isDefault));
    query.addBindValue(SqlValues::flag(notebook.isShared));
    query.addBindValue(SqlValues::textOrNull(notebook.ownerId));
    query.addBindValue(DateUtil::toIso(notebook.updatedAt));
    query.addBindValue(SqlValues::timeOrNull(notebook.deletedAt));
    query.addBindValue(notebook.version);
    query.addBindValue(syncStatusToString(notebook.syncStatus));
    query.addBindValue(notebook.id);
    if (!query.exec()) {
        qWarning() << "NotebookRepository::update failed:" << query.lastError().text();
        return false;
    }
    Q_EMIT notebooksChanged();
    return true;
}

// Stamps the current UTC time and raises the version in SQL, so the row need not be read first.
// For example, version 3 becomes 4 and 'pending', and a later markSynced sent with 3 then matches
// nothing. A failure here is not logged. Deleting a notebook already in the trash moves its time
// forward and raises the version again.
bool NotebookRepository::softDelete(const QString& id)
{
    QSqlQuery query(m_database->db());
    query.prepare(
        QStringLiteral("UPDATE notebooks SET deleted_at=?, version=version+1, sync_status='pending' WHERE id=?"));
    query.addBindValue(DateUtil::toIso(QDateTime::currentDateTimeUtc()));
    query.addBindValue(id);
    if (!query.exec())
        return false;
    Q_EMIT notebooksChanged();
    return true;
}

// Like softDelete, this raises the version and marks the row pending, so the restore is pushed
// like an edit.
bool NotebookRepository::restore(const QString& id)
{
    QSqlQuery query(m_database->db());
    query.prepare(
        QStringLiteral("UPDATE notebooks SET deleted_at=NULL, version=version+1, sync_status='pending' WHERE id=?"));
    query.addBindValue(id);
    if (!query.exec())
        return false;
    Q_EMIT notebooksChanged();
    return true;
}

// The version=? guard makes this a compare-and-set. If an edit raised the version after the push
// (sent 4, row now 5), no row matches and the row stays pending, yet exec still returns true. So
// true means the statement ran, not that the row was marked.
bool NotebookRepository::markSynced(const QString& id, int sentVersion, int answeredVersion)
{
    QSqlQuery query(m_database->db());
    query.prepare(QStringLiteral("UPDATE notebooks SET sync_status='synced', version=? WHERE id=? AND version=?"));
    query.addBindValue(SqlValues::syncedVersion(sentVersion, answeredVersion));
    query.addBindValue(id);
    query.addBindValue(sentVersion);
    return query.exec();
}

// Puts every live, non-pending notebook back to pending so all of them are pushed again, and
// returns how many rows changed. It returns 0 also on failure, leaves versions alone and emits
// nothing. Notebooks in the trash keep their status.
int NotebookRepository::resetSyncStatus()
{
    QSqlQuery query(m_database->db());
    if (!query.prepare(QStringLiteral("UPDATE notebooks SET sync_status='pending' "
                                      "WHERE deleted_at IS NULL AND sync_status != 'pending'"))
        || !query.exec())
        return 0;
    return query.numRowsAffected();
}

// Lets a caller that wrote through markSynced or resetSyncStatus, which emit nothing, tell
// listeners once.
void NotebookRepository::emitNotebooksChanged()
{
    Q_EMIT notebooksChanged();
}
