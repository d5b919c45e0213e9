#pragma once

#include "store/Database.h"

#include <QSqlQuery>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

// A migrated database and a data directory of their own for one test function.
class TempStore
{
public:
    TempStore()
    {
        qputenv("NOTES_DATA_DIR", m_dir.path().toUtf8());
        m_ready = m_dir.isValid() && m_database.open(m_dir.filePath(QStringLiteral("notes.db")))
            && m_database.runMigrations();
    }

    bool isReady() const { return m_ready; }
    Database* database() { return &m_database; }
    QString dataDir() const { return m_dir.path(); }

    // Runs a statement of the test's own; returns the query positioned before its first row.
    QSqlQuery exec(const QString& statement, const QVariantList& binds = {})
    {
        QSqlQuery query(m_database.db());
        query.prepare(statement);
        for (const QVariant& value : binds)
            query.addBindValue(value);
        if (!query.exec())
            qFatal("test statement failed: %s", qPrintable(statement));
        return query;
    }

    // The single value of a one-row query.
    QVariant value(const QString& statement, const QVariantList& binds = {})
    {
        QSqlQuery query = exec(statement, binds);
        return query.next() ? query.value(0) : QVariant();
    }

    int count(const QString& table, const QString& where = QString(), const QVariantList& binds = {})
    {
        const QString condition = where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where;
        return value(QStringLiteral("SELECT COUNT(*) FROM ") + table + condition, binds).toInt();
    }

private:
    QTemporaryDir m_dir;
    Database m_database;
    bool m_ready = false;
};
