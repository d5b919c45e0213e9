#pragma once

#include "services/NotePullWorker.h"
#include "services/SyncMerge.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

class NoteRepository;
class QFile;
class QThread;
class SnapshotRepository;

// Writes a note pull reply, a file holding {"changes": [...], "timestamp": n},
// into the store on a thread and an SQLite connection of its own, so that a
// pull of many notes never holds the thread that asks: that one only hands
// the reply over and hears when it is written. Each slice of notes is read,
// merged with what is stored and written in one write transaction, so a
// note saved meanwhile on another connection is either seen by the merge or
// saved after it; while a write of the notes' connection waits for the
// lock, the next slice waits for that write. One notesChanged follows on the
// notes' repository when anything was written. Destroyed during a pull, it
// waits for the slice under way and writes no further one.
class NotePullWriter : public QObject
{
    Q_OBJECT

public:
    using Done = std::function<void(const SyncMerge::Outcome& outcome, qint64 timestamp)>;

    NotePullWriter(NoteRepository* notes, SnapshotRepository* snapshots, QObject* parent = nullptr);
    ~NotePullWriter() override;

    // Takes the reply, open for reading, and calls done once when it is
    // written or found unreadable; never before start returns.
    void start(std::unique_ptr<QFile> reply, Done done);
    // How the last pull that ended shared the write lock.
    PullPace lastPace() const { return m_lastPace; }

private:
    // The store's connection merges the search index only once the pull's writes stop.
    void sliceWritten();
    void finished(const SyncMerge::Outcome& outcome, qint64 timestamp, PullPace pace);

    NoteRepository* m_notes;
    std::atomic_bool m_stopping {false};
    std::unique_ptr<QThread> m_thread;
    NotePullWorker* m_worker;
    Done m_done;
    PullPace m_lastPace;
};
