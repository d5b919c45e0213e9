#include "store/WalCheckpointer.h"

#include <QFile>
#include <QThread>

#include <sqlite3.h>

namespace {

constexpr int BusyTimeoutMs = 5000;

} // namespace

WalCheckpointer::WalCheckpointer(QString path)
    : m_path(std::move(path))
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

void WalCheckpointer::request()
{
    {
        const QMutexLocker locker(&m_mutex);
        m_requested = true;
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
    for (;;) {
        {
            QMutexLocker locker(&m_mutex);
            while (!m_requested && !m_stopping)
                m_wake.wait(&m_mutex);
            if (m_stopping)
                break;
            m_requested = false;
        }
        // Opened on first use, on this thread, which alone uses it.
        if (!connection
            && sqlite3_open_v2(QFile::encodeName(m_path).constData(), &connection,
                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
                != SQLITE_OK) {
            sqlite3_close(connection);
            connection = nullptr;
            continue;
        }
        sqlite3_busy_timeout(connection, BusyTimeoutMs);
        // Passive: copies what no reader still needs and never blocks the writer.
        sqlite3_wal_checkpoint_v2(connection, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        const QMutexLocker locker(&m_mutex);
        ++m_completed;
    }
    sqlite3_close(connection);
}
