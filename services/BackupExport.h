#pragma once

#include "services/ImportResult.h"
#include "store/Repositories.h"

#include <QObject>
#include <QString>

#include <atomic>

class QThread;

// Writes a backup on a thread of its own, on a connection of its own to the
// store, so that the window stays responsive and goes on saving however
// large the store is: the backup reads one snapshot of the store, which the
// window's writes meanwhile do not change. Progress and the outcome arrive
// on the thread that started it.
class BackupExport : public QObject
{
    Q_OBJECT

public:
    explicit BackupExport(const Repositories& repositories, QObject* parent = nullptr);
    // Stops a backup under way, leaving nothing at its destination.
    ~BackupExport() override;

    // False when a backup is already under way.
    bool start(const QString& destinationPath);

Q_SIGNALS:
    void progress(int current, int total, const QString& label);
    void finished(const ImportResult& result);

private:
    static ImportResult write(const QString& storePath, const QString& destinationPath,
        const ImportProgressCallback& progress, const std::atomic<bool>* stop);
    // On the backup's thread: passes progress on a few times a second.
    ImportProgressCallback progressRelay();
    // Once the backup's thread has ended.
    void finish();

    Repositories m_repositories;
    // A child while its thread runs; it goes once the thread has wound down.
    QThread* m_thread = nullptr;
    std::atomic<bool> m_stop {false};
    // Written by the backup's thread before it ends.
    ImportResult m_result;
};
