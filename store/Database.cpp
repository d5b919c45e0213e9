#include "store/Database.h"

#include "store/LockWait.h"
#include "store/SearchIndex.h"
#include "store/UuidGenerator.h"
#include "store/WalCheckpointer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

constexpr int TargetVersion = 5;
// While the store opens and migrates, another process may briefly hold it.
constexpr int StartUpLockWaitMs = 5000;
// Afterwards every write runs on the GUI thread: one the lock holds up fails
// at once and is tried again, instead of freezing the window.
constexpr int LockWaitMs = 200;
// SQLite's own threshold for copying the log back into the database file.
constexpr int CheckpointPages = 1000;
// A log this long means writes come faster than the thread copies them back
// (an import, a sync pull): the writer then copies, so the log stays bounded.
constexpr int WriterCheckpointPages = 8 * CheckpointPages;
// Long runs of writes pause here until the thread caught up, well before
// the writer's limit: the log only starts over from a write that begins
// once it was copied back whole.
constexpr int PauseWritesPages = 4 * CheckpointPages;
// The full-text index merges its segments in slices of this many pages, a
// moment after the writes stop.
constexpr int SearchIndexMergePages = 32;
constexpr int SearchIndexUpkeepDelayMs = 200;
// The search index of an older store is built in slices of notes, its
// progress told after each: a slice grows while it takes less than the lower
// bound and shrinks above the upper one.
constexpr int FirstIndexSliceNotes = 64;
constexpr int MaxIndexSliceNotes = 8192;
constexpr qint64 GrowIndexSliceBelowMs = 20;
constexpr qint64 ShrinkIndexSliceAboveMs = 80;

QString notesTableSql(const QString& createClause)
{
    return createClause
        + QLatin1String(" ("
                        "  id TEXT PRIMARY KEY,"
                        "  notebook_id TEXT NOT NULL DEFAULT '',"
                        "  body TEXT NOT NULL DEFAULT '',"
                        "  created_at TEXT NOT NULL,"
                        "  updated_at TEXT NOT NULL,"
                        "  modified_at TEXT NOT NULL,"
                        "  deleted_at TEXT,"
                        "  version INTEGER NOT NULL DEFAULT 1,"
                        "  op_version INTEGER NOT NULL DEFAULT 0,"
                        "  sync_status TEXT NOT NULL DEFAULT 'pending',"
                        "  is_sample INTEGER NOT NULL DEFAULT 0,"
                        "  owner_id TEXT,"
                        "  is_shared INTEGER NOT NULL DEFAULT 0,"
                        "  permission TEXT"
                        ")");
}

const QLatin1String NotesNotebookIndexSql("CREATE INDEX IF NOT EXISTS idx_notes_notebook_id ON notes(notebook_id)");
const QLatin1String NotesUpdatedIndexSql("CREATE INDEX IF NOT EXISTS idx_notes_updated_at ON notes(updated_at)");
const QLatin1String NotesModifiedIndexSql("CREATE INDEX IF NOT EXISTS idx_notes_modified_at ON notes(modified_at)");
const QLatin1String NotesDeletedIndexSql("CREATE INDEX IF NOT EXISTS idx_notes_deleted_at ON notes(deleted_at)");
const QLatin1String NotesSyncStatusIndexSql("CREATE INDEX IF NOT EXISTS idx_notes_sync_status ON notes(sync_status)");

const QLatin1String InsertTriggerSql("CREATE TRIGGER IF NOT EXISTS notes_ai AFTER INSERT ON notes BEGIN"
                                     "  INSERT INTO notes_fts(rowid, body) VALUES (new.rowid, new.body);"
                                     " END");
const QLatin1String DeleteTriggerSql(
    "CREATE TRIGGER IF NOT EXISTS notes_ad AFTER DELETE ON notes BEGIN"
    "  INSERT INTO notes_fts(notes_fts, rowid, body) VALUES ('delete', old.rowid, old.body);"
    " END");
const QLatin1String UpdateTriggerSql(
    "CREATE TRIGGER IF NOT EXISTS notes_au AFTER UPDATE ON notes BEGIN"
    "  INSERT INTO notes_fts(notes_fts, rowid, body) VALUES ('delete', old.rowid, old.body);"
    "  INSERT INTO notes_fts(rowid, body) VALUES (new.rowid, new.body);"
    " END");

