#pragma once

class Database;

// One read transaction on the store's connection while it lives: every read
// on that connection sees the store as it stood when the snapshot was taken,
// whatever other connections write meanwhile. Inside a transaction the
// connection has open already, that transaction serves; without a database
// every read stands on its own.
class ReadSnapshot
{
public:
    explicit ReadSnapshot(Database* database);
    ~ReadSnapshot();
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

    // False when the snapshot could not be taken.
    bool isTaken() const { return m_taken; }
    // Lets the store's log be copied back past this snapshot before it goes.
    void release();

private:
    Database* m_database;
    bool m_taken = false;
    bool m_own = false;
};
