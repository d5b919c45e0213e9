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

bool isComplete(const Repositories& repositories)
{
    return repositories.notes && repositories.notebooks && repositories.attachments;
}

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

// Why the archive's manifest is refused, if it is: it must be a JSON object,
// and an archive of a later format may hold what this version would lose.
std::optional<QString> refusedManifest(const ArchiveContents& archive, const ArchiveContents::Entry& entry)
{
    const std::optional<QJsonObject> manifest = readObject(archive, entry);
    if (!manifest)
        return QStringLiteral("The backup's manifest.json is damaged: it is not a JSON object");
    const QJsonValue version = manifest->value(QLatin1String("version"));
    if (version.isDouble() && version.toDouble() > BackupService::kBackupVersion)
        return QStringLiteral("The backup was made by a newer version of the program (backup format %1); this "
                              "version reads format %2 and older")
            .arg(version.toDouble())
            .arg(BackupService::kBackupVersion);
    return std::nullopt;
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

// Replaces or keeps a local record as the mode says.
template <typename Record, typename Repository>
void restoreOverLocal(
    Repository* repository, const Record& local, const Record& archived, ImportMode mode, ImportResult* result)
{
    if (!replacesLocal(local.updatedAt, archived.updatedAt, mode))
        ++result->skipped;
    else if (repository->update(archived))
        ++result->imported;
    else
        ++result->errors;
}

// Notebooks are few: they go in one by one.
void restoreNotebooks(RecordReader<Notebook>& reader, NotebookRepository* notebooks, ImportMode mode,
    RestoreProgress& progress, ImportResult* result)
{
    while (const std::optional<Notebook> notebook = reader.next()) {
        progress.recordTaken();
        if (const std::optional<Notebook> local = notebooks->getById(notebook->id))
            restoreOverLocal(notebooks, *local, *notebook, mode, result);
        else if (notebooks->insert(*notebook))
            ++result->imported;
        else
            ++result->errors;
    }
}

// Notes wait in a stage a batch at a time, large notes a few at a time,
// with nothing written to the store: its other writers are not held up
// while the archive is read.
void stageNotes(RecordReader<Note>& reader, NoteStage& stage, RestoreProgress& progress, ImportResult* result)
{
    constexpr int kBatchNotes = 500;
    constexpr qsizetype kBatchBodyChars = 16 * 1024 * 1024;
    QList<Note> batch;
    qsizetype batchChars = 0;
    auto stageBatch = [&] {
        if (!stage.add(batch))
            result->errors += int(batch.size());
        batch.clear();
        batchChars = 0;
    };
    while (std::optional<Note> note = reader.next()) {
        progress.recordTaken();
        batchChars += note->body.size();
        batch.append(std::move(*note));
        if (batch.size() >= kBatchNotes || batchChars >= kBatchBodyChars)
            stageBatch();
    }
    stageBatch();
}

// Within the restore's transaction, after the notebooks: a note of a
// notebook the store does not hold goes to no notebook, a note the store
// holds already is replaced or kept as the mode says, and the others go in
// together, note by note only when the store refuses them together, to find
// the notes at fault. False when the stage could not be read.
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
    const bool moved = stage.moveIntoStore() || stage.moveEachIntoStore(&refused);
    const int failed = moved ? int(refused.size()) : staged;
    result->imported += staged - failed;
    result->errors += failed;
    return true;
}

bool isAttachmentFile(const QString& name)
{
    return name.startsWith(kAttachmentsFolder + QLatin1Char('/'));
}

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

