/*
 * Hands a restore to a StoreWorkThread as a closure and forwards that thread's progress and
 * finished signals unchanged.
 */
#include "services/BackupRestore.h"

#include "services/BackupService.h"
#include "services/StoreWorkThread.h"

BackupRestore::BackupRestore(const Repositories& repositories, QObject* parent)
    : QObject(parent)
    , m_work(new StoreWorkThread(repositories, this))
{
    connect(m_work, &StoreWorkThread::progress, this, &BackupRestore::progress);
    connect(m_work, &StoreWorkThread::finished, this, &BackupRestore::finished);
}

bool BackupRestore::isRunning() const
{
    return m_work->isRunning();
}

bool BackupRestore::start(const QString& archivePath, ImportMode mode)
{
    // The path and mode are captured by value because the closure runs on the worker after start()
    // returns, using the repositories the work thread passes in.
    return m_work->start([archivePath, mode](const Repositories& repositories, const ImportProgressCallback& progress) {
        return BackupService::importBackup(archivePath, repositories, mode, progress);
    });
}
