#include "services/BackupService.h"

#include "services/ArchiveContents.h"
#include "services/BackupFormat.h"
#include "services/ChangeNotifications.h"
#include "services/StoreTransaction.h"
#include "store/AttachmentRepository.h"
#include "store/AttachmentStage.h"
#include "store/DateUtil.h"
#include "store/NoteRepository.h"
#include "store/NoteStage.h"
#include "store/NotebookRepository.h"
#include "store/RecordId.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <optional>

namespace {

using BackupFormat::kAttachmentRecordsFile;
using BackupFormat::kAttachmentsFolder;
using BackupFormat::kManifestFile;
using BackupFormat::kNotebooksFolder;
using BackupFormat::kNotesFolder;

// Missing keys read as empty text, never as a null string that would be stored as NULL.
QString text(const QJsonObject& json, QLatin1String key)
{
    const QString value = json.value(key).toString();
    return value.isNull() ? QStringLiteral("") : value;
}

std::optional<QDateTime> optionalTime(const QJsonObject& json, const QString& key)
{
    const QString text = json.value(key).toString();
    if (text.isEmpty())
        return std::nullopt;
    return DateUtil::fromIso(text);
}

Notebook notebookFromJson(const QJsonObject& json)
{
    Notebook notebook;
    notebook.id = text(json, QLatin1String("id"));
    notebook.name = text(json, QLatin1String("name"));
    notebook.isDefault = json.value(QLatin1String("isDefault")).toBool();
    notebook.isShared = json.value(QLatin1String("isShared")).toBool();
    notebook.ownerId = text(json, QLatin1String("ownerId"));
    notebook.createdAt = DateUtil::fromIso(json.value(QLatin1String("createdAt")).toString());
    notebook.updatedAt = DateUtil::fromIso(json.value(QLatin1String("updatedAt")).toString());
    notebook.deletedAt = optionalTime(json, QStringLiteral("deletedAt"));
    notebook.version = json.value(QLatin1String("version")).toInt(1);
    return notebook;
}

Note noteFromJson(const QJsonObject& json)
{
    Note note;
    note.id = text(json, QLatin1String("id"));
    note.notebookId = text(json, QLatin1String("notebookId"));
    note.body = text(json, QLatin1String("body"));
    note.createdAt = DateUtil::fromIso(json.value(QLatin1String("createdAt")).toString());
    note.updatedAt = DateUtil::fromIso(json.value(QLatin1String("updatedAt")).toString());
    note.modifiedAt = DateUtil::fromIso(json.value(QLatin1String("modifiedAt")).toString());
    note.deletedAt = optionalTime(json, QStringLiteral("deletedAt"));
    note.version = json.value(QLatin1String("version")).toInt(1);
    return note;
}

Attachment attachmentFromJson(const QJsonObject& json)
{
    Attachment attachment;
    attachment.id = text(json, QLatin1String("id"));
    attachment.noteId = text(json, QLatin1String("noteId"));
    attachment.filename = text(json, QLatin1String("filename"));
    attachment.mimeType = text(json, QLatin1String("mimeType"));
    attachment.sizeBytes = json.value(QLatin1String("sizeBytes")).toInteger();
    attachment.createdAt = DateUtil::fromIso(json.value(QLatin1String("createdAt")).toString());
    return attachment;
}

// Whether an archived record replaces the local record of its id, given when each was last updated.
bool replacesLocal(const QDateTime& local, const QDateTime& archived, ImportMode mode)
{
    switch (mode) {
    case ImportMode::Overwrite:
        return true;
    case ImportMode::KeepNewer:
        return archived > local;
    case ImportMode::Skip:
        break;
    }
    return false;
}

std::optional<QJsonObject> readObject(const ArchiveContents& archive, const ArchiveContents::Entry& entry)
{
    const std::optional<QByteArray> bytes = archive.read(entry);
    if (!bytes)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

// The manifest's content decides nothing: the log tells what it said when
// it is not what this version writes.
void logManifest(const ArchiveContents& archive, const ArchiveContents::Entry& entry)
{
    const std::optional<QJsonObject> manifest = readObject(archive, entry);
    if (!manifest) {
        qInfo() << "Restoring a backup whose manifest.json is not a JSON object";
        return;
    }
    const QJsonValue version = manifest->value(QLatin1String("version"));
    if (version.isUndefined())
        qInfo() << "Restoring a backup whose manifest.json gives no format";
    else if (version != QJsonValue(BackupService::kBackupVersion))
        qInfo().noquote() << "Restoring a backup whose manifest.json gives the format"
                          << QJsonDocument(QJsonArray {version}).toJson(QJsonDocument::Compact);
}

// Ids become names of files (in later backups, in the sync's requests), so
// the archive's are taken in only as plain names.
bool hasSafeIds(const Notebook& notebook)
{
    return RecordId::isSafe(notebook.id);
}

bool hasSafeIds(const Note& note)
{
    return RecordId::isSafe(note.id) && (note.notebookId.isEmpty() || RecordId::isSafe(note.notebookId));
}

// The records of one folder of the archive, each read and checked once, a
// second record of an id already taken counted as existing.
template <typename Record> class RecordReader
{
public:
    RecordReader(const ArchiveContents& archive, QLatin1String folder, Record (*fromJson)(const QJsonObject&),
        ImportResult* result)
        : m_archive(archive)
        , m_listing(archive.filesIn(folder, QStringLiteral(".json")))
        , m_fromJson(fromJson)
        , m_result(result)
    {
        m_result->skipped += m_listing.refused;
    }

    qsizetype count() const { return m_listing.files.size(); }

    // The next record to restore, or nothing at the end.
    std::optional<Record> next()
    {
        while (m_next < m_listing.files.size()) {
            const std::optional<QJsonObject> json = readObject(m_archive, *m_listing.files.at(m_next++));
            const std::optional<Record> record = json ? std::optional<Record>(m_fromJson(*json)) : std::nullopt;
            if (!record || !hasSafeIds(*record)) {
                ++m_result->errors;
                continue;
            }
            if (m_seen.contains(record->id)) {
                ++m_result->skipped;
                continue;
            }
            m_seen.insert(record->id);
            return record;
        }
        return std::nullopt;
    }

private:
    const ArchiveContents& m_archive;
    const ArchiveContents::Listing m_listing;
    Record (*m_fromJson)(const QJsonObject&);
    ImportResult* m_result;
    qsizetype m_next = 0;
    QSet<QString> m_seen;
};

// Tells the caller how many of the archive's records were taken.
class RestoreProgress
{
public:
    RestoreProgress(const ImportProgressCallback& callback, int total)
        : m_callback(callback)
        , m_total(total)
    {
        reportImportProgress(m_callback, 0, m_total, QStringLiteral("Restoring %1 records...").arg(m_total));
    }

    void recordTaken()
    {
        ++m_taken;
        if (!m_callback)
            return;
        reportImportProgress(
            m_callback, m_taken, m_total, QStringLiteral("Restoring record %1 of %2...").arg(m_taken).arg(m_total));
    }

    void writing() const { reportImportProgress(m_callback, 0, 0, QStringLiteral("Writing the restored records...")); }

private:
    const ImportProgressCallback& m_callback;
    int m_total;
    int m_taken = 0;
};

// Replaces or keeps a local record as the mode says; false when the write
// failed and took the transaction with it.
template <typename Record, typename Repository>
bool restoreOverLocal(Repository* repository, const Record& local, const Record& archived, ImportMode mode,
    StoreTransaction& transaction, ImportResult* result)
{
    if (!replacesLocal(local.updatedAt, archived.updatedAt, mode))
        ++result->skipped;
    else if (repository->update(archived))
        ++result->imported;
    else if (!transaction.stands())
        return false;
    else
        ++result->errors;
    return true;
}

// Notebooks are few: they go in one by one. False when a failed write took
// the transaction with it.
bool restoreNotebooks(RecordReader<Notebook>& reader, NotebookRepository* notebooks, ImportMode mode,
    StoreTransaction& transaction, RestoreProgress& progress, ImportResult* result)
{
    while (const std::optional<Notebook> notebook = reader.next()) {
        progress.recordTaken();
        if (const std::optional<Notebook> local = notebooks->getById(notebook->id)) {
            if (!restoreOverLocal(notebooks, *local, *notebook, mode, transaction, result))
                return false;
        } else if (notebooks->insert(*notebook)) {
            ++result->imported;
        } else if (!transaction.stands()) {
            return false;
        } else {
            ++result->errors;
        }
    }
    return true;
}

// Notes wait in a stage a batch at a time, large notes a few at a time,
// with nothing written to the store: its other writers are not held up
// while the archive is read. False when a batch could not be staged.
bool stageNotes(RecordReader<Note>& reader, NoteStage& stage, RestoreProgress& progress)
{
    constexpr int kBatchNotes = 500;
    constexpr qsizetype kBatchBodyChars = 16 * 1024 * 1024;
    QList<Note> batch;
    qsizetype batchChars = 0;
    while (std::optional<Note> note = reader.next()) {
        progress.recordTaken();
        batchChars += note->body.size();
        batch.append(std::move(*note));
        if (batch.size() < kBatchNotes && batchChars < kBatchBodyChars)
            continue;
        if (!stage.add(batch))
            return false;
        batch.clear();
        batchChars = 0;
    }
    return stage.add(batch);
}

// Within the restore's transaction, after the notebooks: a note of a
// notebook the store does not hold goes to no notebook, a note the store
// holds already is replaced or kept as the mode says, and the others go in
// together; notes the store refuses are counted as errors. False, with the
// stage's reason, when the notes cannot go in.
bool writeStagedNotes(NoteStage& stage, ImportMode mode, ImportResult* result)
{
    NoteStage::Settled settled;
    const auto replaces
        = [mode](const QDateTime& local, const QDateTime& archived) { return replacesLocal(local, archived, mode); };
    if (!stage.clearMissingNotebooks() || !stage.settleExisting(replaces, &settled))
        return false;
    result->imported += settled.replaced;
    result->skipped += settled.kept;
    result->errors += settled.refused;
    const int staged = stage.count();
    QStringList refused;
    if (!stage.moveIntoStore(&refused))
        return false;
    result->imported += staged - int(refused.size());
    result->errors += int(refused.size());
    return true;
}

bool isAttachmentFile(const QString& name)
{
    return name.startsWith(kAttachmentsFolder + QLatin1Char('/'));
}

// Tells the caller how far the attachment files are, as each is taken.
class AttachmentFileProgress
{
public:
    explicit AttachmentFileProgress(const ImportProgressCallback& callback)
        : m_callback(callback)
    { }

    // For each member of the archive's listing, before the files are taken.
    void listed(const QString& name)
    {
        if (isAttachmentFile(name) && !name.endsWith(QLatin1Char('/')))
            ++m_total;
    }

    void fileTaken()
    {
        ++m_taken;
        const int total = std::max(m_taken, m_total);
        reportImportProgress(m_callback, m_taken, total,
            QStringLiteral("Restoring attachment file %1 of %2...").arg(m_taken).arg(total));
    }

private:
    const ImportProgressCallback& m_callback;
    int m_total = 0;
    int m_taken = 0;
};

// Stages an attachment file of the archive as it is read, unless it is here
// already: the ones here keep their bytes. False when it could not be read.
bool restoreAttachmentFile(
    const ArchiveContents::Entry& entry, ArchiveReader& reader, AttachmentStage& files, ImportResult* result)
{
    const QString id = entry.name.mid(kAttachmentsFolder.size() + 1);
    if (id.startsWith(QLatin1Char('.')))
        return true;
    if (!AttachmentRepository::isValidId(id)) {
        ++result->skipped;
        return true;
    }
    if (QFileInfo::exists(AttachmentRepository::filePath(id)) || files.contains(id))
        return true;
    if (files.add(id, [&reader](QFileDevice& file) { return reader.copy(file); }))
        return true;
    ++result->errors;
    return false;
}

// False when a failed write took the transaction with it.
bool restoreAttachmentRecords(const ArchiveContents& archive, AttachmentRepository* attachments,
    const AttachmentStage& files, StoreTransaction& transaction, ImportResult* result)
{
    const ArchiveContents::Found found = archive.find(kAttachmentRecordsFile);
    if (found.refused)
        ++result->skipped;
    if (!found.entry)
        return true;
    const std::optional<QByteArray> bytes = archive.read(*found.entry);
    const QJsonDocument document = bytes ? QJsonDocument::fromJson(*bytes) : QJsonDocument();
    if (!document.isArray()) {
        ++result->errors;
        return true;
    }
    QList<Attachment> pending;
    auto insertPending = [&] {
        if (!attachments->insertTogether(pending)) {
            if (!transaction.stands())
                return false;
            // One by one, as they come, to find the rows at fault.
            for (const Attachment& attachment : std::as_const(pending)) {
                if (attachments->getById(attachment.id) || attachments->insert(attachment))
                    continue;
                if (!transaction.stands())
                    return false;
                ++result->errors;
            }
        }
        pending.clear();
        return true;
    };
    for (const QJsonValue& value : document.array()) {
        const Attachment attachment = attachmentFromJson(value.toObject());
        if (!AttachmentRepository::isValidId(attachment.id) || !RecordId::isSafe(attachment.noteId)) {
            ++result->errors;
            continue;
        }
        if (attachments->getById(attachment.id))
            continue;
        // A row without its file would be an attachment that never opens.
        const bool hasFile
            = files.contains(attachment.id) || QFileInfo::exists(AttachmentRepository::filePath(attachment.id));
        if (!hasFile) {
            ++result->errors;
            continue;
        }
        pending.append(attachment);
        if (pending.size() == AttachmentRepository::kMaxTogether && !insertPending())
            return false;
    }
    return insertPending();
}

} // namespace

namespace BackupService {

ImportResult importBackup(const QString& archivePath, const Repositories& repositories, ImportMode mode,
    const ImportProgressCallback& progress)
{
    if (!repositories.holdsNotes())
        return ImportResult::failure(QStringLiteral("No notes store is open"));
    ArchiveContents archive(ArchiveReader::Format::Zip);
    if (!archive.open(archivePath))
        return ImportResult::failure(QStringLiteral("Failed to extract backup: %1").arg(archive.errorString()));
    // The records wait in a temporary folder and a temporary table before
    // they go in; the files go straight to the data folder. The listing that
    // this looks at also tells how many attachment files there are.
    AttachmentFileProgress fileProgress(progress);
    const std::optional<QString> tooLarge = archive.checkSpace([&fileProgress](const QString& name) {
        fileProgress.listed(name);
        return !isAttachmentFile(name);
    });
    if (tooLarge)
        return ImportResult::failure(*tooLarge);

    ImportResult result;
    AttachmentStage files;
    const bool unpacked
        = archive.unpack(isAttachmentFile, [&](const ArchiveContents::Entry& entry, ArchiveReader& reader) {
              const bool taken = restoreAttachmentFile(entry, reader, files, &result);
              fileProgress.fileTaken();
              return taken;
          });
    if (!unpacked)
        return ImportResult::failure(QStringLiteral("Failed to extract backup: %1").arg(archive.errorString()));
    const ArchiveContents::Found manifest = archive.find(kManifestFile);
    if (!manifest.entry)
        return ImportResult::failure(QStringLiteral("No manifest.json found"));
    logManifest(archive, *manifest.entry);
    result.skipped += archive.filesIn(kAttachmentsFolder).refused;
    // Members past a damaged one that could not be reached.
    if (archive.damaged())
        ++result.errors;

    // Nothing is written unless all of it can be: a failure leaves the store as it was and says why.
    auto writeFailure = [](const QString& reason) {
        return ImportResult::failure(
            QStringLiteral("Failed to write the restored records to the database: %1").arg(reason));
    };
    ChangeNotifications notifications(repositories.notes, repositories.notebooks);
    RecordReader<Notebook> notebookReader(archive, kNotebooksFolder, notebookFromJson, &result);
    RecordReader<Note> noteReader(archive, kNotesFolder, noteFromJson, &result);
    RestoreProgress restoreProgress(progress, int(notebookReader.count() + noteReader.count()));
    NoteStage stage(repositories.notes);
    if (!stageNotes(noteReader, stage, restoreProgress))
        return writeFailure(stage.errorText());

    // The store is written only from here on, in one transaction that waits
    // for the store's other writers once, as long as a save does, instead of
    // failing midway.
    StoreTransaction transaction(repositories.database);
    if (repositories.database && !transaction.isActive())
        return writeFailure(transaction.errorText());
    if (!restoreNotebooks(notebookReader, repositories.notebooks, mode, transaction, restoreProgress, &result))
        return writeFailure(transaction.errorText());
    const int notebooksRestored = result.imported;
    restoreProgress.writing();
    if (!writeStagedNotes(stage, mode, &result))
        return writeFailure(stage.errorText());
    const int notesRestored = result.imported - notebooksRestored;
    // Files are on the disk before the rows that name them are committed, and
    // in place only after.
    if (!restoreAttachmentRecords(archive, repositories.attachments, files, transaction, &result))
        return writeFailure(transaction.errorText());
    if (!files.sync())
        return writeFailure(QStringLiteral("the attachment files could not be written to the disk"));
    if (!transaction.commit())
        return writeFailure(transaction.errorText());
    files.publish();
    if (notebooksRestored > 0)
        notifications.notebookWritten();
    if (notesRestored > 0)
        notifications.noteWritten();
    return result;
}

} // namespace BackupService