void restoreAttachmentRecords(const ArchiveContents& archive, AttachmentRepository* attachments,
    const AttachmentStage& files, ImportResult* result)
{
    const ArchiveContents::Found found = archive.find(kAttachmentRecordsFile);
    if (found.refused)
        ++result->skipped;
    if (!found.entry)
        return;
    const std::optional<QByteArray> bytes = archive.read(*found.entry);
    const QJsonDocument document = bytes ? QJsonDocument::fromJson(*bytes) : QJsonDocument();
    if (!document.isArray()) {
        ++result->errors;
        return;
    }
    QList<Attachment> pending;
    auto insertPending = [&] {
        if (attachments->insertTogether(pending)) {
            pending.clear();
            return;
        }
        // One by one, as they come, to find the rows at fault.
        for (const Attachment& attachment : std::as_const(pending)) {
            if (!attachments->getById(attachment.id) && !attachments->insert(attachment))
                ++result->errors;
        }
        pending.clear();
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
        if (pending.size() == AttachmentRepository::kMaxTogether)
            insertPending();
    }
    insertPending();
}

} // namespace

namespace BackupService {

ImportResult importBackup(const QString& archivePath, const Repositories& repositories, ImportMode mode,
    const ImportProgressCallback& progress)
{
    if (!isComplete(repositories))
        return ImportResult::failure(QStringLiteral("No notes store is open"));
    ArchiveContents archive(ArchiveReader::Format::Zip);
    if (!archive.open(archivePath))
        return ImportResult::failure(QStringLiteral("Failed to extract backup: %1").arg(archive.errorString()));
    // The records wait in a temporary folder and a temporary table before
    // they go in; the files go straight to the data folder.
    const std::optional<QString> tooLarge
        = archive.checkSpace([](const QString& name) { return !isAttachmentFile(name); });
    if (tooLarge)
        return ImportResult::failure(*tooLarge);

    ImportResult result;
    AttachmentStage files;
    const bool unpacked
        = archive.unpack(isAttachmentFile, [&](const ArchiveContents::Entry& entry, ArchiveReader& reader) {
              return restoreAttachmentFile(entry, reader, files, &result);
          });
    if (!unpacked)
        return ImportResult::failure(QStringLiteral("Failed to extract backup: %1").arg(archive.errorString()));
    const ArchiveContents::Found manifest = archive.find(kManifestFile);
    if (!manifest.entry)
        return ImportResult::failure(QStringLiteral("No manifest.json found"));
    if (const std::optional<QString> refused = refusedManifest(archive, *manifest.entry))
        return ImportResult::failure(*refused);
    result.skipped += archive.filesIn(kAttachmentsFolder).refused;
    // Members past a damaged one that could not be reached.
    if (archive.damaged())
        ++result.errors;

    ChangeNotifications notifications(repositories.notes, repositories.notebooks);
    RecordReader<Notebook> notebookReader(archive, kNotebooksFolder, notebookFromJson, &result);
    RecordReader<Note> noteReader(archive, kNotesFolder, noteFromJson, &result);
    RestoreProgress restoreProgress(progress, int(notebookReader.count() + noteReader.count()));
    NoteStage stage(repositories.notes);
    stageNotes(noteReader, stage, restoreProgress, &result);

    // The store is written only from here on, in one transaction that waits
    // for the store's other writers once instead of failing midway.
    const QString writeFailure = QStringLiteral("Failed to write the restored records to the database");
    StoreTransaction transaction(repositories.database);
    if (repositories.database && !transaction.isActive())
        return ImportResult::failure(writeFailure);
    restoreNotebooks(notebookReader, repositories.notebooks, mode, restoreProgress, &result);
    const int notebooksRestored = result.imported;
    restoreProgress.writing();
    if (!writeStagedNotes(stage, mode, &result))
        return ImportResult::failure(writeFailure);
    const int notesRestored = result.imported - notebooksRestored;
    // Files are on the disk before the rows that name them are committed, and
    // in place only after.
    restoreAttachmentRecords(archive, repositories.attachments, files, &result);
    if (!files.sync() || !transaction.commit())
        return ImportResult::failure(writeFailure);
    files.publish();
    if (notebooksRestored > 0)
        notifications.notebookWritten();
    if (notesRestored > 0)
        notifications.noteWritten();
    return result;
}

} // namespace BackupService
