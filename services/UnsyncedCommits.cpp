/*
 * Lowers SQLite's synchronous level to NORMAL for as long as the object lives, and puts back on
 * destruction the level that was read at construction.
 */
#include "services/UnsyncedCommits.h"

#include "store/Database.h"

#include <QSqlQuery>
#include <QVariant>

UnsyncedCommits::UnsyncedCommits(Database& database)
    : m_database(database)
{
    QSqlQuery query(m_database.db());
    if (query.exec(QStringLiteral("PRAGMA synchronous")) && query.next())
        m_level = query.value(0).toInt();
    // A failed read leaves -1, so nothing is changed or restored.
    if (m_level >= 0)
        query.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
}

UnsyncedCommits::~UnsyncedCommits()
{
    if (m_level < 0)
        return;
    QSqlQuery query(m_database.db());
    query.exec(QStringLiteral("PRAGMA synchronous=%1").arg(m_level));
}
