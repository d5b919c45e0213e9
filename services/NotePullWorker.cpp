#include "services/NotePullWorker.h"

#include "services/ReplyScanner.h"
#include "services/SyncWire.h"
#include "store/Database.h"
#include "store/LockWait.h"
#include "store/NoteRepository.h"
#include "store/SnapshotRepository.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

namespace {

const QLatin1String PullChangesKey("changes");

// How long a slice may hold the store's write lock: a write of the store's
// connection that waits for it gets the lock when the slice is committed.
constexpr int SliceBudgetMs = 50;
// How often a slice held back for such a write looks whether it is done.
constexpr int HeldBackRetryMs = 1;
// How long a slice waits for the lock that another connection holds (a
// transaction of the window, a restore) before it is given up.
constexpr int SliceLockWaitMs = 5000;
// SQLite's threshold for copying the log back.
constexpr int CheckpointPages = 1000;
// Elements read between looks at whether the worker was stopped.
constexpr int ElementsBetweenStopChecks = 1000;

QJsonValue parsedPullElement(QByteArrayView element)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(element.data(), element.size()));
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(QJsonValue::Undefined);
}

} // namespace

NotePullWorker::NotePullWorker(QString databasePath, bool keepsSnapshots, std::shared_ptr<LockWait> storeWaits,
    const std::atomic_bool& stopping, SliceWritten sliceWritten)
    : m_path(std::move(databasePath))
    , m_keepsSnapshots(keepsSnapshots)
    , m_storeWaits(std::move(storeWaits))
    , m_stopping(stopping)
    , m_sliceWritten(std::move(sliceWritten))
    , m_sliceSize(64, SliceBudgetMs)
    , m_nextSlice(new QTimer(this))
{
    m_nextSlice->setSingleShot(true);
    connect(m_nextSlice, &QTimer::timeout, this, &NotePullWorker::writeSlice);
}

NotePullWorker::~NotePullWorker()
{
    m_snapshots.reset();
    m_notes.reset();
    m_database.reset();
    m_lockWait.reset();
}

bool NotePullWorker::openStore()
{
    if (m_database)
        return true;
    auto database = std::make_unique<Database>();
    if (!database->open(m_path)) {
        qWarning() << "sync pull could not open the store on its own connection";
        return false;
    }
    // SQLite's own checkpoints in place of the store's hook on this
    // connection (the pragma replaces it): the log is copied back here, after
    // the commit that filled it, where nobody waits for it; and the search
    // index's merging stays with the store's connection, whose slices would
    // otherwise follow each other here without a pause for the window.
    QSqlQuery checkpoints(database->db());
    if (!checkpoints.exec(QStringLiteral("PRAGMA wal_autocheckpoint=%1").arg(CheckpointPages)))
        qWarning() << "sync pull keeps the store's checkpoints:" << checkpoints.lastError().text();
    // A quit does not wait out a wait for the lock.
    m_lockWait = std::make_unique<LockWait>(SliceLockWaitMs, &m_stopping);
    m_lockWait->install(database->handle());
    m_notes = std::make_unique<NoteRepository>(database.get());
    if (m_keepsSnapshots)
        m_snapshots = std::make_unique<SnapshotRepository>(database.get());
    m_database = std::move(database);
    return true;
}

void NotePullWorker::start(std::unique_ptr<QFile> reply, const Finished& finished)
{
    m_reply = std::move(reply);
    m_finished = finished;
    m_elements.clear();
    m_written = 0;
    m_slice.clear();
    m_heldBackFor = 0;
    m_waitedOut = 0;
    m_pace = {};
    m_sliceSize = SliceSize(64, SliceBudgetMs);
    m_timestamp = 0;
    m_outcome = {};
    const qint64 size = m_reply->size();
    if (uchar* mapped = size > 0 ? m_reply->map(0, size) : nullptr) {
        m_json = QByteArrayView(reinterpret_cast<const char*>(mapped), size);
    } else {
        m_reply->seek(0);
        m_bytes = m_reply->readAll();
        m_json = m_bytes;
    }
    m_scanner = std::make_unique<ReplyScanner>(m_json, PullChangesKey);
    if (!check()) {
        if (!m_stopping)
            finish({false, 0, false, 0});
        return;
    }
    if (!openStore()) {
        finish({true, 0, false, 0});
        return;
    }
    writeSlice();
}

bool NotePullWorker::check()
{
    for (int read = 1;; ++read) {
        if (read % ElementsBetweenStopChecks == 0 && m_stopping)
            return false;
        QByteArrayView element;
        const ReplyScanner::Step step = m_scanner->next(&element);
        if (step == ReplyScanner::Step::Element && SyncWire::isReadableNote(parsedPullElement(element))) {
            m_elements.append(element);
            continue;
        }
        if (step != ReplyScanner::Step::End || !m_scanner->hasArray())
            return false;
        const std::optional<qint64> timestamp = SyncWire::timestampOf(m_scanner->member(QStringLiteral("timestamp")));
        m_timestamp = timestamp.value_or(0);
        return timestamp.has_value();
    }
}

void NotePullWorker::writeSlice()
{
    if (m_stopping)
        return;
    // Parsed before the lock is taken: the slice holds it only to merge.
    if (m_slice.isEmpty()) {
        const qsizetype end = std::min(m_elements.size(), m_written + m_sliceSize.count());
        m_slice.reserve(end - m_written);
        for (; m_written < end; ++m_written) {
            SyncWire::ReadResult<Note> read = SyncWire::readNote(parsedPullElement(m_elements.at(m_written)));
            if (read.status == SyncWire::ReadStatus::Read)
                m_slice.append(std::move(read.record));
            else
                ++m_outcome.refused;
        }
    }
    if (!m_slice.isEmpty()) {
        if (givesWay()) {
            m_nextSlice->start(HeldBackRetryMs);
            return;
        }
        QElapsedTimer held;
        held.start();
        if (m_storeWaits)
            m_storeWaits->sliceStarted();
        m_outcome += SyncMerge::mergeNotes(std::exchange(m_slice, {}), *m_notes, m_snapshots.get());
        if (m_storeWaits)
            m_storeWaits->sliceEnded();
        m_sliceSize.adapt(held.elapsed());
        ++m_pace.slices;
        if (m_sliceWritten)
            m_sliceWritten();
    }
    if (m_written < m_elements.size()) {
        m_nextSlice->start(0);
        return;
    }
    if (m_outcome.refused > 0)
        qWarning() << "sync pull refused" << m_outcome.refused << "notes whose ids cannot be stored";
    finish(m_outcome);
}

bool NotePullWorker::givesWay()
{
    const quint64 wait = m_storeWaits ? m_storeWaits->waitUnderWay() : 0;
    if (wait == 0 || wait == m_waitedOut)
        return false;
    if (wait != m_heldBackFor) {
        m_heldBackFor = wait;
        m_heldBack.start();
        ++m_pace.pauses;
        return true;
    }
    // The write waits no longer than its limit: past it, it holds the lock
    // in a transaction of its own (the slice then waits for that at its
    // start), or its connection waited for a read and took no write.
    if (m_heldBack.elapsed() < m_storeWaits->limitMs())
        return true;
    m_waitedOut = wait;
    return false;
}

void NotePullWorker::finish(const SyncMerge::Outcome& outcome)
{
    m_scanner.reset();
    m_elements.clear();
    m_slice.clear();
    m_json = {};
    m_bytes.clear();
    m_reply.reset();
    const Finished finished = std::exchange(m_finished, nullptr);
    if (finished)
        finished(outcome, m_timestamp, m_pace);
}
