#pragma once

#include "services/ImportResult.h"
#include "store/Attachment.h"
#include "store/AttachmentStage.h"
#include "store/Note.h"
#include "store/NoteStage.h"
#include "store/Notebook.h"
#include "store/Repositories.h"

#include <QByteArray>
#include <QList>
#include <QSet>

#include <functional>

class ChangeNotifications;
class QFileDevice;

struct StagedAttachment
{
    Attachment attachment;
    // The bytes, unless `copy` writes them: a file of an archive, never held whole.
    QByteArray data;
    std::function<bool(QFileDevice& file)> copy;
};

// An imported note with the attachments written together with it.
struct StagedNote
{
    Note note;
    QList<StagedAttachment> attachments;
};

// Gathers an import and makes all of it visible in one final step, so an
// import that is interrupted leaves nothing behind, and importing the same
// archive again duplicates nothing. The notes wait in batches in a stage of
// the store, the attachment files in a staging folder, the notebooks and
// attachment rows in memory; finish() writes them in one transaction. No
// transaction stays open between calls, so the caller may run the event loop
// between notes.
class ImportedNoteWriter
{
public:
    ImportedNoteWriter(const Repositories& repositories, ChangeNotifications* notifications, ImportResult* result);
    ImportedNoteWriter(const ImportedNoteWriter&) = delete;
    ImportedNoteWriter& operator=(const ImportedNoteWriter&) = delete;

    void addNotebook(const Notebook& notebook);
    void add(StagedNote note);
    // Writes everything gathered; call once at the end.
    void finish();

private:
    void stageBatch();
    void stageFiles(const StagedNote& note);
    // The notebooks, notes and attachment rows, inside the final transaction.
    void writeRecords(int* notesWritten, int* attachmentsWritten, int* failures);

    Repositories m_repositories;
    ChangeNotifications* m_notifications;
    ImportResult* m_result;
    QList<Notebook> m_notebooks;
    QList<Note> m_batch;
    QList<Attachment> m_attachmentRows;
    // Notes that could not even be staged, for their attachments to stay out.
    QSet<QString> m_unstaged;
    int m_failures = 0;
    NoteStage m_notes;
    AttachmentStage m_files;
};
