#pragma once

#include "ProgramHarness.h"

#include "store/Database.h"
#include "store/Note.h"
#include "store/NoteRepository.h"
#include "store/Platform.h"
#include "store/PreferencesRepository.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QUuid>

// What a whole-program test finds on disk before the program starts: files
// and stores written as an earlier run, or another program, would have left them.
namespace program {

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The sandbox's store of an earlier run: these preferences, and notes whose
// one-line body is their id.
inline bool seedStore(const Sandbox& sandbox, const QHash<QString, QString>& values, const QStringList& noteIds = {})
{
    const QByteArray saved = qgetenv("NOTES_DATA_DIR");
    qputenv("NOTES_DATA_DIR", QFile::encodeName(sandbox.dataDir()));
    bool ok = false;
    {
        Database database;
        ok = database.open(Platform::databasePath()) && database.runMigrations();
        PreferencesRepository preferences(&database);
        for (auto it = values.cbegin(); ok && it != values.cend(); ++it)
            preferences.set(it.key(), it.value());
        NoteRepository notes(&database);
        for (const QString& id : noteIds) {
            Note note;
            note.id = id;
            note.body = QStringLiteral("[{\"insert\":\"%1\\n\"}]").arg(id);
            note.createdAt = note.updatedAt = note.modifiedAt = QDateTime::currentDateTimeUtc();
            ok = ok && notes.insert(note);
        }
    }
    qputenv("NOTES_DATA_DIR", saved);
    return ok;
}

// Runs statements on a database file from outside the program, as another
// program would, waiting a while for a lock the program holds.
inline bool runSql(const QString& path, const QStringList& statements)
{
    const QString name = QUuid::createUuid().toString();
    bool done = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        done = db.open();
        for (const QString& statement : statements)
            done = done && QSqlQuery(db).exec(statement);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return done;
}

} // namespace program
