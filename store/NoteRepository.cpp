#include "store/NoteRepository.h"

#include "store/AttachmentRepository.h"
#include "store/Database.h"
#include "store/DateUtil.h"
#include "store/SqlValues.h"
#include "store/SqliteStatement.h"
#include "store/SyncStatus.h"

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

// Column positions are looked up once per result, not per row.
struct NoteColumns
{
    explicit NoteColumns(const SqliteStatement& statement)
        : id(statement.columnIndex("id"))
        , notebookId(statement.columnIndex("notebook_id"))
        , body(statement.columnIndex("body"))
        , createdAt(statement.columnIndex("created_at"))
        , updatedAt(statement.columnIndex("updated_at"))
        , modifiedAt(statement.columnIndex("modified_at"))
        , deletedAt(statement.columnIndex("deleted_at"))
        , version(statement.columnIndex("version"))
        , opVersion(statement.columnIndex("op_version"))
        , syncStatus(statement.columnIndex("sync_status"))
        , isSample(statement.columnIndex("is_sample"))
        , ownerId(statement.columnIndex("owner_id"))
        , isShared(statement.columnIndex("is_shared"))
        , permission(statement.columnIndex("permission"))
    { }

    int id;
    int notebookId;
    int body;
    int createdAt;
    int updatedAt;
    int modifiedAt;
    int deletedAt;
    int version;
    int opVersion;
    int syncStatus;
    int isSample;
    int ownerId;
    int isShared;
    int permission;
};

// Notes share a handful of notebook ids: one string per distinct id instead
// of one per row.
class SharedTexts
{
public:
    QString text(QByteArrayView utf8)
    {
        if (utf8.isNull())
            return {};
        for (const Entry& entry : m_entries) {
            if (entry.utf8 == utf8)
                return entry.text;
        }
        QString text = QString::fromUtf8(utf8);
        if (m_entries.size() < MaxEntries)
            m_entries.push_back({utf8.toByteArray(), text});
        return text;
    }

private:
    static constexpr size_t MaxEntries = 64;

    struct Entry
    {
        QByteArray utf8;
        QString text;
    };
    std::vector<Entry> m_entries;
};

Note readNote(const SqliteStatement& row, const NoteColumns& column, SharedTexts& notebookIds)
{
    Note note;
    note.id = row.text(column.id);
    note.notebookId = notebookIds.text(row.utf8(column.notebookId));
    note.body = row.text(column.body);
    note.createdAt = DateUtil::fromIsoUtf8(row.utf8(column.createdAt));
    note.updatedAt = DateUtil::fromIsoUtf8(row.utf8(column.updatedAt));
    note.modifiedAt = DateUtil::fromIsoUtf8(row.utf8(column.modifiedAt));
    note.deletedAt = SqlValues::optionalTimeUtf8(row.utf8(column.deletedAt));
    note.version = row.integer(column.version);
    note.opVersion = row.integer(column.opVersion);
    note.syncStatus = syncStatusFromUtf8(row.utf8(column.syncStatus));
    note.isSample = row.integer(column.isSample) != 0;
    note.ownerId = row.text(column.ownerId);
    note.isShared = row.integer(column.isShared) != 0;
    note.permission = row.text(column.permission);
    return note;
}

// All rows, or an empty list when any step failed.
QList<Note> readNotes(SqliteStatement& statement)
{
    QList<Note> notes;
    const NoteColumns columns(statement);
    SharedTexts notebookIds;
    while (statement.next())
        notes.append(readNote(statement, columns, notebookIds));
    if (statement.failed())
        return {};
    return notes;
}

// Runs `head` followed by "(?, ...)" over the ids in chunks, well below
// SQLite's limit on the parameters of one statement; only the number of
// placeholders varies, the ids are bound. False when a chunk failed.
bool readByIdChunks(Database* database, const char* head, const QStringList& ids,
    const std::function<void(SqliteStatement&)>& readChunk)
{
    constexpr qsizetype ChunkSize = 500;
    for (qsizetype start = 0; start < ids.size(); start += ChunkSize) {
        const qsizetype count = std::min(ChunkSize, ids.size() - start);
        const QByteArray statement = head + QByteArray("(?") + QByteArray(",?").repeated(count - 1) + ')';
        SqliteStatement select(database, statement.constData());
        for (qsizetype i = start; i < start + count; ++i)
            select.addBindValue(ids.at(i));
        readChunk(select);
        if (select.failed())
            return false;
    }
    return true;
}

