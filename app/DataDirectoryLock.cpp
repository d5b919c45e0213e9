/*
 * Guards the data directory with a process lock file, next to a small file naming the holder's
 * instance socket. This lets a launch with another runtime directory find and reach the running
 * one. The socket file is written through a save file and removed on destruction only by the lock
 * holder.
 */
#include "app/DataDirectoryLock.h"

#include "app/ProcessLock.h"
#include "store/SaveFileCommit.h"

#include <QDebug>
#include <QFile>
#include <QSaveFile>

namespace {

const QLatin1String LockFileName("/zorvelidane-notes.lock");
const QLatin1String SocketFileName("/zorvelidane-notes.socket");

} // namespace

DataDirectoryLock::DataDirectoryLock(const QString& dataDir)
    : m_dataDir(dataDir)
    , m_lock(std::make_unique<ProcessLock>(dataDir + LockFileName))
{ }

DataDirectoryLock::~DataDirectoryLock()
{
    if (m_lock->isLocked())
        QFile::remove(m_dataDir + SocketFileName);
}

DataDirectoryLock::Result DataDirectoryLock::tryLock()
{
    return m_lock->tryLock();
}

qint64 DataDirectoryLock::holderPid() const
{
    return m_lock->holderPid();
}

void DataDirectoryLock::recordSocket(const QString& socketPath) const
{
    const QString path = m_dataDir + SocketFileName;
    // An empty path removes any old record instead of leaving a stale socket name behind.
    if (socketPath.isEmpty()) {
        QFile::remove(path);
        return;
    }
    QSaveFile file(path);
    QString error;
    if (!file.open(QIODevice::WriteOnly) || file.write(socketPath.toUtf8()) < 0 || !commitSaveFile(file, &error))
        qWarning().noquote() << "Cannot record the instance socket:" << (error.isEmpty() ? file.errorString() : error);
}

QString DataDirectoryLock::holderSocket() const
{
    QFile file(m_dataDir + SocketFileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A missing or unreadable file gives an empty string; trimming keeps a trailing newline out of
    // the path.
    return QString::fromUtf8(file.readAll()).trimmed();
}