QStringList initialSchemaStatements()
{
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS notebooks ("
                       "  id TEXT PRIMARY KEY,"
                       "  name TEXT NOT NULL,"
                       "  is_default INTEGER NOT NULL DEFAULT 0,"
                       "  is_shared INTEGER NOT NULL DEFAULT 0,"
                       "  owner_id TEXT,"
                       "  created_at TEXT NOT NULL,"
                       "  updated_at TEXT NOT NULL,"
                       "  deleted_at TEXT,"
                       "  version INTEGER NOT NULL DEFAULT 1,"
                       "  sync_status TEXT NOT NULL DEFAULT 'pending'"
                       ")"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_notebooks_deleted_at ON notebooks(deleted_at)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_notebooks_sync_status ON notebooks(sync_status)"),
        notesTableSql(QStringLiteral("CREATE TABLE IF NOT EXISTS notes")),
        NotesNotebookIndexSql,
        NotesUpdatedIndexSql,
        NotesModifiedIndexSql,
        NotesDeletedIndexSql,
        NotesSyncStatusIndexSql,
        QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS notes_fts USING fts5("
                       "body, content='notes', content_rowid='rowid')"),
        InsertTriggerSql,
        DeleteTriggerSql,
        UpdateTriggerSql,
        QStringLiteral("CREATE TABLE IF NOT EXISTS note_operations ("
                       "  id TEXT PRIMARY KEY,"
                       "  note_id TEXT NOT NULL REFERENCES notes(id),"
                       "  base_version INTEGER NOT NULL,"
                       "  result_version INTEGER NOT NULL,"
                       "  operation TEXT NOT NULL,"
                       "  created_at TEXT NOT NULL,"
                       "  synced INTEGER NOT NULL DEFAULT 0"
                       ")"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_note_operations_version"
                       " ON note_operations(note_id, result_version)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_note_operations_synced ON note_operations(synced)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS note_snapshots ("
                       "  id TEXT PRIMARY KEY,"
                       "  note_id TEXT NOT NULL REFERENCES notes(id),"
                       "  version INTEGER NOT NULL,"
                       "  body TEXT NOT NULL,"
                       "  created_at TEXT NOT NULL,"
                       "  UNIQUE(note_id, version)"
                       ")"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_note_snapshots_version"
                       " ON note_snapshots(note_id, version DESC)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS attachments ("
                       "  id TEXT PRIMARY KEY,"
                       "  note_id TEXT NOT NULL REFERENCES notes(id),"
                       "  filename TEXT NOT NULL,"
                       "  mime_type TEXT NOT NULL,"
                       "  size_bytes INTEGER NOT NULL,"
                       "  created_at TEXT NOT NULL,"
                       "  sync_status TEXT NOT NULL DEFAULT 'pending'"
                       ")"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_attachments_note_id ON attachments(note_id)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS sync_queue ("
                       "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       "  entity_type TEXT NOT NULL,"
                       "  entity_id TEXT NOT NULL,"
                       "  action TEXT NOT NULL,"
                       "  payload TEXT,"
                       "  created_at TEXT NOT NULL,"
                       "  attempts INTEGER NOT NULL DEFAULT 0"
                       ")"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sync_queue_entity ON sync_queue(entity_type, entity_id)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS tasks ("
                       "  id TEXT PRIMARY KEY,"
                       "  note_id TEXT NOT NULL REFERENCES notes(id),"
                       "  text TEXT NOT NULL,"
                       "  is_completed INTEGER NOT NULL DEFAULT 0,"
                       "  source TEXT NOT NULL,"
                       "  line_index INTEGER NOT NULL,"
                       "  char_offset INTEGER NOT NULL,"
                       "  due_date TEXT,"
                       "  due_date_phrase TEXT,"
                       "  extracted_at TEXT NOT NULL,"
                       "  note_updated_at TEXT NOT NULL"
                       ")"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_tasks_note_id ON tasks(note_id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_tasks_completed ON tasks(is_completed)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_tasks_due_date ON tasks(due_date)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS note_task_settings ("
                       "  note_id TEXT PRIMARY KEY REFERENCES notes(id),"
                       "  include_in_todos INTEGER NOT NULL DEFAULT 1"
                       ")"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS preferences ("
                       "  key TEXT PRIMARY KEY,"
                       "  value TEXT"
                       ")"),
    };
}

struct MigrationStep
{
    QString statement;
    QLatin1String label;
};

QList<MigrationStep> dropNotebookFkSteps()
{
    return {
        {notesTableSql(QStringLiteral("CREATE TABLE notes_new")), QLatin1String("create notes_new")},
        {QStringLiteral("INSERT INTO notes_new SELECT id,"
                        "   CASE WHEN notebook_id IN (SELECT id FROM notebooks WHERE is_default = 1)"
                        "        THEN '' ELSE notebook_id END,"
                        "   body, created_at, updated_at, modified_at, deleted_at,"
                        "   version, op_version, sync_status, is_sample, owner_id, is_shared, permission"
                        " FROM notes"),
            QLatin1String("copy notes")},
        {QStringLiteral("DROP TRIGGER IF EXISTS notes_ai"), QLatin1String("drop trigger ai")},
        {QStringLiteral("DROP TRIGGER IF EXISTS notes_ad"), QLatin1String("drop trigger ad")},
        {QStringLiteral("DROP TRIGGER IF EXISTS notes_au"), QLatin1String("drop trigger au")},
        // A store of a later schema that lost its version number has these too;
        // they name notes, so they go before the table does.
        {QStringLiteral("DROP TRIGGER IF EXISTS attachments_ai"), QLatin1String("drop attachments trigger ai")},
        {QStringLiteral("DROP TRIGGER IF EXISTS attachments_ad"), QLatin1String("drop attachments trigger ad")},
        {QStringLiteral("DROP TRIGGER IF EXISTS attachments_au"), QLatin1String("drop attachments trigger au")},
        {QStringLiteral("DROP VIEW IF EXISTS note_search_texts"), QLatin1String("drop search text view")},
        {QStringLiteral("DROP TABLE notes"), QLatin1String("drop notes")},
        {QStringLiteral("ALTER TABLE notes_new RENAME TO notes"), QLatin1String("rename notes_new")},
        {NotesNotebookIndexSql, QLatin1String("idx notebook_id")},
        {NotesUpdatedIndexSql, QLatin1String("idx updated_at")},
        {NotesModifiedIndexSql, QLatin1String("idx modified_at")},
        {NotesDeletedIndexSql, QLatin1String("idx deleted_at")},
        {NotesSyncStatusIndexSql, QLatin1String("idx sync_status")},
        // The copy gave the notes new rowids; the next migration builds the index anew.
        {QStringLiteral("DROP TABLE IF EXISTS notes_fts"), QLatin1String("drop fts")},
        {QStringLiteral("DELETE FROM notebooks WHERE is_default = 1"), QLatin1String("delete default")},
    };
}

// Closing any descriptor of a file drops every lock this process holds on it,
// SQLite's included. The store is therefore never opened outside SQLite, but
// to create it: that descriptor is closed before any connection, on any
// thread, may open the new file.
QMutex& storeCreation()
{
    static QMutex mutex;
    return mutex;
}

// A new store is the user's alone; SQLite gives its log files the store's mode.
// An existing file is not opened.
void createPrivateStore(const QString& path)
{
    const int created = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (created >= 0)
        ::close(created);
}

} // namespace

Database::Database(QObject* parent)
    : QObject(parent)
    , m_connectionName(UuidGenerator::create())
    , m_lockWait(std::make_shared<LockWait>(LockWaitMs))
{
    m_searchIndexUpkeep.setSingleShot(true);
    connect(&m_searchIndexUpkeep, &QTimer::timeout, this, &Database::mergeSearchIndex);
}

Database::~Database()
{
    if (sqlite3* connection = handle()) {
        sqlite3_commit_hook(connection, nullptr, nullptr);
        sqlite3_rollback_hook(connection, nullptr, nullptr);
        sqlite3_wal_hook(connection, nullptr, nullptr);
    }
    // Closed first, so this connection is the last and leaves no log behind.
    m_checkpointer.reset();
    if (m_db.isOpen())
        m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

bool Database::open(const QString& path)
{
    m_problem = Problem::CannotOpen;
    if (path.isEmpty()) {
        qCritical().noquote() << "Failed to open database: no database path";
        return false;
    }
    const QDir directory = QFileInfo(path).absoluteDir();
    if (!directory.exists())
        directory.mkpath(QStringLiteral("."));
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(path);
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(StartUpLockWaitMs));
    {
        const QMutexLocker creating(&storeCreation());
        createPrivateStore(path);
        if (!m_db.open()) {
            qCritical().noquote() << "Failed to open database:" << m_db.lastError().text();
            return false;
        }
    }
    // Reading a store in write-ahead mode makes its log files, with the
    // store's mode: those of a read-only store would keep it read-only after
    // the user made it writable again. SQLite opens a file it may not write
    // read-only, and has read nothing yet: such a store is refused untouched.
    if (sqlite3* connection = handle(); connection && sqlite3_db_readonly(connection, "main") == 1) {
        qCritical().noquote() << "Database cannot be written:" << path;
        m_db.close();
        m_problem = Problem::ReadOnly;
        return false;
    }
    m_problem = inspectExistingStore();
    if (m_problem != Problem::None) {
        m_db.close();
        return false;
    }

    // Synchronous stays at SQLite's FULL: with write-ahead logging anything
    // less can lose committed notes on a power cut.
    QSqlQuery pragma(m_db);
    pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    pragma.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    // A row a REPLACE removes then goes through its delete trigger, so the
    // search index hears of it.
    pragma.exec(QStringLiteral("PRAGMA recursive_triggers=ON"));
    if (sqlite3* connection = handle()) {
        sqlite3_commit_hook(connection, &Database::onCommit, this);
        sqlite3_rollback_hook(connection, &Database::onRollback, this);
        // The log is copied back on a thread of its own instead of inside the
        // commit that fills it: with full syncs that copy takes a tenth of a
        // second or more. This hook replaces SQLite's automatic checkpoint.
        m_checkpointer = std::make_unique<WalCheckpointer>(path, [this](quint64 commit) {
            QMetaObject::invokeMethod(
                this, [this, commit] { onCheckpointFinished(commit); }, Qt::QueuedConnection);
        });
        sqlite3_wal_hook(connection, &Database::onWalCommit, this);
    }

    qInfo().noquote() << "Database opened:" << path;
    return true;
}

// Reads only: a file that is not this program's store, or not yet one it
// knows, must stay exactly as it is.
Database::Problem Database::inspectExistingStore()
{
    sqlite3* connection = handle();
    if (!connection)
        return Problem::CannotOpen;
    const QString path = m_db.databaseName();
    sqlite3_stmt* statement = nullptr;
    QStringList tables;
    int result = sqlite3_prepare_v2(
        connection, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &statement, nullptr);
    if (result == SQLITE_OK) {
        while ((result = sqlite3_step(statement)) == SQLITE_ROW)
            tables.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))));
    }
    sqlite3_finalize(statement);
    if (result != SQLITE_DONE) {
        const int code = sqlite3_extended_errcode(connection) & 0xff;
        qCritical().noquote() << "Failed to open database:" << sqlite3_errmsg(connection) << path;
        return code == SQLITE_NOTADB || code == SQLITE_CORRUPT ? Problem::Damaged : Problem::CannotOpen;
    }
    if (tables.isEmpty())
        return Problem::None;
    if (!tables.contains(QLatin1String("schema_version"))) {
        qCritical().noquote() << "Failed to open database: it belongs to another program:" << path;
        return Problem::Foreign;
    }
    QSqlQuery query(m_db);
    const int version = query.exec(QStringLiteral("SELECT version FROM schema_version LIMIT 1")) && query.next()
        ? query.value(0).toInt()
        : 0;
    query.finish();
    if (version > TargetVersion) {
        qCritical().noquote() << "Failed to open database: its schema version" << version
                              << "is newer than this program's" << TargetVersion << path;
        return Problem::Newer;
    }
    if (version > 0 && !tables.contains(QLatin1String("notes"))) {
        qCritical().noquote() << "Failed to open database: it belongs to another program:" << path;
        return Problem::Foreign;
    }
    return Problem::None;
}

