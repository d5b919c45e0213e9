/*
 * Runs one piece of work on a thread created for each start, with a fresh Database opened on the
 * same file path. Progress and the outcome come back to this object's own thread through queued
 * calls. Progress passes through a mutex-guarded mailbox, so at most one delivery is queued at a
 * time. When the work ends, finish joins the thread, re-emits the change signals on the window's
 * repositories and then reports the result. While m_thread is set, start refuses new work and
 * isRunning answers true.
 */
#include "services/StoreWorkThread.h"

#include "store/AttachmentRepository.h"
#include "store/Database.h"
#include "store/NoteRepository.h"
#include "store/NotebookRepository.h"
#include "store/PreferencesRepository.h"
#include "store/SnapshotRepository.h"

#include <QMutex>
#include <QThread>

// The latest report of the work's thread, handed over to the window's
// thread one at a time: reports that come faster than the window takes them
// replace each other, and the last one always arrives.
struct StoreWorkThread::ProgressMailbox
{
    QMutex mutex;
    int current = 0;
    int total = 0;
    QString label;
    // Set while a deliverProgress call is queued; post queues another only after deliverProgress
    // has cleared it.
    bool queued = false;
};

StoreWorkThread::StoreWorkThread(const Repositories& repositories, QObject* parent)
    : QObject(parent)
    , m_repositories(repositories)
    , m_mailbox(std::make_unique<ProgressMailbox>())
{ }

StoreWorkThread::~StoreWorkThread()
{
    if (m_thread)
        m_thread->wait();
}

bool StoreWorkThread::isRunning() const
{
    return m_thread != nullptr;
}

bool StoreWorkThread::start(const Work& work)
{
    if (m_thread)
        return false;
    // Only the path crosses to the work's thread, never the window's connection. When holdsNotes
    // is false or there is no database, the path is empty and run reports an error.
    const QString storePath = m_repositories.holdsNotes() && m_repositories.database
        ? m_repositories.database->db().databaseName()
        : QString();
    const ImportProgressCallback report
        = [this](int current, int total, const QString& label) { post(current, total, label); };
    m_thread.reset(QThread::create([this, storePath, work, report] {
        const Outcome outcome = run(storePath, work, report);
        // Queued to this object so finish runs on its thread after run has returned. The outcome
        // is captured by value, so nothing on the work's stack is touched.
        QMetaObject::invokeMethod(
            this, [this, outcome] { finish(outcome); }, Qt::QueuedConnection);
    }));
    m_thread->start();
    return true;
}

StoreWorkThread::Outcome StoreWorkThread::run(
    const QString& storePath, const Work& work, const ImportProgressCallback& progress)
{
    Outcome outcome;
    Database database;
    if (storePath.isEmpty() || !database.open(storePath)) {
        outcome.result.errors = 1;
        outcome.result.error = storePath.isEmpty() ? QStringLiteral("No notes store is open")
                                                   : QStringLiteral("Failed to open the notes store");
        return outcome;
    }
    NoteRepository notes(&database);
    NotebookRepository notebooks(&database);
    PreferencesRepository preferences(&database);
    SnapshotRepository snapshots(&database);
    AttachmentRepository attachments(&database);
    // These flags record which kinds of data the work wrote; finish turns them into signals of the
    // window's repositories, once per kind.
    QObject::connect(&notes, &NoteRepository::notesChanged, [&outcome] { outcome.notesWritten = true; });
    QObject::connect(
        &notebooks, &NotebookRepository::notebooksChanged, [&outcome] { outcome.notebooksWritten = true; });
    outcome.result = work({&notes, &notebooks, &preferences, &snapshots, &attachments, &database}, progress);
    return outcome;
}

void StoreWorkThread::post(int current, int total, const QString& label)
{
    const QMutexLocker lock(&m_mailbox->mutex);
    m_mailbox->current = current;
    m_mailbox->total = total;
    m_mailbox->label = label;
    if (m_mailbox->queued)
        return;
    m_mailbox->queued = true;
    QMetaObject::invokeMethod(this, &StoreWorkThread::deliverProgress, Qt::QueuedConnection);
}

void StoreWorkThread::deliverProgress()
{
    int current = 0;
    int total = 0;
    QString label;
    {
        const QMutexLocker lock(&m_mailbox->mutex);
        current = m_mailbox->current;
        total = m_mailbox->total;
        label = m_mailbox->label;
        m_mailbox->queued = false;
    }
    Q_EMIT progress(current, total, label);
}

void StoreWorkThread::finish(const Outcome& outcome)
{
    // The thread queued this call as its last act, so wait only joins it. Resetting the pointer
    // lets start accept new work.
    m_thread->wait();
    m_thread.reset();
    // The window's repositories tell the lists, as the work's own would have.
    if (outcome.notebooksWritten)
        m_repositories.notebooks->emitNotebooksChanged();
    if (outcome.notesWritten)
        m_repositories.notes->emitNotesChanged();
    Q_EMIT finished(outcome.result);
}
