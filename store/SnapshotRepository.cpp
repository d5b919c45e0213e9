/*
 * Reads and writes the rows of note_snapshots. Each read turns result rows into NoteSnapshot
 * values through column positions looked up once per result. insert works under a WriteScope: it
 * reads which versions the note already has and whether each one holds the given body, lets
 * placementAmong choose a version, then either moves the kept row's time forward or inserts a new
 * row, and commits. deleteByNoteId runs on its own, outside any WriteScope.
 */
#include "store/SnapshotRepository.h"

#include "store/Database.h"
#include "store/DateUtil.h"
#include "store/WriteScope.h"

#include <QDebug>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

namespace {

// Column positions are looked up once per result, not per row.
struct SnapshotColumns
{
    // A column the result lacks gets -1 from indexOf, so its field reads as an invalid QVariant:
    // empty text or 0.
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

// The columns must have been looked up on this same query's record.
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

// Where a body goes among the note's taken versions, each marked by whether
// it holds that body already.
struct Placement
{
    // The version chosen for the body; it may differ from the snapshot's own version.
    int version;
    bool alreadyKept;
};

// Traced with version 3: if taken is {3: other, 2: same}, the result is {2, kept}; if taken is {3:
// other}, it is {2, free}; if taken is {3, 2, 1: all other}, the downward walk stops at 1 and the
// upward one gives {4, free}. With no versions taken it gives the version itself, free. The upward
// loop always ends, because taken holds only finitely many versions.
Placement placementAmong(const QHash<int, bool>& taken, int version)
{
    // Down first: what lies below is history no later snapshot asks for,
    // while the versions above are the note's next ones.
    for (int candidate = version;; --candidate) {
        const auto found = taken.constFind(candidate);
        if (found == taken.cend())
            return {candidate, false};
        // true means that row's body equals the new one.
        if (*found)
            return {candidate, true};
        if (candidate <= 1)
            break;
    }
    for (int candidate = version + 1;; ++candidate) {
        const auto found = taken.constFind(candidate);
        if (found == taken.cend())
            return {candidate, false};
        if (*found)
            return {candidate, true};
    }
}

// Returning false leaves the WriteScope uncommitted, so its destructor rolls the writes back.
bool failed(const QSqlQuery& query)
{
    qWarning() << "SnapshotRepository::insert failed:" << query.lastError().text();
    return false;
}

} // namespace

SnapshotRepository::SnapshotRepository(Database* database, QObject* parent)
    : QObject(parent)
    , m_database(database)
{ }

// Newest version first; a failed query gives the same empty list as a note with no snapshots.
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

// nullopt both when the query fails and when no row has that id.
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
    // The sync's pull keeps versions on a connection of its own: the free
    // version is found and taken under the write lock.
    WriteScope scope(m_database, "snapshot_insert");
    if (!scope.isActive()) {
        qWarning() << "SnapshotRepository::insert failed: the store could not be written";
        return false;
    }
    QSqlDatabase& db = m_database->db();
    QSqlQuery taken(db);
    taken.setForwardOnly(true);
    // The second column is 1 where the stored body equals the bound one and 0 where it differs;
    // NULL (either body NULL) reads as 0 through toInt, so it counts as different.
    taken.prepare(QStringLiteral("SELECT version, body = ? FROM note_snapshots WHERE note_id=?"));
    taken.addBindValue(snapshot.body);
    taken.addBindValue(snapshot.noteId);
    if (!taken.exec())
        return failed(taken);
    QHash<int, bool> versions;
    while (taken.next())
        versions.insert(taken.value(0).toInt(), taken.value(1).toInt() != 0);
    // Ends the read before the write on the same connection.
    taken.finish();

    const Placement placement = placementAmong(versions, snapshot.version);
    QSqlQuery write(db);
    // Compared as text: the stored time is replaced only where its text sorts before the new one,
    // so an older time never overwrites a newer one, and a row that is already newer is left alone
    // while the call still succeeds.
    if (placement.alreadyKept) {
        write.prepare(
            QStringLiteral("UPDATE note_snapshots SET created_at=? WHERE note_id=? AND version=? AND created_at<?"));
        const QString createdAt = DateUtil::toIso(snapshot.createdAt);
        write.addBindValue(createdAt);
        write.addBindValue(snapshot.noteId);
        write.addBindValue(placement.version);
        write.addBindValue(createdAt);
    } else {
        write.prepare(QStringLiteral(
            "INSERT INTO note_snapshots (id, note_id, version, body, created_at) VALUES (?, ?, ?, ?, ?)"));
        // The snapshot keeps its id but is stored under placement.version, which may differ from
        // snapshot.version.
        write.addBindValue(snapshot.id);
        write.addBindValue(snapshot.noteId);
        write.addBindValue(placement.version);
        write.addBindValue(snapshot.body);
        write.addBindValue(DateUtil::toIso(snapshot.createdAt));
    }
    if (!write.exec())
        return failed(write);
    write.finish();
    // Inside a caller's transaction this only releases the savepoint; the writes are kept only if
    // the caller commits.
    return scope.commit();
}

// Runs without a WriteScope: within the caller's transaction if one is open, otherwise as a
// statement of its own.
bool SnapshotRepository::deleteByNoteId(const QString& noteId)
{
    QSqlQuery query(m_database->db());
    query.prepare(QStringLiteral("DELETE FROM note_snapshots WHERE note_id=?"));
    query.addBindValue(noteId);
    return query.exec();
}
