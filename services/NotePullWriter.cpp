#include "services/NotePullWriter.h"

#include "services/ReplyScanner.h"
#include "services/SyncWire.h"
#include "store/Database.h"
#include "store/NoteRepository.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace {

const QLatin1String ChangesKey("changes");

// One element as a JSON value; undefined when it is not an object.
QJsonValue parsed(QByteArrayView element)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(element.data(), element.size()));
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(QJsonValue::Undefined);
}

} // namespace

NotePullWriter::NotePullWriter(NoteRepository* notes, SnapshotRepository* snapshots, QObject* parent)
    : QObject(parent)
    , m_notes(notes)
    , m_snapshots(snapshots)
    , m_nextSlice(new QTimer(this))
{
    // A timer, not a queued call: timers wait while input and other events
    // are handled, so each slice comes after them.
    m_nextSlice->setSingleShot(true);
    m_nextSlice->setInterval(0);
    connect(m_nextSlice, &QTimer::timeout, this, [this] {
        if (!m_checked)
            checkSlice();
        else if (logNeedsCopyBack())
            m_waitingForLog = true;
        else
            writeSlice();
    });
    // The thread that copies the log back catches up while no slice writes;
    // the next slice's write then starts the log over instead of making its
    // commit copy it back on this thread.
    if (Database* database = notes->database()) {
        connect(database, &Database::logCheckpointed, this, [this] {
            if (m_waitingForLog && !logNeedsCopyBack()) {
                m_waitingForLog = false;
                m_nextSlice->start();
            }
        });
    }
}

NotePullWriter::~NotePullWriter() = default;

bool NotePullWriter::logNeedsCopyBack() const
{
    const Database* database = m_notes->database();
    return database && database->logNeedsCopyBack();
}

void NotePullWriter::start(std::unique_ptr<QFile> reply, Done done)
{
    m_reply = std::move(reply);
    m_done = std::move(done);
    m_elements.clear();
    m_checked = false;
    m_waitingForLog = false;
    m_written = 0;
    m_sliceSize = SliceSize();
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
    m_scanner = std::make_unique<ReplyScanner>(m_json, ChangesKey);
    m_nextSlice->start();
}

void NotePullWriter::checkSlice()
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < m_sliceSize.budgetMs()) {
        QByteArrayView element;
        const ReplyScanner::Step step = m_scanner->next(&element);
        if (step == ReplyScanner::Step::Element && SyncWire::isReadableNote(parsed(element))) {
            m_elements.append(element);
            continue;
        }
        if (step == ReplyScanner::Step::End && m_scanner->hasArray()) {
            const std::optional<qint64> timestamp
                = SyncWire::timestampOf(m_scanner->member(QStringLiteral("timestamp")));
            if (timestamp) {
                m_timestamp = *timestamp;
                m_checked = true;
                m_nextSlice->start();
                return;
            }
        }
        finish({false, 0, false, 0});
        return;
    }
    m_nextSlice->start();
}

void NotePullWriter::writeSlice()
{
    QElapsedTimer clock;
    clock.start();
    const qsizetype end = std::min(m_elements.size(), m_written + m_sliceSize.count());
    QList<Note> slice;
    slice.reserve(end - m_written);
    for (; m_written < end; ++m_written) {
        SyncWire::ReadResult<Note> read = SyncWire::readNote(parsed(m_elements.at(m_written)));
        if (read.status == SyncWire::ReadStatus::Read)
            slice.append(std::move(read.record));
        else
            ++m_outcome.refused;
    }
    m_outcome += SyncMerge::mergeNotes(std::move(slice), *m_notes, m_snapshots);
    m_sliceSize.adapt(clock.elapsed());
    if (m_written < m_elements.size()) {
        m_nextSlice->start();
        return;
    }
    if (m_outcome.refused > 0)
        qWarning() << "sync pull refused" << m_outcome.refused << "notes whose ids cannot be stored";
    if (m_outcome.written > 0)
        m_notes->emitNotesChanged();
    finish(m_outcome);
}

void NotePullWriter::finish(const SyncMerge::Outcome& outcome)
{
    m_scanner.reset();
    m_elements.clear();
    m_json = {};
    m_bytes.clear();
    m_reply.reset();
    const Done done = std::exchange(m_done, nullptr);
    if (done)
        done(outcome, m_timestamp);
}
