#include "store/NoteReader.h"

#include "store/DateUtil.h"
#include "store/SqlValues.h"
#include "store/SqliteStatement.h"
#include "store/SyncStatus.h"

#include <sqlite3.h>

#include <algorithm>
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
bool readByIdChunks(sqlite3* connection, const char* head, const QStringList& ids,
    const std::function<void(SqliteStatement&)>& readChunk)
{
    constexpr qsizetype ChunkSize = 500;
    for (qsizetype start = 0; start < ids.size(); start += ChunkSize) {
        const qsizetype count = std::min(ChunkSize, ids.size() - start);
        const QByteArray statement = head + QByteArray("(?") + QByteArray(",?").repeated(count - 1) + ')';
        SqliteStatement select(connection, statement.constData());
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
QByteArray listColumns(const char* table)
{
    const QByteArray length = QByteArray::number(NoteListEntry::BodyStartLength);
    const QByteArray prefix(table);
    return prefix + "id, " + prefix + "notebook_id, " + prefix + "updated_at, " + prefix + "sync_status, " + prefix
        + "is_shared, substr(" + prefix + "body, 1, " + length + "), length(" + prefix + "body) > " + length;
}

QByteArray listStatement(const char* notebookCondition)
{
    return "SELECT " + listColumns("") + " FROM notes WHERE " + notebookCondition
        + "+deleted_at IS NULL ORDER BY updated_at DESC";
}

// The search's statement with the list's columns in place of whole notes.
// The matches and their rank are taken first, in the index's rowid order,
// so the notes are read in the table's order, each page once, and only then
// sorted best first: read in rank order, a search most notes match would
// fetch each page of the table again for every note on it.
QByteArray searchListStatement()
{
    return "WITH f(r, k) AS MATERIALIZED (SELECT rowid, rank FROM notes_fts WHERE notes_fts MATCH ?) SELECT "
        + listColumns("n.") + " FROM f CROSS JOIN notes n ON n.rowid = f.r WHERE n.deleted_at IS NULL ORDER BY f.k";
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

// Every word as an FTS5 string, the last one as a prefix, so that punctuation
// in what the user typed is searched for instead of parsed as query syntax.
QString quotedWords(const QString& text)
{
    QStringList words = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (QString& word : words)
        word = QLatin1Char('"') + word.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
    return words.join(QLatin1Char(' ')) + QLatin1Char('*');
}

// What a search matches against: FTS5 reads a query only up to a NUL, which
// would drop the rest of the words and the prefix star.
QString searchText(const QString& query)
{
    QString text = query;
    text.remove(QChar(u'\0'));
    return text;
}

// Runs a search statement with the text as typed and its last word as a
// prefix; when FTS5 rejects that as query syntax, once more with every word
// quoted.
template <typename Rows>
Rows runSearch(sqlite3* connection, const char* statement, const QString& text, Rows (*read)(SqliteStatement&))
{
    Rows found;
    for (const QString& matchText : {QString(text + QLatin1Char('*')), quotedWords(text)}) {
        SqliteStatement select(connection, statement);
        select.addBindValue(matchText);
        found = read(select);
        if (!select.failed())
            break;
    }
    return found;
}

} // namespace

NoteReader::NoteReader(sqlite3* connection)
    : m_connection(connection)
{ }

QList<Note> NoteReader::selectNotes(const char* statement) const
{
    SqliteStatement select(m_connection, statement);
    return readNotes(select);
}

QList<Note> NoteReader::getByNotebook(const QString& notebookId) const
{
    SqliteStatement select(m_connection,
        "SELECT * FROM notes WHERE notebook_id=? AND deleted_at IS NULL "
        "ORDER BY updated_at DESC");
    select.addBindValue(notebookId);
    return readNotes(select);
}

std::optional<Note> NoteReader::getById(const QString& id) const
{
    SqliteStatement select(m_connection, "SELECT * FROM notes WHERE id = ?");
    select.addBindValue(id);
    if (!select.next())
        return std::nullopt;
    SharedTexts notebookIds;
    return readNote(select, NoteColumns(select), notebookIds);
}

QSet<QString> NoteReader::existingIds(const QStringList& ids) const
{
    QSet<QString> existing;
    readByIdChunks(m_connection, "SELECT id FROM notes WHERE id IN ", ids, [&existing](SqliteStatement& select) {
        while (select.next())
            existing.insert(select.text(0));
    });
    return existing;
}

QList<NoteListEntry> NoteReader::listAll() const
{
    static const QByteArray statement = listStatement("");
    SqliteStatement select(m_connection, statement.constData());
    return readListEntries(select);
}

QList<NoteListEntry> NoteReader::listByNotebook(const QString& notebookId) const
{
    static const QByteArray statement = listStatement("notebook_id = ? AND ");
    SqliteStatement select(m_connection, statement.constData());
    select.addBindValue(notebookId);
    return readListEntries(select);
}

std::optional<NoteListEntry> NoteReader::liveListEntry(const QString& id, bool* failed) const
{
    static const QByteArray statement = "SELECT " + listColumns("") + " FROM notes WHERE id = ? AND deleted_at IS NULL";
    SqliteStatement select(m_connection, statement.constData());
    select.addBindValue(id);
    QList<NoteListEntry> entries = readListEntries(select);
    *failed = select.failed();
    if (entries.isEmpty())
        return std::nullopt;
    return std::move(entries.first());
}

QList<Note> NoteReader::search(const QString& query) const
{
    const QString text = searchText(query);
    if (text.trimmed().isEmpty())
        return selectNotes("SELECT * FROM notes WHERE deleted_at IS NULL ORDER BY updated_at DESC");
    return runSearch(m_connection,
        "SELECT n.* FROM notes n JOIN notes_fts f ON n.rowid = f.rowid "
        "WHERE notes_fts MATCH ? AND n.deleted_at IS NULL ORDER BY rank",
        text, &readNotes);
}

QList<NoteListEntry> NoteReader::searchList(const QString& query) const
{
    const QString text = searchText(query);
    if (text.trimmed().isEmpty())
        return listAll();
    static const QByteArray statement = searchListStatement();
    return runSearch(m_connection, statement.constData(), text, &readListEntries);
}

bool NoteReader::includeInTodos(const QString& noteId) const
{
    SqliteStatement select(m_connection, "SELECT include_in_todos FROM note_task_settings WHERE note_id = ?");
    select.addBindValue(noteId);
    if (!select.next())
        return true;
    return select.integer(0) != 0;
}

QList<NoteStamp> NoteReader::getLiveStamps() const
{
    // Sorting in SQL would copy every body into a temporary b-tree: the rows
    // come in table order and are sorted here.
    QList<NoteStamp> stamps;
    const bool read = forEachLiveStamp([&stamps](const NoteStamp& stamp, QByteArrayView) { stamps.append(stamp); });
    if (!read)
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

bool NoteReader::forEachLiveStamp(const std::function<void(const NoteStamp&, QByteArrayView)>& visit) const
{
    SqliteStatement select(m_connection,
        "SELECT id, updated_at, owner_id, permission, body FROM notes NOT INDEXED WHERE deleted_at IS NULL");
    NoteStamp stamp;
    while (select.next()) {
        stamp.id = select.text(0);
        stamp.updatedAt = DateUtil::fromIsoUtf8(select.utf8(1));
        stamp.ownerId = select.text(2);
        stamp.permission = select.text(3);
        // Hashed where SQLite holds it: the body is copied only by a visitor that needs it.
        const QByteArrayView body = select.utf8(4);
        stamp.bodyHash = qHash(body);
        stamp.bodyBytes = body.size();
        visit(stamp, body);
    }
    return !select.failed();
}

QList<Note> NoteReader::getByIds(const QStringList& ids) const
{
    QList<Note> notes;
    const bool read = readByIdChunks(m_connection, "SELECT * FROM notes WHERE id IN ", ids,
        [&notes](SqliteStatement& select) { notes.append(readNotes(select)); });
    return read ? notes : QList<Note>();
}

bool NoteReader::forEachLiveNote(const std::function<void(const Note&)>& visit) const
{
    SqliteStatement select(m_connection, "SELECT * FROM notes NOT INDEXED WHERE deleted_at IS NULL");
    const NoteColumns columns(select);
    SharedTexts notebookIds;
    while (select.next())
        visit(readNote(select, columns, notebookIds));
    return !select.failed();
}

bool NoteReader::forEachNote(const std::function<bool(const Note&)>& visit) const
{
    SqliteStatement select(m_connection, "SELECT * FROM notes");
    const NoteColumns columns(select);
    SharedTexts notebookIds;
    while (select.next()) {
        if (!visit(readNote(select, columns, notebookIds)))
            return true;
    }
    return !select.failed();
}

int NoteReader::count() const
{
    SqliteStatement select(m_connection, "SELECT count(*) FROM notes");
    return select.next() ? select.integer(0) : 0;
}

int NoteReader::countDeleted() const
{
    SqliteStatement select(m_connection, "SELECT COUNT(*) FROM notes WHERE deleted_at IS NOT NULL");
    return select.next() ? select.integer(0) : 0;
}

QHash<QString, int> NoteReader::countByNotebook() const
{
    // All notes are counted from the notebook index alone; the few in the
    // trash, found through their own index, are then taken off. Testing
    // deleted_at on every row would read each whole row, since the column
    // comes after the body.
    QHash<QString, int> counts;
    SqliteStatement all(m_connection, "SELECT notebook_id, COUNT(*) FROM notes GROUP BY notebook_id");
    int total = 0;
    while (all.next()) {
        counts.insert(all.text(0), all.integer(1));
        total += all.integer(1);
    }
    SqliteStatement trashed(m_connection,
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

QSet<QString> NoteReader::idsExcludedFromTodos() const
{
    // The cast reads the flag as includeInTodos does: any value that is not a
    // non-zero integer counts as off.
    SqliteStatement select(
        m_connection, "SELECT note_id FROM note_task_settings WHERE CAST(include_in_todos AS INTEGER) = 0");
    QSet<QString> excluded;
    while (select.next())
        excluded.insert(select.text(0));
    if (select.failed())
        return {};
    return excluded;
}
