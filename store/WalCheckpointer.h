#pragma once

#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <memory>

class QThread;
struct sqlite3;

// Copies the write-ahead log back into the database file on a thread and a
// connection of its own, so that no commit on the GUI thread waits for the
// copy and its sync to disk.
class WalCheckpointer
{
public:
    explicit WalCheckpointer(QString path);
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    // Asks for one checkpoint; requests made while one runs collapse into one more.
    void request();
    // Checkpoints finished so far.
    int completed() const;

private:
    void run();

    const QString m_path;
    mutable QMutex m_mutex;
    QWaitCondition m_wake;
    bool m_requested = false;
    bool m_stopping = false;
    int m_completed = 0;
    std::unique_ptr<QThread> m_thread;
};
