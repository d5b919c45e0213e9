#include "services/BackupService.h"

#include "services/ArchiveContents.h"
#include "services/BackupFormat.h"
#include "services/ChangeNotifications.h"
#include "services/LeftOutMembers.h"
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
#include <QFileDevice>
#include <QFileInfo>
#include <QHash>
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

// The member's JSON object; nothing, with the reason, when it holds none.
std::optional<QJsonObject> readObject(
    const ArchiveContents& archive, const ArchiveContents::Entry& entry, QString* problem = nullptr)
{
    const std::optional<QByteArray> bytes = archive.read(entry, problem);
    if (!bytes)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    if (!document.isObject()) {
        if (problem)
            *problem = QStringLiteral("it is not a JSON object");
        return std::nullopt;
    }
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
// the archive's are taken in only as plain names. Nothing when they are;
// otherwise why not.
std::optional<QString> unsafeId(const QString& id)
{
    if (id.isEmpty())
        return QStringLiteral("it holds no id");
    if (!RecordId::isSafe(id))
        return QStringLiteral("its id is not a plain name");
    return std::nullopt;
}

std::optional<QString> unsafeIds(const Notebook& notebook)
{
    return unsafeId(notebook.id);
}

std::optional<QString> unsafeIds(const Note& note)
{
    if (std::optional<QString> problem = unsafeId(note.id))
        return problem;
    if (!note.notebookId.isEmpty() && !RecordId::isSafe(note.notebookId))
        return QStringLiteral("its notebook id is not a plain name");
    return std::nullopt;
}

const QLatin1String kRefusedByStore("the store refused it");

// What the restore counts: each member it leaves out is a skip or an error,
// named with the reason; records the store holds already are told together.
class RestoreTally
{
public:
    void skip(const QString& member, const QString& problem) { m_leftOut.skip(member, problem, &m_result); }
    void fail(const QString& member, const QString& problem) { m_leftOut.fail(member, problem, &m_result); }
    void restored(int count = 1) { m_result.imported += count; }
    // Records left as the store holds them, as the mode says.
    void kept(int count = 1)
    {
        m_result.skipped += count;
        m_kept += count;
    }
    // Notes picked to replace the store's, whose change the store refused.
    void replacementsRefused(int count)
    {
        m_result.errors += count;
        m_replacementsRefused += count;
    }
    // Members past a damage in the archive that could not be reached.
    void archiveDamaged()
    {
        ++m_result.errors;
        m_archiveDamaged = true;
    }

    int restoredSoFar() const { return m_result.imported; }

    ImportResult finish(ImportMode mode) const
    {
        QStringList reports;
        if (m_archiveDamaged)
            reports.append(QStringLiteral("The archive is damaged; only its complete members were restored"));
        reports.append(m_leftOut.report());
        if (m_kept > 0)
            reports.append(keptReport(mode));
        if (m_replacementsRefused > 0) {
            reports.append(
                QStringLiteral("%1 of the backup's notes could not replace the store's notes of the same ids: %2")
                    .arg(m_replacementsRefused)
                    .arg(kRefusedByStore));
        }
        reports.removeAll(QString());
        ImportResult result = m_result;
        result.error = reports.join(QStringLiteral("\n\n"));
        return result;
    }

private:
    QString keptReport(ImportMode mode) const
    {
        const bool newer = mode == ImportMode::KeepNewer;
        if (m_kept == 1) {
            return newer ? QStringLiteral("1 record of the backup was not restored: the store holds a record of the "
                                          "same id, updated as late or later, and keeps it")
                         : QStringLiteral("1 record of the backup was not restored: the store holds a record of the "
                                          "same id and keeps it");
        }
        return (newer ? QStringLiteral("%1 records of the backup were not restored: the store holds records of the "
                                       "same ids, updated as late or later, and keeps them")
                      : QStringLiteral("%1 records of the backup were not restored: the store holds records of the "
                                       "same ids and keeps them"))
            .arg(m_kept);
    }

    ImportResult m_result;
    LeftOutMembers m_leftOut;
    int m_kept = 0;
    int m_replacementsRefused = 0;
    bool m_archiveDamaged = false;
};

// The records of one folder of the archive, each read and checked once, a
// second record of an id already taken left out.
template <typename Record> class RecordReader
{
public:
    RecordReader(const ArchiveContents& archive, QLatin1String folder, const QString& kind,
        Record (*fromJson)(const QJsonObject&), RestoreTally& tally)
        : m_archive(archive)
        , m_listing(archive.filesIn(folder, QStringLiteral(".json")))
        , m_kind(kind)
        , m_fromJson(fromJson)
        , m_tally(tally)
    {
        for (const ArchiveContents::Entry* entry : m_listing.refused)
            m_tally.skip(entry->name, LeftOutMembers::kindProblem(entry->kind));
    }

    qsizetype count() const { return m_listing.files.size(); }

    // The next record to restore, or nothing at the end.
    std::optional<Record> next()
    {
        while (m_next < m_listing.files.size()) {
            const ArchiveContents::Entry& entry = *m_listing.files.at(m_next++);
            QString problem;
            const std::optional<QJsonObject> json = readObject(m_archive, entry, &problem);
            if (!json) {
                m_tally.fail(entry.name, problem);
                continue;
            }
            const Record record = m_fromJson(*json);
            if (const std::optional<QString> unsafe = unsafeIds(record)) {
                m_tally.fail(entry.name, *unsafe);
                continue;
            }
            if (m_members.contains(record.id)) {
                m_tally.skip(entry.name, QStringLiteral("a %1 of the same id came before it").arg(m_kind));
                continue;
            }
            m_members.insert(record.id, entry.name);
            return record;
        }
        return std::nullopt;
    }

    // The member a record was read from.
    QString memberOf(const QString& id) const { return m_members.value(id); }

private:
    const ArchiveContents& m_archive;
    const ArchiveContents::Listing m_listing;
    const QString m_kind;
    Record (*m_fromJson)(const QJsonObject&);
    RestoreTally& m_tally;
    qsizetype m_next = 0;
    QHash<QString, QString> m_members;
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
    StoreTransaction& transaction, const QString& member, RestoreTally& tally)
{
    if (!replacesLocal(local.updatedAt, archived.updatedAt, mode))
        tally.kept();
    else if (repository->update(archived))
        tally.restored();
    else if (!transaction.stands())
        return false;
    else
        tally.fail(member, kRefusedByStore);
    return true;
}

// Notebooks are few: they go in one by one. False when a failed write took
// the transaction with it.
bool restoreNotebooks(RecordReader<Notebook>& reader, NotebookRepository* notebooks, ImportMode mode,
    StoreTransaction& transaction, RestoreProgress& progress, RestoreTally& tally)
{
    while (const std::optional<Notebook> notebook = reader.next()) {
        progress.recordTaken();
        const QString member = reader.memberOf(notebook->id);
        if (const std::optional<Notebook> local = notebooks->getById(notebook->id)) {
            if (!restoreOverLocal(notebooks, *local, *notebook, mode, transaction, member, tally))
                return false;
        } else if (notebooks->insert(*notebook)) {
            tally.restored();
        } else if (!transaction.stands()) {
            return false;
        } else {
            tally.fail(member, kRefusedByStore);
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
bool writeStagedNotes(NoteStage& stage, const RecordReader<Note>& reader, ImportMode mode, RestoreTally& tally)
{
    NoteStage::Settled settled;
    const auto replaces
        = [mode](const QDateTime& local, const QDateTime& archived) { return replacesLocal(local, archived, mode); };
    if (!stage.clearMissingNotebooks() || !stage.settleExisting(replaces, &settled))
        return false;
    tally.restored(settled.replaced);
    tally.kept(settled.kept);
    tally.replacementsRefused(settled.refused);
    const int staged = stage.count();
    QStringList refused;
    if (!stage.moveIntoStore(&refused))
        return false;
    tally.restored(staged - int(refused.size()));
    for (const QString& id : std::as_const(refused))
        tally.fail(reader.memberOf(id), kRefusedByStore);
    return true;
}

bool isAttachmentFile(const QString& name)
{
    return name.startsWith(kAttachmentsFolder + QLatin1Char('/'));
}

// The attachment id an attachment file of the archive is named by, valid or not.
QString attachmentIdOf(const QString& name)
{
    return name.mid(kAttachmentsFolder.size() + 1);
}

QString attachmentFileOf(const QString& id)
{
    return kAttachmentsFolder + QLatin1Char('/') + id;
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

// The attachment records of the archive, read as it is unpacked: a file that
// no record can name is never written. Until the records are read, any file
// may be named. A backup written before the records travelled with it lists
// none: its files are those the store's own rows name.
class AttachmentRecords
{
public:
    // For each member of the archive's listing, before anything is read.
    void listed(const QString& name) { m_listed = m_listed || name == kAttachmentRecordsFile; }

    // Reads "attachments.json" as it comes; false, with the reason, when it cannot be read.
    bool read(ArchiveReader& reader, QString* problem)
    {
        m_read = true;
        m_ids.clear();
        const std::optional<QByteArray> bytes = reader.readAll(ArchiveContents::kMaxRecordBytes);
        if (!bytes) {
            m_records.reset();
            *problem = QStringLiteral("its bytes are damaged or more than %1 MB")
                           .arg(ArchiveContents::kMaxRecordBytes >> 20);
            return false;
        }
        const QJsonDocument document = QJsonDocument::fromJson(*bytes);
        m_records = document.isArray() ? std::optional<QJsonArray>(document.array()) : std::nullopt;
        if (m_records) {
            for (const QJsonValue& record : std::as_const(*m_records))
                m_ids.insert(record.toObject().value(QLatin1String("id")).toString());
        }
        return true;
    }

    // After the listing, for a backup that holds no records.
    void nameFromStore(const AttachmentRepository* attachments)
    {
        m_read = true;
        if (!attachments)
            return;
        for (const Attachment& attachment : attachments->getAll())
            m_ids.insert(attachment.id);
    }

    bool listsRecords() const { return m_listed; }
    bool mayName(const QString& id) const { return !m_read || m_ids.contains(id); }
    const QSet<QString>& names() const { return m_ids; }
    // Nothing when the member read was no JSON array.
    const std::optional<QJsonArray>& records() const { return m_records; }

private:
    bool m_listed = false;
    bool m_read = false;
    QSet<QString> m_ids;
    std::optional<QJsonArray> m_records;
};

// An attachment file of the archive as it is read: staged, unless it is
// here already (the ones here keep their bytes) or no record can name it.
struct AttachmentFileTaker
{
    const AttachmentRecords& records;
    AttachmentStage& files;
    // Left unread, as no record can name them.
    QSet<QString>& unnamed;

    // False, with the reason, when it could not be read or written.
    bool take(const ArchiveContents::Entry& entry, ArchiveReader& reader, QString* problem) const;
};

bool AttachmentFileTaker::take(const ArchiveContents::Entry& entry, ArchiveReader& reader, QString* problem) const
{
    const QString id = attachmentIdOf(entry.name);
    if (!AttachmentRepository::isValidId(id) || files.contains(id) || unnamed.contains(id)
        || QFileInfo::exists(AttachmentRepository::filePath(id)))
        return true;
    if (!records.mayName(id)) {
        unnamed.insert(id);
        return true;
    }
    QString writeProblem;
    bool unreadable = false;
    const bool staged = files.add(id, [&](QFileDevice& file) {
        const bool copied = reader.copy(file, &writeProblem);
        unreadable = !copied && writeProblem.isEmpty();
        return copied;
    });
    if (staged)
        return true;
    // The stage may fail on its own, before or after the copy: that is the disk's doing, not the archive's.
    if (unreadable)
        *problem = QStringLiteral("its bytes are damaged");
    else if (!writeProblem.isEmpty())
        *problem = writeProblem;
    else
        *problem = QStringLiteral("it could not be written to the attachments folder");
    return false;
}

// False when a failed write took the transaction with it. `named` gets the
// ids of the attachments the store holds a record of, now or from before.
bool restoreAttachmentRecords(const ArchiveContents& archive, const AttachmentRecords& read,
    AttachmentRepository* attachments, AttachmentStage& files, StoreTransaction& transaction, RestoreTally& tally,
    QSet<QString>* named)
{
    const ArchiveContents::Found found = archive.find(kAttachmentRecordsFile);
    if (found.refused)
        tally.skip(kAttachmentRecordsFile, LeftOutMembers::kindProblem(ArchiveContents::Kind::Link));
    if (!found.entry)
        return true;
    if (found.entry->damaged || !read.records()) {
        tally.fail(kAttachmentRecordsFile,
            found.entry->damaged ? found.entry->problem : QStringLiteral("it is not a JSON array of records"));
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
                // Its file would be named by no record.
                named->remove(attachment.id);
                files.discard(attachment.id);
                tally.fail(attachmentFileOf(attachment.id), QStringLiteral("the store refused its record"));
            }
        }
        pending.clear();
        return true;
    };
    const QJsonArray& records = *read.records();
    for (qsizetype i = 0; i < records.size(); ++i) {
        const Attachment attachment = attachmentFromJson(records.at(i).toObject());
        const QString record = QStringLiteral("%1, record %2").arg(kAttachmentRecordsFile).arg(i + 1);
        if (!AttachmentRepository::isValidId(attachment.id)) {
            tally.fail(record, QStringLiteral("it holds no attachment id"));
            continue;
        }
        if (!RecordId::isSafe(attachment.noteId)) {
            tally.fail(record, QStringLiteral("its note id is not a plain name"));
            continue;
        }
        if (attachments->getById(attachment.id)) {
            named->insert(attachment.id);
            continue;
        }
        // A row without its file would be an attachment that never opens.
        const bool hasFile
            = files.contains(attachment.id) || QFileInfo::exists(AttachmentRepository::filePath(attachment.id));
        if (!hasFile) {
            tally.fail(record, QStringLiteral("the file of attachment %1 is not in the backup").arg(attachment.id));
            continue;
        }
        named->insert(attachment.id);
        pending.append(attachment);
        if (pending.size() == AttachmentRepository::kMaxTogether && !insertPending())
            return false;
    }
    return insertPending();
}

// After the records: every member of the attachments folder that did not
// come in is told of, and staged files that no record names are left out,
// as no view could show them. One pass over the archive's members in
// their order.
void settleAttachmentFiles(const ArchiveContents& archive, AttachmentStage& files, const QSet<QString>& named,
    const QSet<QString>& unnamed, RestoreTally& tally)
{
    const QString noRecord = QStringLiteral("no attachment record names it");
    QSet<QString> taken;
    for (const ArchiveContents::Entry& entry : archive.entries()) {
        if (entry.name == kAttachmentsFolder && entry.kind == ArchiveContents::Kind::Link) {
            tally.skip(entry.name, LeftOutMembers::kindProblem(entry.kind));
            continue;
        }
        if (!isAttachmentFile(entry.name))
            continue;
        const QString id = attachmentIdOf(entry.name);
        // Deeper members are never read.
        if (id.contains(QLatin1Char('/')) || entry.kind == ArchiveContents::Kind::Folder)
            continue;
        if (entry.kind != ArchiveContents::Kind::File) {
            tally.skip(entry.name, LeftOutMembers::kindProblem(entry.kind));
        } else if (entry.damaged) {
            // The archive's damage is told once, for the member it cut short and all after it.
            if (!entry.cutShort)
                tally.fail(entry.name, entry.problem);
        } else if (taken.contains(id)) {
            tally.skip(entry.name, QStringLiteral("a file of the same name came before it"));
        } else if (files.contains(id)) {
            taken.insert(id);
            if (!named.contains(id)) {
                files.discard(id);
                tally.skip(entry.name, noRecord);
            }
        } else if (unnamed.contains(id)) {
            taken.insert(id);
            tally.skip(entry.name, noRecord);
        } else if (!AttachmentRepository::isValidId(id)) {
            tally.skip(entry.name, QStringLiteral("its name is not an attachment id"));
        }
        // Otherwise a file of that name is here already and keeps its bytes.
    }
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
    AttachmentRecords records;
    // Members read as they are unpacked wait in no temporary file.
    const auto takes = [](const QString& name) { return isAttachmentFile(name) || name == kAttachmentRecordsFile; };
    const std::optional<QString> tooLarge = archive.checkSpace([&](const QString& name) {
        fileProgress.listed(name);
        records.listed(name);
        return !takes(name);
    });
    if (tooLarge)
        return ImportResult::failure(*tooLarge);
    if (!records.listsRecords())
        records.nameFromStore(repositories.attachments);

    RestoreTally tally;
    AttachmentStage files;
    QSet<QString> unnamed;
    const AttachmentFileTaker taker {records, files, unnamed};
    const bool unpacked
        = archive.unpack(takes, [&](const ArchiveContents::Entry& entry, ArchiveReader& reader, QString* problem) {
              if (!isAttachmentFile(entry.name))
                  return records.read(reader, problem);
              const bool taken = taker.take(entry, reader, problem);
              fileProgress.fileTaken();
              return taken;
          });
    if (!unpacked)
        return ImportResult::failure(QStringLiteral("Failed to extract backup: %1").arg(archive.errorString()));
    const ArchiveContents::Found manifest = archive.find(kManifestFile);
    if (!manifest.entry)
        return ImportResult::failure(QStringLiteral("No manifest.json found"));
    logManifest(archive, *manifest.entry);
    if (archive.damaged())
        tally.archiveDamaged();

    // Nothing is written unless all of it can be: a failure leaves the store as it was and says why.
    auto writeFailure = [](const QString& reason) {
        return ImportResult::failure(
            QStringLiteral("Failed to write the restored records to the database: %1").arg(reason));
    };
    ChangeNotifications notifications(repositories.notes, repositories.notebooks);
    RecordReader<Notebook> notebookReader(
        archive, kNotebooksFolder, QStringLiteral("notebook"), notebookFromJson, tally);
    RecordReader<Note> noteReader(archive, kNotesFolder, QStringLiteral("note"), noteFromJson, tally);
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
    if (!restoreNotebooks(notebookReader, repositories.notebooks, mode, transaction, restoreProgress, tally))
        return writeFailure(transaction.errorText());
    const int notebooksRestored = tally.restoredSoFar();
    restoreProgress.writing();
    if (!writeStagedNotes(stage, noteReader, mode, tally))
        return writeFailure(stage.errorText());
    const int notesRestored = tally.restoredSoFar() - notebooksRestored;
    QSet<QString> named = records.listsRecords() ? QSet<QString>() : records.names();
    if (!restoreAttachmentRecords(archive, records, repositories.attachments, files, transaction, tally, &named))
        return writeFailure(transaction.errorText());
    settleAttachmentFiles(archive, files, named, unnamed, tally);
    // Files are on the disk before the rows that name them are committed, and
    // in place only after.
    if (!files.sync())
        return writeFailure(QStringLiteral("the attachment files could not be written to the disk"));
    if (!transaction.commit())
        return writeFailure(transaction.errorText());
    files.publish();
    if (notebooksRestored > 0)
        notifications.notebookWritten();
    if (notesRestored > 0)
        notifications.noteWritten();
    return tally.finish(mode);
}

} // namespace BackupService
