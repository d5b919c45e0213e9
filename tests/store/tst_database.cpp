#include "FileSizeLimit.h"

#include "store/Database.h"
#include "store/LockWait.h"
#include "store/Platform.h"
#include "store/UuidGenerator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <linux/capability.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>

// Each private slot is a test case run by QtTest. A slot with the _data suffix fills a table of
// rows, and the test of the same name then runs once per row, with init and cleanup around every
// row.
class TestDatabase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test and every data row, so no test sees another's files or the user's
    // real data folder.
    void init();
    // Runs after every test and row, a failed one included: it restores the variable, then deletes
    // the temporary folder with everything the test made.
    void cleanup();

    void newDataDirectory();
    void emptyDataDirVariableUsesDefault();
    void attachmentsDirIsCreated();
    void clientIdIsReadTrimmed_data();
    void clientIdIsReadTrimmed();
    void invalidClientIdFileIsKept_data();
    void invalidClientIdFileIsKept();
    void unreadableClientIdFileIsKept();
    void emptyClientIdFileCountsAsNone();
    void storeBesideNoIdIsTheUsers_data();
    void storeBesideNoIdIsTheUsers();
    void clientIdOnAFullDiskLeavesNoEmptyFile();
    void unwritableDataDirFailsToOpen();

    void schemaObjects();
    void tableColumns_data();
    void tableColumns();
    void foreignKeys_data();
    void foreignKeys();
    void noteWithReferencesCannotBeDeleted_data();
    void noteWithReferencesCannotBeDeleted();
    void snapshotVersionIsUnique();
    void fullTextIndexFollowsNotes();
    void fullTextIndexStaysExactThroughEveryWrite();

    void versionOneFixtureMigrates();
    void reopeningRunsNoMigration();
    void lostVersionRerunsMigrationTwo();
    void malformedVersionReadsAsZero();

    void strangeFilesAreLeftUntouched_data();
    void strangeFilesAreLeftUntouched();
    void unopenablePathFails();
    void emptyPathFails();
    void migrationOneFailureRollsBack();
    void migrationTwoFailureRollsBack();
    void unreadableVersionFails();
    void connectionIsRemovedOnDestruction();
    void versionTwoStoreIsIndexedAgain();
    void versionThreeStoreIsIndexedWithoutTheProgram();
    void upgradeLetsTheEventLoopRun();
    void versionFourStoreKeepsItsEntries();
    void newStoreIsTheUsersAlone();
    void existingFoldersKeepTheirModes_data();
    void existingFoldersKeepTheirModes();
    void writesGiveUpSoonWhileAnotherConnectionWrites();
    void unwritableStoreIsFoundAtStart_data();
    void unwritableStoreIsFoundAtStart();

    void logIsCopiedBackOffTheWritingThread();
    void notesReachTheDatabaseFileBeforeTheWritersLimit();
    void writesThatPauseLetTheLogStartOver();
    void searchIndexIsMergedOnceWritesStop();
    void searchIndexMergeWaitsForCallersTransaction();

private:
    // Path of name inside the current test's temporary folder; an empty name gives the folder
    // itself, which the strange-file test lists before and after opening.
    QString dataPath(const QString& name) const;
    // Opens and migrates in one step. A null result means either step failed, which callers catch
    // with a single QVERIFY.
    std::unique_ptr<Database> openMigrated(const QString& path);

    // Recreated by init for each test and row; resetting it in cleanup removes every file the test
    // made.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The variable's value before init changed it. An unset variable reads as empty and is put
    // back as empty, which Platform::dataDir treats like unset, as emptyDataDirVariableUsesDefault
    // checks.
    QByteArray m_savedDataDir;
};

namespace {

using Migration = QPair<int, QString>;

// Migrations are compared as the (number, description) pairs Database sends with migrationApplied.
// A fresh store reports numbers 1, 2, 4 and 5, so no migration numbered 3 is ever expected in
// these lists.
const Migration IndexMigration {4, QStringLiteral("index the text notes show")};
const Migration TextMigration {5, QStringLiteral("search text in one pass over the operations")};

// A client id in the accepted form: lower-case hex in groups of 8, 4, 4, 4 and 12 characters, 36
// in all, the same form the tests check generated ids against.
const QString ClientIdText = QStringLiteral("0f8e2d4c-6b1a-4c3e-9d7f-1a2b3c4d5e6f");

// Runs one statement on db. When it fails, the statement and the driver's error are logged, so a
// failing QVERIFY(run(...)) leaves its reason in the test output.
bool run(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery query(db);
    if (query.exec(sql))
        return true;
    qWarning().noquote() << "statement failed:" << sql << query.lastError().text();
    return false;
}

// First column of the first row, or an invalid QVariant when the statement fails or returns no
// rows; a caller's toInt then reads 0 and toString an empty string.
QVariant scalar(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql) || !query.next())
        return {};
    return query.value(0);
}

QStringList column(QSqlDatabase& db, const QString& sql, int index = 0)
{
    QStringList values;
    QSqlQuery query(db);
    if (!query.exec(sql))
        return {QStringLiteral("error: ") + query.lastError().text()};
    while (query.next())
        values << query.value(index).toString();
    return values;
}

// Sorted names of the schema objects of one type. It leaves out SQLite's own sqlite_ objects and
// the shadow tables FTS5 keeps for notes_fts under the notes_fts_ prefix, so only the declared
// schema is compared. type is pasted into the statement, and callers pass only fixed words.
QStringList schemaNames(QSqlDatabase& db, const QString& type)
{
    return column(db,
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = '%1'"
                       " AND name NOT LIKE 'sqlite_%' AND name NOT LIKE 'notes_fts_%'"
                       " ORDER BY name")
            .arg(type));
}

// One line per column in declaration order: name, type, then NOT NULL, DEFAULT with the default's
// SQL text, and PK. For example sync_status gives "sync_status TEXT NOT NULL DEFAULT 'pending'":
// the default keeps its quotes because table_info reports it as written in the schema. PK is added
// only where pk is 1, the first column of a primary key.
QStringList tableInfo(QSqlDatabase& db, const QString& table)
{
    QStringList columns;
    QSqlQuery query(db);
    query.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table));
    while (query.next()) {
        const QSqlRecord row = query.record();
        QString text = row.value(QStringLiteral("name")).toString() + QLatin1Char(' ')
            + row.value(QStringLiteral("type")).toString();
        if (row.value(QStringLiteral("notnull")).toInt() == 1)
            text += QLatin1String(" NOT NULL");
        if (!row.value(QStringLiteral("dflt_value")).isNull())
            text += QLatin1String(" DEFAULT ") + row.value(QStringLiteral("dflt_value")).toString();
        if (row.value(QStringLiteral("pk")).toInt() == 1)
            text += QLatin1String(" PK");
        columns << text;
    }
    return columns;
}

// One line per foreign key column in the form "from -> table(to)", for example "note_id ->
// notes(id)"; a table without foreign keys gives an empty list.
QStringList foreignKeyList(QSqlDatabase& db, const QString& table)
{
    QStringList keys;
    QSqlQuery query(db);
    query.exec(QStringLiteral("PRAGMA foreign_key_list(%1)").arg(table));
    while (query.next()) {
        const QSqlRecord row = query.record();
        keys << row.value(QStringLiteral("from")).toString() + QLatin1String(" -> ")
                + row.value(QStringLiteral("table")).toString() + QLatin1Char('(')
                + row.value(QStringLiteral("to")).toString() + QLatin1Char(')');
    }
    return keys;
}

// Number of notes whose indexed text matches word through FTS5; a failing query reads as 0 through
// scalar. The word is pasted between quotes, so callers pass plain single words.
int matchCount(QSqlDatabase& db, const QString& word)
{
    return scalar(db, QStringLiteral("SELECT count(*) FROM notes_fts WHERE notes_fts MATCH '%1'").arg(word)).toInt();
}

// Runs FTS5's integrity-check command on notes_fts. The insert fails, and run logs why, when the
// index does not agree with what it should hold.
bool ftsIntact(QSqlDatabase& db)
{
    return run(db, QStringLiteral("INSERT INTO notes_fts(notes_fts, rank) VALUES('integrity-check', 1)"));
}

// Inserts a note with fixed timestamps and a body that is a JSON list of insert operations: text
// "apple banana" becomes [{"insert":"apple banana\n"}]. A null notebookId is stored as the empty
// string, the column's default and the value a note outside any notebook holds. text is not
// escaped, so callers pass text without quotes or backslashes.
bool insertNote(QSqlDatabase& db, const QString& id, const QString& notebookId, const QString& text)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT INTO notes (id, notebook_id, body, created_at, updated_at, modified_at)"
                                 " VALUES (?, ?, ?, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z',"
                                 " '2026-01-01T00:00:00.000Z')"));
    query.addBindValue(id);
    query.addBindValue(notebookId.isNull() ? QStringLiteral("") : notebookId);
    query.addBindValue(QStringLiteral("[{\"insert\":\"%1\\n\"}]").arg(text));
    return query.exec();
}

// Turns each captured migrationApplied emission, whose arguments are the version number and its
// description, into a pair, keeping the order in which they were sent.
QList<Migration> migrations(const QSignalSpy& spy)
{
    QList<Migration> applied;
    for (const QList<QVariant>& arguments : spy)
        applied << Migration(arguments.at(0).toInt(), arguments.at(1).toString());
    return applied;
}

// The schema as the program wrote it before notes lost the foreign key on
// notebook_id and the default notebook was retired.
const char* const VersionOneSchema = R"SQL(
CREATE TABLE schema_version (  version INTEGER NOT NULL DEFAULT 0);
INSERT INTO schema_version (version) VALUES (1);
CREATE TABLE notebooks (id TEXT PRIMARY KEY, name TEXT NOT NULL, is_default INTEGER NOT NULL DEFAULT 0,
  is_shared INTEGER NOT NULL DEFAULT 0, owner_id TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL,
  deleted_at TEXT, version INTEGER NOT NULL DEFAULT 1, sync_status TEXT NOT NULL DEFAULT 'pending');
CREATE INDEX idx_notebooks_deleted_at ON notebooks(deleted_at);
CREATE INDEX idx_notebooks_sync_status ON notebooks(sync_status);
CREATE TABLE notes (id TEXT PRIMARY KEY, notebook_id TEXT NOT NULL DEFAULT '' REFERENCES notebooks(id),
  body TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL, updated_at TEXT NOT NULL, modified_at TEXT NOT NULL,
  deleted_at TEXT, version INTEGER NOT NULL DEFAULT 1, op_version INTEGER NOT NULL DEFAULT 0,
  sync_status TEXT NOT NULL DEFAULT 'pending', is_sample INTEGER NOT NULL DEFAULT 0, owner_id TEXT,
  is_shared INTEGER NOT NULL DEFAULT 0, permission TEXT);
CREATE INDEX idx_notes_notebook_id ON notes(notebook_id);
CREATE INDEX idx_notes_updated_at ON notes(updated_at);
CREATE INDEX idx_notes_modified_at ON notes(modified_at);
CREATE INDEX idx_notes_deleted_at ON notes(deleted_at);
CREATE INDEX idx_notes_sync_status ON notes(sync_status);
CREATE VIRTUAL TABLE notes_fts USING fts5(body, content='notes', content_rowid='rowid');
CREATE TRIGGER notes_ai AFTER INSERT ON notes BEGIN
  INSERT INTO notes_fts(rowid, body) VALUES (new.rowid, new.body); END;
CREATE TRIGGER notes_ad AFTER DELETE ON notes BEGIN
  INSERT INTO notes_fts(notes_fts, rowid, body) VALUES ('delete', old.rowid, old.body); END;
CREATE TRIGGER notes_au AFTER UPDATE ON notes BEGIN
  INSERT INTO notes_fts(notes_fts, rowid, body) VALUES ('delete', old.rowid, old.body);
  INSERT INTO notes_fts(rowid, body) VALUES (new.rowid, new.body); END;
CREATE TABLE note_operations (id TEXT PRIMARY KEY, note_id TEXT NOT NULL REFERENCES notes(id),
  base_version INTEGER NOT NULL, result_version INTEGER NOT NULL, operation TEXT NOT NULL,
  created_at TEXT NOT NULL, synced INTEGER NOT NULL DEFAULT 0);
CREATE INDEX idx_note_operations_version ON note_operations(note_id, result_version);
CREATE INDEX idx_note_operations_synced ON note_operations(synced);
CREATE TABLE note_snapshots (id TEXT PRIMARY KEY, note_id TEXT NOT NULL REFERENCES notes(id),
  version INTEGER NOT NULL, body TEXT NOT NULL, created_at TEXT NOT NULL, UNIQUE(note_id, version));
CREATE INDEX idx_note_snapshots_version ON note_snapshots(note_id, version DESC);
CREATE TABLE attachments (id TEXT PRIMARY KEY, note_id TEXT NOT NULL REFERENCES notes(id),
  filename TEXT NOT NULL, mime_type TEXT NOT NULL, size_bytes INTEGER NOT NULL, created_at TEXT NOT NULL,
  sync_status TEXT NOT NULL DEFAULT 'pending');
