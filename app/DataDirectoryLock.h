#pragma once

#include "app/ProcessLock.h"

#include <QString>

#include <memory>

// One running program per data directory, whatever runtime directory each
// was started with: a lock beside the database, held for the process's life
// (a lock file left by a process that is gone keeps nobody out), and a note of
// the socket its holder listens on, so a later launch can hand its request over.
class DataDirectoryLock
{
public:
    explicit DataDirectoryLock(const QString& dataDir);
    ~DataDirectoryLock();
    DataDirectoryLock(const DataDirectoryLock&) = delete;
    DataDirectoryLock& operator=(const DataDirectoryLock&) = delete;

    // Unavailable: no lock file can be made there (not a directory, not
    // writable); opening the store reports that.
    using Result = ProcessLock::Result;

    Result tryLock();
    // The process that holds the lock, when another one does; 0 when unknown.
    qint64 holderPid() const;

    // Written by the holder: where it takes launch requests; empty when it
    // does not listen. The note goes with the lock.
    void recordSocket(const QString& socketPath) const;
    // Read by a launch that found the lock taken.
    QString holderSocket() const;

private:
    QString m_dataDir;
    std::unique_ptr<ProcessLock> m_lock;
};
