#include "services/JoplinImportService.h"

#include "document/DeltaFormat.h"
#include "document/HtmlTag.h"
#include "services/ArchiveContents.h"
#include "services/AttachmentNames.h"
#include "services/ChangeNotifications.h"
#include "services/ImportedNoteWriter.h"
#include "services/JoplinItem.h"
#include "services/JoplinItemText.h"
#include "services/LeftOutMembers.h"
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

// A note item: its text is read again when the note's turn comes, so that
// no more than one note's text is held at a time.
struct NoteEntry
{
    JoplinMeta meta;
    const ArchiveContents::Entry* item = nullptr;
};

// The archive's members sorted by what they hold.
struct ArchiveItems
{
    QList<NoteEntry> notes;
    QMap<QString, JoplinMeta> folders;
    // The member each folder was read from.
    QHash<QString, QString> folderMembers;
    QMap<QString, JoplinMeta> resources;
    // Every member that is not an item file, by name, waiting unread.
    QMap<QString, const ArchiveContents::Entry*> files;
    // False when the temporary folder stopped the unpacking (the archive's errorString() says why).
    bool unpacked = true;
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

// The text as Markdown that reads back as exactly that text: Markdown lets
// every ASCII punctuation character be escaped, so each is, and no emphasis,
// tag, entity or closing "#" of a heading is read in it.
QString markdownLiteral(const QString& text)
{
    QString literal;
    literal.reserve(text.size() * 2);
    for (const QChar c : text) {
        if (HtmlTagReader::isAsciiPunctuation(c))
            literal += QLatin1Char('\\');
        literal += c;
    }
    return literal;
}

// A resource a note shows, staged as its attachment.
struct ShownResource
{
    QString attachmentId;
    // What a link's words may say without saying more than the attachment's name.
    QStringList names;
};

// A reference to a resource in a note's text, outside its code.
struct Reference
{
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype address = 0; // where its ":/" stands
    QString resourceId;
    // The words of a link to the resource.
    std::optional<QString> linkWords;
    // The start of a Markdown picture without alt text.
    bool pictureWithoutAlt = false;
};

// Markdown: 1 the words and 2 the id of a link, 3 the id of a picture
// without alt text, 4 the id of any other reference. HTML: 1 the id and 2
// the words of a link, 3 the id of any other reference.
const QRegularExpression& referencePattern(bool html)
{
    static const QRegularExpression markdown(
        QStringLiteral("(?<!!)\\[([^\\]\\n]*)\\]\\(:/([a-f0-9]{32})(?:\\s+\"[^\"\\n]*\")?\\)"
                       "|!\\[\\]\\(:/([a-f0-9]{32})"
                       "|:/([a-f0-9]{32})"));
    static const QRegularExpression htmlLinks(
        QStringLiteral("(?i:<a\\s[^>]*href\\s*=\\s*[\"']):/([a-f0-9]{32})(?i:[\"'][^>]*>)(.*?)(?i:</a\\s*>)"
                       "|:/([a-f0-9]{32})"),
        QRegularExpression::DotMatchesEverythingOption);
    return html ? htmlLinks : markdown;
}

Reference referenceOf(const QRegularExpressionMatch& match, bool html)
{
    Reference reference;
    reference.start = match.capturedStart();
    reference.end = match.capturedEnd();
    const int link = html ? 1 : 2;
    const int words = html ? 2 : 1;
    int id = html ? 3 : 4;
    if (match.hasCaptured(link)) {
        id = link;
        reference.linkWords = match.captured(words);
    } else if (!html && match.hasCaptured(3)) {
        id = 3;
        reference.pictureWithoutAlt = true;
    }
    reference.resourceId = match.captured(id);
    reference.address = match.capturedStart(id) - 2;
    return reference;
}

// The references of the text in order; text in code is never a reference.
QList<Reference> referencesOutsideCode(const QString& text, bool html)
{
    const QList<JoplinItemText::Range> code = JoplinItemText::codeRanges(text, html);
    const QRegularExpression& pattern = referencePattern(html);
    QList<Reference> references;
    qsizetype from = 0;
    QRegularExpressionMatch match;
    while ((match = pattern.match(text, from)).hasMatch()) {
        if (const std::optional<qsizetype> codeEnd = JoplinItemText::rangeEndAt(code, match.capturedStart())) {
            from = *codeEnd;
            continue;
        }
        const Reference reference = referenceOf(match, html);
        // A link whose address lies in code that starts within its words is no link.
        if (JoplinItemText::rangeEndAt(code, reference.address)) {
            from = match.capturedStart() + 1;
            continue;
        }
        references.append(reference);
        from = match.capturedEnd();
    }
    return references;
}

// A link to a resource would lead to an address that no program can open:
// it becomes the resource itself, shown as the attachment, after the link's
// words when they say more than the attachment's name. A Markdown picture
// gets alt text, without which Qt's reader drops it. Any other reference
// becomes the attachment's address.
QString rewritten(const Reference& reference, const ShownResource& resource, bool html)
{
    const QString address = kAttachmentScheme + resource.attachmentId;
    if (reference.pictureWithoutAlt)
        return QStringLiteral("![image](%1").arg(address);
    if (!reference.linkWords)
        return address;
    const QString embed
        = html ? QStringLiteral("<img src=\"%1\" />").arg(address) : QStringLiteral("![image](%1)").arg(address);
    const QString words = reference.linkWords->trimmed();
    if (words.isEmpty() || resource.names.contains(words))
        return embed;
    return *reference.linkWords + QLatin1Char(' ') + embed;
}

QString withShownResources(
    const QString& text, const QList<Reference>& references, const QHash<QString, ShownResource>& shown, bool html)
{
    QString result;
    qsizetype copied = 0;
    for (const Reference& reference : references) {
        const auto resource = shown.constFind(reference.resourceId);
        if (resource == shown.cend())
            continue;
        result += QStringView(text).mid(copied, reference.start - copied);
        result += rewritten(reference, *resource, html);
        copied = reference.end;
    }
    if (copied == 0)
        return text;
    result += QStringView(text).mid(copied);
    return result;
}

bool isItemFile(const QString& name)
{
    return name.endsWith(QLatin1String(".md"));
}

// An item file too large to be one is never unpacked.
std::optional<QString> refusedItem(const ArchiveContents::Entry& entry)
{
    if (!isItemFile(entry.name) || entry.size <= kMaxItemBytes)
        return std::nullopt;
    return QStringLiteral("it is larger than %1 MB, more than an item file holds").arg(kMaxItemBytes >> 20);
}

void sortItem(const ArchiveContents::Entry& entry, const JoplinItem& item, ArchiveItems& items, LeftOutMembers& leftOut,
    ImportResult& result)
{
    if (!kindName(item.meta.type).isEmpty() && !item.meta.timesOutOfRange.isEmpty())
        items.timesOutOfRange.append(describeTimesOutOfRange(item.meta));
    switch (item.meta.type) {
    case JoplinItemKind::Folder:
        // The last folder item of an id is the one taken.
        if (const auto earlier = items.folderMembers.constFind(item.meta.id); earlier != items.folderMembers.cend())
            leftOut.skip(*earlier, QStringLiteral("a later folder item has the same id"), &result);
        items.folders.insert(item.meta.id, item.meta);
        items.folderMembers.insert(item.meta.id, entry.name);
        break;
    case JoplinItemKind::Note:
        items.notes.append({item.meta, &entry});
        break;
    case JoplinItemKind::Resource:
        items.resources.insert(item.meta.id, item.meta);
        break;
    default:
        break;
    }
}

// Every member waits in the archive's temporary file; the item files are
// read from there one at a time, the other files when a note takes them.
// A member that cannot be taken is a skip (a link, a device, a sparse file,
// an encrypted item) or an error, with its reason.
ArchiveItems sortMembers(ArchiveContents& archive, LeftOutMembers& leftOut, ImportResult& result)
{
    ArchiveItems items;
    archive.setRefusal(refusedItem);
    items.unpacked = archive.unpack();
    if (!items.unpacked)
        return items;
    auto skip = [&](const ArchiveContents::Entry& entry, const QString& problem) {
        leftOut.skip(entry.name, problem, &result);
    };
    auto fail = [&](const ArchiveContents::Entry& entry, const QString& problem) {
        leftOut.fail(entry.name, problem, &result);
    };
    for (const ArchiveContents::Entry& entry : archive.entries()) {
        switch (entry.kind) {
        case ArchiveContents::Kind::Folder:
            break;
        case ArchiveContents::Kind::Link:
        case ArchiveContents::Kind::Sparse:
        case ArchiveContents::Kind::Other:
            skip(entry, LeftOutMembers::kindProblem(entry.kind));
            break;
        case ArchiveContents::Kind::File:
            // The archive's damage is told once, for the member it cut short and all after it.
            if (entry.cutShort)
                break;
            if (entry.damaged) {
                fail(entry, entry.problem);
            } else if (!isItemFile(entry.name)) {
                items.files.insert(entry.name, &entry);
            } else if (const std::optional<QByteArray> bytes = archive.read(entry)) {
                const JoplinItem item = JoplinItemParser::parse(*bytes);
                if (item.meta.encrypted)
                    skip(entry, QStringLiteral("it is encrypted"));
                else
                    sortItem(entry, item, items, leftOut, result);
            } else {
                fail(entry, QStringLiteral("it could not be read back from the temporary file"));
            }
            break;
        }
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

// The note's text without the title it repeats; nothing when the item file
// cannot be read back.
std::optional<QString> noteText(const NoteEntry& entry, const ArchiveContents& archive)
{
    const std::optional<QByteArray> bytes = archive.read(*entry.item);
    if (!bytes)
        return std::nullopt;
    return JoplinItemText::withoutTitle(
        JoplinItemParser::parse(*bytes).text, entry.meta.title, entry.meta.markupLanguage == 2);
}

// What a note takes from the archive.
struct NoteSources
{
    const ArchiveItems& items;
    const ArchiveContents& archive;
    const QHash<QString, const ArchiveContents::Entry*>& resourceFiles;
    const QHash<QString, QString>& notebookIds;
    // Where a resource file that cannot be copied is told of.
    LeftOutMembers& leftOut;
};

PreparedNote prepareNote(const NoteEntry& entry, const QString& text, const NoteSources& sources)
{
    const JoplinMeta& meta = entry.meta;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    PreparedNote prepared;
    StagedNote& staged = prepared.staged;
    Note& note = staged.note;
    note.id = UuidGenerator::create();
    note.notebookId = sources.notebookIds.value(meta.parentId);

    const bool isHtml = meta.markupLanguage == 2;
    const QList<Reference> references = referencesOutsideCode(text, isHtml);
    QSet<QString> seen;
    QHash<QString, ShownResource> shown;
    for (const Reference& reference : references) {
        const QString& resourceId = reference.resourceId;
        if (seen.contains(resourceId))
            continue;
        seen.insert(resourceId);
        const auto resource = sources.items.resources.constFind(resourceId);
        const ArchiveContents::Entry* file = sources.resourceFiles.value(resourceId);
        if (resource == sources.items.resources.cend() || !file || file->size == 0)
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
        // Copied when the note is written; the writer counts a failed copy as an error.
        attachment.copy = sources.leftOut.copierOf(sources.archive, *file);
        const QString& fileName = attachment.attachment.filename;
        shown.insert(
            resourceId, {attachment.attachment.id, {fileName, resource->title.trimmed(), fileName.toHtmlEscaped()}});
        staged.attachments.append(std::move(attachment));
    }
    const QString body = withShownResources(text, references, shown, isHtml);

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
    if (!repositories.holdsNotes()) {
        result.errors = 1;
        result.error = QStringLiteral("No notes store is open");
        return result;
    }

    ArchiveContents archive(ArchiveReader::Format::Tar);
    LeftOutMembers leftOut;
    const ArchiveItems items = archive.open(path) ? sortMembers(archive, leftOut, result) : ArchiveItems();
    if (!items.unpacked)
        return ImportResult::failure(QStringLiteral("Failed to unpack the archive: %1").arg(archive.errorString()));
    if (archive.entries().isEmpty())
        return ImportResult::failure(QStringLiteral("Failed to read archive or archive is empty"));
    const QHash<QString, const ArchiveContents::Entry*> resourceFileById = resourceFiles(items);

    ChangeNotifications notifications(repositories.notes, repositories.notebooks);
    ImportedNoteWriter writer(repositories, &notifications, &result, progress);
    const QHash<QString, QString> notebookIds = stageNotebooks(items, writer);
    const NoteSources sources {items, archive, resourceFileById, notebookIds, leftOut};

    const int total = int(items.notes.size());
    reportImportProgress(progress, 0, total, joplinText("Importing %1 notes...").arg(total));
    NoteImportRun::run(
        total,
        [&](int index) -> std::optional<PreparedNote> {
            const NoteEntry& entry = items.notes.at(index);
            std::optional<QString> text = noteText(entry, archive);
            if (!text) {
                leftOut.fail(
                    entry.item->name, QStringLiteral("it could not be read back from the temporary file"), &result);
                return std::nullopt;
            }
            return prepareNote(entry, *text, sources);
        },
        [&](int position, const QString& title) {
            reportImportProgress(progress, position, total, joplinText("Importing: %1").arg(title));
        },
        writer);
    if (writer.stopped())
        return result;

    QStringList reports {result.error};
    if (archive.damaged()) {
        ++result.errors;
        reports.append(QStringLiteral("The archive is damaged; only its complete items were imported"));
    }
    reports.append(leftOut.report());
    if (!items.timesOutOfRange.isEmpty())
        reports.append(timesOutOfRangeReport(items.timesOutOfRange));
    reports.removeAll(QString());
    result.error = reports.join(QStringLiteral("\n\n"));
    return result;
}

} // namespace JoplinImportService