CREATE INDEX idx_attachments_note_id ON attachments(note_id);
CREATE TABLE sync_queue (id INTEGER PRIMARY KEY AUTOINCREMENT, entity_type TEXT NOT NULL,
  entity_id TEXT NOT NULL, action TEXT NOT NULL, payload TEXT, created_at TEXT NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0);
CREATE INDEX idx_sync_queue_entity ON sync_queue(entity_type, entity_id);
CREATE TABLE tasks (id TEXT PRIMARY KEY, note_id TEXT NOT NULL REFERENCES notes(id), text TEXT NOT NULL,
  is_completed INTEGER NOT NULL DEFAULT 0, source TEXT NOT NULL, line_index INTEGER NOT NULL,
  char_offset INTEGER NOT NULL, due_date TEXT, due_date_phrase TEXT, extracted_at TEXT NOT NULL,
  note_updated_at TEXT NOT NULL);
CREATE INDEX idx_tasks_note_id ON tasks(note_id);
CREATE INDEX idx_tasks_completed ON tasks(is_completed);
CREATE INDEX idx_tasks_due_date ON tasks(due_date);
CREATE TABLE note_task_settings (note_id TEXT PRIMARY KEY REFERENCES notes(id),
  include_in_todos INTEGER NOT NULL DEFAULT 1);
CREATE TABLE preferences (key TEXT PRIMARY KEY, value TEXT)
)SQL";

// Rows chosen so migration 2 has work of each kind: a default notebook to retire with a note in
// it, a note in a notebook that stays, and a note with an empty notebook_id. The plain connection
// that loads them leaves SQLite's foreign key checks off, as they are unless turned on, so the
// empty id is accepted. The snapshot, attachment, to-do setting and preference let
// versionOneFixtureMigrates check that those tables survive.
const char* const VersionOneData = R"SQL(
INSERT INTO notebooks VALUES ('nb-default', 'Notes', 1, 0, NULL, '2025-01-01T00:00:00.000Z',
  '2025-01-01T00:00:00.000Z', NULL, 1, 'synced');
INSERT INTO notebooks VALUES ('nb-work', 'Work', 0, 1, 'owner-9', '2025-01-02T00:00:00.000Z',
  '2025-01-03T00:00:00.000Z', NULL, 4, 'synced');
INSERT INTO notes VALUES ('note-a', 'nb-default', '[{"insert":"alpha groceries\n"}]',
  '2025-02-01T10:00:00.000Z', '2025-02-02T10:00:00.000Z', '2025-02-03T10:00:00.000Z', NULL,
  3, 2, 'synced', 1, NULL, 0, NULL);
INSERT INTO notes VALUES ('note-b', 'nb-work', '[{"insert":"bravo meeting\n"}]',
  '2025-03-01T10:00:00.000Z', '2025-03-02T10:00:00.000Z', '2025-03-03T10:00:00.000Z',
  '2025-03-04T10:00:00.000Z', 7, 5, 'conflict', 0, 'owner-9', 1, 'edit');
INSERT INTO notes VALUES ('note-c', '', '[{"insert":"charlie loose\n"}]',
  '2025-04-01T10:00:00.000Z', '2025-04-01T10:00:00.000Z', '2025-04-01T10:00:00.000Z', NULL,
  1, 0, 'pending', 0, NULL, 0, NULL);
INSERT INTO note_snapshots VALUES ('snap-1', 'note-a', 2, '[{"insert":"alpha\n"}]', '2025-02-02T09:00:00.000Z');
INSERT INTO attachments VALUES ('att-1', 'note-b', 'plan.pdf', 'application/pdf', 1234,
  '2025-03-02T09:00:00.000Z', 'synced');
INSERT INTO note_task_settings VALUES ('note-c', 0);
INSERT INTO preferences VALUES ('theme', 'dark')
)SQL";

// A store as the program left it at schema version 2, when the full-text
// index held the stored bodies as they are.
const char* const VersionTwoData = R"SQL(
UPDATE schema_version SET version = 2;
INSERT INTO notes VALUES ('note-x', '', '[{"insert":"visible words"},{"insert":"\n","attributes":{"header":1}},{"attributes":{"bold":true},"insert":"strong"},{"insert":"\n","attributes":{"list":"bullet"}},{"insert":{"zorvelidane-notes-attachment":"zorvelidane-notes://attachment/att-x"}},{"insert":"\n"},{"insert":{"table":"{\"cells\":[[\"cellword\",[{\"insert\":\"runword\"}]]],\"hasHeader\":true}"}},{"insert":"\n"}]',
  '2025-05-01T10:00:00.000Z', '2025-05-01T10:00:00.000Z', '2025-05-01T10:00:00.000Z', NULL,
  1, 0, 'synced', 0, NULL, 0, NULL);
INSERT INTO attachments VALUES ('att-x', 'note-x', 'quarterly-report.pdf', 'application/pdf', 10,
  '2025-05-01T10:00:00.000Z', 'synced')
)SQL";

// A store as the program left it at schema version 3, when the triggers
// worked the indexed text out through a function of the program's own.
const char* const VersionThreeIndex = R"SQL(
UPDATE schema_version SET version = 3;
WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 300)
  INSERT INTO notes (id, body, created_at, updated_at, modified_at)
  SELECT 'bulk-' || i, '[{"insert":"bulk words\n"}]', 't', 't', 't' FROM k;
DROP TRIGGER notes_ai;
DROP TRIGGER notes_ad;
DROP TRIGGER notes_au;
DROP TABLE notes_fts;
CREATE VIRTUAL TABLE notes_fts USING fts5(text, content='');
INSERT INTO notes_fts(rowid, text) SELECT rowid, 'visible words strong' FROM notes;
CREATE TRIGGER notes_ai AFTER INSERT ON notes BEGIN
  INSERT INTO notes_fts(rowid, text) VALUES (new.rowid, note_search_text(new.body, '[]')); END;
CREATE TRIGGER notes_ad AFTER DELETE ON notes BEGIN
  INSERT INTO notes_fts(notes_fts, rowid, text) VALUES ('delete', old.rowid, note_search_text(old.body, '[]')); END;
CREATE TRIGGER attachments_ai AFTER INSERT ON attachments BEGIN
  INSERT INTO notes_fts(notes_fts, rowid, text) SELECT 'delete', n.rowid, note_search_text(n.body, '[]')
    FROM notes n WHERE n.id = new.note_id; END
)SQL";

// A store as the program left it at schema version 4, when the view walked
// every node of a body.
const char* const VersionFourIndex = R"SQL(
UPDATE schema_version SET version = 4;
WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 300)
  INSERT INTO notes (id, body, created_at, updated_at, modified_at)
  SELECT 'bulk-' || i, '[{"insert":"bulk words\n"}]', 't', 't', 't' FROM k;
DROP TRIGGER notes_ai;
DROP TRIGGER notes_ad;
DROP TRIGGER notes_au;
DROP TABLE notes_fts;
CREATE VIEW note_search_texts AS SELECT n.rowid AS rowid,
  CASE WHEN json_valid(n.body) AND json_type(n.body) = 'array' THEN coalesce((
    SELECT group_concat(CASE WHEN t.type = 'text' THEN t.atom ELSE char(10) || coalesce((
      SELECT CASE
        WHEN e.type <> 'text' THEN ''
        WHEN e.key = 'table' THEN CASE WHEN json_valid(e.atom) AND json_type(e.atom, '$.cells') = 'array'
          THEN coalesce((
            SELECT group_concat(coalesce((
              SELECT group_concat(CASE c.type
                  WHEN 'text' THEN c.atom
                  WHEN 'array' THEN coalesce((
                    SELECT group_concat(r.value ->> '$.insert', '') FROM json_each(c.value) r
                    WHERE r.type = 'object' AND json_type(r.value, '$.insert') = 'text'), '')
                  ELSE '' END || char(9), '')
              FROM json_each(w.value) c WHERE w.type = 'array'), '') || char(10), '')
            FROM json_each(e.atom, '$.cells') w), '')
          ELSE '' END
        WHEN e.key IN ('zorvelidane-notes-attachment', 'image') THEN coalesce((
          SELECT a.filename FROM attachments a WHERE a.note_id = n.id AND a.id = CASE
            WHEN substr(e.atom, 1, 31) = 'zorvelidane-notes://attachment/' THEN substr(e.atom, 32)
            WHEN e.key = 'zorvelidane-notes-attachment' THEN e.atom END), '')
        ELSE '' END
      FROM json_each(t.value) e ORDER BY e.key LIMIT 1), '') || char(10) END, '')
    FROM json_tree(n.body) t
    WHERE t.key = 'insert' AND t.type IN ('text', 'object')
      AND instr(t.path, '.') = 0 AND instr(t.path, '][') = 0), '')
  ELSE n.body END AS text FROM notes n;
CREATE VIRTUAL TABLE notes_fts USING fts5(text);
INSERT INTO notes_fts(rowid, text) SELECT rowid, text FROM note_search_texts;
CREATE TRIGGER notes_ai AFTER INSERT ON notes BEGIN
  INSERT OR REPLACE INTO notes_fts(rowid, text) SELECT rowid, text FROM note_search_texts WHERE rowid = new.rowid; END;
CREATE TRIGGER notes_ad AFTER DELETE ON notes BEGIN DELETE FROM notes_fts WHERE rowid = old.rowid; END;
CREATE TRIGGER notes_au AFTER UPDATE OF id, body ON notes WHEN old.body IS NOT new.body OR old.id IS NOT new.id BEGIN
  DELETE FROM notes_fts WHERE rowid = old.rowid;
  INSERT OR REPLACE INTO notes_fts(rowid, text) SELECT rowid, text FROM note_search_texts WHERE rowid = new.rowid; END;
CREATE TRIGGER attachments_ai AFTER INSERT ON attachments BEGIN
  INSERT OR REPLACE INTO notes_fts(rowid, text) SELECT rowid, text FROM note_search_texts
    WHERE rowid = (SELECT rowid FROM notes WHERE id = new.note_id AND instr(body, new.id) > 0); END;
CREATE TRIGGER attachments_ad AFTER DELETE ON attachments BEGIN
  INSERT OR REPLACE INTO notes_fts(rowid, text) SELECT rowid, text FROM note_search_texts
    WHERE rowid = (SELECT rowid FROM notes WHERE id = old.note_id AND instr(body, old.id) > 0); END;
CREATE TRIGGER attachments_au AFTER UPDATE OF id, note_id, filename ON attachments
  WHEN old.id IS NOT new.id OR old.note_id IS NOT new.note_id OR old.filename IS NOT new.filename BEGIN
  INSERT OR REPLACE INTO notes_fts(rowid, text) SELECT rowid, text FROM note_search_texts
    WHERE rowid = (SELECT rowid FROM notes WHERE id = old.note_id AND instr(body, old.id) > 0);
  INSERT OR REPLACE INTO notes_fts(rowid, text) SELECT rowid, text FROM note_search_texts
    WHERE rowid = (SELECT rowid FROM notes WHERE id = new.note_id AND instr(body, new.id) > 0); END
)SQL";

