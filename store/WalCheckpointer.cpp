#include "store/WalCheckpointer.h"

#include <QFile>
#include <QThread>

#include <sqlite3.h>

namespace {

constexpr int BusyTimeoutMs = 5000;

} // namespace

WalCheckpointer::WalCheckpointer(QString path, Finished finished)
    : m_path(std::move(path))
    , m_finished(std::move(finished))
    , m_thread(QThread::create([this] { run(); }))
{
    m_thread->start(QThread::LowPriority);
}

WalCheckpointer::~WalCheckpointer()
{
    {
        const QMutexLocker locker(&m_mutex);
        m_stopping = true;
    }
    m_wake.wakeOne();
    m_thread->wait();
}

void WalCheckpointer::request(quint64 number)
{
    {
        const QMutexLocker locker(&m_mutex);
        m_requested = true;
        m_request = number;
    }
    m_wake.wakeOne();
}

int WalCheckpointer::completed() const
{
    const QMutexLocker locker(&m_mutex);
    return m_completed;
}

void WalCheckpointer::run()
{
    sqlite3* connection = nullptr;
    bool knowsLog = false;
    for (;;) {
        quint64 request = 0;
        {
            QMutexLocker locker(&m_mutex);
            while (!m_requested && !m_stopping)
                m_wake.wait(&m_mutex);
            if (m_stopping)
                break;
            m_requested = false;
            request = m_request;
        }
        // Opened on first use, on this thread, which alone uses it.
        if (!connection
            && sqlite3_open_v2(QFile::encodeName(m_path).constData(), &connection,
                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
                != SQLITE_OK) {
            sqlite3_close(connection);
            connection = nullptr;
        } else if (connection && !knowsLog) {
            // A connection that has read nothing does not know the store keeps
            // a log, and its checkpoints do nothing: one read tells it.
            knowsLog = sqlite3_exec(connection, "PRAGMA schema_version", nullptr, nullptr, nullptr) == SQLITE_OK;
        }
        if (connection) {
            sqlite3_busy_timeout(connection, BusyTimeoutMs);
            // Passive: copies what no reader still needs and never blocks the writer.
            sqlite3_wal_checkpoint_v2(connection, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            const QMutexLocker locker(&m_mutex);
            ++m_completed;
        }
        // Told even when it could not run, so that nobody waits for it.
        m_finished(request);
    }
    sqlite3_close(connection);
}
