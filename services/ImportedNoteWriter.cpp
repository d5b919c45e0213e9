#include "services/ImportedNoteWriter.h"

#include "services/ChangeNotifications.h"
#include "services/StoreTransaction.h"
#include "store/AttachmentRepository.h"
#include "store/NoteRepository.h"
#include "store/NotebookRepository.h"

namespace {

// Staged with one statement per batch; the batch is all the writer holds of
// the notes themselves.
constexpr int kBatchNotes = 200;

} // namespace

ImportedNoteWriter::ImportedNoteWriter(
    const Repositories& repositories, ChangeNotifications* notifications, ImportResult* result)
    : m_repositories(repositories)
    , m_notifications(notifications)
    , m_result(result)
    , m_notes(repositories.notes)
{ }

void ImportedNoteWriter::addNotebook(const Notebook& notebook)
{
    m_notebooks.append(notebook);
}

void ImportedNoteWriter::add(StagedNote note)
{
    stageFiles(note);
    m_batch.append(std::move(note.note));
    if (m_batch.size() >= kBatchNotes)
        stageBatch();
}

void ImportedNoteWriter::stageFiles(const StagedNote& note)
{
    for (const StagedAttachment& staged : note.attachments) {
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
    if (m_batch.isEmpty())
        return;
    if (!m_notes.add(m_batch)) {
        for (const Note& note : std::as_const(m_batch))
            m_unstaged.insert(note.id);
        m_failures += int(m_batch.size());
    }
    m_batch.clear();
}

void ImportedNoteWriter::writeRecords(int* notesWritten, int* attachmentsWritten, int* failures)
{
    for (const Notebook& notebook : std::as_const(m_notebooks)) {
        if (m_repositories.notebooks->insert(notebook))
            continue;
        ++*failures;
        // Its notes come in without a notebook.
        m_notes.clearNotebook(notebook.id);
    }
    const int staged = m_notes.count();
    QStringList refused;
    // Note by note only when the store refuses them together, to find the notes at fault.
    const bool moved = m_notes.moveIntoStore() || m_notes.moveEachIntoStore(&refused);
    *notesWritten = moved ? staged - int(refused.size()) : 0;
    *failures += staged - *notesWritten;
    QSet<QString> absent = m_unstaged;
    for (const QString& id : std::as_const(refused))
        absent.insert(id);
    for (const Attachment& attachment : std::as_const(m_attachmentRows)) {
        // The attachments of a note left out go with it.
        if (!moved || absent.contains(attachment.noteId)) {
            m_files.discard(attachment.id);
        } else if (m_repositories.attachments->insert(attachment)) {
            ++*attachmentsWritten;
        } else {
            ++*failures;
            m_files.discard(attachment.id);
        }
    }
}

void ImportedNoteWriter::finish()
{
    stageBatch();
    const int staged = m_notes.count();
    int notesWritten = 0;
    int attachmentsWritten = 0;
    int failures = m_failures;
    // Files are on the disk before the rows that name them are committed, and
    // in place only after.
    bool written = m_files.sync();
    if (written) {
        StoreTransaction transaction(m_repositories.database);
        writeRecords(&notesWritten, &attachmentsWritten, &failures);
        written = transaction.commit();
    }
    if (!written) {
        m_result->errors += m_failures + staged;
        m_result->error = QStringLiteral("Failed to write the imported notes to the database");
        return;
    }
    m_files.publish();
    m_result->imported += notesWritten;
    m_result->attachments += attachmentsWritten;
    m_result->errors += failures;
    if (!m_notebooks.isEmpty())
        m_notifications->notebookWritten();
    if (notesWritten > 0)
        m_notifications->noteWritten();
}