// Root passes every check of a file's mode. While this lives the calling
// thread does not, as any other user would not; for others it changes nothing.
class FileModesHold
{
public:
    // Reads the thread's capability sets, then clears the two override capabilities from the
    // effective set only. The permitted set keeps them, which is what lets the destructor raise
    // them again. Version 3 of the interface describes 64 capabilities in two 32-bit structs, so
    // capability n sits in struct n / 32 at bit n % 32; a capability numbered 33 would be bit 1 of
    // the second struct. If either call fails, isValid reports false and the tests' QVERIFY fails.
    FileModesHold()
    {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        // capget fills both structs of m_saved; the destructor writes them back unchanged.
        m_valid = ::syscall(SYS_capget, &m_header, m_saved) == 0;
        if (!m_valid)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            reduced[capability / 32].effective &= ~(1U << (capability % 32));
        m_valid = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    // Restores the sets read at construction, but only when the reduction took effect: when it
    // failed, nothing had changed.
    ~FileModesHold()
    {
        if (m_valid)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    // Copies are removed so that a single object restores the saved sets, once.
    FileModesHold(const FileModesHold&) = delete;
    FileModesHold& operator=(const FileModesHold&) = delete;

    bool isValid() const { return m_valid; }

private:
    // Zero-initialised, so pid is 0, which the calls read as the calling thread.
    __user_cap_header_struct m_header {};
    __user_cap_data_struct m_saved[2] {};
    bool m_valid = false;
};

// Keeps only the nine rwx bits of owner, group and others, so comparisons with OwnerOnlyFolder and
// OwnerOnlyFile ignore Qt's separate flags for the current user.
QFile::Permissions modeOf(const QString& path)
{
    return QFileInfo(path).permissions()
        & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup
            | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
}

// 0700 for a folder and 0600 for a file: the modes the tests expect on a store the program creates
// itself.
constexpr QFile::Permissions OwnerOnlyFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions OwnerOnlyFile = QFile::ReadOwner | QFile::WriteOwner;

// Splits a script into statements and runs them in order, stopping at the first failure.
bool runScript(QSqlDatabase& db, const char* script)
{
    // Statements end with ";" at a line end; trigger bodies continue on indented lines.
    static const QRegularExpression boundary(QStringLiteral(";\\n(?=\\S)"));
    // The separator goes with the split, so each statement runs without its final semicolon; each
    // script's last statement has none to begin with. Inside notes_au, the first inner statement
    // ends with a semicolon and a line that starts with spaces, so the lookahead fails and the
    // trigger stays whole, while "END;" followed by "CREATE" splits.
    const QStringList statements = QString::fromUtf8(script).split(boundary, Qt::SkipEmptyParts);
    for (const QString& statement : statements) {
        // Pieces that hold only white space are skipped rather than run as empty statements.
        if (!statement.trimmed().isEmpty() && !run(db, statement))
            return false;
    }
    return true;
}

// Builds a database file with plain SQL, outside the class under test.
bool buildDatabase(const QString& path, const QList<const char*>& scripts)
{
    // A fresh connection name keeps this connection apart from Database's and from any other
    // connection a test opens.
    const QString name = UuidGenerator::create();
    bool built = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        built = db.open();
        // Once a script fails, && skips the rest, and built stays false.
        for (const char* script : scripts)
            built = built && runScript(db, script);
        db.close();
    }
    // The handle has gone out of scope by now: Qt removes a connection cleanly only when no
    // QSqlDatabase object still refers to it.
    QSqlDatabase::removeDatabase(name);
    return built;
}

// Whole contents, or an empty array when the file cannot be opened, so a missing file compares
// equal to an empty one.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Creates or truncates the file; succeeds only when every byte was written.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Saves the variable, then points it at a data folder inside a new temporary folder. The data
// folder itself is not created here, so tests see what Platform makes of a missing folder.
void TestDatabase::init()
{
    m_savedDataDir = qgetenv("NOTES_DATA_DIR");
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    qputenv("NOTES_DATA_DIR", dataPath(QStringLiteral("data")).toUtf8());
}

void TestDatabase::cleanup()
{
    qputenv("NOTES_DATA_DIR", m_savedDataDir);
    m_dir.reset();
}

QString TestDatabase::dataPath(const QString& name) const
{
    return m_dir->filePath(name);
}

std::unique_ptr<Database> TestDatabase::openMigrated(const QString& path)
{
    auto database = std::make_unique<Database>();
    if (!database->open(path) || !database->runMigrations())
        return nullptr;
    return database;
}

// A data folder three levels below an existing one must be created whole, and the id, its file and
// the database name must agree.
void TestDatabase::newDataDirectory()
{
    const QString dataDir = dataPath(QStringLiteral("deep/nested/data"));
    qputenv("NOTES_DATA_DIR", dataDir.toUtf8());

    QCOMPARE(Platform::dataDir(), dataDir);
    QVERIFY(QDir(dataDir).exists());
    QCOMPARE(Platform::clientIdPath(), dataDir + QStringLiteral("/client_id"));

    const QString id = Platform::clientId();
    // The generated id is a lower-case UUID in its 36-character text form.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$")).match(id).hasMatch());
    // The file holds exactly the id, with no line end.
    QCOMPARE(fileBytes(Platform::clientIdPath()), id.toUtf8());
    // A second call reads the file back rather than making a new id.
    QCOMPARE(Platform::clientId(), id);

    const QString path = Platform::databasePath();
    // The database file name embeds the id, so the id decides which store opens.
    QCOMPARE(path, dataDir + QStringLiteral("/zorvelidane_notes_") + id + QStringLiteral(".db"));

    Database database;
    QSignalSpy applied(&database, &Database::migrationApplied);
    QSignalSpy failed(&database, &Database::migrationError);
    QVERIFY(database.open(path));
    QVERIFY(database.runMigrations());
    QVERIFY(QFile::exists(path));

    // A fresh store reports four migrations and ends at version 5.
    const QList<Migration> expected {{1, QStringLiteral("initial schema")},
        {2, QStringLiteral("drop default notebook + FK")}, IndexMigration, TextMigration};
    QCOMPARE(migrations(applied), expected);
    QCOMPARE(failed.count(), 0);

    QSqlDatabase& db = database.db();
    QCOMPARE(column(db, QStringLiteral("SELECT version FROM schema_version")), QStringList {QStringLiteral("5")});
    // Migration 2 leaves no notebook rows behind in a fresh store.
    QCOMPARE(scalar(db, QStringLiteral("SELECT count(*) FROM notebooks")).toInt(), 0);
    QCOMPARE(scalar(db, QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    QCOMPARE(scalar(db, QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
    // FULL: a commit is on disk before it returns, power cut or not.
    QCOMPARE(scalar(db, QStringLiteral("PRAGMA synchronous")).toInt(), 2);
}

void TestDatabase::emptyDataDirVariableUsesDefault()
{
    // Test mode points QStandardPaths at a location apart from the user's real data, so creating
    // the default folder touches nothing of theirs.
    QStandardPaths::setTestModeEnabled(true);
    // An empty value must count the same as an unset one.
    qputenv("NOTES_DATA_DIR", QByteArray());
    const QString expected
        = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/zorvelidane/notes");
    // The folder that holds the expected one. It is removed afterwards only if the test created
    // it, taking the expected folder with it.
    const QString parent = QFileInfo(QFileInfo(expected).path()).filePath();
    const bool existed = QDir(parent).exists();
    QCOMPARE(Platform::dataDir(), expected);
    QVERIFY(QDir(expected).exists());
    if (!existed)
        QDir(parent).removeRecursively();
    QStandardPaths::setTestModeEnabled(false);
}

void TestDatabase::attachmentsDirIsCreated()
{
    // The data folder is created by Platform::dataDir, but the attachments folder only appears
    // when attachmentsDir is asked for.
    const QString expected = Platform::dataDir() + QStringLiteral("/attachments");
    QVERIFY(!QDir(expected).exists());
    QCOMPARE(Platform::attachmentsDir(), expected);
    QVERIFY(QDir(expected).exists());
}

void TestDatabase::clientIdIsReadTrimmed_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("id");
    // Each row writes content and expects id back: white space around the id, line ends included,
    // is trimmed, and upper case is accepted and kept as written.
    QTest::newRow("exact") << ClientIdText.toUtf8() << ClientIdText;
    QTest::newRow("line end") << ClientIdText.toUtf8() + "\n" << ClientIdText;
    QTest::newRow("surrounding white space") << "  " + ClientIdText.toUtf8() + " \r\n\t" << ClientIdText;
    QTest::newRow("upper case kept") << ClientIdText.toUpper().toUtf8() << ClientIdText.toUpper();
}

void TestDatabase::clientIdIsReadTrimmed()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, id);
    QVERIFY(writeFile(Platform::clientIdPath(), content));
    QCOMPARE(Platform::clientId(), id);
    // The file is left as written: reading an id never rewrites it trimmed or lower-cased, and the
    // database path uses the id as read.
    QCOMPARE(fileBytes(Platform::clientIdPath()), content);
    QVERIFY(Platform::databasePath().endsWith(QStringLiteral("/zorvelidane_notes_") + id + QStringLiteral(".db")));
}

void TestDatabase::invalidClientIdFileIsKept_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("white space only") << QByteArray(" \n\t ");
    QTest::newRow("not an id") << QByteArray("my-computer");
    QTest::newRow("braces") << "{" + ClientIdText.toUtf8() + "}";
    // One character more than the 36 of an id.
    QTest::newRow("too long") << ClientIdText.toUtf8() + "0";
    QTest::newRow("path text") << QByteArray("../../etc/passwd");
    // The length is given because the bytes start with a NUL, where a plain C string would end: 4
    // escaped bytes plus the 7 letters make 11.
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe\x01garbage", 11);
}

// An existing id names the user's database; replacing it would hide every note.
void TestDatabase::invalidClientIdFileIsKept()
{
    QFETCH(QByteArray, content);
    const QString idPath = Platform::clientIdPath();
    QVERIFY(writeFile(idPath, content));

    // ignoreMessage both silences the critical message and requires it: QtTest fails the test if a
    // registered message never arrives. databasePath is expected to log the same message again, so
    // it is registered a second time.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Client id file holds no valid id")));
    QCOMPARE(Platform::clientId(), QString());
    QCOMPARE(fileBytes(idPath), content);

    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Client id file holds no valid id")));
    const QString path = Platform::databasePath();
    QCOMPARE(path, QString());

    Database database;
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Failed to open database:")));
    // The empty path that follows from a missing id must not open a database.
    QVERIFY(!database.open(path));
    QCOMPARE(fileBytes(idPath), content);
    // Nothing but the kept id file is in the data folder: no database and no replacement id.
    QCOMPARE(QDir(Platform::dataDir()).entryList(QDir::Files), QStringList {QStringLiteral("client_id")});
}

void TestDatabase::unreadableClientIdFileIsKept()
{
    const QString idPath = Platform::clientIdPath();
    // A folder in place of the id file makes it unreadable; clientId returns empty and logs, and
    // the folder is not removed to make room for a new id.
    QVERIFY(QDir().mkpath(idPath));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Cannot read client id file")));
    QCOMPARE(Platform::clientId(), QString());
    QVERIFY(QFileInfo(idPath).isDir());
}

// An empty file holds no id that could name a database: it was never written.
void TestDatabase::emptyClientIdFileCountsAsNone()
{
    const QString idPath = Platform::clientIdPath();
    QVERIFY(writeFile(idPath, QByteArray()));
    // A new id is generated, written over the empty file, and read back the same by a second call.
    const QString id = Platform::clientId();
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$")).match(id).hasMatch());
    QCOMPARE(fileBytes(idPath), id.toUtf8());
    QCOMPARE(Platform::clientId(), id);
}

void TestDatabase::storeBesideNoIdIsTheUsers_data()
{
    const QString other = QStringLiteral("0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0");
    // idFileExists chooses an empty id file or none; stores lists the names whose database files
    // exist; reused says whether the id found must be one of them.
    QTest::addColumn<bool>("idFileExists");
    QTest::addColumn<QStringList>("stores");
    QTest::addColumn<bool>("reused");
    // With exactly one store named by a valid id and no usable id file, that store's id is taken.
    QTest::newRow("empty id file, one store") << true << QStringList {ClientIdText} << true;
    QTest::newRow("no id file, one store") << false << QStringList {ClientIdText} << true;
    // Two stores leave no single choice, so a new id is made; with no store, or with a file whose
    // name is not a valid id, likewise.
    QTest::newRow("empty id file, two stores") << true << QStringList {ClientIdText, other} << false;
    QTest::newRow("empty id file, no store") << true << QStringList {} << false;
    QTest::newRow("a file not named by an id") << true << QStringList {QStringLiteral("backup")} << false;
}

// Without an id the store already in the folder would seem gone: a new,
// empty one would take its place.
void TestDatabase::storeBesideNoIdIsTheUsers()
{
    QFETCH(bool, idFileExists);
    QFETCH(QStringList, stores);
    QFETCH(bool, reused);
    const QString idPath = Platform::clientIdPath();
    if (idFileExists)
        QVERIFY(writeFile(idPath, QByteArray()));
    for (const QString& store : stores)
        QVERIFY(writeFile(Platform::dataDir() + QStringLiteral("/zorvelidane_notes_%1.db").arg(store), "store"));

    const QString id = Platform::clientId();
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$")).match(id).hasMatch());
    // Where no store is reused, the freshly generated id matches none of the listed names.
    QCOMPARE(stores.contains(id), reused);
    // The chosen id is written to the file, so later starts read the same id.
    QCOMPARE(fileBytes(idPath), id.toUtf8());
    QCOMPARE(Platform::clientId(), id);
}

// Otherwise every later start would find an empty file.
void TestDatabase::clientIdOnAFullDiskLeavesNoEmptyFile()
{
    const QString idPath = Platform::clientIdPath();
    QString id;
    {
        // While this object lives, writing the id is expected to fail with a warning; isActive
        // confirms the limit took effect.
        const FileSizeLimit fullDisk(0);
        QVERIFY(fullDisk.isActive());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to store client id:")));
        id = Platform::clientId();
    }
    // The id is still returned for this run: 32 hex digits and 4 hyphens make 36.
    QCOMPARE(id.size(), 36);
    // No file, not even an empty one, is left behind.
    QVERIFY(!QFileInfo::exists(idPath));
    // Once writes work again, an id is made and stored; the test does not require it to equal the
    // one used while writes failed.
    const QString next = Platform::clientId();
    QCOMPARE(fileBytes(idPath), next.toUtf8());
}

void TestDatabase::unwritableDataDirFailsToOpen()
{
    const QString blocker = dataPath(QStringLiteral("blocker"));
    // A regular file where the data folder's parent should be, so the folder cannot be created.
    QVERIFY(writeFile(blocker, "a file where a directory should be"));
    qputenv("NOTES_DATA_DIR", (blocker + QStringLiteral("/data")).toUtf8());

    // Each call tries to store the id and warns again, so two warnings are registered.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to store client id:")));
    const QString first = Platform::clientId();
    QCOMPARE(first.size(), 36);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to store client id:")));
    const QString path = Platform::databasePath();
    // A path is still produced, since the id exists in memory.
    QVERIFY(!path.isEmpty());

    Database database;
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Failed to open database:")));
    // Opening fails, and the file in the way is left as it was.
    QVERIFY(!database.open(path));
    QCOMPARE(fileBytes(blocker), QByteArray("a file where a directory should be"));
}

void TestDatabase::schemaObjects()
{
    const auto database = openMigrated(dataPath(QStringLiteral("schema.db")));
    QVERIFY(database);
    QSqlDatabase& db = database->db();

    // A migrated store holds eleven tables, six triggers, fifteen indexes and one view, each
    // compared by name.
    QCOMPARE(schemaNames(db, QStringLiteral("table")),
        (QStringList {QStringLiteral("attachments"), QStringLiteral("note_operations"),
            QStringLiteral("note_snapshots"), QStringLiteral("note_task_settings"), QStringLiteral("notebooks"),
            QStringLiteral("notes"), QStringLiteral("notes_fts"), QStringLiteral("preferences"),
            QStringLiteral("schema_version"), QStringLiteral("sync_queue"), QStringLiteral("tasks")}));
    QCOMPARE(schemaNames(db, QStringLiteral("trigger")),
        (QStringList {QStringLiteral("attachments_ad"), QStringLiteral("attachments_ai"),
            QStringLiteral("attachments_au"), QStringLiteral("notes_ad"), QStringLiteral("notes_ai"),
            QStringLiteral("notes_au")}));
    // Indexes are listed with their tables; the automatic indexes of PRIMARY KEY and UNIQUE
    // constraints carry the sqlite_ prefix and are left out.
    QCOMPARE(column(db,
                 QStringLiteral("SELECT name || ' ON ' || tbl_name FROM sqlite_master"
                                " WHERE type = 'index' AND name NOT LIKE 'sqlite_%' ORDER BY name")),
        (QStringList {QStringLiteral("idx_attachments_note_id ON attachments"),
            QStringLiteral("idx_note_operations_synced ON note_operations"),
            QStringLiteral("idx_note_operations_version ON note_operations"),
            QStringLiteral("idx_note_snapshots_version ON note_snapshots"),
            QStringLiteral("idx_notebooks_deleted_at ON notebooks"),
            QStringLiteral("idx_notebooks_sync_status ON notebooks"), QStringLiteral("idx_notes_deleted_at ON notes"),
            QStringLiteral("idx_notes_modified_at ON notes"), QStringLiteral("idx_notes_notebook_id ON notes"),
            QStringLiteral("idx_notes_sync_status ON notes"), QStringLiteral("idx_notes_updated_at ON notes"),
            QStringLiteral("idx_sync_queue_entity ON sync_queue"), QStringLiteral("idx_tasks_completed ON tasks"),
            QStringLiteral("idx_tasks_due_date ON tasks"), QStringLiteral("idx_tasks_note_id ON tasks")}));
    // key = 1 keeps the index's key columns and drops the row id that index_xinfo also lists; a
    // desc of 1 shows version is sorted descending within each note.
    QCOMPARE(column(db,
                 QStringLiteral("SELECT name || ':' || desc FROM pragma_index_xinfo('idx_note_snapshots_version')"
                                " WHERE key = 1")),
        (QStringList {QStringLiteral("note_id:0"), QStringLiteral("version:1")}));
    // notes_fts is a plain FTS5 table with one column: it keeps its own copy of each note's text
    // rather than reading it from notes.
    QCOMPARE(scalar(db, QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'notes_fts'")).toString(),
        QStringLiteral("CREATE VIRTUAL TABLE notes_fts USING fts5(text)"));
    // note_search_texts is the view whose text the index is expected to hold, as the rebuilds in
    // later tests compare.
    QCOMPARE(schemaNames(db, QStringLiteral("view")), QStringList {QStringLiteral("note_search_texts")});
}

void TestDatabase::tableColumns_data()
{
    // One row per table, with each column as tableInfo formats it, in declaration order.
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("columns");
    QTest::newRow("schema_version") << "schema_version"
                                    << QStringList {QStringLiteral("version INTEGER NOT NULL DEFAULT 0")};
    QTest::newRow("notebooks") << "notebooks"
                               << QStringList {QStringLiteral("id TEXT PK"), QStringLiteral("name TEXT NOT NULL"),
                                      QStringLiteral("is_default INTEGER NOT NULL DEFAULT 0"),
                                      QStringLiteral("is_shared INTEGER NOT NULL DEFAULT 0"),
                                      QStringLiteral("owner_id TEXT"), QStringLiteral("created_at TEXT NOT NULL"),
                                      QStringLiteral("updated_at TEXT NOT NULL"), QStringLiteral("deleted_at TEXT"),
                                      QStringLiteral("version INTEGER NOT NULL DEFAULT 1"),
                                      QStringLiteral("sync_status TEXT NOT NULL DEFAULT 'pending'")};
    QTest::newRow("notes")
        << "notes"
        << QStringList {QStringLiteral("id TEXT PK"), QStringLiteral("notebook_id TEXT NOT NULL DEFAULT ''"),
               QStringLiteral("body TEXT NOT NULL DEFAULT ''"), QStringLiteral("created_at TEXT NOT NULL"),
               QStringLiteral("updated_at TEXT NOT NULL"), QStringLiteral("modified_at TEXT NOT NULL"),
               QStringLiteral("deleted_at TEXT"), QStringLiteral("version INTEGER NOT NULL DEFAULT 1"),
               QStringLiteral("op_version INTEGER NOT NULL DEFAULT 0"),
               QStringLiteral("sync_status TEXT NOT NULL DEFAULT 'pending'"),
               QStringLiteral("is_sample INTEGER NOT NULL DEFAULT 0"), QStringLiteral("owner_id TEXT"),
               QStringLiteral("is_shared INTEGER NOT NULL DEFAULT 0"), QStringLiteral("permission TEXT")};
    QTest::newRow("note_operations") << "note_operations"
                                     << QStringList {QStringLiteral("id TEXT PK"),
                                            QStringLiteral("note_id TEXT NOT NULL"),
                                            QStringLiteral("base_version INTEGER NOT NULL"),
                                            QStringLiteral("result_version INTEGER NOT NULL"),
                                            QStringLiteral("operation TEXT NOT NULL"),
                                            QStringLiteral("created_at TEXT NOT NULL"),
                                            QStringLiteral("synced INTEGER NOT NULL DEFAULT 0")};
    QTest::newRow("note_snapshots") << "note_snapshots"
                                    << QStringList {QStringLiteral("id TEXT PK"),
                                           QStringLiteral("note_id TEXT NOT NULL"),
                                           QStringLiteral("version INTEGER NOT NULL"),
                                           QStringLiteral("body TEXT NOT NULL"),
                                           QStringLiteral("created_at TEXT NOT NULL")};
    QTest::newRow("attachments") << "attachments"
                                 << QStringList {QStringLiteral("id TEXT PK"), QStringLiteral("note_id TEXT NOT NULL"),
                                        QStringLiteral("filename TEXT NOT NULL"),
                                        QStringLiteral("mime_type TEXT NOT NULL"),
                                        QStringLiteral("size_bytes INTEGER NOT NULL"),
                                        QStringLiteral("created_at TEXT NOT NULL"),
                                        QStringLiteral("sync_status TEXT NOT NULL DEFAULT 'pending'")};
    // sync_queue's id is declared INTEGER PRIMARY KEY AUTOINCREMENT; table_info shows no
    // AUTOINCREMENT, only the PK.
    QTest::newRow("sync_queue") << "sync_queue"
                                << QStringList {QStringLiteral("id INTEGER PK"),
                                       QStringLiteral("entity_type TEXT NOT NULL"),
                                       QStringLiteral("entity_id TEXT NOT NULL"),
                                       QStringLiteral("action TEXT NOT NULL"), QStringLiteral("payload TEXT"),
                                       QStringLiteral("created_at TEXT NOT NULL"),
                                       QStringLiteral("attempts INTEGER NOT NULL DEFAULT 0")};
    QTest::newRow("tasks") << "tasks"
                           << QStringList {QStringLiteral("id TEXT PK"), QStringLiteral("note_id TEXT NOT NULL"),
                                  QStringLiteral("text TEXT NOT NULL"),
                                  QStringLiteral("is_completed INTEGER NOT NULL DEFAULT 0"),
                                  QStringLiteral("source TEXT NOT NULL"), QStringLiteral("line_index INTEGER NOT NULL"),
                                  QStringLiteral("char_offset INTEGER NOT NULL"), QStringLiteral("due_date TEXT"),
                                  QStringLiteral("due_date_phrase TEXT"), QStringLiteral("extracted_at TEXT NOT NULL"),
                                  QStringLiteral("note_updated_at TEXT NOT NULL")};
    QTest::newRow("note_task_settings") << "note_task_settings"
                                        << QStringList {QStringLiteral("note_id TEXT PK"),
                                               QStringLiteral("include_in_todos INTEGER NOT NULL DEFAULT 1")};
    QTest::newRow("preferences") << "preferences"
                                 << QStringList {QStringLiteral("key TEXT PK"), QStringLiteral("value TEXT")};
}

void TestDatabase::tableColumns()
{
    QFETCH(QString, table);
    QFETCH(QStringList, columns);
    // init gives each row its own temporary folder, so columns.db is created and migrated anew for
    // every table.
    const auto database = openMigrated(dataPath(QStringLiteral("columns.db")));
    QVERIFY(database);
    QCOMPARE(tableInfo(database->db(), table), columns);
}

void TestDatabase::foreignKeys_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("keys");
    // After migration, only the five tables that hang off a note keep foreign keys; notes and
    // notebooks have none, and tables not listed here are not checked.
    const QStringList toNotes {QStringLiteral("note_id -> notes(id)")};
    // notes no longer references notebooks, which noteWithReferencesCannotBeDeleted relies on when
    // it files a note under a notebook that does not exist.
    QTest::newRow("notes") << "notes" << QStringList();
    QTest::newRow("notebooks") << "notebooks" << QStringList();
    QTest::newRow("note_operations") << "note_operations" << toNotes;
    QTest::newRow("note_snapshots") << "note_snapshots" << toNotes;
    QTest::newRow("attachments") << "attachments" << toNotes;
    QTest::newRow("tasks") << "tasks" << toNotes;
    QTest::newRow("note_task_settings") << "note_task_settings" << toNotes;
}

void TestDatabase::foreignKeys()
{
    QFETCH(QString, table);
    QFETCH(QStringList, keys);
    const auto database = openMigrated(dataPath(QStringLiteral("keys.db")));
    QVERIFY(database);
    QCOMPARE(foreignKeyList(database->db(), table), keys);
}

void TestDatabase::noteWithReferencesCannotBeDeleted_data()
{
    // Each row pairs an insert that makes a row refer to note n1 with the delete that removes it
    // again.
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("removal");
    QTest::newRow("snapshot") << "INSERT INTO note_snapshots VALUES ('s1', 'n1', 1, 'b', '2026-01-01T00:00:00.000Z')"
                              << "DELETE FROM note_snapshots";
    QTest::newRow("attachment")
        << "INSERT INTO attachments VALUES ('a1', 'n1', 'f.png', 'image/png', 3, '2026-01-01T00:00:00.000Z', 'pending')"
        << "DELETE FROM attachments";
    QTest::newRow("to-do setting") << "INSERT INTO note_task_settings VALUES ('n1', 0)"
                                   << "DELETE FROM note_task_settings";
    QTest::newRow("task")
        << "INSERT INTO tasks (id, note_id, text, source, line_index, char_offset, extracted_at, note_updated_at)"
           " VALUES ('t1', 'n1', 'x', 'checklist', 0, 0, 'a', 'b')"
        << "DELETE FROM tasks";
    QTest::newRow("operation")
        << "INSERT INTO note_operations VALUES ('o1', 'n1', 1, 2, '{}', '2026-01-01T00:00:00.000Z', 0)"
        << "DELETE FROM note_operations";
}

void TestDatabase::noteWithReferencesCannotBeDeleted()
{
    QFETCH(QString, reference);
    QFETCH(QString, removal);
    const auto database = openMigrated(dataPath(QStringLiteral("references.db")));
    QVERIFY(database);
    QSqlDatabase& db = database->db();

    // The notebook id names no notebook; the insert succeeds because notes has no foreign key on
    // it.
    QVERIFY(insertNote(db, QStringLiteral("n1"), QStringLiteral("no-such-notebook"), QStringLiteral("kept")));
    QVERIFY(run(db, reference));

    QSqlQuery deletion(db);
    // With foreign keys on, the referenced note cannot be deleted, and the error names the
    // constraint.
    QVERIFY(!deletion.exec(QStringLiteral("DELETE FROM notes WHERE id = 'n1'")));
    QVERIFY2(deletion.lastError().text().contains(QStringLiteral("FOREIGN KEY"), Qt::CaseInsensitive),
        qPrintable(deletion.lastError().text()));
    // The refused statement left the note in place.
    QCOMPARE(scalar(db, QStringLiteral("SELECT count(*) FROM notes")).toInt(), 1);

    // Once the reference is gone the delete goes through, and the index still agrees with the
    // notes after the refused delete and the real one.
    QVERIFY(run(db, removal));
    QVERIFY(run(db, QStringLiteral("DELETE FROM notes WHERE id = 'n1'")));
    QVERIFY(ftsIntact(db));
}

void TestDatabase::snapshotVersionIsUnique()
{
    const auto database = openMigrated(dataPath(QStringLiteral("unique.db")));
    QVERIFY(database);
    QSqlDatabase& db = database->db();
    QVERIFY(insertNote(db, QStringLiteral("n1"), QString(), QStringLiteral("x")));
    // note_snapshots is unique on (note_id, version): a second snapshot of n1 at version 1 is
    // refused, one at version 2 is accepted.
    QVERIFY(run(db, QStringLiteral("INSERT INTO note_snapshots VALUES ('s1', 'n1', 1, 'b', 't')")));
    QSqlQuery duplicate(db);
    QVERIFY(!duplicate.exec(QStringLiteral("INSERT INTO note_snapshots VALUES ('s2', 'n1', 1, 'c', 't')")));
    QVERIFY(run(db, QStringLiteral("INSERT INTO note_snapshots VALUES ('s3', 'n1', 2, 'c', 't')")));
}

void TestDatabase::fullTextIndexFollowsNotes()
{
    const auto database = openMigrated(dataPath(QStringLiteral("fts.db")));
    QVERIFY(database);
    QSqlDatabase& db = database->db();

    // Each kind of write to notes is followed by a check that the index changed with it.
    QVERIFY(insertNote(db, QStringLiteral("n1"), QString(), QStringLiteral("apple banana")));
    QVERIFY(insertNote(db, QStringLiteral("n2"), QString(), QStringLiteral("banana cherry")));
    QCOMPARE(matchCount(db, QStringLiteral("banana")), 2);
    QCOMPARE(matchCount(db, QStringLiteral("apple")), 1);
    // The body format's own words are no note's text.
    QCOMPARE(matchCount(db, QStringLiteral("insert")), 0);

    // Replacing the body drops the old words from the index: apple leaves, durian arrives, and
    // n2's banana remains.
    QVERIFY(run(db, QStringLiteral("UPDATE notes SET body = '[{\"insert\":\"durian\\n\"}]' WHERE id = 'n1'")));
    QCOMPARE(matchCount(db, QStringLiteral("apple")), 0);
    QCOMPARE(matchCount(db, QStringLiteral("durian")), 1);
    QCOMPARE(matchCount(db, QStringLiteral("banana")), 1);

    // An update that leaves the body alone keeps n2's entry.
    QVERIFY(run(db, QStringLiteral("UPDATE notes SET sync_status = 'synced' WHERE id = 'n2'")));
    QCOMPARE(matchCount(db, QStringLiteral("cherry")), 1);
    QVERIFY(ftsIntact(db));

    // Deleting n2 removes its words and leaves n1's.
    QVERIFY(run(db, QStringLiteral("DELETE FROM notes WHERE id = 'n2'")));
    QCOMPARE(matchCount(db, QStringLiteral("cherry")), 0);
    QCOMPARE(matchCount(db, QStringLiteral("durian")), 1);
    QVERIFY(ftsIntact(db));
}

namespace {

// Every indexed word of every note, as the index holds it.
QStringList indexedWords(QSqlDatabase& db, const QString& table)
{
    // An fts5vocab table of type instance lists one row per word occurrence with its rowid (doc),
    // term and offset. It lives in the temp schema and is dropped at once, so the store's schema
    // is unchanged. Ordering by doc, offset and term makes two indexes of the same content give
    // identical lists.
    run(db, QStringLiteral("CREATE VIRTUAL TABLE temp.%1_words USING fts5vocab(main, %1, 'instance')").arg(table));
    const QStringList words = column(db,
        QStringLiteral("SELECT doc || ' ' || term || ' ' || offset FROM temp.%1_words ORDER BY doc, offset, term")
            .arg(table));
    run(db, QStringLiteral("DROP TABLE temp.%1_words").arg(table));
    return words;
}

// Builds a body: the words and a line end, then for each id an attachment embed followed by a line
// end. With no ids, "third" gives [{"insert":"third\n"}].
QString attachmentBody(const QString& words, const QStringList& attachmentIds)
{
    QString body = QStringLiteral("[{\"insert\":\"%1\\n\"}").arg(words);
    for (const QString& id : attachmentIds)
        body += QStringLiteral(",{\"insert\":{\"zorvelidane-notes-attachment\":\"%1\"}},{\"insert\":\"\\n\"}").arg(id);
    return body + QLatin1Char(']');
}

} // namespace

// After any mix of writes the index holds exactly what indexing the notes
// afresh gives.
void TestDatabase::fullTextIndexStaysExactThroughEveryWrite()
{
    const auto database = openMigrated(dataPath(QStringLiteral("exact.db")));
    QVERIFY(database);
    QSqlDatabase& db = database->db();
    // Prepares sql, binds values by position, and logs the statement and its error when execution
    // fails.
    const auto exec = [&db](const QString& sql, const QVariantList& binds = {}) {
        QSqlQuery query(db);
        query.prepare(sql);
        for (const QVariant& value : binds)
            query.addBindValue(value);
        const bool done = query.exec();
        if (!done)
            qWarning().noquote() << sql << query.lastError().text();
        return done;
    };
    const QString insertNote = QStringLiteral(
        "INSERT INTO notes (id, body, created_at, updated_at, modified_at) VALUES (?, ?, 't', 't', 't')");
    const QString insertAttachment = QStringLiteral("INSERT INTO attachments (id, note_id, filename, mime_type, "
                                                    "size_bytes, created_at) VALUES (?, ?, ?, 'x/y', 1, 't')");
    // Notes name attachments before those rows exist; a4 is named but never added, and a3 is named
    // by two notes.
    QVERIFY(exec(insertNote, {"n1", attachmentBody("first note", {"a1", "a2", "a3"})}));
    QVERIFY(exec(insertNote, {"n2", attachmentBody("second note", {"a3", "a4"})}));
    QVERIFY(exec(insertNote, {"n3", attachmentBody("third", {})}));
    QVERIFY(exec(insertNote, {"n4", attachmentBody("fourth", {"a5"})}));
    // a3 is filed under n2, though n1 names it too.
    QVERIFY(exec(insertAttachment, {"a1", "n1", "alpha one.pdf"}));
    QVERIFY(exec(insertAttachment, {"a2", "n1", "beta two.png"}));
    QVERIFY(exec(insertAttachment, {"a3", "n2", "gamma three.txt"}));
    QVERIFY(exec(insertAttachment, {"a5", "n4", "delta five.doc"}));
    // n1 drops a2, keeps a1 and a3, and names a2x, which does not exist until a2 is given that id
    // below.
    QVERIFY(exec(QStringLiteral("UPDATE notes SET body = ? WHERE id = 'n1'"),
        {attachmentBody("first note edited", {"a1", "a3", "a2x"})}));
    // A rename, a move between notes and a change of id: each changes which note's text holds a
    // filename.
    QVERIFY(exec(QStringLiteral("UPDATE attachments SET filename = 'alpha renamed.pdf' WHERE id = 'a1'")));
    QVERIFY(exec(QStringLiteral("UPDATE attachments SET note_id = 'n1' WHERE id = 'a3'")));
    QVERIFY(exec(QStringLiteral("UPDATE attachments SET id = 'a2x', filename = 'beta moved.png' WHERE id = 'a2'")));
    // INSERT OR REPLACE deletes the conflicting row and inserts a new one, first for an
    // attachment, then for a note.
    QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO attachments (id, note_id, filename, mime_type, size_bytes, "
                                "created_at) VALUES ('a1', 'n1', 'alpha replaced.pdf', 'x/y', 1, 't')")));
    QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO notes (id, body, created_at, updated_at, modified_at) "
                                "VALUES ('n3', ?, 't', 't', 't')"),
        {attachmentBody("third replaced", {})}));
    // Writes that set the body and the filename to their own values, alongside a real change to
    // another column.
    QVERIFY(exec(QStringLiteral("UPDATE notes SET sync_status = 'synced', body = body")));
    QVERIFY(exec(QStringLiteral("UPDATE attachments SET sync_status = 'synced', filename = filename")));
    QVERIFY(exec(QStringLiteral("DELETE FROM attachments WHERE id = 'a5'")));
    QVERIFY(exec(QStringLiteral("DELETE FROM notes WHERE id = 'n4'")));
    // By now a3 has moved to n1 and a4 was never added, so this delete removes no row before n2
    // itself goes.
    QVERIFY(exec(QStringLiteral("DELETE FROM attachments WHERE note_id = 'n2'")));
    QVERIFY(exec(QStringLiteral("DELETE FROM notes WHERE id = 'n2'")));

    // Traced for n1 at rowid 1: first, note and edited take offsets 0 to 2; a1's "alpha
    // replaced.pdf" gives alpha 3, replaced 4 and pdf 5; a3's "gamma three.txt" takes 6 to 8;
    // a2x's "beta moved.png" gives beta 9 and moved 10. The two spot checks show the replaced
    // filename and the renamed id reached the index.
    const QStringList kept = indexedWords(db, QStringLiteral("notes_fts"));
    QVERIFY(kept.contains(QStringLiteral("1 replaced 4")));
    QVERIFY(kept.contains(QStringLiteral("1 moved 10")));
    // A new table filled from the view is the index built afresh; equal word lists mean the
    // step-by-step updates left nothing stale and missed nothing.
    QVERIFY(exec(QStringLiteral("CREATE VIRTUAL TABLE fresh_fts USING fts5(text)")));
    QVERIFY(exec(QStringLiteral("INSERT INTO fresh_fts(rowid, text) SELECT rowid, text FROM note_search_texts")));
    QCOMPARE(kept, indexedWords(db, QStringLiteral("fresh_fts")));
    // gamma survives through a3, now under n1; delta went with a5, and second with n2.
    QCOMPARE(matchCount(db, QStringLiteral("gamma")), 1);
    QCOMPARE(matchCount(db, QStringLiteral("delta")), 0);
    QCOMPARE(matchCount(db, QStringLiteral("second")), 0);
}

