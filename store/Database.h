#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>

// Owns the program's one SQLite connection and its schema.
class Database : public QObject
{
    Q_OBJECT

public:
    explicit Database(QObject* parent = nullptr);
    ~Database() override;

    bool open(const QString& path);
    bool runMigrations();
    QSqlDatabase& db();

Q_SIGNALS:
    void migrationApplied(int version, const QString& name);
    void migrationError(int version, const QString& error);

private:
    bool ensureSchemaVersion();
    int currentVersion();
    bool setVersion(int version);
    bool createSchema();
    bool migrateToV2_DropNotebookFk();

    QSqlDatabase m_db;
    QString m_connectionName;
};
