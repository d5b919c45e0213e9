#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QThread;
struct sqlite3;

// Runs reads of the store on a thread and an SQLite connection of its own,
// one at a time, so that the thread that asks never waits for a long read.
// A newer read supersedes an older one: the older one's answer is never
// delivered, and when the reader interrupts, its read is cut short.
class BackgroundReader : public QObject
{
    Q_OBJECT

public:
    // What a read hands back: run on the thread that asked, unless superseded.
    using Answer = std::function<void()>;
    // Runs on the reading thread; the connection is null when it could not be opened.
    using Read = std::function<Answer(sqlite3* connection)>;
    enum class Superseding {
        // A superseded read stops at once: its partial result is useless.
        Interrupts,
        // A superseded read runs to its end; only its answer is dropped.
        LetsFinish,
    };

    BackgroundReader(QString databasePath, Superseding superseding, QObject* parent = nullptr);
    ~BackgroundReader() override;

    void post(Read read);
    // Drops the read not yet answered.
    void cancel();
    // A read is not yet answered.
    bool isPending() const { return m_pending; }

private:
    void run();
    sqlite3* openConnection();
    void deliver(quint64 number, const Answer& answer);
    static int checkSuperseded(void* reader);

    const QString m_path;
    const Superseding m_superseding;
    QMutex m_mutex;
    QWaitCondition m_wake;
    std::optional<Read> m_next;
    bool m_stopping = false;
    // The number of the latest read asked for, and of the one running.
    std::atomic<quint64> m_latest {0};
    quint64 m_running = 0;
    bool m_pending = false;
    std::unique_ptr<QThread> m_thread;
};