void TestDatabase::versionOneFixtureMigrates()
{
    const QString path = dataPath(QStringLiteral("v1.db"));
    // A version one store must reach version 5 through migrations 2, 4 and 5 and end with the same
    // tables, indexes, triggers and columns as a fresh store.
    QVERIFY(buildDatabase(path, {VersionOneSchema, VersionOneData}));

    Database database;
    QSignalSpy applied(&database, &Database::migrationApplied);
    QVERIFY(database.open(path));
    QVERIFY(database.runMigrations());
    QCOMPARE(migrations(applied),
        (QList<Migration> {{2, QStringLiteral("drop default notebook + FK")}, IndexMigration, TextMigration}));

    QSqlDatabase& db = database.db();
    QCOMPARE(scalar(db, QStringLiteral("SELECT version FROM schema_version")).toInt(), 5);
    // Only the default notebook is retired; nb-work stays.
    QCOMPARE(column(db, QStringLiteral("SELECT id FROM notebooks")), QStringList {QStringLiteral("nb-work")});
    // note-a, which was in the retired notebook, now has an empty notebook_id; note-b keeps
    // nb-work, and note-c keeps its empty one.
    QCOMPARE(column(db, QStringLiteral("SELECT id || '=' || notebook_id FROM notes ORDER BY id")),
        (QStringList {QStringLiteral("note-a="), QStringLiteral("note-b=nb-work"), QStringLiteral("note-c=")}));

    // Every other column survives the table rebuild unchanged.
    QCOMPARE(column(db,
                 QStringLiteral(
                     "SELECT body || '|' || created_at || '|' || updated_at || '|' || modified_at || '|'"
                     " || coalesce(deleted_at, 'null') || '|' || version || '|' || op_version || '|' || sync_status"
                     " || '|' || is_sample || '|' || coalesce(owner_id, 'null') || '|' || is_shared || '|'"
                     " || coalesce(permission, 'null') FROM notes WHERE id = 'note-b'")),
        QStringList {
            QStringLiteral("[{\"insert\":\"bravo meeting\\n\"}]|2025-03-01T10:00:00.000Z|2025-03-02T10:00:00.000Z|"
                           "2025-03-03T10:00:00.000Z|2025-03-04T10:00:00.000Z|7|5|conflict|0|owner-9|1|edit")});
    QCOMPARE(column(db, QStringLiteral("SELECT version || sync_status || is_sample FROM notes WHERE id = 'note-a'")),
        QStringList {QStringLiteral("3synced1")});
    QCOMPARE(scalar(db, QStringLiteral("SELECT note_id FROM note_snapshots WHERE id = 'snap-1'")).toString(),
        QStringLiteral("note-a"));
    QCOMPARE(
        scalar(db, QStringLiteral("SELECT size_bytes FROM attachments WHERE id = 'att-1'")).toLongLong(), qint64(1234));
    QCOMPARE(scalar(db, QStringLiteral("SELECT include_in_todos FROM note_task_settings")).toInt(), 0);
    QCOMPARE(scalar(db, QStringLiteral("SELECT value FROM preferences WHERE key = 'theme'")).toString(),
        QStringLiteral("dark"));

    // The bodies were indexed again from their text: each note's first word matches once, and the
    // JSON key insert not at all.
    for (const QString& word : {QStringLiteral("alpha"), QStringLiteral("bravo"), QStringLiteral("charlie")})
        QCOMPARE(matchCount(db, word), 1);
    QCOMPARE(matchCount(db, QStringLiteral("insert")), 0);
    QVERIFY(ftsIntact(db));

    // The reference to notebooks is gone, every remaining reference holds, and checking stays on.
    QCOMPARE(foreignKeyList(db, QStringLiteral("notes")), QStringList());
    QCOMPARE(column(db, QStringLiteral("PRAGMA foreign_key_check")), QStringList());
    QCOMPARE(scalar(db, QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
    // A note may now name a notebook that does not exist, and it is indexed like any other.
    QVERIFY(insertNote(db, QStringLiteral("note-d"), QStringLiteral("nb-gone"), QStringLiteral("delta")));
    QCOMPARE(matchCount(db, QStringLiteral("delta")), 1);

    // A second store in the same test folder gives the fresh schema to compare with, object by
    // object and column by column.
    const auto fresh = openMigrated(dataPath(QStringLiteral("fresh.db")));
    QVERIFY(fresh);
    QCOMPARE(schemaNames(db, QStringLiteral("table")), schemaNames(fresh->db(), QStringLiteral("table")));
    QCOMPARE(schemaNames(db, QStringLiteral("index")), schemaNames(fresh->db(), QStringLiteral("index")));
    QCOMPARE(schemaNames(db, QStringLiteral("trigger")), schemaNames(fresh->db(), QStringLiteral("trigger")));
    for (const QString& table : schemaNames(db, QStringLiteral("table")))
        QCOMPARE(tableInfo(db, table), tableInfo(fresh->db(), table));
}

void TestDatabase::reopeningRunsNoMigration()
{
    const QString path = dataPath(QStringLiteral("reopen.db"));
    {
        // The first Database is destroyed at the end of this block, closing its connection before
        // the store is opened again.
        const auto database = openMigrated(path);
        QVERIFY(database);
        QVERIFY(insertNote(database->db(), QStringLiteral("n1"), QString(), QStringLiteral("persisted")));
    }
    Database database;
    QSignalSpy applied(&database, &Database::migrationApplied);
    QVERIFY(database.open(path));
    // Two calls in a row must both succeed without reporting any migration.
    QVERIFY(database.runMigrations());
    QVERIFY(database.runMigrations());
    QCOMPARE(applied.count(), 0);
    QCOMPARE(matchCount(database.db(), QStringLiteral("persisted")), 1);
}

// The number is stored after the migration committed; when storing it failed,
// the next start runs migration 2 again over the migrated schema.
void TestDatabase::lostVersionRerunsMigrationTwo()
{
    const QString path = dataPath(QStringLiteral("rerun.db"));
    {
        const auto database = openMigrated(path);
        QVERIFY(database);
        // The note is filed under nb-1, a notebook that does not exist, to show the rerun leaves
        // notebook ids other than the retired default's alone.
        QVERIFY(insertNote(database->db(), QStringLiteral("n1"), QStringLiteral("nb-1"), QStringLiteral("echo")));
        // The recorded version goes back to 1 while the schema stays at version 5.
        QVERIFY(run(database->db(), QStringLiteral("UPDATE schema_version SET version = 1")));
    }
    Database database;
    QSignalSpy applied(&database, &Database::migrationApplied);
    QVERIFY(database.open(path));
    QVERIFY(database.runMigrations());
    // Migrations 2, 4 and 5 run again over the already migrated schema, and all of them succeed.
    QCOMPARE(migrations(applied),
        (QList<Migration> {{2, QStringLiteral("drop default notebook + FK")}, IndexMigration, TextMigration}));
    QCOMPARE(scalar(database.db(), QStringLiteral("SELECT notebook_id FROM notes")).toString(), QStringLiteral("nb-1"));
    QCOMPARE(matchCount(database.db(), QStringLiteral("echo")), 1);
    QVERIFY(ftsIntact(database.db()));
}

void TestDatabase::malformedVersionReadsAsZero()
{
    const QString path = dataPath(QStringLiteral("malformed.db"));
    {
        const auto database = openMigrated(path);
        QVERIFY(database);
        QVERIFY(insertNote(database->db(), QStringLiteral("n1"), QString(), QStringLiteral("foxtrot")));
        // The column is INTEGER, but SQLite stores the text as given because it cannot be read as
        // a number.
        QVERIFY(run(database->db(), QStringLiteral("UPDATE schema_version SET version = 'garbage'")));
    }
    Database database;
    QSignalSpy applied(&database, &Database::migrationApplied);
    QVERIFY(database.open(path));
    QVERIFY(database.runMigrations());
    // Four emissions: migrations 1, 2, 4 and 5 all run again over the existing schema, keeping the
    // note and its index entry.
    QCOMPARE(applied.count(), 4);
    QCOMPARE(scalar(database.db(), QStringLiteral("SELECT version FROM schema_version")).toInt(), 5);
    QCOMPARE(matchCount(database.db(), QStringLiteral("foxtrot")), 1);
}

void TestDatabase::strangeFilesAreLeftUntouched_data()
{
    // Each row names a kind of file Database must refuse, the Problem it must report, and a piece
    // of the critical message it must log. Problem is stored as int in the data table and compared
    // as int.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("problem");
    QTest::addColumn<QString>("logged");
    QTest::newRow("not a database") << "garbage" << int(Database::Problem::Damaged) << "file is not a database";
    QTest::newRow("another program's database") << "foreign" << int(Database::Problem::Foreign) << "another program";
    QTest::newRow("another program's database, write-ahead log")
        << "foreign-wal" << int(Database::Problem::Foreign) << "another program";
    // A schema_version table alone, with no notes table, still counts as another program's file.
    QTest::newRow("a version table but no notes")
        << "version-only" << int(Database::Problem::Foreign) << "another program";
    // A store this program migrated, whose recorded version is then raised past its own.
    QTest::newRow("a newer schema") << "newer" << int(Database::Problem::Newer) << "is newer than this program's";
}

// Nothing is written to a file the program does not know: no version table,
// no switch to write-ahead logging, not a byte.
void TestDatabase::strangeFilesAreLeftUntouched()
{
    QFETCH(QString, kind);
    QFETCH(int, problem);
    QFETCH(QString, logged);
    const QString path = dataPath(QStringLiteral("strange.db"));
    if (kind == QLatin1String("garbage")) {
        // "not a database " is 15 bytes, repeated 2048 times for 30720 bytes that are not SQLite
        // data.
        QVERIFY(writeFile(path, QByteArray("not a database ").repeated(2048)));
    } else if (kind == QLatin1String("foreign")) {
        QVERIFY(buildDatabase(path, {"CREATE TABLE contacts (name TEXT);\nINSERT INTO contacts VALUES ('Ann')"}));
    } else if (kind == QLatin1String("foreign-wal")) {
        // A foreign file that is already in write-ahead mode.
        QVERIFY(buildDatabase(path, {"PRAGMA journal_mode=WAL;\nCREATE TABLE contacts (name TEXT)"}));
    } else if (kind == QLatin1String("version-only")) {
        QVERIFY(buildDatabase(path,
            {"CREATE TABLE schema_version (version INTEGER);\n"
             "INSERT INTO schema_version VALUES (2)"}));
    } else {
        {
            // Built with Database itself and closed, then given version 99.
            const auto database = openMigrated(path);
            QVERIFY(database);
            QVERIFY(insertNote(database->db(), QStringLiteral("n1"), QString(), QStringLiteral("kept")));
            QVERIFY(run(database->db(), QStringLiteral("UPDATE schema_version SET version = 99")));
        }
        // Closing the last connection copied the log back into the file and deleted it, so the
        // bytes compared below are the whole store.
        QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
    }
    const QByteArray bytes = fileBytes(path);
    QVERIFY(!bytes.isEmpty());
    // Listing the folder before and after catches any log, shared-memory or journal file that
    // opening might create.
    const QStringList filesBefore = QDir(dataPath(QString())).entryList(QDir::Files);

    Database database;
    // logged is matched as plain text, escaped for use in the pattern.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QRegularExpression::escape(logged)));
    QVERIFY(!database.open(path));
    // open must fail, report the expected problem, leave the connection closed, and change neither
    // the file's bytes nor the folder.
    QCOMPARE(int(database.problem()), problem);
    QVERIFY(!database.db().isOpen());
    QCOMPARE(fileBytes(path), bytes);
    QCOMPARE(QDir(dataPath(QString())).entryList(QDir::Files), filesBefore);
}

void TestDatabase::unopenablePathFails()
{
    // The path runs through a regular file, so neither the folder nor the database file can be
    // created.
    const QString blocker = dataPath(QStringLiteral("blocker"));
    QVERIFY(writeFile(blocker, "x"));
    Database database;
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Failed to open database: ")));
    QVERIFY(!database.open(blocker + QStringLiteral("/sub/notes.db")));
    QVERIFY(!database.db().isOpen());
}

void TestDatabase::emptyPathFails()
{
    Database database;
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Failed to open database:")));
    // An empty path must fail rather than open anything, and leave the connection closed.
    QVERIFY(!database.open(QString()));
    QVERIFY(!database.db().isOpen());
}

void TestDatabase::migrationOneFailureRollsBack()
{
    const QString path = dataPath(QStringLiteral("blocked-v1.db"));
    // A view named notes stops migration 1 from creating the notes table; open still accepts this
    // file, as the test requires.
    QVERIFY(buildDatabase(path,
        {"CREATE TABLE schema_version (  version INTEGER NOT NULL DEFAULT 0);\nCREATE VIEW notes AS SELECT 1 AS id"}));

    Database database;
    QSignalSpy applied(&database, &Database::migrationApplied);
    QSignalSpy failed(&database, &Database::migrationError);
    QVERIFY(database.open(path));
    // The failure is logged with the driver's reason after the prefix.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Schema creation failed: .+")));
    QVERIFY(!database.runMigrations());

    // No migration is reported applied, and exactly one failure is reported, for migration 1 with
    // its description.
    QCOMPARE(applied.count(), 0);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toInt(), 1);
    QCOMPARE(failed.at(0).at(1).toString(), QStringLiteral("Failed to create initial schema"));
    // Everything the migration had begun was rolled back: only the fixture's table remains, and
    // the version reads 0.
    QCOMPARE(schemaNames(database.db(), QStringLiteral("table")), QStringList {QStringLiteral("schema_version")});
    QCOMPARE(scalar(database.db(), QStringLiteral("SELECT version FROM schema_version")).toInt(), 0);
}

void TestDatabase::migrationTwoFailureRollsBack()
{
    const QString path = dataPath(QStringLiteral("blocked-v2.db"));
    // A version one store whose notes table lacks the permission column, so migration 2's copy of
    // notes fails partway.
    QVERIFY(buildDatabase(
        path, {VersionOneSchema, VersionOneData, "DROP TRIGGER notes_au;\nALTER TABLE notes DROP COLUMN permission"}));

    Database database;
    QSignalSpy applied(&database, &Database::migrationApplied);
    QSignalSpy failed(&database, &Database::migrationError);
    QVERIFY(database.open(path));
    // The log names the copy step that failed.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^migrateToV2 copy notes .+")));
    QVERIFY(!database.runMigrations());

    QCOMPARE(applied.count(), 0);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toInt(), 2);
    QCOMPARE(failed.at(0).at(1).toString(), QStringLiteral("Failed to drop notebook FK"));

    QSqlDatabase& db = database.db();
    // After the rollback the store is as it was: version 1, foreign key checks back on, no
    // leftover notes_new, the reference to notebooks and the default notebook kept, and note-a
    // still in it.
    QCOMPARE(scalar(db, QStringLiteral("SELECT version FROM schema_version")).toInt(), 1);
    QCOMPARE(scalar(db, QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
    QVERIFY(!schemaNames(db, QStringLiteral("table")).contains(QStringLiteral("notes_new")));
    QCOMPARE(foreignKeyList(db, QStringLiteral("notes")), QStringList {QStringLiteral("notebook_id -> notebooks(id)")});
    QCOMPARE(scalar(db, QStringLiteral("SELECT count(*) FROM notebooks WHERE is_default = 1")).toInt(), 1);
    QCOMPARE(column(db, QStringLiteral("SELECT notebook_id FROM notes WHERE id = 'note-a'")),
        QStringList {QStringLiteral("nb-default")});
}

void TestDatabase::unreadableVersionFails()
{
    const QString path = dataPath(QStringLiteral("odd-version.db"));
    // schema_version without a version column: runMigrations fails before any migration starts, so
    // no signal is sent and no table is created.
    QVERIFY(buildDatabase(path, {"CREATE TABLE schema_version (v INTEGER)"}));

    Database database;
    QSignalSpy applied(&database, &Database::migrationApplied);
    QSignalSpy failed(&database, &Database::migrationError);
    QVERIFY(database.open(path));
    QVERIFY(!database.runMigrations());
    QCOMPARE(applied.count(), 0);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(schemaNames(database.db(), QStringLiteral("table")), QStringList {QStringLiteral("schema_version")});
}

void TestDatabase::connectionIsRemovedOnDestruction()
{
    auto first = std::make_unique<Database>();
    auto second = std::make_unique<Database>();
    QVERIFY(first->open(dataPath(QStringLiteral("one.db"))));
    QVERIFY(second->open(dataPath(QStringLiteral("two.db"))));
    // Two Database objects get distinct connection names; destroying one removes its connection
    // from Qt's registry and leaves the other open.
    const QString firstName = first->db().connectionName();
    const QString secondName = second->db().connectionName();
    QVERIFY(firstName != secondName);
    QVERIFY(QSqlDatabase::contains(firstName));

    first.reset();
    QVERIFY(!QSqlDatabase::contains(firstName));
    QVERIFY(QSqlDatabase::contains(secondName));
    QVERIFY(second->db().isOpen());
}

void TestDatabase::versionTwoStoreIsIndexedAgain()
{
    const QString path = dataPath(QStringLiteral("v2.db"));
    // A version 2 store indexed the raw JSON bodies, so the JSON key insert matched once; after
    // migrations 4 and 5, only the note's visible text and the attachment's filename are indexed.
    QVERIFY(buildDatabase(path, {VersionOneSchema, VersionTwoData}));
    {
        // The raw index is read through a plain connection before Database migrates it.
        const QString name = UuidGenerator::create();
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QCOMPARE(matchCount(db, QStringLiteral("insert")), 1);
        db.close();
        // Dropping the handle before removeDatabase lets Qt remove the connection without warning
        // that it is still in use.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }

    Database database;
    QSignalSpy applied(&database, &Database::migrationApplied);
    QVERIFY(database.open(path));
    QVERIFY(database.runMigrations());
    QCOMPARE(migrations(applied), (QList<Migration> {IndexMigration, TextMigration}));
    QSqlDatabase& db = database.db();
    // cellword and runword come from the table cells, quarterly and report from the attachment's
    // filename.
    for (const char* word : {"visible", "strong", "cellword", "runword", "quarterly", "report"})
        QVERIFY2(matchCount(db, QLatin1String(word)) == 1, word);
    // None of the body's JSON keys, attribute names or link text is indexed. The tokenizer folds
    // case, so hasheader covers hasHeader.
    for (const char* word : {"insert", "attributes", "header", "list", "bullet", "bold", "cells", "hasheader", "table",
             "attachment", "zorvelidane", "att"})
        QVERIFY2(matchCount(db, QLatin1String(word)) == 0, word);
    QVERIFY(ftsIntact(db));
    QCOMPARE(scalar(db, QStringLiteral("SELECT count(*) FROM notes")).toInt(), 1);
}

void TestDatabase::versionThreeStoreIsIndexedWithoutTheProgram()
{
    const QString path = dataPath(QStringLiteral("v3.db"));
    // The version 3 fixture's triggers call note_search_text, a function no connection in this
    // test registers. The migration must rebuild the index and triggers so that writes from a
    // plain connection keep it right.
    QVERIFY(buildDatabase(path, {VersionOneSchema, VersionTwoData, VersionThreeIndex}));

    Database database;
    QSignalSpy applied(&database, &Database::migrationApplied);
    QSignalSpy progress(&database, &Database::upgradeProgress);
    QVERIFY(database.open(path));
    QVERIFY(database.runMigrations());
    QCOMPARE(migrations(applied), (QList<Migration> {IndexMigration, TextMigration}));
    QSqlDatabase& db = database.db();
    QCOMPARE(scalar(db, QStringLiteral("SELECT version FROM schema_version")).toInt(), 5);
    for (const char* word : {"visible", "strong", "cellword", "runword", "quarterly", "report"})
        QVERIFY2(matchCount(db, QLatin1String(word)) == 1, word);
    // Each of the 300 bulk notes was indexed from its own body, not from the fixed words the old
    // index held.
    QCOMPARE(matchCount(db, QStringLiteral("bulk")), 300);
    for (const char* word : {"insert", "attributes", "header", "cells", "zorvelidane"})
        QVERIFY2(matchCount(db, QLatin1String(word)) == 0, word);
    QVERIFY(ftsIntact(db));

    // Reported in notes, from none to all, never backwards.
    QVERIFY(progress.count() > 2);
    // Progress counts notes: 300 bulk notes and note-x make 301, reported first as (0, 301) and
    // last as (301, 301).
    QCOMPARE(progress.first(), (QVariantList {qint64(0), qint64(301)}));
    QCOMPARE(progress.last(), (QVariantList {qint64(301), qint64(301)}));
    for (int i = 1; i < progress.count(); ++i)
        QVERIFY(progress.at(i).at(0).toLongLong() >= progress.at(i - 1).at(0).toLongLong());

    // A plain connection writes as another client would, with only SQLite's built-in SQL
    // available.
    const QString plainName = UuidGenerator::create();
    {
        QSqlDatabase plain = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), plainName);
        plain.setDatabaseName(path);
        QVERIFY(plain.open());
        QVERIFY(insertNote(plain, QStringLiteral("note-y"), QString(), QStringLiteral("written elsewhere")));
        // Renaming the attachment's file must replace quarterly with annual in note-x's entry.
        QVERIFY(run(plain, QStringLiteral("UPDATE attachments SET filename = 'annual.pdf' WHERE id = 'att-x'")));
        plain.close();
    }
    QSqlDatabase::removeDatabase(plainName);
    QCOMPARE(matchCount(db, QStringLiteral("elsewhere")), 1);
    QCOMPARE(matchCount(db, QStringLiteral("annual")), 1);
    QCOMPARE(matchCount(db, QStringLiteral("quarterly")), 0);
}

// An upgrade can hold a statement or a commit for seconds: meanwhile the
// calling thread handles its events (a window showing the progress repaints
// and answers the window system), and hears the progress on its own thread.
void TestDatabase::upgradeLetsTheEventLoopRun()
{
    const QString path = dataPath(QStringLiteral("v3-events.db"));
    QVERIFY(buildDatabase(path, {VersionOneSchema, VersionTwoData, VersionThreeIndex}));

    Database database;
    QVERIFY(database.open(path));
    bool upgrading = false;
    int handledWhileUpgrading = 0;
    QTimer tick;
    // A zero-interval timer fires whenever the event loop is free; counting its ticks while
    // upgrading is set shows that events were handled inside runMigrations.
    tick.setInterval(0);
    connect(&tick, &QTimer::timeout, this, [&] { handledWhileUpgrading += upgrading ? 1 : 0; });
    tick.start();
    QList<QThread*> reportedOn;
    connect(&database, &Database::upgradeProgress, this,
        [&reportedOn](qint64, qint64) { reportedOn.append(QThread::currentThread()); });
    upgrading = true;
    QVERIFY(database.runMigrations());
    upgrading = false;

    // At least one tick and one progress report arrived during the upgrade, every report on the
    // test's own thread.
    QVERIFY(handledWhileUpgrading > 0);
    QVERIFY(!reportedOn.isEmpty());
    for (QThread* thread : std::as_const(reportedOn))
        QCOMPARE(thread, QThread::currentThread());
    QCOMPARE(scalar(database.db(), QStringLiteral("SELECT version FROM schema_version")).toInt(), 5);
    QCOMPARE(matchCount(database.db(), QStringLiteral("bulk")), 300);
}

// Only the view and the triggers change: the entries hold the same text,
// and writes of any client go on through the new triggers.
void TestDatabase::versionFourStoreKeepsItsEntries()
{
    const QString path = dataPath(QStringLiteral("v4.db"));
    QVERIFY(buildDatabase(path, {VersionOneSchema, VersionTwoData, VersionFourIndex}));

    Database database;
    QSignalSpy applied(&database, &Database::migrationApplied);
    QSignalSpy progress(&database, &Database::upgradeProgress);
    QVERIFY(database.open(path));
    QVERIFY(database.runMigrations());
    // Only migration 5 runs, with no progress reports, because the entries are not rebuilt.
    QCOMPARE(migrations(applied), (QList<Migration> {TextMigration}));
    QCOMPARE(progress.count(), 0);
    QSqlDatabase& db = database.db();
    QCOMPARE(scalar(db, QStringLiteral("SELECT version FROM schema_version")).toInt(), 5);
    QVERIFY(ftsIntact(db));
    // Comparing against a rebuild from the new view shows the kept entries already hold what the
    // view gives.
    QVERIFY(run(db, QStringLiteral("CREATE VIRTUAL TABLE fresh_fts USING fts5(text)")));
    QVERIFY(run(db, QStringLiteral("INSERT INTO fresh_fts(rowid, text) SELECT rowid, text FROM note_search_texts")));
    QCOMPARE(indexedWords(db, QStringLiteral("notes_fts")), indexedWords(db, QStringLiteral("fresh_fts")));

    const QString plainName = UuidGenerator::create();
    {
        QSqlDatabase plain = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), plainName);
        plain.setDatabaseName(path);
        QVERIFY(plain.open());
        QVERIFY(insertNote(plain, QStringLiteral("note-y"), QString(), QStringLiteral("written elsewhere")));
        QVERIFY(run(plain, QStringLiteral("UPDATE attachments SET filename = 'annual.pdf' WHERE id = 'att-x'")));
        // Deleting bulk-7 leaves 299 of the 300 bulk notes matching bulk.
        QVERIFY(run(plain, QStringLiteral("DELETE FROM notes WHERE id = 'bulk-7'")));
        plain.close();
    }
    QSqlDatabase::removeDatabase(plainName);
    QCOMPARE(matchCount(db, QStringLiteral("elsewhere")), 1);
    QCOMPARE(matchCount(db, QStringLiteral("annual")), 1);
    QCOMPARE(matchCount(db, QStringLiteral("quarterly")), 0);
    QCOMPARE(matchCount(db, QStringLiteral("bulk")), 299);
    QCOMPARE(matchCount(db, QStringLiteral("cellword")), 1);
    QVERIFY(ftsIntact(db));
}

