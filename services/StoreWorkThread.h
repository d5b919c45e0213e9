#pragma once

#include "services/ImportResult.h"
#include "store/Repositories.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QThread;

// Runs one long piece of work on the store (a restore, an import) on a
// thread of its own, on a connection of its own to the store, so that the
// window stays responsive however large the work is. That connection waits
// for another writer's lock as long as the store's opening does. Progress
// and the outcome arrive on the thread that started it, and so do the
// store's change signals, once per kind, for what the work wrote.
class StoreWorkThread : public QObject
{
    Q_OBJECT

public:
    // Runs on the work's thread with repositories of its own connection;
    // `progress` may be called there at any pace.
    using Work = std::function<ImportResult(const Repositories& repositories, const ImportProgressCallback& progress)>;

    explicit StoreWorkThread(const Repositories& repositories, QObject* parent = nullptr);
    // Waits for the work under way: it is all or nothing.
    ~StoreWorkThread() override;

    // False when a piece of work is already under way.
    bool start(const Work& work);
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

    static Outcome run(const QString& storePath, const Work& work, const ImportProgressCallback& progress);
    // On the work's thread.
    void post(int current, int total, const QString& label);
    void deliverProgress();
    void finish(const Outcome& outcome);

    Repositories m_repositories;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<ProgressMailbox> m_mailbox;
};
