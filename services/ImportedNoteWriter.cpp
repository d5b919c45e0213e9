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
    // Files first, so that a committed row always finds its file.
    AttachmentRepository* attachments = m_repositories.attachments;
    QList<std::pair<QString, QByteArray>> files;
    for (const StagedNote& staged : std::as_const(m_batch)) {
        for (const StagedAttachment& attachment : staged.attachments)
            files.append({attachment.attachment.id, attachment.data});
    }
    const QList<bool> fileSaved = attachments->saveFiles(files);
    QList<bool> rowWritten(fileSaved.size(), false);

    int notesWritten = 0;
    int attachmentsWritten = 0;
    int failures = 0;
    StoreTransaction transaction(m_repositories.database);
    QList<Note> notes;
    notes.reserve(m_batch.size());
    for (const StagedNote& staged : std::as_const(m_batch))
        notes.append(staged.note);
    // Row by row only when the batch as a whole is refused, to find the notes at fault.
    const bool allInserted = m_repositories.notes->insertBatch(notes);
    qsizetype fileIndex = 0;
    for (const StagedNote& staged : std::as_const(m_batch)) {
        const qsizetype firstFile = fileIndex;
        fileIndex += staged.attachments.size();
        if (!allInserted && !m_repositories.notes->insert(staged.note)) {
            ++failures;
            continue;
        }
        ++notesWritten;
        for (qsizetype i = firstFile; i < fileIndex; ++i) {
            if (fileSaved.at(i) && attachments->insert(staged.attachments.at(i - firstFile).attachment)) {
                rowWritten[i] = true;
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
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (fileSaved.at(i) && (!rowWritten.at(i) || !committed))
            removeFile(files.at(i).first);
    }
    m_batch.clear();
    m_stagedBytes = 0;
}
