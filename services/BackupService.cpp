#include "services/BackupService.h"

#include "services/ChangeNotifications.h"
#include "services/ExternalTool.h"
#include "services/ExtractedArchive.h"
#include "services/FileCopy.h"
#include "services/StoreTransaction.h"
#include "store/AttachmentRepository.h"
#include "store/DateUtil.h"
#include "store/NoteRepository.h"
#include "store/NotebookRepository.h"
#include "store/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <optional>

namespace {

constexpr int kToolTimeoutMs = 60000;
const QLatin1String kManifestFile("manifest.json");
const QLatin1String kAttachmentRecordsFile("attachments.json");
const QLatin1String kNotebooksFolder("notebooks");
const QLatin1String kNotesFolder("notes");
const QLatin1String kAttachmentsFolder("attachments");

ImportResult failure(const QString& message)
{
    ImportResult result;
    result.errors = 1;
    result.error = message;
    return result;
}

bool isComplete(const Repositories& repositories)
{
    return repositories.notes && repositories.notebooks && repositories.attachments;
}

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
    if (notebook.deletedAt)
        json.insert(QStringLiteral("deletedAt"), DateUtil::toIso(*notebook.deletedAt));
    return json;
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

// Writes one file of the archive being staged; on failure sets the reason.
bool writeJsonFile(const QString& path, const QJsonDocument& document, QString* reason)
{
    QFile file(path);
    const QByteArray bytes = document.toJson(QJsonDocument::Indented);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        *reason = file.errorString();
        return false;
    }
    return true;
}

// The folder the archive is packed from.
class StagingArea
{
public:
    explicit StagingArea(const QString& root)
        : m_root(root)
    { }

    bool writeJson(const QString& relativePath, const QJsonDocument& document)
    {
        QString reason;
        return writeJsonFile(m_root.filePath(relativePath), document, &reason) || fail(relativePath, reason);
    }

    // Ten thousand small files are most of a backup's own work; a few threads
    // create them side by side.
    bool writeNotes(const QList<Note>& notes)
    {
        constexpr int kNotesPerTask = 256;
        QThreadPool pool;
        pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 4));
        QMutex mutex;
        QString failedPath;
        QString failure;
        std::atomic<bool> failed = false;
        for (qsizetype first = 0; first < notes.size(); first += kNotesPerTask) {
            const qsizetype last = std::min<qsizetype>(first + kNotesPerTask, notes.size());
            pool.start([&, first, last] {
                for (qsizetype i = first; i < last && !failed; ++i) {
                    const QString relativePath = QStringLiteral("notes/%1.json").arg(notes.at(i).id);
                    QString reason;
                    if (writeJsonFile(m_root.filePath(relativePath), QJsonDocument(noteToJson(notes.at(i))), &reason))
                        continue;
                    const QMutexLocker locker(&mutex);
                    if (!failed.exchange(true)) {
                        failedPath = relativePath;
                        failure = reason;
                    }
                }
            });
        }
        pool.waitForDone();
        return !failed || fail(failedPath, failure);
    }

    bool linkOrCopy(const QFileInfo& source, const QString& relativePath)
    {
        QString reason;
        return FileCopy::linkOrCopy(source.filePath(), m_root.filePath(relativePath), &reason)
            || fail(relativePath, reason);
    }

    bool makeFolder(const QString& name)
    {
        return m_root.mkpath(name) || fail(name, QStringLiteral("cannot create folder"));
    }

    QString error() const { return m_error; }

private:
    bool fail(const QString& relativePath, const QString& reason)
    {
        m_error = QStringLiteral("Failed to write backup: %1: %2").arg(relativePath, reason);
        return false;
    }

    QDir m_root;
    QString m_error;
};

