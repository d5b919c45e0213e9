#pragma once

#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>

// The store failing under the program, in the two ways a user meets it.
namespace storefaults {

class StoreFault
{
public:
    virtual ~StoreFault() = default;
    virtual bool isActive() const = 0;
    // The store takes writes again.
    virtual void lift() = 0;
};

// The program's own connection refuses writes to the notes, as a full disk
// or a read-only file would: temporary triggers belong to that connection
// alone, and go when lifted.
class RefusedNoteWrites : public StoreFault
{
public:
    explicit RefusedNoteWrites(QSqlDatabase& programConnection)
        : m_connection(programConnection)
    {
        for (const QString& operation : {QStringLiteral("INSERT"), QStringLiteral("UPDATE")}) {
            const QString name = QStringLiteral("refuse_note_%1").arg(operation.toLower());
            m_active = run(QStringLiteral("CREATE TEMP TRIGGER %1 BEFORE %2 ON notes BEGIN "
                                          "SELECT RAISE(ABORT, 'database or disk is full'); END")
                               .arg(name, operation))
                && m_active;
            m_triggers.append(name);
        }
    }
    ~RefusedNoteWrites() override { lift(); }
    RefusedNoteWrites(const RefusedNoteWrites&) = delete;
    RefusedNoteWrites& operator=(const RefusedNoteWrites&) = delete;

    bool isActive() const override { return m_active; }

    void lift() override
    {
        for (const QString& name : std::as_const(m_triggers))
            run(QStringLiteral("DROP TRIGGER IF EXISTS temp.%1").arg(name));
        m_triggers.clear();
    }

private:
    bool run(const QString& statement)
    {
        QSqlQuery query(m_connection);
        if (query.exec(statement))
            return true;
        qWarning() << "store fault:" << query.lastError().text();
        return false;
    }

    QSqlDatabase& m_connection;
    QStringList m_triggers;
    bool m_active = true;
};

// Another process holds the database's write lock (SQLITE_BUSY for every
// writer); the program's connection is made to give up waiting quickly, so
// the test does not wait out the full busy time-out.
class HeldWriteLock : public StoreFault
{
public:
    explicit HeldWriteLock(QSqlDatabase& programConnection)
        : m_name(QUuid::createUuid().toString())
    {
        QSqlQuery(programConnection).exec(QStringLiteral("PRAGMA busy_timeout = 100"));
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        other.setDatabaseName(programConnection.databaseName());
        m_active = other.open() && QSqlQuery(other).exec(QStringLiteral("BEGIN IMMEDIATE"));
    }
    ~HeldWriteLock() override
    {
        lift();
        QSqlDatabase::removeDatabase(m_name);
    }
    HeldWriteLock(const HeldWriteLock&) = delete;
    HeldWriteLock& operator=(const HeldWriteLock&) = delete;

    bool isActive() const override { return m_active; }

    void lift() override
    {
        QSqlDatabase other = QSqlDatabase::database(m_name, false);
        if (!other.isOpen())
            return;
        QSqlQuery(other).exec(QStringLiteral("ROLLBACK"));
        other.close();
    }

private:
    QString m_name;
    bool m_active = false;
};

// "refused" or "busy".
inline std::unique_ptr<StoreFault> makeStoreFault(const QString& kind, QSqlDatabase& programConnection)
{
    if (kind == QLatin1String("busy"))
        return std::make_unique<HeldWriteLock>(programConnection);
    return std::make_unique<RefusedNoteWrites>(programConnection);
}

} // namespace storefaults
