/*
 * Prepares and inspects stores in an older schema for the upgrade benchmarks. makeVersionThree
 * rewrites a store's search index as an empty contentless fts5 table and stamps version 3.
 * schemaVersion reads the stamped version without writing. upgradeInShell pipes a script to the
 * sqlite3 shell and sums the times the shell reports. Each function opens its own connection under
 * a fresh unique name, inside an inner block, so the handle is gone before removeDatabase is
 * called.
 */
#include "OlderStore.h"

#include "store/SearchIndex.h"
#include "store/UuidGenerator.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

namespace OlderStore {

bool makeVersionThree(const QString& path)
{
    // A unique connection name keeps this connection apart from any other registered connection,
    // including the program's own.
    const QString name = UuidGenerator::create();
    bool done = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // When open fails, done is false and the && below short-circuits, so no statement runs.
        done = db.open();
        QSqlQuery query(db);
        // Triggers and the view go first because they refer to the index. The first failing
        // statement stops every later one.
        for (const char* statement :
            {"DROP TRIGGER IF EXISTS notes_ai", "DROP TRIGGER IF EXISTS notes_ad", "DROP TRIGGER IF EXISTS notes_au",
                "DROP TRIGGER IF EXISTS attachments_ai", "DROP TRIGGER IF EXISTS attachments_ad",
                "DROP TRIGGER IF EXISTS attachments_au", "DROP VIEW IF EXISTS note_search_texts",
                "DROP TABLE notes_fts", "CREATE VIRTUAL TABLE notes_fts USING fts5(text, content='')",
                "UPDATE schema_version SET version = 3", "PRAGMA journal_mode=DELETE", "VACUUM"})
            done = done && query.exec(QLatin1String(statement));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return done;
}

int schemaVersion(const QString& path)
{
    const QString name = UuidGenerator::create();
    int version = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // Read-only, so asking for the version never writes to the store.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QSqlQuery query(db);
        if (db.open() && query.exec(QStringLiteral("SELECT version FROM schema_version")) && query.next())
            version = query.value(0).toInt();
        // The statement is released before close so the connection holds nothing open.
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return version;
}

ShellTiming upgradeInShell(const QString& path, int version)
{
    // The schema query runs before .timer on, so its cost is not in the timing. Query results go
    // to /dev/null, while the Run Time lines are read from standard output below.
    QString script = QStringLiteral(".output /dev/null\nSELECT count(*) FROM sqlite_schema;\n.timer on\nBEGIN;\n");
    for (const QString& statement : SearchIndex::createStatements())
        script += statement + QStringLiteral(";\n");
    // The whole index is filled by one INSERT … SELECT from the view, inside the same BEGIN/COMMIT
    // as the version update.
    script += QStringLiteral("INSERT INTO notes_fts(rowid, text) SELECT rowid, text FROM note_search_texts;\n"
                             "UPDATE schema_version SET version = %1;\nCOMMIT;\n")
                  .arg(version);
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), path});
    process.write(script.toUtf8());
    // Closing standard input ends the script, so the shell exits after COMMIT.
    process.closeWriteChannel();
    // A timeout, crash or non-zero exit returns the default ShellTiming, whose -1 makes valid()
    // false.
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    ShellTiming timing {0, 0};
    static const QRegularExpression runTime(QStringLiteral("Run Time: real ([0-9.]+) user ([0-9.]+) sys ([0-9.]+)"));
    // One Run Time line per timed statement is summed. For example, "real 0.5 user 0.3 sys 0.1"
    // adds 500 ms wall and 400 ms CPU.
    QRegularExpressionMatchIterator matches = runTime.globalMatch(QString::fromLatin1(process.readAllStandardOutput()));
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        timing.wallMs += match.captured(1).toDouble() * 1e3;
        timing.cpuMs += (match.captured(2).toDouble() + match.captured(3).toDouble()) * 1e3;
    }
    return timing;
}

} // namespace OlderStore