bool stageStore(StagingArea& staging, const Repositories& repositories, int* noteCount)
{
    if (!staging.makeFolder(kNotebooksFolder) || !staging.makeFolder(kNotesFolder)
        || !staging.makeFolder(kAttachmentsFolder))
        return false;

    const QList<Notebook> notebooks = repositories.notebooks->getAll();
    for (const Notebook& notebook : notebooks) {
        if (!staging.writeJson(
                QStringLiteral("notebooks/%1.json").arg(notebook.id), QJsonDocument(notebookToJson(notebook))))
            return false;
    }

    // The live notes first, then the trash; each list is released once written.
    int notes = 0;
    for (const bool trash : {false, true}) {
        const QList<Note> list = trash ? repositories.notes->getDeleted() : repositories.notes->getAll();
        if (!staging.writeNotes(list))
            return false;
        notes += int(list.size());
    }

    const QDir attachmentsDir(Platform::attachmentsDir());
    const QFileInfoList files = attachmentsDir.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& file : files) {
        if (!staging.linkOrCopy(file, QStringLiteral("attachments/%1").arg(file.fileName())))
            return false;
    }

    QJsonArray records;
    for (const Attachment& attachment : repositories.attachments->getAll())
        records.append(attachmentToJson(attachment));
    if (!staging.writeJson(kAttachmentRecordsFile, QJsonDocument(records)))
        return false;

    const QJsonObject manifest {
        {QStringLiteral("version"), BackupService::kBackupVersion},
        {QStringLiteral("exportedAt"), DateUtil::toIso(QDateTime::currentDateTimeUtc())},
        {QStringLiteral("noteCount"), notes},
        {QStringLiteral("notebookCount"), int(notebooks.size())},
    };
    if (!staging.writeJson(kManifestFile, QJsonDocument(manifest)))
        return false;
    *noteCount = notes;
    return true;
}

// What a restore does with one record, given the local record of that id.
template <typename Record> bool replacesLocal(const Record& local, const Record& archived, ImportMode mode)
{
    switch (mode) {
    case ImportMode::Overwrite:
        return true;
    case ImportMode::KeepNewer:
        return archived.updatedAt > local.updatedAt;
    case ImportMode::Skip:
        break;
    }
    return false;
}

