#pragma once

#include <QString>

class Database;

// What a long write needs to know after one of its statements failed. SQLite
// rolls a whole transaction back by itself when a statement meets a full disk
// or an I/O error; every statement after that would commit on its own.
namespace TransactionCheck {

// Whether the store's connection is inside a transaction.
bool isOpen(const Database* database);
// SQLite's text for the connection's last failure.
QString lastError(const Database* database);

} // namespace TransactionCheck
