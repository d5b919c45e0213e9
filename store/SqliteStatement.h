#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

class Database;
struct sqlite3;
struct sqlite3_stmt;

// A read run directly on the store's SQLite connection. Large note lists are
// read this way: text goes from SQLite's UTF-8 straight into QString, without
// the driver's UTF-16 copy and per-column variants.
class SqliteStatement
{
public:
    SqliteStatement(Database* database, const char* statement);
    // On a connection of the caller's, such as one a reading thread opened.
    SqliteStatement(sqlite3* connection, const char* statement);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Binds the next positional parameter; a null string binds NULL.
    void addBindValue(const QString& text);
    void addBindValue(int number);
    void addBindValue(qint64 number);
    // Steps to the next row; false at the end and on failure.
    bool next();
    // Runs a statement that returns no rows; false on failure.
    bool exec();
    // Makes the statement ready to run again with new values.
    void reset();
    // SQLite's text for the connection's last failure.
    QString errorText() const;
    // The statement could not be prepared or bound, or a step failed.
    bool failed() const { return m_failed; }

    // -1 when the result has no column of that name.
    int columnIndex(const char* name) const;
    QString text(int column) const;
    // The column's UTF-8 text as SQLite holds it, valid until the next step;
    // null for NULL.
    QByteArrayView utf8(int column) const;
    int integer(int column) const;

private:
    sqlite3* m_connection = nullptr;
    sqlite3_stmt* m_statement = nullptr;
    int m_nextParameter = 1;
    bool m_failed = false;
};
