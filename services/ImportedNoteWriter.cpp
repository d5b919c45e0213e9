#include "services/ImportedNoteWriter.h"

#include "services/ChangeNotifications.h"
#include "services/StoreTransaction.h"
#include "store/AttachmentRepository.h"
#include "store/NoteRepository.h"

#include <QFile>

namespace {

// Large enough that commits cost little, small enough that staged
// attachments stay a modest amount of memory.
constexpr int kBatchNotes = 200;
constexpr qint64 kBatchBytes = 32 * 1024 * 1024;

void removeFile(const QString& attachmentId)
{
    const QString path = AttachmentRepository::filePath(attachmentId);
    if (!path.isEmpty())
        QFile::remove(path);
}

} // namespace

ImportedNoteWriter::ImportedNoteWriter(
    const Repositories& repositories, ChangeNotifications* notifications, ImportResult* result)
    : m_repositories(repositories)
    , m_notifications(notifications)
    , m_result(result)
{ }

void ImportedNoteWriter::add(StagedNote note)
{
    for (const StagedAttachment& staged : std::as_const(note.attachments))
        m_stagedBytes += staged.data.size();
    m_batch.append(std::move(note));
    if (m_batch.size() >= kBatchNotes || m_stagedBytes >= kBatchBytes)
        writeBatch();
}

void ImportedNoteWriter::flush()
{
    if (!m_batch.isEmpty())
        writeBatch();
}

void ImportedNoteWriter::writeBatch()
{
    // Per attachment: 1 once its file is written, 2 once its row is written too.
    AttachmentRepository* attachments = m_repositories.attachments;
    QList<QList<int>> progress;
    for (const StagedNote& staged : std::as_const(m_batch)) {
        QList<int> steps;
        for (const StagedAttachment& attachment : staged.attachments)
            steps.append(attachments->saveFile(attachment.attachment.id, attachment.data) ? 1 : 0);
        progress.append(steps);
    }

    int notesWritten = 0;
    int attachmentsWritten = 0;
    int failures = 0;
    StoreTransaction transaction(m_repositories.database);
    for (qsizetype i = 0; i < m_batch.size(); ++i) {
        const StagedNote& staged = m_batch.at(i);
        if (!m_repositories.notes->insert(staged.note)) {
            ++failures;
            continue;
        }
        ++notesWritten;
        for (qsizetype j = 0; j < staged.attachments.size(); ++j) {
            if (progress.at(i).at(j) == 1 && attachments->insert(staged.attachments.at(j).attachment)) {
                progress[i][j] = 2;
                ++attachmentsWritten;
            } else {
                ++failures;
            }
        }
    }

    const bool committed = transaction.commit();
    if (committed) {
        m_result->imported += notesWritten;
        m_result->attachments += attachmentsWritten;
        m_result->errors += failures;
        if (notesWritten > 0)
            m_notifications->noteWritten();
    } else {
        m_result->errors += int(m_batch.size());
    }
    // A file whose row is not in the store would be found by nothing.
    for (qsizetype i = 0; i < m_batch.size(); ++i) {
        for (qsizetype j = 0; j < m_batch.at(i).attachments.size(); ++j) {
            if (progress.at(i).at(j) == 1 || (progress.at(i).at(j) == 2 && !committed))
                removeFile(m_batch.at(i).attachments.at(j).attachment.id);
        }
    }
    m_batch.clear();
    m_stagedBytes = 0;
}
