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
#include <QString>

#include <functional>

class ChangeNotifications;
class QFileDevice;
class StoreTransaction;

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
// import that is interrupted or fails leaves nothing behind, and importing
// the same archive again duplicates nothing. The notes wait in batches in a
// stage of the store, the attachment files in a staging folder, the
// notebooks and attachment rows in memory; finish() writes them in one
// transaction, which waits for the store's write lock as long as the
// connection does. No transaction stays open between calls, so the caller
// may run the event loop between notes.
class ImportedNoteWriter
{
public:
    // `progress` hears when the final write begins: it may wait for the store.
    ImportedNoteWriter(const Repositories& repositories, ChangeNotifications* notifications, ImportResult* result,
        ImportProgressCallback progress);
    ImportedNoteWriter(const ImportedNoteWriter&) = delete;
    ImportedNoteWriter& operator=(const ImportedNoteWriter&) = delete;

    void addNotebook(const Notebook& notebook);
    void add(StagedNote note);
    // Writes everything gathered, or nothing and the reason; call once at the end.
    void finish();
    // Nothing was written: the result holds the failure that stopped the import alone.
    bool stopped() const { return m_stopped; }

private:
    struct Written
    {
        int notes = 0;
        int attachments = 0;
        // Records the store refused one by one, the rest going in.
        int refused = 0;
    };

    void stageBatch();
    void stageFiles(const StagedNote& note);
    // The notebooks, notes and attachment rows, inside the final transaction;
    // false, with the reason, when none of it can be kept.
    bool writeRecords(StoreTransaction& transaction, Written* written, QString* failure);

    Repositories m_repositories;
    ChangeNotifications* m_notifications;
    ImportResult* m_result;
    ImportProgressCallback m_progress;
    QList<Notebook> m_notebooks;
    QList<Note> m_batch;
    qsizetype m_batchChars = 0;
    QList<Attachment> m_attachmentRows;
    int m_notesAdded = 0;
    // Attachment files that could not be staged.
    int m_failures = 0;
    // Why a batch could not be staged: the import then writes nothing.
    QString m_stagingFailure;
    bool m_stopped = false;
    NoteStage m_notes;
    AttachmentStage m_files;
};
