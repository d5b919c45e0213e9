#pragma once

#include "services/ImportResult.h"
#include "store/Repositories.h"

#include <QObject>
#include <QString>

class StoreWorkThread;

// Runs a restore on a thread of its own, on a connection of its own to the
// store, so that the window stays responsive however large the archive is.
// Progress and the outcome arrive on the thread that started it, and so do
// the store's change signals, once per kind, for what the restore wrote.
// Destroying it waits for a restore under way: it is all or nothing.
class BackupRestore : public QObject
{
    Q_OBJECT

public:
    explicit BackupRestore(const Repositories& repositories, QObject* parent = nullptr);

    // False when a restore is already under way.
    bool start(const QString& archivePath, ImportMode mode);
    bool isRunning() const;

Q_SIGNALS:
    void progress(int current, int total, const QString& label);
    void finished(const ImportResult& result);

private:
    StoreWorkThread* m_work;
};
