#pragma once

#include <QString>

class Database;

// What a long write needs to know after one of its statements failed. SQLite
// rolls a whole transaction back by itself when a statement meets a full disk
// or an I/O error; every statement after that would commit on its own.
namespace TransactionCheck {

// Whether the store's connection is inside a transaction.
bool isOpen(const Database* database);
// SQLite's text for the connection's last failure, as reason() tells it.
QString lastError(const Database* database);
// SQLite's `words` for a failure with result `code`; for a full disk, also
// which folder filled up: SQLite writes the store's folder and its
// temporary folder, where it keeps temporary tables and what a long
// statement spills.
QString reason(const Database* database, int code, const QString& words);
// The same, for a failure of the temporary database alone.
QString temporaryReason(int code, const QString& words);

} // namespace TransactionCheck
