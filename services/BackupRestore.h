#pragma once

#include "services/ImportResult.h"
#include "store/Repositories.h"

#include <QObject>
#include <QString>

#include <memory>

class QThread;

// Runs a restore on a thread of its own, on a connection of its own to the
// store, so that the window stays responsive however large the archive is.
// Progress and the outcome arrive on the thread that started it, and so do
// the store's change signals, once per kind, for what the restore wrote.
class BackupRestore : public QObject
{
    Q_OBJECT

public:
    explicit BackupRestore(const Repositories& repositories, QObject* parent = nullptr);
    // Waits for a restore under way: it is all or nothing.
    ~BackupRestore() override;

    // False when a restore is already under way.
    bool start(const QString& archivePath, ImportMode mode);
    bool isRunning() const;

Q_SIGNALS:
    void progress(int current, int total, const QString& label);
    void finished(const ImportResult& result);

private:
    struct Outcome
    {
        ImportResult result;
        bool notesWritten = false;
        bool notebooksWritten = false;
    };

    struct ProgressMailbox;

    static Outcome restore(
        const QString& storePath, const QString& archivePath, ImportMode mode, const ImportProgressCallback& progress);
    // On the restore's thread.
    void post(int current, int total, const QString& label);
    void deliverProgress();
    void finish(const Outcome& outcome);

    Repositories m_repositories;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<ProgressMailbox> m_mailbox;
};
