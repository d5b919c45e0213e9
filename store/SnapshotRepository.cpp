#include "store/SnapshotRepository.h"

#include "store/Database.h"
#include "store/DateUtil.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

namespace {

// Column positions are looked up once per result, not per row.
struct SnapshotColumns
{
    explicit SnapshotColumns(const QSqlRecord& record)
        : id(record.indexOf(QLatin1String("id")))
        , noteId(record.indexOf(QLatin1String("note_id")))
        , version(record.indexOf(QLatin1String("version")))
        , body(record.indexOf(QLatin1String("body")))
        , createdAt(record.indexOf(QLatin1String("created_at")))
    { }

    int id;
    int noteId;
    int version;
    int body;
    int createdAt;
};

NoteSnapshot readSnapshot(const QSqlQuery& query, const SnapshotColumns& column)
{
    NoteSnapshot snapshot;
    snapshot.id = query.value(column.id).toString();
    snapshot.noteId = query.value(column.noteId).toString();
    snapshot.version = query.value(column.version).toInt();
    snapshot.body = query.value(column.body).toString();
    snapshot.createdAt = DateUtil::fromIso(query.value(column.createdAt).toString());
    return snapshot;
}

} // namespace

SnapshotRepository::SnapshotRepository(Database* database, QObject* parent)
    : QObject(parent)
    , m_database(database)
{ }

QList<NoteSnapshot> SnapshotRepository::getByNoteId(const QString& noteId) const
{
    QList<NoteSnapshot> snapshots;
    QSqlQuery query(m_database->db());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT * FROM note_snapshots WHERE note_id=? ORDER BY version DESC"));
    query.addBindValue(noteId);
    if (!query.exec())
        return snapshots;
    const SnapshotColumns columns(query.record());
    while (query.next())
        snapshots.append(readSnapshot(query, columns));
    return snapshots;
}

std::optional<NoteSnapshot> SnapshotRepository::getById(const QString& id) const
{
    QSqlQuery query(m_database->db());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT * FROM note_snapshots WHERE id=?"));
    query.addBindValue(id);
    if (!query.exec() || !query.next())
        return std::nullopt;
    return readSnapshot(query, SnapshotColumns(query.record()));
}

bool SnapshotRepository::insert(const NoteSnapshot& snapshot)
{
    QSqlQuery query(m_database->db());
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO note_snapshots "
                                 "(id, note_id, version, body, created_at) VALUES (?, ?, ?, ?, ?)"));
    query.addBindValue(snapshot.id);
    query.addBindValue(snapshot.noteId);
    query.addBindValue(snapshot.version);
    query.addBindValue(snapshot.body);
    query.addBindValue(DateUtil::toIso(snapshot.createdAt));
    if (!query.exec()) {
        qWarning() << "SnapshotRepository::insert failed:" << query.lastError().text();
        return false;
    }
    return true;
}

bool SnapshotRepository::deleteByNoteId(const QString& noteId)
{
    QSqlQuery query(m_database->db());
    query.prepare(QStringLiteral("DELETE FROM note_snapshots WHERE note_id=?"));
    query.addBindValue(noteId);
    return query.exec();
}