void TestDatabase::newStoreIsTheUsersAlone()
{
    // A store created in a new folder is private: both folders 0700, and the database, its log and
    // its shared-memory file 0600.
    const QString dataDir = dataPath(QStringLiteral("fresh/data"));
    qputenv("NOTES_DATA_DIR", dataDir.toUtf8());
    QCOMPARE(modeOf(Platform::dataDir()), OwnerOnlyFolder);
    QCOMPARE(modeOf(Platform::attachmentsDir()), OwnerOnlyFolder);

    const QString path = Platform::databasePath();
    const auto database = openMigrated(path);
    QVERIFY(database);
    // The write makes sure the log and shared-memory files exist before their modes are read.
    QVERIFY(insertNote(database->db(), QStringLiteral("n1"), QString(), QStringLiteral("private")));
    QCOMPARE(modeOf(path), OwnerOnlyFile);
    QVERIFY(QFile::exists(path + QStringLiteral("-wal")));
    QCOMPARE(modeOf(path + QStringLiteral("-wal")), OwnerOnlyFile);
    QCOMPARE(modeOf(path + QStringLiteral("-shm")), OwnerOnlyFile);
}

void TestDatabase::existingFoldersKeepTheirModes_data()
{
    // mode is applied to both the data folder and its attachments folder; usable says whether the
    // store can then be created and written.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("usable");
    QTest::newRow("readable by all") << 0755 << true;
    QTest::newRow("open to all") << 0777 << true;
    // The owner still has rwx, so the odd write bit for others does not stop the store.
    QTest::newRow("writable by others only") << 0702 << true;
    QTest::newRow("shared with the group") << 0750 << true;
    QTest::newRow("private") << 0700 << true;
    // The owner lacks write permission, so nothing can be created in the folder.
    QTest::newRow("read-only") << 0555 << false;
}