// The list columns of the live notes, with what tells whether a body changed.
// The unary plus keeps SQLite off the
// deleted_at index, so the rows come in the updated_at index's order instead
// of being sorted, whole, in a temporary tree.
QByteArray listStatement(const char* notebookCondition)
{
    const QByteArray length = QByteArray::number(NoteListEntry::BodyStartLength);
    return "SELECT id, notebook_id, updated_at, sync_status, is_shared, substr(body, 1, " + length
        + "), length(body) > " + length + " FROM notes WHERE " + notebookCondition
        + "+deleted_at IS NULL ORDER BY updated_at DESC";
}

// All rows, or an empty list when any step failed.
QList<NoteListEntry> readListEntries(SqliteStatement& statement)
{
    QList<NoteListEntry> entries;
    SharedTexts notebookIds;
    while (statement.next()) {
        NoteListEntry entry;
        entry.id = statement.text(0);
        entry.notebookId = notebookIds.text(statement.utf8(1));
        entry.updatedAt = DateUtil::fromIsoUtf8(statement.utf8(2));
        entry.syncStatus = syncStatusFromUtf8(statement.utf8(3));
        entry.isShared = statement.integer(4) != 0;
        // Hashed where SQLite holds it: the beginning is never copied.
        entry.bodyHash = NoteListEntry::bodyHashOf(statement.utf8(5), statement.integer(6) != 0);
        entries.append(std::move(entry));
    }
    if (statement.failed())
        return {};
    return entries;
}

// notebook_id is NOT NULL, and the driver binds a null string as NULL.
QString nbBindValue(const QString& notebookId)
{
    return notebookId.isNull() ? QStringLiteral("") : notebookId;
}

QString currentIsoTime()
{
    return DateUtil::toIso(QDateTime::currentDateTimeUtc());
}

