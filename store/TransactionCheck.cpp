#include "store/TransactionCheck.h"

#include "store/Database.h"

#include <sqlite3.h>

namespace TransactionCheck {

bool isOpen(const Database* database)
{
    sqlite3* connection = database ? database->handle() : nullptr;
    return connection && sqlite3_get_autocommit(connection) == 0;
}

QString lastError(const Database* database)
{
    sqlite3* connection = database ? database->handle() : nullptr;
    return connection ? QString::fromUtf8(sqlite3_errmsg(connection)) : QStringLiteral("no store is open");
}

} // namespace TransactionCheck