// A folder the user chose may be their home or a shared folder: the store
// goes into it as it is, and one they made read-only is refused untouched.
void TestDatabase::existingFoldersKeepTheirModes()
{
    QFETCH(int, mode);
    QFETCH(bool, usable);
    const QString dataDir = dataPath(QStringLiteral("existing"));
    const QString attachments = dataDir + QStringLiteral("/attachments");
    QVERIFY(QDir().mkpath(attachments));
    for (const QString& folder : {attachments, dataDir})
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(mode)), 0);
    qputenv("NOTES_DATA_DIR", dataDir.toUtf8());

    bool opened = false;
    {
        const FileModesHold modesHold;
        QVERIFY(modesHold.isValid());
        // The existing attachments folder is returned as it is, not recreated.
        QCOMPARE(Platform::attachmentsDir(), attachments);
        if (!usable) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to store client id:")));
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Failed to open database:")));
        }
        Database database;
        // The store counts as usable only when open, runMigrations and checkWritable all succeed;
        // && stops at the first failure.
        opened = database.open(Platform::databasePath()) && database.runMigrations() && database.checkWritable();
    }
    // Read after the hold has ended; hidden entries are listed too, so no file left behind goes
    // unseen.
    QStringList entries = QDir(dataDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& folder : {attachments, dataDir}) {
        struct stat status
        {
        };
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &status), 0);
        // The mode must be left exactly as set, all twelve permission bits included; then 0700
        // lets the temporary folder be deleted.
        QCOMPARE(int(status.st_mode & 07777), mode);
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    }
    QCOMPARE(opened, usable);
    if (!usable)
        QCOMPARE(entries, QStringList {QStringLiteral("attachments")});
}

