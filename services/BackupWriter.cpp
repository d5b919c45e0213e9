// The backup half of BackupService: the store written into a ZIP archive.

#include "services/BackupFormat.h"
#include "services/BackupService.h"
#include "services/ZipWriter.h"
#include "store/AttachmentRepository.h"
#include "store/DateUtil.h"
#include "store/NoteReader.h"
#include "store/NoteRepository.h"
#include "store/NotebookRepository.h"
#include "store/Platform.h"
#include "store/ReadSnapshot.h"
#include "store/SaveFileCommit.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>

namespace {

QJsonObject notebookToJson(const Notebook& notebook)
{
    QJsonObject json {
        {QStringLiteral("id"), notebook.id},
        {QStringLiteral("name"), notebook.name},
        {QStringLiteral("isDefault"), notebook.isDefault},
        {QStringLiteral("isShared"), notebook.isShared},
        {QStringLiteral("ownerId"), notebook.ownerId},
        {QStringLiteral("createdAt"), DateUtil::toIso(notebook.createdAt)},
        {QStringLiteral("updatedAt"), DateUtil::toIso(notebook.updatedAt)},
        {QStringLiteral("version"), notebook.version},
    };
    // deletedAt is written only when set, so a record with no such key stands for a notebook that
    // is not in the trash.
    if (notebook.deletedAt)
        json.insert(QStringLiteral("deletedAt"), DateUtil::toIso(*notebook.deletedAt));
    return json;
}

// Unlike notebookToJson, this also stores the body and modifiedAt; deletedAt is again present only
// for a note in the trash.
QJsonObject noteToJson(const Note& note)
{
    QJsonObject json {
        {QStringLiteral("id"), note.id},
        {QStringLiteral("notebookId"), note.notebookId},
        {QStringLiteral("body"), note.body},
        {QStringLiteral("createdAt"), DateUtil::toIso(note.createdAt)},
        {QStringLiteral("updatedAt"), DateUtil::toIso(note.updatedAt)},
        {QStringLiteral("modifiedAt"), DateUtil::toIso(note.modifiedAt)},
        {QStringLiteral("version"), note.version},
    };
    if (note.deletedAt)
        json.insert(QStringLiteral("deletedAt"), DateUtil::toIso(*note.deletedAt));
    return json;
}

// Only the attachment's record is built here; the file's bytes go into the archive separately, in
// writeAttachmentFiles.
QJsonObject attachmentToJson(const Attachment& attachment)
{
    return {
        {QStringLiteral("id"), attachment.id},
        {QStringLiteral("noteId"), attachment.noteId},
        {QStringLiteral("filename"), attachment.filename},
        {QStringLiteral("mimeType"), attachment.mimeType},
        {QStringLiteral("sizeBytes"), attachment.sizeBytes},
        {QStringLiteral("createdAt"), DateUtil::toIso(attachment.createdAt)},
    };
}

// Where a record goes in the archive: named by its id when the id is a plain
// name, as every id the program makes is, and otherwise by a number, so that
// no id can name a path. The record holds its id either way.
QString recordPath(QLatin1String folder, const QString& id, int number)
{
    // Ids longer than this get a numbered name even if every character is plain.
    constexpr qsizetype kMaxNamedId = 64;
    // For example, id "a1-b" with number 7 gives "notes/a1-b.json", while "../x" holds '.' and
    // '/', so it gives "notes/~7.json"; an empty id also takes the numbered form.
    const bool plain = !id.isEmpty() && id.size() <= kMaxNamedId && std::all_of(id.cbegin(), id.cend(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-'
            || c == u'_';
    });
    return plain ? QStringLiteral("%1/%2.json").arg(folder, id) : QStringLiteral("%1/~%2.json").arg(folder).arg(number);
}

// Writes the store into the archive; on failure says why.
class StoreArchiver
{
public:
    // Every argument is held by reference or pointer, so the zip writer, repositories, callback
    // and stop flag must outlive the archiver.
    StoreArchiver(ZipWriter& zip, const Repositories& repositories, const ImportProgressCallback& progress,
        const std::atomic<bool>* stop)
        : m_zip(zip)
        , m_repositories(repositories)
        , m_progress(progress)
        , m_stop(stop)
    { }

