#pragma once

#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <functional>
#include <memory>

class QThread;
struct sqlite3;

// Copies the write-ahead log back into the database file on a thread and a
// connection of its own, so that no commit on the GUI thread waits for the
// copy and its sync to disk.
class WalCheckpointer
{
public:
    // Called on the thread after each checkpoint, with the number of the
    // request it served.
    using Finished = std::function<void(quint64 request)>;

    WalCheckpointer(QString path, Finished finished);
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    // Asks for one checkpoint; requests made while one runs collapse into one
    // more, which serves the last of them.
    void request(quint64 number);
    // Checkpoints finished so far.
    int completed() const;

private:
    void run();

    const QString m_path;
    const Finished m_finished;
    mutable QMutex m_mutex;
    QWaitCondition m_wake;
    bool m_requested = false;
    quint64 m_request = 0;
    bool m_stopping = false;
    int m_completed = 0;
    std::unique_ptr<QThread> m_thread;
};