// Another process holding the write lock makes a write fail soon, not after
// seconds of a frozen window; once the lock is free the write goes through.
void TestDatabase::writesGiveUpSoonWhileAnotherConnectionWrites()
{
    const QString path = dataPath(QStringLiteral("busy.db"));
    const auto database = openMigrated(path);
    QVERIFY(database);
    const int timeout = database->lockWait()->limitMs();
    // The wait for a lock must be between 1 and 250 milliseconds.
    QVERIFY2(timeout > 0 && timeout <= 250, QByteArray::number(timeout).constData());

    sqlite3* other = nullptr;
    // A raw SQLite connection, outside Qt, opens the same file.
    QCOMPARE(sqlite3_open_v2(QFile::encodeName(path).constData(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once and holds it until the rollback.
    QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // The insert gives up after the short wait and fails.
    QVERIFY(!insertNote(database->db(), QStringLiteral("n1"), QString(), QStringLiteral("blocked")));
    QCOMPARE(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    // With the lock released, the same note can be stored and indexed.
    QVERIFY(insertNote(database->db(), QStringLiteral("n1"), QString(), QStringLiteral("stored")));
    QCOMPARE(matchCount(database->db(), QStringLiteral("stored")), 1);
}

void TestDatabase::unwritableStoreIsFoundAtStart_data()
{
    // false makes the store file read-only (0444); true makes its folder read-only (0555).
    QTest::addColumn<bool>("folder");
    QTest::newRow("read-only file") << false;
    QTest::newRow("read-only folder") << true;
}

void TestDatabase::unwritableStoreIsFoundAtStart()
{
    QFETCH(bool, folder);
    const QString dataDir = dataPath(QStringLiteral("locked"));
    QVERIFY(QDir().mkpath(dataDir));
    const QString path = dataDir + QStringLiteral("/notes.db");
    {
        // A working store with one note is made and closed first.
        const auto database = openMigrated(path);
        QVERIFY(database);
        QVERIFY(insertNote(database->db(), QStringLiteral("n1"), QString(), QStringLiteral("kept")));
    }
    const QString locked = folder ? dataDir : path;
    QCOMPARE(::chmod(QFile::encodeName(locked).constData(), folder ? 0555 : 0444), 0);
    // The bytes before the attempt, to show the refusal wrote nothing.
    const QByteArray bytes = fileBytes(path);

    bool usable = false;
    Database::Problem problem = Database::Problem::None;
    {
        const FileModesHold modesHold;
        QVERIFY(modesHold.isValid());
        Database database;
        // Depending on which step notices, Database logs one message or the other; the pattern
        // accepts either.
        QTest::ignoreMessage(QtCriticalMsg,
            QRegularExpression(QStringLiteral("^(Database cannot be written|"
                                              "Failed to open database)")));
        usable = database.open(path) && database.runMigrations() && database.checkWritable();
        problem = database.problem();
    }
    ::chmod(QFile::encodeName(locked).constData(), folder ? 0700 : 0600);
    QVERIFY(!usable);
    // Either problem counts: a read-only file or folder may show up as unwritable or as impossible
    // to open.
    QVERIFY(problem == Database::Problem::ReadOnly || problem == Database::Problem::CannotOpen);
    QCOMPARE(fileBytes(path), bytes);

    // Made writable again, the store opens: the refusal left nothing read-only behind.
    const FileModesHold modesHold;
    QVERIFY(modesHold.isValid());
    // The reopened store must open, migrate, pass checkWritable and take a new note.
    Database reopened;
    QVERIFY(reopened.open(path));
    QVERIFY(reopened.runMigrations());
    QVERIFY(reopened.checkWritable());
    QVERIFY(insertNote(reopened.db(), QStringLiteral("n2"), QString(), QStringLiteral("added")));
}

namespace {

// Overload keyed by number: the id is "note-" followed by it, and body is bound as given, already
// in its final form.
bool insertNote(QSqlDatabase& db, int number, const QString& body)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT INTO notes (id, body, created_at, updated_at, modified_at) "
                                 "VALUES (?, ?, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', "
                                 "'2026-01-01T00:00:00.000Z')"));
    query.addBindValue(QStringLiteral("note-%1").arg(number));
    query.addBindValue(body);
    return query.exec();
}

// Each segment of the full-text index has at least one row in its _idx table.
int searchIndexSegments(QSqlDatabase& db)
{
    return scalar(db, QStringLiteral("SELECT count(DISTINCT segid) FROM notes_fts_idx")).toInt();
}

} // namespace

void TestDatabase::logIsCopiedBackOffTheWritingThread()
{
    const QString path = dataPath(QStringLiteral("wal.db"));
    {
        std::unique_ptr<Database> database = openMigrated(path);
        QVERIFY(database);
        QSqlDatabase& db = database->db();
        // About 12 pages a note: well past the point where the log is copied back.
        const QString body = QStringLiteral("word ").repeated(9000);
        for (int i = 0; i < 150; ++i) {
            QVERIFY(insertNote(db, i, body));
            QCoreApplication::processEvents();
        }
        // QTRY_VERIFY polls, processing events, until at least one checkpoint has completed or its
        // timeout passes.
        QTRY_VERIFY(database->checkpointsCompleted() > 0);
        QCOMPARE(scalar(db, QStringLiteral("SELECT count(*) FROM notes")).toInt(), 150);
    }
    // The last connection to close leaves no log behind, and nothing was lost.
    QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
    // Reopening shows all 150 notes, and integrity_check reports ok.
    std::unique_ptr<Database> reopened = openMigrated(path);
    QVERIFY(reopened);
    QCOMPARE(scalar(reopened->db(), QStringLiteral("SELECT count(*) FROM notes")).toInt(), 150);
    QCOMPARE(scalar(reopened->db(), QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
}

void TestDatabase::notesReachTheDatabaseFileBeforeTheWritersLimit()
{
    const QString path = dataPath(QStringLiteral("wal.db"));
    std::unique_ptr<Database> database = openMigrated(path);
    QVERIFY(database);
    QSqlDatabase& db = database->db();
    // About 1,800 pages of log: past the thread's threshold, short of the
    // length at which the writer copies the log back itself.
    const QString body = QStringLiteral("word ").repeated(9000);
    const qint64 fileBefore = QFileInfo(path).size();
    for (int i = 0; i < 150; ++i) {
        QVERIFY(insertNote(db, i, body));
        QCoreApplication::processEvents();
    }
    // 150 notes of 45,000 characters each mean at least 6,750,000 bytes must reach the file;
    // QTRY_VERIFY waits for that while events run.
    QTRY_VERIFY(QFileInfo(path).size() - fileBefore >= 150 * body.size());
}

void TestDatabase::writesThatPauseLetTheLogStartOver()
{
    const QString path = dataPath(QStringLiteral("wal.db"));
    std::unique_ptr<Database> database = openMigrated(path);
    QVERIFY(database);
    QSqlDatabase& db = database->db();
    const QString body = QStringLiteral("word ").repeated(9000);
    // Back to back, the writes outrun the thread that copies the log back.
    int written = 0;
    // Writes back to back until Database reports the log needs copying back, giving up after 1000
    // notes.
    while (!database->logNeedsCopyBack() && written < 1000)
        QVERIFY(insertNote(db, written++, body));
    QVERIFY(database->logNeedsCopyBack());

    // The spy is attached only now, so it sees the checkpoints made during the wait.
    QSignalSpy checkpointed(database.get(), &Database::logCheckpointed);
    // Waits, with events processed, until the copy-back has caught up.
    QTRY_VERIFY(!database->logNeedsCopyBack());
    QVERIFY(!checkpointed.isEmpty());
    // The next write starts the log over instead of making it longer.
    const QString log = path + QStringLiteral("-wal");
    // Once the whole log has been copied back and no reader holds it, SQLite writes the next
    // transaction from the log's start, so its size stays the same.
    const qint64 logBytes = QFileInfo(log).size();
    QVERIFY(insertNote(db, written++, body));
    QCOMPARE(QFileInfo(log).size(), logBytes);
    QVERIFY(!database->logNeedsCopyBack());
    // written counts every note inserted, the last one included.
    QCOMPARE(scalar(db, QStringLiteral("SELECT count(*) FROM notes")).toInt(), written);
}

void TestDatabase::searchIndexIsMergedOnceWritesStop()
{
    std::unique_ptr<Database> database = openMigrated(dataPath(QStringLiteral("fts.db")));
    QVERIFY(database);
    QSqlDatabase& db = database->db();
    // Every committed insert adds a segment to the index, merged on the spot
    // only from 16 on.
    for (int i = 0; i < 12; ++i)
        QVERIFY(insertNote(db, i, QStringLiteral("alpha beta gamma %1").arg(i)));
    // With no merge yet, each of the twelve committed inserts shows as its own segment.
    QCOMPARE(searchIndexSegments(db), 12);

    // The merge happens after writes stop, while QTRY_VERIFY processes events, bringing the count
    // under four.
    QTRY_VERIFY(searchIndexSegments(db) < 4);
    // Nothing is left for the next write to merge.
    const int changesBefore = scalar(db, QStringLiteral("SELECT total_changes()")).toInt();
    QVERIFY(run(db, QStringLiteral("INSERT INTO notes_fts(notes_fts, rank) VALUES('merge', 32)")));
    // The test reads a change count under two as the merge command having found nothing left to
    // merge.
    QVERIFY(scalar(db, QStringLiteral("SELECT total_changes()")).toInt() - changesBefore < 2);

    // integrity-check then confirms the merged index still finds gamma in all twelve notes, joined
    // by rowid.
    QVERIFY(run(db, QStringLiteral("INSERT INTO notes_fts(notes_fts) VALUES('integrity-check')")));
    QCOMPARE(scalar(db,
                 QStringLiteral("SELECT count(*) FROM notes n JOIN notes_fts f ON n.rowid = f.rowid "
                                "WHERE notes_fts MATCH 'gamma'"))
                 .toInt(),
        12);
}

void TestDatabase::searchIndexMergeWaitsForCallersTransaction()
{
    std::unique_ptr<Database> database = openMigrated(dataPath(QStringLiteral("fts.db")));
    QVERIFY(database);
    QSqlDatabase& db = database->db();
    for (int i = 0; i < 12; ++i)
        QVERIFY(insertNote(db, i, QStringLiteral("alpha beta gamma %1").arg(i)));

    // The caller's own transaction, holding one uncommitted note.
    QVERIFY(db.transaction());
    QVERIFY(insertNote(db, 100, QStringLiteral("delta")));
    // A second of event processing; the index must still show 13 segments, so no merge ran inside
    // the transaction.
    QTest::qWait(1000);
    QCOMPARE(searchIndexSegments(db), 13);
    // The rollback discards the note; afterwards the merge goes ahead, and the twelve committed
    // notes remain.
    QVERIFY(db.rollback());

    QTRY_VERIFY(searchIndexSegments(db) < 4);
    QCOMPARE(scalar(db, QStringLiteral("SELECT count(*) FROM notes")).toInt(), 12);
}

// Runs the tests under a QCoreApplication with no GUI; the moc file supplies the Q_OBJECT code for
// the class defined in this file.
QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
