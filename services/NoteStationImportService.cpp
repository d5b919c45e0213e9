/*
 * Imports a zip export into the store. The archive is opened, checked for space and unpacked, and
 * its config.json names, in its "notebook" and "note" lists, the members that hold each notebook
 * and note as JSON. Notebooks are staged with the writer first, mapping each archive id to a new
 * id; then NoteImportRun goes through the notes, each read, left out when encrypted, and turned
 * into HTML with its attachment files staged to be copied. Members that cannot be had are told of
 * through LeftOut as skipped or failed, and that report is joined to the result's error; problems
 * before staging end the import with a failure.
 */
#include "services/NoteStationImportService.h"

#include "document/DeltaFormat.h"
#include "services/ArchiveContents.h"
#include "services/AttachmentNames.h"
#include "services/ChangeNotifications.h"
#include "services/ImportedNoteWriter.h"
#include "services/LeftOutMembers.h"
#include "services/NoteImportRun.h"
#include "store/NotebookRepository.h"
#include "store/UuidGenerator.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>

#include <cmath>

namespace {

// Notes in NoteStation's trash name this as their notebook.
const QLatin1String kTrashSuffix("#00000000");

QString noteStationText(const char* text)
{
    // Translated under this service's own context.
    return QCoreApplication::translate("NoteStationImportService", text);
}

// Whole seconds since 1970; 0 for anything that is not a whole number.
qint64 readEpochSeconds(const QJsonObject& object, const QString& key)
{
    // Examples: 1600 and "1600" give 1600, 1.5 and "16.5" give 0, true gives 1; doubles must be
    // finite and under about 9.2e18 in size so the cast fits a qint64. Negative values pass here;
    // epochTime refuses them.
    const QJsonValue value = object.value(key);
    if (value.isDouble()) {
        const double number = value.toDouble();
        constexpr double kLimit = 9.2e18;
        if (std::isfinite(number) && number == std::floor(number) && std::fabs(number) < kLimit)
            return static_cast<qint64>(number);
        return 0;
    }
    if (value.isString()) {
        bool ok = false;
        const qint64 seconds = value.toString().toLongLong(&ok);
        return ok ? seconds : 0;
    }
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    return 0;
}

// An invalid time for a value below 1 or past the years a time text can hold.
QDateTime epochTime(const QJsonObject& object, const QString& key)
{
    // For example, 1e15 seconds lands tens of millions of years out, past 9999, so it gives an
    // invalid time like 0 does.
    const qint64 seconds = readEpochSeconds(object, key);
    if (seconds < 1)
        return {};
    const QDateTime time = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    if (!time.isValid() || time.date().year() > 9999)
        return {};
    return time;
}

QString escapeHtml(const QString& text)
{
    // Only &, < and > are escaped; the text goes between tags, never into an attribute.
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    escaped.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    escaped.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return escaped;
}

QString mimeTypeOf(const QString& type, const QString& extension)
{
    // Examples: "image/jpeg" stays; "image" with "jpg" gives "image/jpg", with no extension
    // "image/png"; anything else is octet-stream.
    if (type.contains(QLatin1Char('/')))
        return type;
    if (type == QLatin1String("image"))
        return QStringLiteral("image/%1").arg(extension.isEmpty() ? QStringLiteral("png") : extension);
    return QStringLiteral("application/octet-stream");
}

// NoteStation keeps its own placeholder image in "src" and names the file in
// "ref"; once "ref" became the attachment's "src", any other "src" of the same
// tag is dropped so the reader cannot take the placeholder instead.
void dropOtherSources(QString& html, const QString& source)
{
    // A src attribute after whitespace, with a double-quoted, single-quoted or unquoted value.
    static const QRegularExpression sourceAttribute(
        QStringLiteral("\\ssrc\\s*=\\s*(\"[^\"]*\"|'[^']*'|[^\\s\"'>]+)"), QRegularExpression::CaseInsensitiveOption);
    qsizetype position = 0;
    while ((position = html.indexOf(source, position)) >= 0) {
        // The tag is taken as running from the last '<' before the source to the first '>' after
        // it; without both, this occurrence is passed over.
        const qsizetype tagStart = html.lastIndexOf(QLatin1Char('<'), position);
        const qsizetype tagEnd = html.indexOf(QLatin1Char('>'), position);
        if (tagStart < 0 || tagEnd < 0) {
            position += source.size();
            continue;
        }
        QString tag = html.mid(tagStart, tagEnd - tagStart);
        // The offset of the source within the tag; the src match that covers it is the one kept.
        const qsizetype ours = position - tagStart;
        QString rebuilt;
        qsizetype copied = 0;
        QRegularExpressionMatchIterator it = sourceAttribute.globalMatch(tag);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            // The kept attribute is not cut out: copied stays put, so it goes in with the next
            // stretch.
            if (match.capturedStart() <= ours && ours < match.capturedEnd())
                continue;
            rebuilt += QStringView(tag).mid(copied, match.capturedStart() - copied);
            copied = match.capturedEnd();
        }
        rebuilt += QStringView(tag).mid(copied);
        // For example, <img src="p.gif" src="S"> with S the source becomes <img src="S">.
        html.replace(tagStart, tag.size(), rebuilt);
        // The search goes on past the rebuilt tag, so the kept source is not found again.
        position = tagStart + rebuilt.size();
    }
}

