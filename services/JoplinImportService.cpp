#include "services/JoplinImportService.h"

#include "document/DeltaFormat.h"
#include "services/ArchiveContents.h"
#include "services/AttachmentNames.h"
#include "services/ChangeNotifications.h"
#include "services/ImportedNoteWriter.h"
#include "services/JoplinItem.h"
#include "services/NoteImportRun.h"
#include "store/NotebookRepository.h"
#include "store/UuidGenerator.h"

#include <QCoreApplication>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

namespace {

constexpr int kResourceIdLength = 32;
// An item file larger than this is no item: it would only take memory.
constexpr quint64 kMaxItemBytes = 256 * 1024 * 1024;

QString joplinText(const char* text)
{
    return QCoreApplication::translate("JoplinImportService", text);
}

struct NoteEntry
{
    JoplinMeta meta;
    QString body;
};

// The archive's members sorted by what they hold.
struct ArchiveItems
{
    QList<NoteEntry> notes;
    QMap<QString, JoplinMeta> folders;
    QMap<QString, JoplinMeta> resources;
    // Every member that is not an item file, by name, waiting unread.
    QMap<QString, const ArchiveContents::Entry*> files;
    int encrypted = 0;
    // One line per item with a time past the year 9999, naming the item and the time.
    QStringList timesOutOfRange;
};

// Items of the kinds the import uses, named for the user; empty for others.
QString kindName(int type)
{
    switch (type) {
    case JoplinItemKind::Note:
        return QStringLiteral("note");
    case JoplinItemKind::Folder:
        return QStringLiteral("folder");
    case JoplinItemKind::Resource:
        return QStringLiteral("resource");
    default:
        return {};
    }
}

QString describeTimesOutOfRange(const JoplinMeta& meta)
{
    const QString kind = kindName(meta.type);
    const QString title = meta.title.isEmpty() ? meta.id : meta.title;
    return QStringLiteral("%1 \"%2\": %3").arg(kind, title, meta.timesOutOfRange.join(QLatin1String(", ")));
}

QString timesOutOfRangeReport(const QStringList& items)
{
    const QString count
        = items.size() == 1 ? QStringLiteral("1 item has") : QStringLiteral("%1 items have").arg(items.size());
    return QStringLiteral("%1 a time past the year 9999; the time of the import was used instead:\n%2")
        .arg(count, items.join(QLatin1Char('\n')));
}

// Drops a first line that repeats the title, then a first heading that
// repeats it. A heading that says more than the title is part of the text.
QString withoutTitle(QString text, const QString& title)
{
    const QString wanted = title.trimmed();
    if (wanted.isEmpty())
        return text;
    auto dropFirstLine = [&text] {
        const qsizetype end = text.indexOf(QLatin1Char('\n'));
        text = end < 0 ? QString() : text.mid(end + 1).trimmed();
    };
    if (QStringView(text).left(text.indexOf(QLatin1Char('\n'))).trimmed() == wanted)
        dropFirstLine();
    const QStringView firstLine = QStringView(text).left(text.indexOf(QLatin1Char('\n'))).trimmed();
    if (firstLine.startsWith(QLatin1String("# "))) {
        const QStringView heading = firstLine.mid(2).trimmed();
        if (heading == wanted)
            dropFirstLine();
    }
    return text;
}

// The text as Markdown that reads back as exactly that text: Markdown lets
// every ASCII punctuation character be escaped, so each is, and no emphasis,
// tag, entity or closing "#" of a heading is read in it.
QString markdownLiteral(const QString& text)
{
    static const QString kPunctuation = QStringLiteral("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");
    QString literal;
    literal.reserve(text.size() * 2);
    for (const QChar c : text) {
        if (kPunctuation.contains(c))
            literal += QLatin1Char('\\');
        literal += c;
    }
    return literal;
}

// A link to a resource would lead to an address that no program can open:
// it becomes the resource itself, shown as the attachment, after the link's
// words when they say more than the attachment's name.
QString embedResourceLinks(QString body, const QString& resourceId, const QStringList& names, bool html)
{
    const QString id = QRegularExpression::escape(resourceId);
    const QRegularExpression link(html
            ? QStringLiteral("<a\\s[^>]*href\\s*=\\s*[\"']:/%1[\"'][^>]*>(.*?)</a\\s*>").arg(id)
            : QStringLiteral("(?<!!)\\[([^\\]\\n]*)\\]\\(:/%1(?:\\s+\"[^\"\\n]*\")?\\)").arg(id),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QString embed = html ? QStringLiteral("<img src=\":/%1\" />").arg(resourceId)
                               : QStringLiteral("![image](:/%1)").arg(resourceId);
    QString result;
    qsizetype copied = 0;
    QRegularExpressionMatchIterator it = link.globalMatch(body);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString words = match.captured(1).trimmed();
        result += QStringView(body).mid(copied, match.capturedStart() - copied);
        if (!words.isEmpty() && !names.contains(words))
            result += match.captured(1) + QLatin1Char(' ');
        result += embed;
        copied = match.capturedEnd();
    }
    if (copied == 0)
        return body;
    result += QStringView(body).mid(copied);
    return result;
}

bool isItemFile(const QString& name)
{
    return name.endsWith(QLatin1String(".md"));
}

void sortItem(const QByteArray& bytes, ArchiveItems& items)
{
    JoplinItem item = JoplinItemParser::parse(bytes);
    if (item.meta.encrypted) {
        ++items.encrypted;
        return;
    }
    if (!kindName(item.meta.type).isEmpty() && !item.meta.timesOutOfRange.isEmpty())
        items.timesOutOfRange.append(describeTimesOutOfRange(item.meta));
    switch (item.meta.type) {
    case JoplinItemKind::Folder:
        items.folders.insert(item.meta.id, item.meta);
        break;
    case JoplinItemKind::Note:
        items.notes.append({item.meta, withoutTitle(item.text, item.meta.title)});
        break;
    case JoplinItemKind::Resource:
        items.resources.insert(item.meta.id, item.meta);
        break;
    default:
        break;
    }
}

// Item files are read as they come; every other file waits in the archive's
// temporary file until a note takes it.
ArchiveItems sortMembers(ArchiveContents& archive)
{
    ArchiveItems items;
    archive.unpack(isItemFile, [&items](const ArchiveContents::Entry&, ArchiveReader& reader) {
        const std::optional<QByteArray> bytes = reader.readAll(kMaxItemBytes);
        if (bytes)
            sortItem(*bytes, items);
        return bytes.has_value();
    });
    for (const ArchiveContents::Entry& entry : archive.entries()) {
        if (entry.kind == ArchiveContents::Kind::File && !isItemFile(entry.name) && entry.stagedAt >= 0)
            items.files.insert(entry.name, &entry);
    }
    return items;
}

// The member holding each resource's bytes: "resources/<id>.<ext>",
// "resources/<id>", "<id>", else the first member by name whose name holds
// the id. The last search is one pass over the names for all resources.
QHash<QString, const ArchiveContents::Entry*> resourceFiles(const ArchiveItems& items)
{
    QHash<QString, const ArchiveContents::Entry*> found;
    QSet<QString> unresolved;
    for (auto it = items.resources.cbegin(); it != items.resources.cend(); ++it) {
        const QString& id = it.key();
        const QString candidates[] = {
            QStringLiteral("resources/%1.%2").arg(id, it->fileExtension),
            QStringLiteral("resources/%1").arg(id),
            id,
        };
        bool resolved = false;
        for (const QString& name : candidates) {
            const auto file = items.files.constFind(name);
            if (file != items.files.cend()) {
                found.insert(id, *file);
                resolved = true;
                break;
            }
        }
        if (!resolved && id.size() == kResourceIdLength)
            unresolved.insert(id);
    }

    auto isIdCharacter = [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    };
    for (auto file = items.files.cbegin(); file != items.files.cend() && !unresolved.isEmpty(); ++file) {
        const QString& name = file.key();
        qsizetype runStart = 0;
        for (qsizetype i = 0; i <= name.size(); ++i) {
            if (i < name.size() && isIdCharacter(name.at(i)))
                continue;
            for (qsizetype start = runStart; start + kResourceIdLength <= i; ++start) {
                const QString window = name.mid(start, kResourceIdLength);
                if (unresolved.remove(window))
                    found.insert(window, *file);
            }
            runStart = i + 1;
        }
    }
    return found;
}

// Every folder becomes a notebook, written with the notes at the end.
QHash<QString, QString> stageNotebooks(const ArchiveItems& items, ImportedNoteWriter& writer)
{
    QHash<QString, QString> staged;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (auto it = items.folders.cbegin(); it != items.folders.cend(); ++it) {
        Notebook notebook;
        notebook.id = UuidGenerator::create();
        notebook.name = it->title.isEmpty() ? QStringLiteral("Imported Folder") : it->title;
        notebook.createdAt = it->createdTime.isValid() ? it->createdTime : now;
        notebook.updatedAt = it->updatedTime.isValid() ? it->updatedTime : notebook.createdAt;
        writer.addNotebook(notebook);
        // A folder without an id can hold no note.
        if (!it.key().isEmpty())
            staged.insert(it.key(), notebook.id);
    }
    return staged;
}

PreparedNote prepareNote(const NoteEntry& entry, const ArchiveItems& items, const ArchiveContents& archive,
    const QHash<QString, const ArchiveContents::Entry*>& resourceFiles, const QHash<QString, QString>& notebookIds)
{
    static const QRegularExpression resourceReference(QStringLiteral(":/([a-f0-9]{32})"));
    const JoplinMeta& meta = entry.meta;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    PreparedNote prepared;
    StagedNote& staged = prepared.staged;
    Note& note = staged.note;
    note.id = UuidGenerator::create();
    note.notebookId = notebookIds.value(meta.parentId);

    const bool isHtml = meta.markupLanguage == 2;
    QString body = entry.body;
    QSet<QString> seen;
    QMap<QString, QString> attachmentIds;
    QRegularExpressionMatchIterator references = resourceReference.globalMatch(entry.body);
    while (references.hasNext()) {
        const QString resourceId = references.next().captured(1);
        if (seen.contains(resourceId))
            continue;
        seen.insert(resourceId);
        const auto resource = items.resources.constFind(resourceId);
        const ArchiveContents::Entry* file = resourceFiles.value(resourceId);
        if (resource == items.resources.cend() || !file || file->size == 0)
            continue;
        StagedAttachment attachment;
        attachment.attachment.id = UuidGenerator::create();
        attachment.attachment.noteId = note.id;
        attachment.attachment.filename = AttachmentNames::fileName(
            resource->title, QStringLiteral("%1.%2").arg(resourceId, resource->fileExtension));
        // Titles often lack the extension, which is what opens the file in the right program.
        if (!attachment.attachment.filename.contains(QLatin1Char('.')) && !resource->fileExtension.isEmpty())
            attachment.attachment.filename += QLatin1Char('.') + resource->fileExtension;
        attachment.attachment.mimeType
            = resource->mime.isEmpty() ? QStringLiteral("application/octet-stream") : resource->mime;
        attachment.attachment.sizeBytes = qint64(file->size);
        attachment.attachment.createdAt = resource->createdTime.isValid() ? resource->createdTime : now;
        // Copied from the archive's temporary file when the note is written, never held whole.
        attachment.copy = [&archive, file](QFileDevice& target) { return archive.copy(*file, target); };
        attachmentIds.insert(resourceId, attachment.attachment.id);
        const QString& fileName = attachment.attachment.filename;
        const QStringList names {fileName, resource->title.trimmed(), fileName.toHtmlEscaped()};
        body = embedResourceLinks(body, resourceId, names, isHtml);
        staged.attachments.append(std::move(attachment));
    }
    for (auto it = attachmentIds.cbegin(); it != attachmentIds.cend(); ++it)
        body.replace(QLatin1String(":/") + it.key(), kAttachmentScheme + it.value());
    // Qt's Markdown reader drops an image without alt text, and Joplin writes
    // its images that way; the alt text itself is not kept.
    if (!attachmentIds.isEmpty())
        body.replace(QLatin1String("![](") + kAttachmentScheme, QLatin1String("![image](") + kAttachmentScheme);

    prepared.markup = isHtml ? BodyConversionQueue::Markup::Html : BodyConversionQueue::Markup::Markdown;
    prepared.text = body;
    if (!meta.title.isEmpty()) {
        prepared.text = isHtml ? QStringLiteral("<h1>%1</h1>\n%2").arg(meta.title.toHtmlEscaped(), body)
                               : QStringLiteral("# %1\n\n%2").arg(markdownLiteral(meta.title), body);
    }
    prepared.title = meta.title.isEmpty() ? joplinText("(untitled)") : meta.title;
    note.createdAt = meta.createdTime.isValid() ? meta.createdTime : now;
    note.updatedAt = meta.updatedTime.isValid() ? meta.updatedTime : note.createdAt;
    note.modifiedAt = note.updatedAt;
    return prepared;
}

} // namespace

