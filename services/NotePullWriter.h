#pragma once

#include "services/SliceSize.h"
#include "services/SyncMerge.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>

class NoteRepository;
class QFile;
class QTimer;
class ReplyScanner;
class SnapshotRepository;

// Writes a note pull reply, a file holding {"changes": [...], "timestamp": n},
// into the store a slice at a time, going back to the event loop between
// slices, so that a pull of many notes never holds the thread for long. The
// reply is first read through without writing, so that one that cannot be
// read is not applied in part; then each slice is written in a transaction of
// its own, and no transaction stays open while events run. Slices pause while
// the store's log waits to be copied back. One notesChanged follows the last
// slice when anything was written.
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

private:
    void checkSlice();
    void writeSlice();
    void finish(const SyncMerge::Outcome& outcome);
    bool logNeedsCopyBack() const;

    NoteRepository* m_notes;
    SnapshotRepository* m_snapshots;
    std::unique_ptr<QFile> m_reply;
    // The reply's text: mapped from the file, or read into m_bytes.
    QByteArrayView m_json;
    QByteArray m_bytes;
    std::unique_ptr<ReplyScanner> m_scanner;
    QList<QByteArrayView> m_elements;
    // Read through whole; now written a slice at a time.
    bool m_checked = false;
    // Paused until the store's log is copied back.
    bool m_waitingForLog = false;
    qsizetype m_written = 0;
    SliceSize m_sliceSize;
    qint64 m_timestamp = 0;
    SyncMerge::Outcome m_outcome;
    Done m_done;
    QTimer* m_nextSlice;
};
