/*
 * Runs each posted read on one worker thread with its own SQLite connection, and hands the answer
 * back through a queued call to this object's thread. Every post, cancel and the destructor bump
 * m_latest under m_mutex; the worker stamps the read it takes with that number in m_running.
 * Answers whose number is no longer the latest are dropped both on the worker and again in
 * deliver. Only the newest waiting read is kept, so reads posted in between never run.
 */
#include "store/BackgroundReader.h"

#include <QFile>
#include <QThread>

#include <sqlite3.h>

namespace {

constexpr int BusyTimeoutMs = 5000;
// How many virtual machine steps a read takes between looks at whether it
// was superseded: well under a millisecond.
constexpr int StepsBetweenChecks = 1000;

} // namespace

BackgroundReader::BackgroundReader(QString databasePath, Superseding superseding, QObject* parent)
    : QObject(parent)
    , m_path(std::move(databasePath))
    , m_superseding(superseding)
    , m_thread(QThread::create([this] { run(); }))
{
    m_thread->start();
}

BackgroundReader::~BackgroundReader()
{
    {
        const QMutexLocker locker(&m_mutex);
        m_stopping = true;
        // The new number makes checkSuperseded interrupt a running read, so wait() below does not
        // sit out a long query.
        ++m_latest;
    }
    m_wake.wakeOne();
    m_thread->wait();
}

void BackgroundReader::post(Read read)
{
    {
        const QMutexLocker locker(&m_mutex);
        // With read A running as number 1, this makes m_latest 2, so A's answer is dropped.
        ++m_latest;
        m_next = std::move(read);
        m_pending = true;
    }
    m_wake.wakeOne();
}

void BackgroundReader::cancel()
{
    const QMutexLocker locker(&m_mutex);
    ++m_latest;
    m_next.reset();
    m_pending = false;
}

int BackgroundReader::checkSuperseded(void* reader)
{
    const auto* self = static_cast<const BackgroundReader*>(reader);
    // A nonzero return makes SQLite stop the running statement with SQLITE_INTERRUPT.
    return self->m_latest.load() != self->m_running ? 1 : 0;
}

sqlite3* BackgroundReader::openConnection()
{
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2(
            QFile::encodeName(m_path).constData(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK) {
        // sqlite3_open_v2 can hand back a handle even when it fails, and it must still be closed.
        sqlite3_close(connection);
        return nullptr;
    }
    sqlite3_busy_timeout(connection, BusyTimeoutMs);
    sqlite3_exec(connection, "PRAGMA schema_version", nullptr, nullptr, nullptr);
    if (m_superseding == Superseding::Interrupts)
        sqlite3_progress_handler(connection, StepsBetweenChecks, &BackgroundReader::checkSuperseded, this);
    return connection;
}

void BackgroundReader::run()
{
    // Opened at once, on this thread, which alone uses it: the first read
    // then does not wait for the store's schema to be read.
    sqlite3* connection = openConnection();
    for (;;) {
        Read read;
        {
            QMutexLocker locker(&m_mutex);
            while (!m_next && !m_stopping)
                m_wake.wait(&m_mutex);
            if (m_stopping)
                break;
            read = std::move(*m_next);
            m_next.reset();
            // Taken under the mutex with m_next, so the stamp matches the post that set it.
            m_running = m_latest.load();
        }
        Answer answer = read(connection);
        const quint64 number = m_running;
        if (m_latest.load() != number)
            continue;
        // deliver checks the number again, because a post or cancel may come before this queued
        // call runs.
        QMetaObject::invokeMethod(
            this, [this, number, answer = std::move(answer)] { deliver(number, answer); }, Qt::QueuedConnection);
    }
    sqlite3_close(connection);
}

void BackgroundReader::deliver(quint64 number, const Answer& answer)
{
    {
        const QMutexLocker locker(&m_mutex);
        if (number != m_latest.load())
            return;
        m_pending = false;
    }
    if (answer)
        answer();
}
