#pragma once

#include <QByteArray>

class Database;

// A run of statements on the store's connection that holds the write lock from
// its start. Another connection (the sync's pull) writes to the store too: a
// transaction that read first could not take the lock later without failing at
// once, and what it read could change before its write.
class WriteScope
{
public:
    // Begins at once: a write transaction when the connection has none open
    // (waiting out the busy time-out for the lock), else a savepoint of this
    // name inside the caller's transaction.
    WriteScope(Database* database, const char* savepoint);
    ~WriteScope();
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;

    bool isActive() const { return m_active; }
    // False when the writes could not be kept; they are then rolled back
    // (also when SQLite already did so on its own).
    bool commit();
    void rollback();

private:
    bool transactionLost() const;
    bool run(const QByteArray& statement) const;

    Database* m_database;
    QByteArray m_savepoint;
    bool m_ownsTransaction = false;
    bool m_active = false;
};
