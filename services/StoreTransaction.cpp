/*
 * Wraps one write transaction on the store's connection. The constructor begins it holding the
 * write lock, stands checks after a failed write whether the store still has it open, commit ends
 * it, and the destructor rolls back whatever was neither committed nor lost. Errors are kept as
 * the database's own text.
 */
#include "services/StoreTransaction.h"

#include "store/Database.h"
#include "store/TransactionCheck.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

StoreTransaction::StoreTransaction(Database* database)
    : m_database(database)
{
    if (!m_database)
        return;
    // The write lock from the start: another connection (the sync's pull)
    // writes too, and a transaction that read first could not take it later
    // without failing at once.
    QSqlQuery begin(m_database->db());
    m_active = begin.exec(QStringLiteral("BEGIN IMMEDIATE"));
    if (m_active)
        return;
    qWarning() << "StoreTransaction: begin failed:" << begin.lastError().text();
    m_error = begin.lastError().databaseText();
}

bool StoreTransaction::stands()
{
    // Never begun: this holds only when there was no database, where each write stands on its own.
    if (!m_active)
        return !m_database;
    if (TransactionCheck::isOpen(m_database))
        return true;
    // The store ended it by itself: from here commit answers false and the destructor no longer
    // rolls back.
    m_active = false;
    m_lost = true;
    m_error = TransactionCheck::lastError(m_database);
    qWarning() << "StoreTransaction: rolled back by the store:" << m_error;
    return false;
}

StoreTransaction::~StoreTransaction()
{
    if (m_active)
        m_database->db().rollback();
}

bool StoreTransaction::commit()
{
    if (m_lost)
        return false;
    if (!m_active)
        return true;
    m_active = false;
    if (m_database->db().commit())
        return true;
    const QSqlError failure = m_database->db().lastError();
    qWarning() << "StoreTransaction: commit failed:" << failure.text();
    m_error = TransactionCheck::reason(m_database, failure.nativeErrorCode().toInt(), failure.databaseText());
    m_database->db().rollback();
    return false;
}
