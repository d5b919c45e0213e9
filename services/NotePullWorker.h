#pragma once

#include "services/SliceSize.h"
#include "services/SyncMerge.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class Database;
class LockWait;
class NoteRepository;
class QFile;
class QTimer;
class ReplyScanner;
class SnapshotRepository;

// How a pull shared the store's write lock.
struct PullPace
{
    // Write transactions the pull merged its notes in.
    int slices = 0;
    // Times it held back a slice for a write waiting on the store's connection.
    int pauses = 0;
};

// Writes a note pull reply into the store on the thread it lives on, through
// an SQLite connection of its own, opened there at the first reply. The reply
// is read through first, so that one that cannot be read is not applied in
// part; then each slice is merged in a write transaction of its own. A slice
// is held back while a write on the store's connection waits for the lock,
// so that write gets it as soon as the slice before is committed; with no
// write waiting, one slice follows the other.
class NotePullWorker : public QObject
{
    Q_OBJECT

public:
    using Finished = std::function<void(const SyncMerge::Outcome& outcome, qint64 timestamp, PullPace pace)>;
    // Called on the worker's thread after each slice it committed.
    using SliceWritten = std::function<void()>;

    // Stops at the next slice once stopping is set; the flag must outlive the
    // worker. storeWaits tells of the store connection's waits for the lock,
    // and hears of each slice.
    NotePullWorker(QString databasePath, bool keepsSnapshots, std::shared_ptr<LockWait> storeWaits,
        const std::atomic_bool& stopping, SliceWritten sliceWritten);
    ~NotePullWorker() override;

    // Called on the worker's thread; finished is called there once, unless
    // the worker was stopped first.
    void start(std::unique_ptr<QFile> reply, const Finished& finished);

private:
    bool openStore();
    // Reads every element; false when the reply cannot be read whole.
    bool check();
    void writeSlice();
    // Whether the next slice waits for a write of the store's connection.
    bool givesWay();
    void finish(const SyncMerge::Outcome& outcome);

    const QString m_path;
    const bool m_keepsSnapshots;
    const std::shared_ptr<LockWait> m_storeWaits;
    const std::atomic_bool& m_stopping;
    const SliceWritten m_sliceWritten;
    std::unique_ptr<LockWait> m_lockWait;
    std::unique_ptr<Database> m_database;
    std::unique_ptr<NoteRepository> m_notes;
    std::unique_ptr<SnapshotRepository> m_snapshots;
    std::unique_ptr<QFile> m_reply;
    // The reply's text: mapped from the file, or read into m_bytes.
    QByteArrayView m_json;
    QByteArray m_bytes;
    std::unique_ptr<ReplyScanner> m_scanner;
    QList<QByteArrayView> m_elements;
    qsizetype m_written = 0;
    // The next slice, read; written once no write of the store's connection waits.
    QList<Note> m_slice;
    // The store connection's wait the next slice is held back for, since
    // when, and the last one it was held back for as long as that wait lasts.
    quint64 m_heldBackFor = 0;
    QElapsedTimer m_heldBack;
    quint64 m_waitedOut = 0;
    PullPace m_pace;
    SliceSize m_sliceSize;
    qint64 m_timestamp = 0;
    SyncMerge::Outcome m_outcome;
    Finished m_finished;
    QTimer* m_nextSlice;
};