// The insert and the update both list updated_at to permission in this order.
void bindUpdatedAtToPermission(QSqlQuery& query, const Note& note)
{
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

// Every word as an FTS5 string, the last one as a prefix, so that punctuation
// in what the user typed is searched for instead of parsed as query syntax.
QString quotedWords(const QString& text)
{
    QStringList words = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (QString& word : words)
        word = QLatin1Char('"') + word.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
    return words.join(QLatin1Char(' ')) + QLatin1Char('*');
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

QList<Note> NoteRepository::selectNotes(const char* statement) const
{
    SqliteStatement select(m_database, statement);
    return readNotes(select);
}

QList<Note> NoteRepository::getAll() const
{
    return selectNotes("SELECT * FROM notes WHERE deleted_at IS NULL ORDER BY updated_at DESC");
}

QList<Note> NoteRepository::getByNotebook(const QString& notebookId) const
{
    SqliteStatement select(m_database,
        "SELECT * FROM notes WHERE notebook_id=? AND deleted_at IS NULL "
        "ORDER BY updated_at DESC");
    select.addBindValue(notebookId);
    return readNotes(select);
}

QList<NoteListEntry> NoteRepository::listAll() const
{
    static const QByteArray statement = listStatement("");
    SqliteStatement select(m_database, statement.constData());
    return readListEntries(select);
}

QList<NoteListEntry> NoteRepository::listByNotebook(const QString& notebookId) const
{
    static const QByteArray statement = listStatement("notebook_id = ? AND ");
    SqliteStatement select(m_database, statement.constData());
    select.addBindValue(notebookId);
    return readListEntries(select);
}

int NoteRepository::countDeleted() const
{
    SqliteStatement select(m_database, "SELECT COUNT(*) FROM notes WHERE deleted_at IS NOT NULL");
    return select.next() ? select.integer(0) : 0;
}

QList<Note> NoteRepository::getDeleted() const
{
    return selectNotes("SELECT * FROM notes WHERE deleted_at IS NOT NULL ORDER BY deleted_at DESC");
}

QList<Note> NoteRepository::getSharedWithMe() const
{
    return selectNotes("SELECT * FROM notes WHERE owner_id IS NOT NULL AND owner_id != '' "
                       "AND deleted_at IS NULL ORDER BY updated_at DESC");
}

QList<Note> NoteRepository::getSharedByMe() const
{
    return selectNotes("SELECT * FROM notes WHERE is_shared = 1 AND (owner_id IS NULL OR owner_id = '') "
                       "AND deleted_at IS NULL ORDER BY updated_at DESC");
}

std::optional<Note> NoteRepository::getById(const QString& id) const
{
    SqliteStatement select(m_database, "SELECT * FROM notes WHERE id = ?");
    select.addBindValue(id);
    if (!select.next())
        return std::nullopt;
    SharedTexts notebookIds;
    return readNote(select, NoteColumns(select), notebookIds);
}

QList<Note> NoteRepository::getPending() const
{
    return selectNotes("SELECT * FROM notes WHERE sync_status = 'pending'");
}

QSet<QString> NoteRepository::existingIds(const QStringList& ids) const
{
    QSet<QString> existing;
    readByIdChunks(m_database, "SELECT id FROM notes WHERE id IN ", ids, [&existing](SqliteStatement& select) {
        while (select.next())
            existing.insert(select.text(0));
    });
    return existing;
}

QList<Note> NoteRepository::search(const QString& query) const
{
    // FTS5 reads a query only up to a NUL, which would drop the rest of the
    // words and the prefix star.
    QString text = query;
    text.remove(QChar(u'\0'));
    if (text.trimmed().isEmpty())
        return getAll();
    bool failed = false;
    const QList<Note> found = runSearch(text + QLatin1Char('*'), &failed);
    if (!failed)
        return found;
    return runSearch(quotedWords(text), &failed);
}

QList<Note> NoteRepository::runSearch(const QString& matchText, bool* failed) const
{
    SqliteStatement select(m_database,
        "SELECT n.* FROM notes n JOIN notes_fts f ON n.rowid = f.rowid "
        "WHERE notes_fts MATCH ? AND n.deleted_at IS NULL ORDER BY rank");
    select.addBindValue(matchText);
    QList<Note> found = readNotes(select);
    *failed = select.failed();
    return found;
}

QHash<QString, int> NoteRepository::countByNotebook() const
{
    // All notes are counted from the notebook index alone; the few in the
    // trash, found through their own index, are then taken off. Testing
    // deleted_at on every row would read each whole row, since the column
    // comes after the body.
    QHash<QString, int> counts;
    SqliteStatement all(m_database, "SELECT notebook_id, COUNT(*) FROM notes GROUP BY notebook_id");
    int total = 0;
    while (all.next()) {
        counts.insert(all.text(0), all.integer(1));
        total += all.integer(1);
    }
    SqliteStatement trashed(m_database,
        "SELECT notebook_id, COUNT(*) FROM notes INDEXED BY idx_notes_deleted_at "
        "WHERE deleted_at IS NOT NULL GROUP BY notebook_id");
    while (trashed.next()) {
        const QString notebookId = trashed.text(0);
        const int remaining = counts.value(notebookId) - trashed.integer(1);
        if (remaining > 0)
            counts.insert(notebookId, remaining);
        else
            counts.remove(notebookId);
        total -= trashed.integer(1);
    }
    if (all.failed() || trashed.failed())
        return {};
    // The empty key stands for "All Notes", so notes without a notebook are not listed apart.
    counts.insert(QString(), total);
    return counts;
}

bool NoteRepository::includeInTodos(const QString& noteId) const
{
    SqliteStatement select(m_database, "SELECT include_in_todos FROM note_task_settings WHERE note_id = ?");
    select.addBindValue(noteId);
    if (!select.next())
        return true;
    return select.integer(0) != 0;
}

QList<NoteStamp> NoteRepository::getLiveStamps() const
{
    // Sorting in SQL would copy every body into a temporary b-tree: the rows
    // come in table order and are sorted here.
    SqliteStatement select(m_database,
        "SELECT id, updated_at, owner_id, permission, body FROM notes NOT INDEXED WHERE deleted_at IS NULL");
    QList<NoteStamp> stamps;
    while (select.next()) {
        NoteStamp stamp;
        stamp.id = select.text(0);
        stamp.updatedAt = DateUtil::fromIsoUtf8(select.utf8(1));
        stamp.ownerId = select.text(2);
        stamp.permission = select.text(3);
        // Hashed where SQLite holds it: the body is never copied.
        const QByteArrayView body = select.utf8(4);
        stamp.bodyHash = qHash(body);
        stamp.bodyBytes = body.size();
        stamps.append(std::move(stamp));
    }
    if (select.failed())
        return {};
    std::vector<std::pair<qint64, qsizetype>> order;
    order.reserve(size_t(stamps.size()));
    for (qsizetype i = 0; i < stamps.size(); ++i)
        order.emplace_back(stamps.at(i).updatedAt.toMSecsSinceEpoch(), i);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<NoteStamp> sorted;
    sorted.reserve(stamps.size());
    for (const auto& entry : order)
        sorted.append(std::move(stamps[entry.second]));
    return sorted;
}

QList<Note> NoteRepository::getByIds(const QStringList& ids) const
{
    QList<Note> notes;
    const bool read = readByIdChunks(m_database, "SELECT * FROM notes WHERE id IN ", ids,
        [&notes](SqliteStatement& select) { notes.append(readNotes(select)); });
    return read ? notes : QList<Note>();
}

bool NoteRepository::forEachLiveNote(const std::function<void(const Note&)>& visit) const
{
    SqliteStatement select(m_database, "SELECT * FROM notes NOT INDEXED WHERE deleted_at IS NULL");
    const NoteColumns columns(select);
    SharedTexts notebookIds;
    while (select.next())
        visit(readNote(select, columns, notebookIds));
    return !select.failed();
}

QSet<QString> NoteRepository::idsExcludedFromTodos() const
{
    // The cast reads the flag as includeInTodos does: any value that is not a
    // non-zero integer counts as off.
    SqliteStatement select(
        m_database, "SELECT note_id FROM note_task_settings WHERE CAST(include_in_todos AS INTEGER) = 0");
    QSet<QString> excluded;
    while (select.next())
        excluded.insert(select.text(0));
    if (select.failed())
        return {};
    return excluded;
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
    QSqlQuery query(m_database->db());
    query.prepare(QStringLiteral("UPDATE notes SET notebook_id=?, body=?, updated_at=?, modified_at=?, deleted_at=?, "
                                 "version=?, op_version=?, sync_status=?, is_sample=?, owner_id=?, is_shared=?, "
                                 "permission=? WHERE id=?"));
    query.addBindValue(nbBindValue(note.notebookId));
    query.addBindValue(note.body);
    bindUpdatedAtToPermission(query, note);
    query.addBindValue(note.id);
    if (!query.exec()) {
        qWarning() << "NoteRepository::update failed:" << query.lastError().text();
        return false;
    }
    Q_EMIT noteChanged(note.id);
    Q_EMIT notesChanged();
    return true;
}

bool NoteRepository::softDelete(const QString& id)
{
    QSqlQuery query(m_database->db());
    query.prepare(QStringLiteral("UPDATE notes SET deleted_at=?, version=version+1, sync_status='pending' WHERE id=?"));
    query.addBindValue(currentIsoTime());
    query.addBindValue(id);
    if (!query.exec())
        return false;
    Q_EMIT noteDeleted(id);
    Q_EMIT noteChanged(id);
    Q_EMIT notesChanged();
    return true;
}

bool NoteRepository::restore(const QString& id)
{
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
    // A savepoint is a transaction of its own when none is open, and nests
    // inside a caller's batch.
    if (!exec(QStringLiteral("SAVEPOINT note_hard_delete")))
        return false;
    QStringList attachmentIds;
    if (!deleteNoteRows(id, &attachmentIds) || !exec(QStringLiteral("RELEASE note_hard_delete"))) {
        exec(QStringLiteral("ROLLBACK TO note_hard_delete"));
        exec(QStringLiteral("RELEASE note_hard_delete"));
        return false;
    }
    QStringList paths;
    for (const QString& attachmentId : std::as_const(attachmentIds)) {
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
    QSqlQuery select(m_database->db());
    select.setForwardOnly(true);
    select.prepare(QStringLiteral("SELECT id FROM attachments WHERE note_id=?"));
    select.addBindValue(id);
    if (!select.exec())
        return false;
    while (select.next())
        attachmentIds->append(select.value(0).toString());

    for (const char* statement : kDependentRowDeletes) {
        if (!execWithId(QString::fromLatin1(statement), id))
            return false;
    }
    return execWithId(QStringLiteral("DELETE FROM notes WHERE id=?"), id);
}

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
    query.prepare(QStringLiteral("INSERT INTO note_task_settings (note_id, include_in_todos) VALUES (?, ?) "
                                 "ON CONFLICT(note_id) DO UPDATE SET include_in_todos = excluded.include_in_todos"));
    query.addBindValue(noteId);
    query.addBindValue(SqlValues::flag(include));
    return query.exec();
}

bool NoteRepository::markSynced(const QString& id, int sentVersion, int answeredVersion)
{
    QSqlQuery query(m_database->db());
    query.prepare(QStringLiteral("UPDATE notes SET sync_status='synced', version=? WHERE id=? AND version=?"));
    query.addBindValue(SqlValues::syncedVersion(sentVersion, answeredVersion));
    query.addBindValue(id);
    query.addBindValue(sentVersion);
    return query.exec();
}

bool NoteRepository::markSyncedBatch(const QList<SyncAnswer>& answers)
{
    if (answers.isEmpty())
        return true;
    if (!exec(QStringLiteral("SAVEPOINT note_mark_synced")))
        return false;
    QSqlQuery query(m_database->db());
    bool marked
        = query.prepare(QStringLiteral("UPDATE notes SET sync_status='synced', version=? WHERE id=? AND version=?"));
    for (qsizetype i = 0; marked && i < answers.size(); ++i) {
        const SyncAnswer& answer = answers.at(i);
        query.addBindValue(SqlValues::syncedVersion(answer.sentVersion, answer.answeredVersion));
        query.addBindValue(answer.id);
        query.addBindValue(answer.sentVersion);
        marked = query.exec();
    }
    if (marked && exec(QStringLiteral("RELEASE note_mark_synced")))
        return true;
    qWarning() << "NoteRepository::markSyncedBatch failed:" << query.lastError().text();
    exec(QStringLiteral("ROLLBACK TO note_mark_synced"));
    exec(QStringLiteral("RELEASE note_mark_synced"));
    return false;
}

int NoteRepository::forceResync()
{
    QSqlQuery query(m_database->db());
    if (!query.prepare(QStringLiteral("UPDATE notes SET sync_status='pending' "
                                      "WHERE deleted_at IS NULL AND sync_status != 'pending'"))
        || !query.exec())
        return 0;
    return query.numRowsAffected();
}

void NoteRepository::emitNotesChanged()
{
    Q_EMIT notesChanged();
}

bool NoteRepository::insertBatch(const QList<Note>& notes)
{
    if (notes.isEmpty())
        return true;
    QSqlDatabase& db = m_database->db();
    QSqlQuery query(db);
    // A savepoint works inside and outside a caller's transaction alike.
    if (!query.exec(QStringLiteral("SAVEPOINT note_batch"))) {
        qWarning() << "NoteRepository::insertBatch failed:" << query.lastError().text();
        return false;
    }
    auto fail = [&db](const QString& error) {
        qWarning() << "NoteRepository::insertBatch failed:" << error;
        QSqlQuery rollback(db);
        rollback.exec(QStringLiteral("ROLLBACK TO note_batch"));
        rollback.exec(QStringLiteral("RELEASE note_batch"));
        return false;
    };

    // Staged row by row in a table without triggers or index, then moved at once.
    if (!query.exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS note_batch AS SELECT * FROM notes WHERE 0"))
        || !query.exec(QStringLiteral("DELETE FROM temp.note_batch")))
        return fail(query.lastError().text());
    static const QString columns = QStringLiteral("id, notebook_id, body, created_at, updated_at, modified_at, "
                                                  "deleted_at, version, op_version, sync_status, is_sample, "
                                                  "owner_id, is_shared, permission");
    // One statement straight on SQLite, run again for every note: the Qt
    // driver's work per run cost more than the row it writes.
    SqliteStatement stage(m_database,
        "INSERT INTO temp.note_batch (id, notebook_id, body, created_at, updated_at, modified_at, deleted_at, "
        "version, op_version, sync_status, is_sample, owner_id, is_shared, permission) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (const Note& note : notes) {
        stage.reset();
        stage.addBindValue(note.id);
        stage.addBindValue(nbBindValue(note.notebookId));
        stage.addBindValue(note.body);
        stage.addBindValue(DateUtil::toIso(note.createdAt));
        stage.addBindValue(DateUtil::toIso(note.updatedAt));
        stage.addBindValue(DateUtil::toIso(note.modifiedAt));
        stage.addBindValue(note.deletedAt ? DateUtil::toIso(*note.deletedAt) : QString());
        stage.addBindValue(note.version);
        stage.addBindValue(note.opVersion);
        stage.addBindValue(syncStatusToString(note.syncStatus));
        stage.addBindValue(SqlValues::flag(note.isSample));
        stage.addBindValue(note.ownerId.isEmpty() ? QString() : note.ownerId);
        stage.addBindValue(SqlValues::flag(note.isShared));
        stage.addBindValue(note.permission.isEmpty() ? QString() : note.permission);
        if (!stage.exec())
            return fail(stage.errorText());
    }
    stage.reset();
    if (!query.exec(QStringLiteral("INSERT INTO notes (") + columns + QStringLiteral(") SELECT ") + columns
            + QStringLiteral(" FROM temp.note_batch ORDER BY rowid"))
        || !query.exec(QStringLiteral("DELETE FROM temp.note_batch"))
        || !query.exec(QStringLiteral("RELEASE note_batch")))
        return fail(query.lastError().text());
    Q_EMIT notesChanged();
    return true;
}