    // Fixed order: folders, then notebooks and notes under the snapshot, then the attachment
    // records are read and the snapshot let go, then files, the records list, the manifest, and
    // last the zip's directory. The first failure ends it with m_error set.
    bool write()
    {
        // The three folders are added first, so they exist in the archive even when they hold no
        // records.
        for (const QLatin1String folder :
            {BackupFormat::kNotebooksFolder, BackupFormat::kNotesFolder, BackupFormat::kAttachmentsFolder}) {
            if (!m_zip.addFolder(folder + QLatin1Char('/')))
                return fail(folder);
        }
        // The records as they stand at one moment: a note written meanwhile
        // is in the archive as it was, or not at all.
        ReadSnapshot snapshot(m_repositories.notes->database());
        if (!snapshot.isTaken())
            return failToRead();
        const QList<Notebook> notebooks = m_repositories.notebooks->getAll();
        for (const Notebook& notebook : notebooks) {
            if (!writeJson(
                    recordPath(BackupFormat::kNotebooksFolder, notebook.id, ++m_records), notebookToJson(notebook)))
                return false;
        }
        if (!writeNotes())
            return false;
        const QList<Attachment> attachments = m_repositories.attachments->getAll();
        // The attachment records are already in memory and the files are read from disk, not the
        // store, so the read transaction ends here instead of lasting through the file copy.
        snapshot.release();
        if (!writeAttachmentFiles())
            return false;
        QJsonArray records;
        for (const Attachment& attachment : attachments)
            records.append(attachmentToJson(attachment));
        // noteCount is the number of notes actually written, and notebookCount is the size of the
        // list read under the snapshot.
        const QJsonObject manifest {
            {QStringLiteral("version"), BackupService::kBackupVersion},
            {QStringLiteral("exportedAt"), DateUtil::toIso(QDateTime::currentDateTimeUtc())},
            {QStringLiteral("noteCount"), m_noteCount},
            {QStringLiteral("notebookCount"), int(notebooks.size())},
        };
        // The && chain stops at the first failing write, so finish() runs only once both JSON
        // files are in.
        return writeJson(BackupFormat::kAttachmentRecordsFile, QJsonDocument(records))
            && writeJson(BackupFormat::kManifestFile, manifest)
            && (m_zip.finish() || fail(QStringLiteral("the archive's directory")));
    }

    int noteCount() const { return m_noteCount; }
    QString error() const { return m_error; }

private:
    // One note at a time, in the trash or not: no list of every body is held.
    bool writeNotes()
    {
        // The reader's count gives the progress total before any note is read; it can differ from
        // the number forEachNote visits.
        const NoteReader reader = m_repositories.notes->reader();
        const int total = reader.count();
        reportImportProgress(m_progress, 0, total, QStringLiteral("Backing up %1 notes...").arg(total));
        bool written = true;
        // written stays true if the callback never runs, so a false from forEachNote with written
        // still true can only mean the read itself failed.
        const bool read = reader.forEachNote([&](const Note& note) {
            written = !stopped()
                && writeJson(recordPath(BackupFormat::kNotesFolder, note.id, ++m_records), noteToJson(note));
            if (!written)
                return false;
            ++m_noteCount;
            // The total shown never drops below the count done: if count() said 10 and an 11th
            // note arrives, progress reads 11 of 11.
            reportImportProgress(m_progress, m_noteCount, std::max(total, m_noteCount),
                QStringLiteral("Backing up note %1 of %2...").arg(m_noteCount).arg(std::max(total, m_noteCount)));
            return true;
        });
        // When written is false, m_error was already set by stopped() or fail(), so failToRead()
        // is called only for a read failure.
        return written && (read || failToRead());
    }

