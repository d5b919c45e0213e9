#include "store/SqliteStatement.h"

#include "store/Database.h"

#include <sqlite3.h>

SqliteStatement::SqliteStatement(Database* database, const char* statement)
    : SqliteStatement(database->handle(), statement)
{ }

SqliteStatement::SqliteStatement(sqlite3* connection, const char* statement)
    : m_connection(connection)
{
    m_failed = m_connection == nullptr
        || sqlite3_prepare_v2(m_connection, statement, -1, &m_statement, nullptr) != SQLITE_OK;
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_statement);
}

void SqliteStatement::addBindValue(const QString& text)
{
    if (m_failed)
        return;
    const int parameter = m_nextParameter++;
    // A null string binds as NULL, as through the Qt driver.
    if (text.isNull()) {
        m_failed = sqlite3_bind_null(m_statement, parameter) != SQLITE_OK;
        return;
    }
    // Bound as UTF-16, as the Qt driver binds: SQLite then turns both into
    // the same stored text, also where the text is not valid UTF-16, so a
    // value written through one path is found through the other.
    const int result = sqlite3_bind_text16(
        m_statement, parameter, text.utf16(), int(text.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
    m_failed = result != SQLITE_OK;
}

void SqliteStatement::addBindValue(int number)
{
    if (m_failed)
        return;
    m_failed = sqlite3_bind_int(m_statement, m_nextParameter++, number) != SQLITE_OK;
}

void SqliteStatement::addBindValue(qint64 number)
{
    if (m_failed)
        return;
    m_failed = sqlite3_bind_int64(m_statement, m_nextParameter++, number) != SQLITE_OK;
}

bool SqliteStatement::exec()
{
    if (m_failed)
        return false;
    m_failed = sqlite3_step(m_statement) != SQLITE_DONE;
    return !m_failed;
}

void SqliteStatement::reset()
{
    if (!m_statement)
        return;
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    m_nextParameter = 1;
    m_failed = false;
}

QString SqliteStatement::errorText() const
{
    return m_connection ? QString::fromUtf8(sqlite3_errmsg(m_connection)) : QStringLiteral("no connection");
}

bool SqliteStatement::next()
{
    if (m_failed)
        return false;
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    m_failed = result != SQLITE_DONE;
    return false;
}

int SqliteStatement::columnIndex(const char* name) const
{
    if (!m_statement)
        return -1;
    const int count = sqlite3_column_count(m_statement);
    for (int column = 0; column < count; ++column) {
        if (qstrcmp(sqlite3_column_name(m_statement, column), name) == 0)
            return column;
    }
    return -1;
}

QString SqliteStatement::text(int column) const
{
    return QString::fromUtf8(utf8(column));
}

QByteArrayView SqliteStatement::utf8(int column) const
{
    // The text first, then its length: asking for the text may convert the value.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    const int bytes = sqlite3_column_bytes(m_statement, column);
    return QByteArrayView(text, bytes);
}

int SqliteStatement::integer(int column) const
{
    return sqlite3_column_int(m_statement, column);
}
