/*
 * Runs one backup at a time on a QThread made by start(), which opens its own Database on the
 * store's file path and writes through BackupService. Progress is throttled and queued back to
 * this object's thread. The result waits in m_result until the thread's finished signal calls
 * finish(), which emits it.
 */
#include "services/BackupExport.h"

#include "services/BackupService.h"
#include "store/AttachmentRepository.h"
#include "store/Database.h"
#include "store/NoteRepository.h"
#include "store/NotebookRepository.h"

#include <QElapsedTimer>
#include <QThread>

#include <memory>

namespace {

// Often enough for a bar to move smoothly, seldom enough to cost the window nothing.
constexpr qint64 ProgressEveryMs = 100;

} // namespace

BackupExport::BackupExport(const Repositories& repositories, QObject* parent)
    : QObject(parent)
    , m_repositories(repositories)
{ }

BackupExport::~BackupExport()
{
    // Raising the flag before the wait lets the export stop early instead of holding up
    // destruction for the whole write.
    m_stop = true;
    if (m_thread)
        m_thread->wait();
}

bool BackupExport::start(const QString& destinationPath)
{
    if (m_thread)
        return false;
    // With no store open the path stays empty, and write() fails on the worker; that failure still
    // arrives through finished.
    const QString storePath = m_repositories.holdsNotes() && m_repositories.database
        ? m_repositories.database->db().databaseName()
        : QString();
    m_thread = QThread::create([this, storePath, destinationPath, relay = progressRelay()] {
        m_result = write(storePath, destinationPath, relay, &m_stop);
    });
    m_thread->setParent(this);
    // Told once the thread has ended: the window never waits for it.
    connect(m_thread, &QThread::finished, this, &BackupExport::finish);
    m_thread->start();
    return true;
}

ImportResult BackupExport::write(const QString& storePath, const QString& destinationPath,
    const ImportProgressCallback& progress, const std::atomic<bool>* stop)
{
    if (storePath.isEmpty())
        return ImportResult::failure(QStringLiteral("No notes store is open"));
    Database database;
    if (!database.open(storePath))
        return ImportResult::failure(QStringLiteral("Failed to open the notes store"));
    NoteRepository notes(&database);
    NotebookRepository notebooks(&database);
    AttachmentRepository attachments(&database);
    return BackupService::exportBackup(
        destinationPath, {&notes, &notebooks, nullptr, nullptr, &attachments, &database}, progress, stop);
}

ImportProgressCallback BackupExport::progressRelay()
{
    auto clock = std::make_shared<QElapsedTimer>();
    return [this, clock](int current, int total, const QString& label) {
        // A call within 100 ms of the last forwarded one is dropped, unless current has reached
        // total, so the bar always ends full.
        if (clock->isValid() && clock->elapsed() < ProgressEveryMs && current < total)
            return;
        clock->start();
        // Queued, so the signal is emitted on this object's thread rather than the worker's.
        QMetaObject::invokeMethod(
            this, [this, current, total, label] { Q_EMIT progress(current, total, label); }, Qt::QueuedConnection);
    };
}

void BackupExport::finish()
{
    m_thread->deleteLater();
    // Clearing the pointer lets start() run again.
    m_thread = nullptr;
    Q_EMIT finished(m_result);
}
