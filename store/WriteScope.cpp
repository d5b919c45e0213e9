/*
 * Opens a write transaction, or a savepoint inside a transaction the connection already has, and
 * ends it with commit(); if commit() is never reached, rollback() from the destructor ends it.
 * Before ending anything, it checks whether SQLite has already ended the transaction, and in that
 * case runs no statement.
 */
#include "store/WriteScope.h"

#include "store/Database.h"

#include <QDebug>

#include <sqlite3.h>

WriteScope::WriteScope(Database* database, const char* savepoint)
    : m_database(database)
    , m_savepoint(savepoint)
{
    sqlite3* connection = m_database->handle();
    if (!connection)
        return;
    // Autocommit on means no transaction is open, so this scope owns the one it begins.
    m_ownsTransaction = sqlite3_get_autocommit(connection) != 0;
    m_active = run(m_ownsTransaction ? QByteArrayLiteral("BEGIN IMMEDIATE") : "SAVEPOINT " + m_savepoint);
}

WriteScope::~WriteScope()
{
    rollback();
}

bool WriteScope::commit()
{
    if (!m_active)
        return false;
    // SQLite ended the transaction on its own, so the writes are gone and there is nothing to end.
    if (transactionLost()) {
        m_active = false;
        return false;
    }
    // A failed COMMIT or RELEASE leaves the scope active, so rollback() below still undoes the
    // writes.
    if (run(m_ownsTransaction ? QByteArrayLiteral("COMMIT") : "RELEASE " + m_savepoint)) {
        m_active = false;
        return true;
    }
    rollback();
    return false;
}

void WriteScope::rollback()
{
    if (!m_active)
        return;
    // Cleared first, so a second call, or the destructor after commit(), does nothing.
    m_active = false;
    if (transactionLost())
        return;
    if (m_ownsTransaction) {
        run(QByteArrayLiteral("ROLLBACK"));
        return;
    }
    // ROLLBACK TO undoes the writes but keeps the savepoint; RELEASE then drops it, leaving the
    // caller's transaction as it was before this scope.
    run("ROLLBACK TO " + m_savepoint);
    run("RELEASE " + m_savepoint);
}

// SQLite rolls a whole transaction back by itself when a statement meets a
// full disk or an I/O error: there is nothing left to end.
bool WriteScope::transactionLost() const
{
    sqlite3* connection = m_database->handle();
    return !connection || sqlite3_get_autocommit(connection) != 0;
}

bool WriteScope::run(const QByteArray& statement) const
{
    sqlite3* connection = m_database->handle();
    if (connection && sqlite3_exec(connection, statement.constData(), nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    qWarning() << "WriteScope:" << statement << "failed:" << (connection ? sqlite3_errmsg(connection) : "no store");
    return false;
}
