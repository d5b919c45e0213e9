#pragma once

#include <QString>
#include <QtGlobal>

#include <chrono>

// A lock file that the system holds for this process for as long as the lock
// lives, and drops on any exit of the process, a kill included. A file left on
// disk by a holder that is gone, empty or not, therefore keeps nobody out. The
// file names the holding process, for a launch that finds it taken.
class ProcessLock
{
public:
    enum class Result {
        Locked,
        HeldElsewhere,
        // No lock file can be made or locked there.
        Unavailable,
    };

    explicit ProcessLock(const QString& path);
    // Releases the lock and removes the file.
    ~ProcessLock();
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

    Result tryLock();
    // Tries again while another process holds the lock, until the time is up.
    Result tryLock(std::chrono::milliseconds timeout);
    bool isLocked() const { return m_file >= 0; }
    // The process that holds the lock, when another one does; 0 when unknown.
    qint64 holderPid() const;

private:
    Result lockOnce();
    bool isStillAtPath() const;
    void recordHolder() const;

    const QString m_path;
    int m_file = -1;
};
