#pragma once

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
    // False when the transaction could not be committed; it is then rolled back.
    bool commit();

private:
    Database* m_database;
    bool m_active = false;
};
