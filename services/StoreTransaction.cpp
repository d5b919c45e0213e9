#include "services/StoreTransaction.h"

#include "store/Database.h"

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
    if (!m_active)
        qWarning() << "StoreTransaction: begin failed:" << begin.lastError().text();
}

StoreTransaction::~StoreTransaction()
{
    if (m_active)
        m_database->db().rollback();
}

bool StoreTransaction::commit()
{
    if (!m_active)
        return true;
    m_active = false;
    if (m_database->db().commit())
        return true;
    qWarning() << "StoreTransaction: commit failed:" << m_database->db().lastError().text();
    m_database->db().rollback();
    return false;
}
