/*
 * Acts as an SQLite busy handler. The first retry of each wait starts a timer and publishes a new
 * wait number, which other threads read through waitUnderWay. The handler then sleeps a
 * millisecond between retries until waitedEnough says to stop, and the slice counters, the stop
 * flag and the quit deadline each move that point.
 */
#include "store/LockWait.h"

#include <sqlite3.h>

namespace {

// Short, so the write takes the lock soon after the other connection gives
// it up; a wait lasts at most a slice of the other's writes.
constexpr int RetryAfterMs = 1;

} // namespace

LockWait::LockWait(int limitMs, const std::atomic_bool* stopped)
    : m_limitMs(limitMs)
    , m_stopped(stopped)
{ }

void LockWait::install(sqlite3* connection)
{
    sqlite3_busy_handler(connection, &LockWait::onBusy, this);
}

void LockWait::transactionEnded()
{
    m_underWay.store(0, std::memory_order_release);
}

void LockWait::sliceStarted()
{
    m_slicesUnderWay.fetch_add(1, std::memory_order_acq_rel);
}

void LockWait::sliceEnded()
{
    m_slicesUnderWay.fetch_sub(1, std::memory_order_acq_rel);
}

void LockWait::waitUntil(const QDeadlineTimer& deadline)
{
    m_deadline = deadline;
}

bool LockWait::waitedEnough() const
{
    if (m_stopped && *m_stopped)
        return true;
    if (m_deadline)
        return m_deadline->hasExpired();
    const qint64 waited = m_waited.elapsed();
    return waited >= m_limitMs && (m_slicesUnderWay.load(std::memory_order_acquire) == 0 || waited >= SliceWaitLimitMs);
}

int LockWait::onBusy(void* self, int attempts)
{
    auto* wait = static_cast<LockWait*>(self);
    if (attempts == 0) {
        wait->m_waited.start();
        // Numbers start at 1, so 0 stays free to mean that no wait is under way.
        wait->m_underWay.store(++wait->m_waits, std::memory_order_release);
    }
    if (wait->waitedEnough()) {
        wait->transactionEnded();
        // Returning 0 makes SQLite give up with a busy error, and clearing the number tells the
        // other connection that it may go on.
        return 0;
    }
    sqlite3_sleep(RetryAfterMs);
    return 1;
}