std::optional<QJsonObject> readObject(const QFileInfo& file)
{
    QFile input(file.filePath());
    if (!input.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(input.readAll());
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

// Notebooks are few: they go in one by one.
void insertRecords(NotebookRepository* notebooks, const QList<Notebook>& records, ImportResult* result)
{
    for (const Notebook& notebook : records) {
        if (notebooks->insert(notebook))
            ++result->imported;
        else
            ++result->errors;
    }
}

// Notes go in as one batch, and one by one only when the batch is refused.
void insertRecords(NoteRepository* notes, const QList<Note>& records, ImportResult* result)
{
    if (notes->insertBatch(records)) {
        result->imported += int(records.size());
        return;
    }
    for (const Note& note : records) {
        if (notes->insert(note))
            ++result->imported;
        else
            ++result->errors;
    }
}

// Restores one kind of record from the files of one folder of the archive.
template <typename Record, typename Repository>
void restoreRecords(const ExtractedArchive& archive, const QString& folder, Record (*fromJson)(const QJsonObject&),
    Repository* repository, ImportMode mode, ImportResult* result)
{
    const ExtractedArchive::Listing listing = archive.filesIn(folder, QStringLiteral("*.json"));
    result->skipped += listing.refused;
    QList<Record> newRecords;
    QSet<QString> newIds;
    for (const QFileInfo& file : listing.files) {
        const std::optional<QJsonObject> json = readObject(file);
        if (!json) {
            ++result->errors;
            continue;
        }
        const Record record = fromJson(*json);
        if (record.id.isEmpty()) {
            ++result->errors;
            continue;
        }
        // A second file with an id already taken from the archive counts as an existing record.
        if (newIds.contains(record.id)) {
            ++result->skipped;
            continue;
        }
        const std::optional<Record> local = repository->getById(record.id);
        if (!local) {
            newRecords.append(record);
            newIds.insert(record.id);
            continue;
        }
        if (!replacesLocal(*local, record, mode)) {
            ++result->skipped;
            continue;
        }
        if (repository->update(record))
            ++result->imported;
        else
            ++result->errors;
    }
    insertRecords(repository, newRecords, result);
}

// Copies the archive's attachment files that are not here yet; the ones
// already here keep their bytes.
void restoreAttachmentFiles(const ExtractedArchive& archive, ImportResult* result)
{
    const ExtractedArchive::Listing listing = archive.filesIn(kAttachmentsFolder);
    result->skipped += listing.refused;
    for (const QFileInfo& file : listing.files) {
        if (!AttachmentRepository::isValidId(file.fileName())) {
            ++result->skipped;
            continue;
        }
        const QString destination = AttachmentRepository::filePath(file.fileName());
        if (QFileInfo::exists(destination))
            continue;
        QString error;
        if (!FileCopy::replaceAtomically(file.filePath(), destination, &error))
            ++result->errors;
    }
}

void restoreAttachmentRecords(const ExtractedArchive& archive, AttachmentRepository* attachments, ImportResult* result)
{
    const ExtractedArchive::Member member = archive.readMember(kAttachmentRecordsFile);
    if (member.refused)
        ++result->skipped;
    if (!member.exists)
        return;
    const QJsonDocument document = QJsonDocument::fromJson(member.data);
    if (!document.isArray()) {
        ++result->errors;
        return;
    }
    for (const QJsonValue& value : document.array()) {
        const Attachment attachment = attachmentFromJson(value.toObject());
        if (attachments->getById(attachment.id))
            continue;
        // A row without its file would be an attachment that never opens.
        const QString path = AttachmentRepository::filePath(attachment.id);
        if (path.isEmpty() || !QFileInfo::exists(path) || !attachments->insert(attachment))
            ++result->errors;
    }
}

} // namespace

namespace BackupService {

ImportResult exportBackup(const QString& destinationPath, const Repositories& repositories)
{
    if (!isComplete(repositories))
        return failure(QStringLiteral("No notes store is open"));
    QTemporaryDir work;
    if (!work.isValid() || !QDir(work.path()).mkdir(QStringLiteral("backup")))
        return failure(QStringLiteral("Failed to create temp directory"));
    const QString stagingPath = work.filePath(QStringLiteral("backup"));

    StagingArea staging(stagingPath);
    int noteCount = 0;
    if (!stageStore(staging, repositories, &noteCount))
        return failure(staging.error());

    // Packed beside the staging area and copied over the destination only
    // once complete: a failed run leaves an earlier archive there untouched.
    const QString packed = work.filePath(QStringLiteral("backup.zip"));
    const ToolRun zip = ExternalTool::run(
        QStringLiteral("zip"), {QStringLiteral("-r"), packed, QStringLiteral(".")}, stagingPath, kToolTimeoutMs);
    if (!zip.succeeded)
        return failure(QStringLiteral("Failed to create ZIP: %1").arg(zip.errorText));
    QString copyError;
    if (!FileCopy::replaceAtomically(packed, QFileInfo(destinationPath).absoluteFilePath(), &copyError))
        return failure(QStringLiteral("Failed to write backup: %1").arg(copyError));

    ImportResult result;
    result.imported = noteCount;
    return result;
}

ImportResult importBackup(const QString& archivePath, const Repositories& repositories, ImportMode mode)
{
    if (!isComplete(repositories))
        return failure(QStringLiteral("No notes store is open"));
    ExtractedArchive archive;
    switch (archive.extract(archivePath, kToolTimeoutMs)) {
    case ExtractedArchive::Status::NoTemporaryDirectory:
        return failure(QStringLiteral("Failed to create temp directory"));
    case ExtractedArchive::Status::ExtractionFailed:
        return failure(QStringLiteral("Failed to extract backup"));
    case ExtractedArchive::Status::Extracted:
        break;
    }
    const ExtractedArchive::Member manifest = archive.readMember(kManifestFile);
    if (!manifest.exists)
        return failure(QStringLiteral("No manifest.json found"));

    ImportResult result;
    ChangeNotifications notifications(repositories.notes, repositories.notebooks);
    StoreTransaction transaction(repositories.database);
    restoreRecords(archive, kNotebooksFolder, notebookFromJson, repositories.notebooks, mode, &result);
    const int notebooksRestored = result.imported;
    restoreRecords(archive, kNotesFolder, noteFromJson, repositories.notes, mode, &result);
    const int notesRestored = result.imported - notebooksRestored;
    // Files go in before the rows that name them are committed.
    restoreAttachmentFiles(archive, &result);
    restoreAttachmentRecords(archive, repositories.attachments, &result);
    if (!transaction.commit())
        return failure(QStringLiteral("Failed to write the restored records to the database"));
    if (notebooksRestored > 0)
        notifications.notebookWritten();
    if (notesRestored > 0)
        notifications.noteWritten();
    return result;
}

} // namespace BackupService
