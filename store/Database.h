#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

class LockWait;
class WalCheckpointer;
struct sqlite3;

// Owns the program's one SQLite connection and its schema.
class Database : public QObject
{
    Q_OBJECT

public:
    // Why the store cannot be used, for what the user is told.
    enum class Problem {
        None,
        CannotOpen,
        // Not an SQLite database, or one whose structure is damaged.
        Damaged,
        // An SQLite database of another program.
        Foreign,
        // Written by a later version of the program.
        Newer,
        CannotMigrate,
        ReadOnly,
    };

    explicit Database(QObject* parent = nullptr);
    ~Database() override;

    // Opens the store; a file that is damaged, foreign or of a newer schema
    // is refused before anything is written to it.
    bool open(const QString& path);
    // Brings the schema to this version's. A store that holds notes is
    // upgraded on a thread of its own while this thread's event loop runs.
    bool runMigrations();
    // Whether the opened store takes writes (a read-only file or folder does not).
    bool checkWritable();
    Problem problem() const { return m_problem; }
    QSqlDatabase& db();
    // The SQLite connection under db(), or null while none is open.
    sqlite3* handle() const;

    // Removes the files once the rows that named them are gone for good: at
    // once outside a transaction, else once the open transaction's commit is
    // written. A rollback, or a commit that fails, keeps them.
    void removeFilesAfterCommit(const QStringList& paths);
    // Checkpoints of the write-ahead log finished so far, off the GUI thread.
    int checkpointsCompleted() const;
    // The log has grown long and is not yet copied back. A long run of writes
    // pauses until logCheckpointed says otherwise: writing on, it would soon
    // make a commit copy the log back itself, holding the thread.
    bool logNeedsCopyBack() const;
    // Another connection wrote notes (the sync's pull): the search index is
    // merged only once those writes stop too, as after this connection's own.
    void deferSearchIndexUpkeep();
    // This connection's waits for the write lock, once migrated; another
    // connection writing at length gives way to them.
    std::shared_ptr<LockWait> lockWait() const;

Q_SIGNALS:
    void migrationApplied(int version, const QString& name);
    void migrationError(int version, const QString& error);
    // A long migration has done this much of its work, counted in notes,
    // told between the migration's slices. An upgrade of a store that holds
    // notes runs off this thread while its event loop runs, and tells it here.
    void upgradeProgress(qint64 done, qint64 total);
    // A checkpoint off the GUI thread finished; logNeedsCopyBack may have changed.
    void logCheckpointed();

private:
    Problem inspectExistingStore();
    bool ensureSchemaVersion();
    int currentVersion();
    bool setVersion(int version);
    bool holdsNotes();
    // The migrations a store of this version needs, in order, on this connection.
    bool migrate(int version);
    bool migrateOnOwnThread(int version);
    bool createSchema();
    bool migrateToV2_DropNotebookFk();
    bool migrateToV4_IndexShownTextInSql();
    bool migrateToV5_OnePassOverOperations();

    static int onCommit(void* database);
    static void onRollback(void* database);
    static int onWalCommit(void* database, sqlite3* connection, const char* schema, int pages);
    void mergeSearchIndex();
    void onCheckpointFinished(quint64 commit);

    QSqlDatabase m_db;
    QString m_connectionName;
    QStringList m_filesToRemoveOnCommit;
    // Those of a commit under way: SQLite may still fail to write it.
    QStringList m_filesOfCommitUnderWay;
    std::unique_ptr<WalCheckpointer> m_checkpointer;
    // Shared with the threads that give way to this connection's writes.
    std::shared_ptr<LockWait> m_lockWait;
    QTimer m_searchIndexUpkeep;
    bool m_mergingSearchIndex = false;
    // Commits so far, the log's length after the last one, and whether a
    // checkpoint copied back all it could since.
    quint64 m_commits = 0;
    int m_logPages = 0;
    bool m_logCopiedBack = true;
    Problem m_problem = Problem::None;
};
