/*
 * Opens an explicit SQLite transaction on the store's connection and reads at once so the snapshot
 * is fixed. The transaction is held until release or destruction. m_own marks a transaction this
 * object began and must commit, and m_taken marks that reads are covered, including by a
 * transaction already open.
 */
#include "store/ReadSnapshot.h"

#include "store/Database.h"

#include <QDebug>

#include <sqlite3.h>

ReadSnapshot::ReadSnapshot(Database* database)
    : m_database(database)
{
    sqlite3* connection = m_database ? m_database->handle() : nullptr;
    if (!connection) {
        // With a database but no connection, the snapshot counts as not taken.
        m_taken = m_database == nullptr;
        return;
    }
    if (!sqlite3_get_autocommit(connection)) {
        m_taken = true;
        return;
    }
    // A deferred transaction takes its snapshot at its first read: read at once.
    m_own
        = sqlite3_exec(connection, "BEGIN; SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!m_own) {
        qWarning().noquote() << "ReadSnapshot: begin failed:" << sqlite3_errmsg(connection);
        // A failed BEGIN may still leave a transaction open, so it is rolled back to return the
        // connection to autocommit.
        if (!sqlite3_get_autocommit(connection))
            sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    m_taken = m_own;
}

ReadSnapshot::~ReadSnapshot()
{
    release();
}

void ReadSnapshot::release()
{
    if (!m_own)
        return;
    m_own = false;
    if (sqlite3* connection = m_database->handle())
        sqlite3_exec(connection, "COMMIT", nullptr, nullptr, nullptr);
}
