/*
 * Gathers an import's notebooks, notes and attachments, then writes them in one step. add() stages
 * each note's attachment files in m_files and queues the note in m_batch. stageBatch() hands the
 * batch to the note stage at 200 notes or 4 MiB of body text. finish() flushes the last batch and
 * syncs the files. Then, in one StoreTransaction, it runs writeRecords() and commits. Only after
 * the commit does it publish the files and add to the result. A staging failure is kept and makes
 * finish() write nothing.
 */
#include "services/ImportedNoteWriter.h"

#include "services/ChangeNotifications.h"
#include "services/StoreTransaction.h"
#include "store/AttachmentRepository.h"
#include "store/NoteRepository.h"
#include "store/NotebookRepository.h"

#include <QCoreApplication>
#include <QSet>

namespace {

// Staged with one statement per batch; the batch is all the writer holds of
// the notes themselves: a few large notes make a batch of their own.
constexpr int kBatchNotes = 200;
// Counted in QString characters: three notes of 1.5M characters each stage a batch after the
// third, at 4.5M.
constexpr qsizetype kBatchBodyChars = 4 * 1024 * 1024;

} // namespace

ImportedNoteWriter::ImportedNoteWriter(const Repositories& repositories, ChangeNotifications* notifications,
    ImportResult* result, ImportProgressCallback progress)
    : m_repositories(repositories)
    , m_notifications(notifications)
    , m_result(result)
    , m_progress(std::move(progress))
    , m_notes(repositories.notes)
{ }

void ImportedNoteWriter::addNotebook(const Notebook& notebook)
{
    m_notebooks.append(notebook);
}

void ImportedNoteWriter::add(StagedNote note)
{
    ++m_notesAdded;
    stageFiles(note);
    // Measured before the note is moved into the batch.
    m_batchChars += note.note.body.size();
    m_batch.append(std::move(note.note));
    if (m_batch.size() >= kBatchNotes || m_batchChars >= kBatchBodyChars)
        stageBatch();
}

void ImportedNoteWriter::stageFiles(const StagedNote& note)
{
    for (const StagedAttachment& staged : note.attachments) {
        // The copier is used when set, otherwise the held bytes. A file that fails only adds to
        // m_failures and loses its row; the note is still staged.
        const bool written = staged.copy ? m_files.add(staged.attachment.id, staged.copy)
                                         : m_files.add(staged.attachment.id, staged.data);
        if (written)
            m_attachmentRows.append(staged.attachment);
        else
            ++m_failures;
    }
}

void ImportedNoteWriter::stageBatch()
{
    // After the first failure no later batch is staged. The batch is still cleared, so memory
    // stays bounded.
    if (!m_batch.isEmpty() && m_stagingFailure.isEmpty() && !m_notes.add(m_batch))
        m_stagingFailure = m_notes.errorText();
    m_batch.clear();
    m_batchChars = 0;
}

bool ImportedNoteWriter::writeRecords(StoreTransaction& transaction, Written* written, QString* failure)
{
    auto lost = [&] {
        *failure = transaction.errorText();
        return false;
    };
    for (const Notebook& notebook : std::as_const(m_notebooks)) {
        if (m_repositories.notebooks->insert(notebook))
            continue;
        // A failed insert loses everything only once the transaction itself no longer stands;
        // otherwise only this notebook is refused.
        if (!transaction.stands())
            return lost();
        ++written->refused;
        // Its notes come in without a notebook.
        if (!m_notes.clearNotebook(notebook.id)) {
            *failure = m_notes.errorText();
            return false;
        }
    }
    const int staged = m_notes.count();
    QStringList refused;
    if (!m_notes.moveIntoStore(&refused)) {
        *failure = m_notes.errorText();
        return false;
    }
    // With 200 staged and 3 refused, 197 notes count as written and `refused` grows by 3.
    written->notes = staged - int(refused.size());
    written->refused += int(refused.size());
    const QSet<QString> absent(refused.cbegin(), refused.cend());
    for (const Attachment& attachment : std::as_const(m_attachmentRows)) {
        // The attachments of a note left out go with it.
        if (absent.contains(attachment.noteId)) {
            m_files.discard(attachment.id);
        } else if (m_repositories.attachments->insert(attachment)) {
            ++written->attachments;
        } else if (!transaction.stands()) {
            return lost();
        } else {
            ++written->refused;
            m_files.discard(attachment.id);
        }
    }
    return true;
}

void ImportedNoteWriter::finish()
{
    stageBatch();
    reportImportProgress(
        m_progress, 0, 0, QCoreApplication::translate("ImportedNoteWriter", "Writing the imported notes..."));
    Written written;
    QString failure = m_stagingFailure;
    // Files are on the disk before the rows that name them are committed, and
    // in place only after.
    if (failure.isEmpty() && !m_files.sync())
        failure = QStringLiteral("the attachment files could not be written to the disk");
    if (failure.isEmpty()) {
        StoreTransaction transaction(m_repositories.database);
        if (m_repositories.database && !transaction.isActive())
            failure = transaction.errorText();
        else if (writeRecords(transaction, &written, &failure) && !transaction.commit())
            failure = transaction.errorText();
    }
    if (!failure.isEmpty()) {
        // Nothing of the import was kept: it stopped, for this one reason.
        *m_result = ImportResult::failure(
            QStringLiteral("Failed to write the imported notes to the database: %1").arg(failure));
        m_stopped = true;
        return;
    }
    // Files move into place only after the rows naming them are committed.
    m_files.publish();
    m_result->imported += written.notes;
    m_result->attachments += written.attachments;
    // Errors add the files that could not be staged to the records the store refused one by one.
    m_result->errors += m_failures + written.refused;
    if (!m_notebooks.isEmpty())
        m_notifications->notebookWritten();
    if (written.notes > 0)
        m_notifications->noteWritten();
}
