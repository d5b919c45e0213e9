#include "store/TransactionCheck.h"

#include "store/Database.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QStringList>

#include <sqlite3.h>

namespace {

// Where SQLite keeps its temporary files: the first of these that is a
// folder it may write to, in SQLite's own order.
QString sqliteTemporaryFolder()
{
    QStringList candidates {qEnvironmentVariable("SQLITE_TMPDIR"), qEnvironmentVariable("TMPDIR")};
    candidates << QStringLiteral("/var/tmp") << QStringLiteral("/usr/tmp") << QStringLiteral("/tmp");
    for (const QString& folder : std::as_const(candidates)) {
        const QFileInfo info(folder);
        if (!folder.isEmpty() && info.isDir() && info.isWritable())
            return folder;
    }
    return QStringLiteral(".");
}

bool isFull(int code)
{
    return (code & 0xff) == SQLITE_FULL;
}

QString temporaryFolderFull(const QString& words)
{
    return QStringLiteral("the temporary folder %1 is full (%2)")
        .arg(QDir::toNativeSeparators(sqliteTemporaryFolder()), words);
}

} // namespace

namespace TransactionCheck {

bool isOpen(const Database* database)
{
    sqlite3* connection = database ? database->handle() : nullptr;
    return connection && sqlite3_get_autocommit(connection) == 0;
}

QString lastError(const Database* database)
{
    sqlite3* connection = database ? database->handle() : nullptr;
    if (!connection)
        return QStringLiteral("no store is open");
    return reason(database, sqlite3_extended_errcode(connection), QString::fromUtf8(sqlite3_errmsg(connection)));
}

QString reason(const Database* database, int code, const QString& words)
{
    sqlite3* connection = database ? database->handle() : nullptr;
    const char* storeFile = connection ? sqlite3_db_filename(connection, "main") : nullptr;
    if (!isFull(code) || !storeFile || !*storeFile)
        return words;
    // The folder with less room left is the one that filled up; SQLite gives
    // back what a failed statement spilled, so neither may be quite full now.
    const QString storeFolder = QFileInfo(QString::fromUtf8(storeFile)).absolutePath();
    const QStorageInfo store(storeFolder);
    const QStorageInfo temporary(sqliteTemporaryFolder());
    const bool apart = store.isValid() && temporary.isValid() && store.rootPath() != temporary.rootPath();
    if (apart && temporary.bytesAvailable() < store.bytesAvailable())
        return temporaryFolderFull(words);
    return QStringLiteral("the disk of the notes store's folder %1 is full (%2)")
        .arg(QDir::toNativeSeparators(storeFolder), words);
}

QString temporaryReason(int code, const QString& words)
{
    return isFull(code) ? temporaryFolderFull(words) : words;
}

} // namespace TransactionCheck
