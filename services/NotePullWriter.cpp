/*
 * Runs a NotePullWorker on a thread of its own and carries its calls back to the thread the writer
 * lives on. The worker gets the store's path and lock waits from the notes' database, the shared
 * stopping flag, and a slice callback that queues sliceWritten here; the thread's end deletes it.
 * start hands the reply to the worker's thread and queues the worker's start there, whose finished
 * call is queued back through a guarded pointer, so it runs here or, once the writer is gone, not
 * at all.
 */
#include "services/NotePullWriter.h"

#include "services/NotePullWorker.h"
#include "store/Database.h"
#include "store/NoteRepository.h"

#include <QFile>
#include <QPointer>
#include <QThread>

namespace {

QString storePath(const NoteRepository* notes)
{
    // An empty path when the repository has no database.
    Database* database = notes->database();
    return database ? database->db().databaseName() : QString();
}

std::shared_ptr<LockWait> storeWaits(const NoteRepository* notes)
{
    Database* database = notes->database();
    // Without a database there are no waits to give way to, so the worker never holds a slice
    // back.
    return database ? database->lockWait() : nullptr;
}

} // namespace

NotePullWriter::NotePullWriter(NoteRepository* notes, SnapshotRepository* snapshots, QObject* parent)
    : QObject(parent)
    , m_notes(notes)
    , m_thread(std::make_unique<QThread>())
    , m_worker(new NotePullWorker(storePath(notes), snapshots != nullptr, storeWaits(notes), m_stopping, [this] {
        // Queued, so sliceWritten runs on the writer's thread, not on the worker's.
        QMetaObject::invokeMethod(
            this, [this] { sliceWritten(); }, Qt::QueuedConnection);
    }))
{
    m_worker->moveToThread(m_thread.get());
    // Deleted on its own thread, with its connection, once the loop ended.
    connect(m_thread.get(), &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->setObjectName(QStringLiteral("note pull"));
    m_thread->start();
}

NotePullWriter::~NotePullWriter()
{
    // Raised before the quit so the worker's next writeSlice returns at once; wait then blocks
    // until the slice under way is committed and the thread has ended.
    m_stopping = true;
    m_thread->quit();
    m_thread->wait();
}

void NotePullWriter::start(std::unique_ptr<QFile> reply, Done done)
{
    m_done = std::move(done);
    reply->moveToThread(m_thread.get());
    const QPointer<NotePullWriter> self(this);
    // Shared so that the call can be copied; the reply goes with the worker's thread.
    auto handedOver = std::make_shared<std::unique_ptr<QFile>>(std::move(reply));
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker, self, handedOver] {
            worker->start(
                std::move(*handedOver), [self](const SyncMerge::Outcome& outcome, qint64 timestamp, PullPace pace) {
                    // Dropped when the writer went meanwhile.
                    QMetaObject::invokeMethod(
                        self, [self, outcome, timestamp, pace] { self->finished(outcome, timestamp, pace); },
                        Qt::QueuedConnection);
                });
        },
        Qt::QueuedConnection);
}

void NotePullWriter::sliceWritten()
{
    if (Database* database = m_notes->database())
        database->deferSearchIndexUpkeep();
}

void NotePullWriter::finished(const SyncMerge::Outcome& outcome, qint64 timestamp, PullPace pace)
{
    m_lastPace = pace;
    // One notesChanged for the whole pull, and none when nothing was written.
    if (outcome.written > 0)
        m_notes->emitNotesChanged();
    // Taken out before the call, so a done that starts the next pull keeps the Done that start
    // sets.
    const Done done = std::exchange(m_done, nullptr);
    if (done)
        done(outcome, timestamp);
}
