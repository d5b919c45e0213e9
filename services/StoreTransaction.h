#pragma once

#include <QString>

class Database;

// One write transaction on the store's connection, holding the write lock
// from its start, rolled back unless committed.
class StoreTransaction
{
public:
    // Begins at once; without a database nothing is begun and every write
    // stands on its own.
    explicit StoreTransaction(Database* database);
    ~StoreTransaction();
    StoreTransaction(const StoreTransaction&) = delete;
    StoreTransaction& operator=(const StoreTransaction&) = delete;

    bool isActive() const { return m_active; }
    // After a failed write: false once SQLite has rolled the whole
    // transaction back by itself (a full disk, an I/O error), when nothing
    // more may be written, or every later statement would commit on its own.
    bool stands();
    // False when the transaction could not be committed; it is then rolled back.
    bool commit();
    // SQLite's words for why the transaction could not begin, stand or commit.
    QString errorText() const { return m_error; }

private:
    Database* m_database;
    bool m_active = false;
    bool m_lost = false;
    QString m_error;
};
