#pragma once

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QtGlobal>

#include <atomic>
#include <optional>

struct sqlite3;

// How the store's connection waits for the write lock, and what other
// threads see of that wait: another connection writing at length (the sync's
// pull) steps aside once its transaction ends while a write of this
// connection waits, instead of pausing whether or not anyone waits.
class LockWait
{
public:
    // A wait ends unanswered after limitMs, or at once when `stopped` (if
    // given; it must outlive the connection) is set.
    explicit LockWait(int limitMs, const std::atomic_bool* stopped = nullptr);
    LockWait(const LockWait&) = delete;
    LockWait& operator=(const LockWait&) = delete;

    // Becomes the connection's busy handler: retries for up to the limit.
    void install(sqlite3* connection);
    // The connection's transaction ended, committed or rolled back: a write
    // that waited has had its turn.
    void transactionEnded();
    // From the thread of another connection that writes at length in slices
    // and holds its next slice back while this connection waits (the sync's
    // pull): while one of its slices is under way, a wait goes on past the
    // limit, up to SliceWaitLimitMs, since the lock comes when the slice ends.
    void sliceStarted();
    void sliceEnded();
    // On the connection's thread, as the program quits: from now on a wait
    // lasts until the deadline, whatever the limit, and ends at once after
    // it, so the last writes wait for the lock as long as the quit may take,
    // all of them together.
    void waitUntil(const QDeadlineTimer& deadline);

    int limitMs() const { return m_limitMs; }
    // From any thread: a number naming the wait under way, or 0 when the
    // connection waits for nothing. Each wait has a number of its own.
    quint64 waitUnderWay() const { return m_underWay.load(std::memory_order_acquire); }

private:
    static int onBusy(void* self, int attempts);
    bool waitedEnough() const;

    static constexpr int SliceWaitLimitMs = 2000;

    const int m_limitMs;
    const std::atomic_bool* const m_stopped;
    // Used on the connection's thread only.
    QElapsedTimer m_waited;
    std::optional<QDeadlineTimer> m_deadline;
    quint64 m_waits = 0;
    std::atomic<quint64> m_underWay {0};
    std::atomic_int m_slicesUnderWay {0};
};