    bool writeAttachmentFiles()
    {
        const QDir attachmentsDir(Platform::attachmentsDir());
        // Only regular files, sorted by name; subdirectories and symbolic links are left out of
        // the archive.
        const QFileInfoList files = attachmentsDir.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name);
        for (const QFileInfo& info : files) {
            if (stopped())
                return false;
            const QString path = QStringLiteral("%1/%2").arg(BackupFormat::kAttachmentsFolder, info.fileName());
            QFile file(info.filePath());
            if (!file.open(QIODevice::ReadOnly)) {
                // Removed with its note since it was listed: the records
                // are of an earlier moment, and the file is not missed.
                if (!file.exists())
                    continue;
                // A file that exists but cannot be opened ends the backup, with the file's own
                // error as the reason.
                return fail(path, file.errorString());
            }
            if (!m_zip.addFile(path, &file))
                return fail(path);
        }
        return true;
    }

    bool stopped()
    {
        // A null stop pointer means the backup cannot be stopped.
        if (!m_stop || !m_stop->load())
            return false;
        m_error = QStringLiteral("The backup was stopped");
        return true;
    }

    bool writeJson(const QString& path, const QJsonDocument& document)
    {
        // Indented JSON keeps each record readable in the archive.
        return m_zip.addFile(path, document.toJson(QJsonDocument::Indented)) || fail(path);
    }

    bool writeJson(const QString& path, const QJsonObject& object) { return writeJson(path, QJsonDocument(object)); }

    // An empty reason means the failure came from the zip writer, so its errorString() is used.
    bool fail(const QString& path, const QString& reason = QString())
    {
        m_error = QStringLiteral("Failed to write backup: %1: %2")
                      .arg(path, reason.isEmpty() ? m_zip.errorString() : reason);
        return false;
    }

    bool failToRead()
    {
        m_error = QStringLiteral("Failed to read the notes for the backup");
        return false;
    }

    ZipWriter& m_zip;
    const Repositories& m_repositories;
    const ImportProgressCallback& m_progress;
    const std::atomic<bool>* m_stop;
    // One counter is shared by notebooks and notes, so no two numbered fallback names repeat; the
    // first is ~1.
    int m_records = 0;
    int m_noteCount = 0;
    QString m_error;
};

} // namespace

namespace BackupService {

ImportResult exportBackup(const QString& destinationPath, const Repositories& repositories,
    const ImportProgressCallback& progress, const std::atomic<bool>* stop)
{
    // Checked before the destination is opened, so a missing store leaves nothing written there.
    if (!repositories.holdsNotes())
        return ImportResult::failure(QStringLiteral("No notes store is open"));
    // Written beside the destination and renamed over it only once complete:
    // a failed run leaves an earlier archive there untouched.
    QSaveFile output(QFileInfo(destinationPath).absoluteFilePath());
    if (!output.open(QIODevice::WriteOnly))
        return ImportResult::failure(QStringLiteral("Failed to write backup: %1").arg(output.errorString()));
    ZipWriter zip(&output, QDateTime::currentDateTime());
    StoreArchiver archiver(zip, repositories, progress, stop);
    if (!archiver.write()) {
        // Discards the partly written temporary file, so the destination keeps whatever it held
        // before.
        output.cancelWriting();
        return ImportResult::failure(archiver.error());
    }
    QString commitError;
    // The archive replaces the destination only here, after every record and file has been
    // written.
    if (!commitSaveFile(output, &commitError))
        return ImportResult::failure(QStringLiteral("Failed to write backup: %1").arg(commitError));

    ImportResult result;
    // Only imported is set: the number of notes written, with notebooks and attachments not
    // counted.
    result.imported = archiver.noteCount();
    return result;
}

} // namespace BackupService