namespace JoplinImportService {

ImportResult import(const QString& path, const Repositories& repositories, ImportProgressCallback progress)
{
    ImportResult result;
    reportImportProgress(progress, 0, 0, joplinText("Reading archive..."));
    if (!repositories.notes || !repositories.notebooks || !repositories.attachments) {
        result.errors = 1;
        result.error = QStringLiteral("No notes store is open");
        return result;
    }

    ArchiveContents archive(ArchiveReader::Format::Tar);
    const ArchiveItems items = archive.open(path) ? sortMembers(archive) : ArchiveItems();
    if (archive.entries().isEmpty()) {
        result.errors = 1;
        result.error = QStringLiteral("Failed to read archive or archive is empty");
        return result;
    }
    result.skipped = items.encrypted;
    const QHash<QString, const ArchiveContents::Entry*> resourceFileById = resourceFiles(items);

    ChangeNotifications notifications(repositories.notes, repositories.notebooks);
    ImportedNoteWriter writer(repositories, &notifications, &result);
    const QHash<QString, QString> notebookIds = stageNotebooks(items, writer);

    const int total = int(items.notes.size());
    reportImportProgress(progress, 0, total, joplinText("Importing %1 notes...").arg(total));
    NoteImportRun::run(
        total,
        [&](int index) -> std::optional<PreparedNote> {
            return prepareNote(items.notes.at(index), items, archive, resourceFileById, notebookIds);
        },
        [&](int position, const QString& title) {
            reportImportProgress(progress, position, total, joplinText("Importing: %1").arg(title));
        },
        writer);

    if (!items.timesOutOfRange.isEmpty())
        result.error = timesOutOfRangeReport(items.timesOutOfRange);
    if (archive.damaged()) {
        ++result.errors;
        result.error = QStringLiteral("The archive is damaged; only its complete items were imported");
    }
    return result;
}

} // namespace JoplinImportService