// Where the import tells of the members it leaves out, and counts them.
struct LeftOut
{
    // A reference, so LeftOut must not outlive the LeftOutMembers it was made with.
    LeftOutMembers& members;
    ImportResult* result;

    void skip(const QString& member, const QString& problem) const { members.skip(member, problem, result); }
    void fail(const QString& member, const QString& problem) const { members.fail(member, problem, result); }
};

// The member named `name` as an entry that can be read; nothing, the member
// told of, when there is none or it cannot be read.
const ArchiveContents::Entry* usableMember(const ArchiveContents& archive, const QString& name, const LeftOut& leftOut)
{
    // A refused name is skipped, as a link when the name is plain and as a bad name otherwise; a
    // missing, damaged or empty member is a failure.
    const ArchiveContents::Found found = archive.find(name);
    if (found.refused) {
        leftOut.skip(name,
            ArchiveContents::isPlainName(name) ? LeftOutMembers::kindProblem(ArchiveContents::Kind::Link)
                                               : QStringLiteral("its name is not a plain file name"));
        return nullptr;
    }
    if (!found.entry)
        leftOut.fail(name, QStringLiteral("the archive does not hold it"));
    else if (found.entry->damaged)
        leftOut.fail(name, found.entry->problem);
    else if (found.entry->size == 0)
        leftOut.fail(name, QStringLiteral("it is empty"));
    else
        return found.entry;
    return nullptr;
}

// The bytes of the member that element `index` of config.json's list `list`
// names; nothing, the member told of, when they cannot be had.
std::optional<QByteArray> listedMember(const ArchiveContents& archive, const QJsonValue& element, const QString& list,
    qsizetype index, const LeftOut& leftOut)
{
    // For example, a third note element that is not a name is told of as "config.json, note 3".
    const QString name = element.toString();
    if (name.isEmpty()) {
        leftOut.fail(QStringLiteral("config.json, %1 %2").arg(list).arg(index + 1),
            QStringLiteral("it names no member of the archive"));
        return std::nullopt;
    }
    const ArchiveContents::Entry* entry = usableMember(archive, name, leftOut);
    if (!entry)
        return std::nullopt;
    QString problem;
    std::optional<QByteArray> bytes = archive.read(*entry, &problem);
    // The archive's own problem text is what gets told.
    if (!bytes)
        leftOut.fail(name, problem);
    return bytes;
}

// The notebooks are written with the notes at the end; the notes of one that
// cannot be had come in without a notebook.
QHash<QString, QString> stageNotebooks(
    const QJsonArray& notebookIds, const ArchiveContents& archive, ImportedNoteWriter& writer, const LeftOut& leftOut)
{
    // Maps each archive notebook id to its new id; a repeated id stages two notebooks and the
    // later one takes the notes.
    QHash<QString, QString> staged;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (qsizetype i = 0; i < notebookIds.size(); ++i) {
        const QString archiveId = notebookIds.at(i).toString();
        const std::optional<QByteArray> member
            = listedMember(archive, notebookIds.at(i), QStringLiteral("notebook"), i, leftOut);
        if (!member)
            continue;
        // A member that is not a JSON object reads as an empty one, giving the default name and
        // the current time.
        const QJsonObject object = QJsonDocument::fromJson(*member).object();
        Notebook notebook;
        notebook.id = UuidGenerator::create();
        const QString title = object.value(QLatin1String("title")).toString();
        notebook.name = title.isEmpty() ? QStringLiteral("Imported Notebook") : title;
        const QDateTime created = epochTime(object, QStringLiteral("ctime"));
        const QDateTime updated = epochTime(object, QStringLiteral("mtime"));
        notebook.createdAt = created.isValid() ? created : now;
        // A missing or invalid mtime falls back to the creation time.
        notebook.updatedAt = updated.isValid() ? updated : notebook.createdAt;
        writer.addNotebook(notebook);
        staged.insert(archiveId, notebook.id);
    }
    return staged;
}

