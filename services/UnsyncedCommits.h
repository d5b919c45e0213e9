#pragma once

#include <QtGlobal>

class Database;

// While it lives, commits on the store's connection do not wait for the
// disk (SQLite's normal synchronous in place of the store's full one): for
// writes that are safe to lose on a power cut because they are made again,
// and that would otherwise wait for a sync of the disk many times in a row.
// The store's own setting is back when it goes, before anything else writes.
class UnsyncedCommits
{
public:
    explicit UnsyncedCommits(Database& database);
    ~UnsyncedCommits();
    Q_DISABLE_COPY_MOVE(UnsyncedCommits)

private:
    Database& m_database;
    int m_level = -1;
};
