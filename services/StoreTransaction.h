#pragma once

class Database;

// One transaction on the store's connection, rolled back unless committed.
class StoreTransaction
{
public:
    // Deferred takes the store's write lock at the first write; Immediate
    // waits for it at once, so that a writer of another connection cannot
    // make a later write of this transaction fail.
    enum class Lock { Deferred, Immediate };

    // Begins at once; without a database nothing is begun and every write
    // stands on its own.
    explicit StoreTransaction(Database* database, Lock lock = Lock::Deferred);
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