PreparedNote prepareNote(const QJsonObject& object, const QString& member, const ArchiveContents& archive,
    const QHash<QString, QString>& notebookIds, const LeftOut& leftOut)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    PreparedNote prepared;
    StagedNote& staged = prepared.staged;
    Note& note = staged.note;
    note.id = UuidGenerator::create();
    const QString parentId = object.value(QLatin1String("parent_id")).toString();
    // Empty when the parent is not a staged notebook, such as one in the trash or one left out.
    note.notebookId = notebookIds.value(parentId);
    const QString title = object.value(QLatin1String("title")).toString();
    QString content = object.value(QLatin1String("content")).toString();

    QMap<QString, QString> attachmentIdByRef;
    const QJsonObject attachments = object.value(QLatin1String("attachment")).toObject();
    // QJsonObject keeps its keys sorted, which is the order attachments are taken in.
    for (auto it = attachments.constBegin(); it != attachments.constEnd(); ++it) {
        const QJsonObject described = it.value().toObject();
        const QString md5 = described.value(QLatin1String("md5")).toString();
        // Without an md5 there is no file name to look for, so only this attachment is lost.
        if (md5.isEmpty()) {
            leftOut.fail(QStringLiteral("%1, attachment %2").arg(member, it.key()),
                QStringLiteral("it names no file of the archive"));
            continue;
        }
        // A file that cannot be had is told of on its own; the note and its other files come in.
        const QString fileName = QStringLiteral("file_") + md5;
        if (!ArchiveContents::isPlainName(md5)) {
            leftOut.skip(fileName, QStringLiteral("its name is not a plain file name"));
            continue;
        }
        const ArchiveContents::Entry* file = usableMember(archive, fileName, leftOut);
        if (!file)
            continue;
        StagedAttachment attachment;
        attachment.attachment.id = UuidGenerator::create();
        attachment.attachment.noteId = note.id;
        const QString extension = described.value(QLatin1String("ext")).toString();
        attachment.attachment.filename = AttachmentNames::fileName(
            described.value(QLatin1String("name")).toString(), QStringLiteral("attachment.%1").arg(extension));
        attachment.attachment.mimeType = mimeTypeOf(described.value(QLatin1String("type")).toString(), extension);
        // The size is the archive entry's, not anything the note's JSON claims.
        attachment.attachment.sizeBytes = qint64(file->size);
        attachment.attachment.createdAt = now;
        // Copied when the note is written; the writer counts a failed copy as an error.
        attachment.copy = leftOut.members.copierOf(archive, *file);
        const QString ref = described.value(QLatin1String("ref")).toString();
        // Only attachments with a ref are placed in the text by rewriting; the others are appended
        // below.
        if (!ref.isEmpty())
            attachmentIdByRef.insert(ref, attachment.attachment.id);
        staged.attachments.append(std::move(attachment));
    }
    // In order of ref, each ref="X" becomes src="<scheme><id>": <img src="p.gif" ref="X"> turns
    // into <img src="p.gif" src="..."> and dropOtherSources then removes src="p.gif".
    for (auto it = attachmentIdByRef.cbegin(); it != attachmentIdByRef.cend(); ++it) {
        const QString source = QStringLiteral("src=\"%1%2\"").arg(kAttachmentScheme, it.value());
        content.replace(QStringLiteral("ref=\"%1\"").arg(it.key()), source);
        dropOtherSources(content, source);
    }
    // Files the text never names (a PDF, a video) are shown after it; those
    // it names but the conversion cannot place follow the converted text.
    for (const StagedAttachment& attachment : std::as_const(staged.attachments)) {
        const QString source = kAttachmentScheme + attachment.attachment.id;
        // Matched without the attribute's quotes, so a source placed by any rewrite counts.
        if (!content.contains(source))
            content += QStringLiteral("<p><img src=\"%1\" /></p>").arg(source);
    }

    // The title goes on top as an escaped heading; an untitled note gets no heading.
    if (!title.isEmpty())
        content = QStringLiteral("<h1>%1</h1>\n%2").arg(escapeHtml(title), content);
    prepared.text = content;
    prepared.markup = BodyConversionQueue::Markup::Html;
    // The listed title falls back to the translated "(untitled)".
    prepared.title = title.isEmpty() ? noteStationText("(untitled)") : title;
    const QDateTime created = epochTime(object, QStringLiteral("ctime"));
    const QDateTime updated = epochTime(object, QStringLiteral("mtime"));
    note.createdAt = created.isValid() ? created : now;
    note.updatedAt = updated.isValid() ? updated : note.createdAt;
    note.modifiedAt = note.updatedAt;
    // A note whose parent is the trash comes in deleted as of its last update.
    if (parentId.endsWith(kTrashSuffix))
        note.deletedAt = note.updatedAt;
    return prepared;
}

} // namespace

