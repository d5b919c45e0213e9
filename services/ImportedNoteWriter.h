#pragma once

#include "services/ImportResult.h"
#include "store/Attachment.h"
#include "store/Note.h"
#include "store/Repositories.h"

#include <QByteArray>
#include <QList>

class ChangeNotifications;

struct StagedAttachment
{
    Attachment attachment;
    QByteArray data;
};

// An imported note with the attachments written together with it.
struct StagedNote
{
    Note note;
    QList<StagedAttachment> attachments;
};

// Writes imported notes in batches, each batch in one transaction, so an
// interrupted import leaves every note either complete with its attachments
// or absent. Attachment files are written before the rows that name them.
// A batch is written before add() returns, never while the caller reports
// progress, so the event loop never runs inside a transaction.
class ImportedNoteWriter
{
public:
    ImportedNoteWriter(const Repositories& repositories, ChangeNotifications* notifications, ImportResult* result);
    ImportedNoteWriter(const ImportedNoteWriter&) = delete;
    ImportedNoteWriter& operator=(const ImportedNoteWriter&) = delete;

    void add(StagedNote note);
    // Writes what is still staged; call once at the end.
    void flush();

private:
    void writeBatch();

    Repositories m_repositories;
    ChangeNotifications* m_notifications;
    ImportResult* m_result;
    QList<StagedNote> m_batch;
    qint64 m_stagedBytes = 0;
};