bool Database::checkWritable()
{
    sqlite3* connection = handle();
    if (!connection)
        return false;
    // Taking the write lock is what a read-only file or folder refuses; a
    // lock another process holds for the moment says nothing either way.
    const bool readOnly = sqlite3_db_readonly(connection, "main") == 1
        || (sqlite3_exec(connection, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK
            && (sqlite3_extended_errcode(connection) & 0xff) != SQLITE_BUSY);
    if (!sqlite3_get_autocommit(connection))
        sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
    if (!readOnly)
        return true;
    qCritical().noquote() << "Database cannot be written:" << m_db.databaseName();
    m_problem = Problem::ReadOnly;
    return false;
}

bool Database::runMigrations()
{
    m_problem = Problem::CannotMigrate;
    if (!ensureSchemaVersion()) {
        qCritical().noquote() << "Failed to create schema_version table:" << m_db.lastError().text();
        return false;
    }
    const int version = currentVersion();
    if (version < 0)
        return false;
    const bool migrated = version < TargetVersion && holdsNotes() ? migrateOnOwnThread(version) : migrate(version);
    if (!migrated)
        return false;

    qInfo() << "Database at version" << TargetVersion;
    m_problem = Problem::None;
    if (sqlite3* connection = handle())
        m_lockWait->install(connection);
    // Merges the last run left unfinished, before the first write would do them.
    m_searchIndexUpkeep.start(SearchIndexUpkeepDelayMs);
    return true;
}

bool Database::holdsNotes()
{
    QSqlQuery query(m_db);
    return query.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'notes'"))
        && query.next();
}

// A store that holds notes already may take long to upgrade: one statement
// or the commit of a rebuilt index can take seconds. The upgrade runs on a
// thread and a connection of its own meanwhile, while this thread's event
// loop runs, so that a window showing the progress repaints and answers the
// window system throughout. Input and socket notifications (launches a
// second instance hands over) wait until the store is ready.
bool Database::migrateOnOwnThread(int version)
{
    const QString path = m_db.databaseName();
    bool migrated = false;
    QEventLoop loop;
    const std::unique_ptr<QThread> thread(QThread::create([this, &path, &migrated, &loop, version] {
        Database upgrader;
        // Reported on this object's thread, in the order they happen.
        connect(&upgrader, &Database::upgradeProgress, this, &Database::upgradeProgress, Qt::QueuedConnection);
        connect(&upgrader, &Database::migrationApplied, this, &Database::migrationApplied, Qt::QueuedConnection);
        connect(&upgrader, &Database::migrationError, this, &Database::migrationError, Qt::QueuedConnection);
        migrated = upgrader.open(path) && upgrader.migrate(version);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    }));
    thread->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
    thread->wait();
    return migrated;
}

bool Database::migrate(int version)
{
    if (version < 1) {
        qInfo() << "Running migration 1: initial schema";
        if (!createSchema()) {
            Q_EMIT migrationError(1, QStringLiteral("Failed to create initial schema"));
            return false;
        }
        if (!setVersion(1))
            return false;
        Q_EMIT migrationApplied(1, QStringLiteral("initial schema"));
    }
    if (version <= 1) {
        qInfo() << "Running migration 2: drop default notebook + FK on notes.notebook_id";
        if (!migrateToV2_DropNotebookFk()) {
            Q_EMIT migrationError(2, QStringLiteral("Failed to drop notebook FK"));
            return false;
        }
        if (!setVersion(2))
            return false;
        Q_EMIT migrationApplied(2, QStringLiteral("drop default notebook + FK"));
    }
    // Migration 3 built an index that only this program could keep up; a
    // store below version 4 gets the index of migration 4 instead.
    if (version <= 3) {
        qInfo() << "Running migration 4: index the text notes show, kept by SQLite alone";
        if (!migrateToV4_IndexShownTextInSql()) {
            Q_EMIT migrationError(4, QStringLiteral("Failed to index the text notes show"));
            return false;
        }
        Q_EMIT migrationApplied(4, QStringLiteral("index the text notes show"));
    }
    if (version <= 4) {
        qInfo() << "Running migration 5: work the indexed text out in one pass over the operations";
        if (!migrateToV5_OnePassOverOperations()) {
            Q_EMIT migrationError(5, QStringLiteral("Failed to replace the search text view"));
            return false;
        }
        Q_EMIT migrationApplied(5, QStringLiteral("search text in one pass over the operations"));
    }
    return true;
}

QSqlDatabase& Database::db()
{
    return m_db;
}

sqlite3* Database::handle() const
{
    if (!m_db.isOpen())
        return nullptr;
    const QVariant handle = m_db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

std::shared_ptr<LockWait> Database::lockWait() const
{
    return m_lockWait;
}

void Database::removeFilesAfterCommit(const QStringList& paths)
{
    sqlite3* connection = handle();
    if (connection && !sqlite3_get_autocommit(connection)) {
        m_filesToRemoveOnCommit.append(paths);
        return;
    }
    for (const QString& path : paths)
        QFile::remove(path);
}

// SQLite calls this before it writes the commit, which a full disk or an I/O
// error can still undo: the files wait for the log to hold it (onWalCommit).
// A commit that fails rolls back, and onRollback forgets them.
int Database::onCommit(void* database)
{
    auto* self = static_cast<Database*>(database);
    self->m_lockWait->transactionEnded();
    self->m_filesOfCommitUnderWay.append(std::exchange(self->m_filesToRemoveOnCommit, {}));
    return 0;
}

void Database::onRollback(void* database)
{
    auto* self = static_cast<Database*>(database);
    self->m_lockWait->transactionEnded();
    self->m_filesToRemoveOnCommit.clear();
    self->m_filesOfCommitUnderWay.clear();
}

// Called once a commit is written to the log.
int Database::onWalCommit(void* database, sqlite3* connection, const char* schema, int pages)
{
    auto* self = static_cast<Database*>(database);
    const QStringList paths = std::exchange(self->m_filesOfCommitUnderWay, {});
    for (const QString& path : paths)
        QFile::remove(path);
    ++self->m_commits;
    self->m_logPages = pages;
    self->m_logCopiedBack = false;
    if (pages >= WriterCheckpointPages)
        sqlite3_wal_checkpoint_v2(connection, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    // Also after the writer's own copy: whoever paused hears of it.
    if (pages >= CheckpointPages)
        self->m_checkpointer->request(self->m_commits);
    if (!self->m_mergingSearchIndex)
        self->m_searchIndexUpkeep.start(SearchIndexUpkeepDelayMs);
    return SQLITE_OK;
}

// Left to itself, the full-text index merges its segments inside whichever
// write fills a level, and that write then takes tens of milliseconds. Merging
// in small slices once the writes have stopped leaves it nothing to merge.
void Database::mergeSearchIndex()
{
    sqlite3* connection = handle();
    if (!connection)
        return;
    // A caller's batch is still open: its rows are not for this slice to commit.
    if (!sqlite3_get_autocommit(connection)) {
        m_searchIndexUpkeep.start(SearchIndexUpkeepDelayMs);
        return;
    }
    const sqlite3_int64 changesBefore = sqlite3_total_changes64(connection);
    m_mergingSearchIndex = true;
    QSqlQuery query(m_db);
    const bool merged = query.exec(
        QStringLiteral("INSERT INTO notes_fts(notes_fts, rank) VALUES('merge', %1)").arg(SearchIndexMergePages));
    m_mergingSearchIndex = false;
    // Fewer than two changes: the slice found nothing to merge.
    if (merged && sqlite3_total_changes64(connection) - changesBefore >= 2)
        m_searchIndexUpkeep.start(0);
}

void Database::deferSearchIndexUpkeep()
{
    if (!m_mergingSearchIndex)
        m_searchIndexUpkeep.start(SearchIndexUpkeepDelayMs);
}

int Database::checkpointsCompleted() const
{
    return m_checkpointer ? m_checkpointer->completed() : 0;
}

bool Database::logNeedsCopyBack() const
{
    return m_checkpointer && m_logPages >= PauseWritesPages && !m_logCopiedBack;
}

void Database::onCheckpointFinished(quint64 commit)
{
    // Begun after the last commit, it copied back what no reader still needs:
    // waiting longer would not shorten the log.
    if (commit == m_commits)
        m_logCopiedBack = true;
    Q_EMIT logCheckpointed();
}

bool Database::ensureSchemaVersion()
{
    QSqlQuery query(m_db);
    return query.exec(
        QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (  version INTEGER NOT NULL DEFAULT 0)"));
}

int Database::currentVersion()
{
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("SELECT version FROM schema_version LIMIT 1")))
        return -1;
    if (query.next())
        return query.value(0).toInt();
    QSqlQuery insert(m_db);
    insert.exec(QStringLiteral("INSERT INTO schema_version (version) VALUES (0)"));
    return 0;
}

bool Database::setVersion(int version)
{
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("UPDATE schema_version SET version = ?"));
    query.addBindValue(version);
    return query.exec();
}

bool Database::createSchema()
{
    if (!m_db.transaction())
        return false;

    QSqlQuery query(m_db);
    bool succeeded = true;
    QString errorText;
    for (const QString& statement : initialSchemaStatements()) {
        if (!query.exec(statement)) {
            succeeded = false;
            errorText = query.lastError().text();
            break;
        }
    }
    query.finish();
    if (succeeded && !m_db.commit()) {
        succeeded = false;
        errorText = m_db.lastError().text();
    }
    if (succeeded)
        return true;

    qCritical().noquote() << "Schema creation failed:" << errorText;
    m_db.rollback();
    return false;
}

bool Database::migrateToV2_DropNotebookFk()
{
    QSqlQuery pragma(m_db);
    pragma.exec(QStringLiteral("PRAGMA foreign_keys=OFF"));

    if (!m_db.transaction()) {
        pragma.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
        return false;
    }

    QSqlQuery query(m_db);
    for (const MigrationStep& step : dropNotebookFkSteps()) {
        if (!query.exec(step.statement)) {
            qCritical().noquote() << "migrateToV2" << step.label << query.lastError().text();
            query.finish();
            m_db.rollback();
            pragma.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
            return false;
        }
    }
    query.finish();

    const bool committed = m_db.commit();
    pragma.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    return committed;
}

// One transaction, the version number included: a store killed on the way
// keeps its old index whole and runs this again at the next start.
bool Database::migrateToV4_IndexShownTextInSql()
{
    if (!m_db.transaction())
        return false;
    const auto fail = [this](QSqlQuery& failed) {
        qCritical().noquote() << "migrateToV4" << failed.lastError().text();
        failed.finish();
        m_db.rollback();
        return false;
    };
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("SELECT count(*), coalesce(max(rowid), 0) FROM notes")) || !query.next())
        return fail(query);
    const qint64 total = query.value(0).toLongLong();
    const qint64 lastRowid = query.value(1).toLongLong();
    query.finish();
    // Dropping the old index of a large store takes a while too.
    Q_EMIT upgradeProgress(0, total);
    for (const QString& statement : SearchIndex::createStatements()) {
        if (!query.exec(statement))
            return fail(query);
    }

    QSqlQuery sliceEnd(m_db);
    QSqlQuery fill(m_db);
    if (!sliceEnd.prepare(
            QStringLiteral("SELECT max(rowid) FROM (SELECT rowid FROM notes WHERE rowid > ? ORDER BY rowid LIMIT ?)")))
        return fail(sliceEnd);
    if (!fill.prepare(SearchIndex::fillStatement()))
        return fail(fill);
    qint64 done = 0;
    qint64 after = std::numeric_limits<qint64>::min();
    int sliceNotes = FirstIndexSliceNotes;
    QElapsedTimer clock;
    while (after < lastRowid) {
        clock.start();
        sliceEnd.addBindValue(after);
        sliceEnd.addBindValue(sliceNotes);
        if (!sliceEnd.exec() || !sliceEnd.next())
            return fail(sliceEnd);
        const qint64 upTo = sliceEnd.value(0).isNull() ? lastRowid : sliceEnd.value(0).toLongLong();
        sliceEnd.finish();
        fill.addBindValue(after);
        fill.addBindValue(upTo);
        if (!fill.exec())
            return fail(fill);
        done += fill.numRowsAffected();
        after = upTo;
        const qint64 sliceMs = clock.elapsed();
        if (sliceMs < GrowIndexSliceBelowMs)
            sliceNotes = std::min(sliceNotes * 2, MaxIndexSliceNotes);
        else if (sliceMs > ShrinkIndexSliceAboveMs)
            sliceNotes = std::max(sliceNotes / 2, 1);
        Q_EMIT upgradeProgress(done, total);
    }
    sliceEnd.finish();
    fill.finish();
    query.prepare(QStringLiteral("UPDATE schema_version SET version = 4"));
    if (!query.exec())
        return fail(query);
    return m_db.commit();
}

// The view of schema 4 walked every node of a body; this one works the same
// text out from the operations alone, so the entries stay as they are. One
// transaction with the version number: a kill leaves one set whole.
bool Database::migrateToV5_OnePassOverOperations()
{
    if (!m_db.transaction())
        return false;
    QSqlQuery query(m_db);
    QStringList statements = SearchIndex::replaceTextStatements();
    statements << QStringLiteral("UPDATE schema_version SET version = 5");
    for (const QString& statement : statements) {
        if (!query.exec(statement)) {
            qCritical().noquote() << "migrateToV5" << query.lastError().text();
            query.finish();
            m_db.rollback();
            return false;
        }
    }
    query.finish();
    return m_db.commit();
}