namespace NoteStationImportService {

ImportResult import(const QString& path, const Repositories& repositories, ImportProgressCallback progress)
{
    // Reported before any check, so a failure still follows a first progress call.
    reportImportProgress(progress, 0, 0, noteStationText("Extracting archive..."));
    if (!repositories.holdsNotes())
        return ImportResult::failure(QStringLiteral("No notes store is open"));

    ArchiveContents archive(ArchiveReader::Format::Zip);
    if (!archive.open(path))
        return ImportResult::failure(QStringLiteral("Failed to extract archive: %1").arg(archive.errorString()));
    // Every member waits in a temporary folder before it goes in.
    const std::optional<QString> tooLarge = archive.checkSpace([](const QString&) { return true; });
    if (tooLarge)
        return ImportResult::failure(*tooLarge);
    if (!archive.unpack())
        return ImportResult::failure(QStringLiteral("Failed to extract archive: %1").arg(archive.errorString()));

    const ArchiveContents::Member config = archive.readMember(QStringLiteral("config.json"));
    // A missing or empty config.json ends the import before anything is staged.
    if (!config.exists || config.data.isEmpty())
        return ImportResult::failure(QStringLiteral("No config.json found in archive"));
    const QJsonDocument configDocument = QJsonDocument::fromJson(config.data);
    if (!configDocument.isObject())
        return ImportResult::failure(QStringLiteral("The archive's config.json is not readable"));
    const QJsonObject configObject = configDocument.object();

    ImportResult result;
    LeftOutMembers leftOutMembers;
    const LeftOut leftOut {leftOutMembers, &result};
    ChangeNotifications notifications(repositories.notes, repositories.notebooks);
    ImportedNoteWriter writer(repositories, &notifications, &result, progress);
    // Staged before any note so prepareNote can look up each note's new notebook id.
    const QHash<QString, QString> notebookIds
        = stageNotebooks(configObject.value(QLatin1String("notebook")).toArray(), archive, writer, leftOut);

    const QJsonArray noteIds = configObject.value(QLatin1String("note")).toArray();
    // The note list's size is the total that both progress reports count against.
    const int total = int(noteIds.size());
    reportImportProgress(progress, 0, total, noteStationText("Importing %1 notes...").arg(total));
    NoteImportRun::run(
        total,
        [&](int index) -> std::optional<PreparedNote> {
            const std::optional<QByteArray> member
                = listedMember(archive, noteIds.at(index), QStringLiteral("note"), index, leftOut);
            // An empty return leaves the note out; listedMember has already told why.
            if (!member)
                return std::nullopt;
            const QString name = noteIds.at(index).toString();
            const QJsonDocument document = QJsonDocument::fromJson(*member);
            if (!document.isObject()) {
                leftOut.fail(name, QStringLiteral("it is not a JSON object"));
                return std::nullopt;
            }
            // The content of an encrypted note is ciphertext, not the note.
            if (document.object().value(QLatin1String("encrypt")).toBool()) {
                leftOut.skip(name, QStringLiteral("it is encrypted"));
                return std::nullopt;
            }
            // The encrypt flag is read only when present and true; a missing flag imports the
            // note.
            return prepareNote(document.object(), name, archive, notebookIds, leftOut);
        },
        [&](int position, const QString& title) {
            reportImportProgress(progress, position, total, noteStationText("Importing: %1").arg(title));
        },
        writer);
    QStringList reports {result.error, leftOutMembers.report()};
    // Empty parts are dropped so no stray blank lines appear: with no error and a report R, the
    // error text is just R.
    reports.removeAll(QString());
    result.error = reports.join(QStringLiteral("\n\n"));
    return result;
}

} // namespace NoteStationImportService
