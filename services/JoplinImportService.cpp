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

// A note item: its text is read again when the note's turn comes, so that
// no more than one note's text is held at a time.
struct NoteEntry
{
    JoplinMeta meta;
    const ArchiveContents::Entry* item = nullptr;
};

// Members the import could not take, each with the reason, for the user.
class LeftOutMembers
{
public:
    void add(const QString& member, const QString& problem)
    {
        const QString name = shownName(member);
        if (m_names.contains(name))
            return;
        m_names.insert(name);
        if (m_lines.size() < kLinesShown)
            m_lines.append(QStringLiteral("%1: %2").arg(name, problem));
    }

    QString report() const
    {
        if (m_names.isEmpty())
            return {};
        const qsizetype count = m_names.size();
        QString text = count == 1 ? QStringLiteral("1 member of the archive was not imported:")
                                  : QStringLiteral("%1 members of the archive were not imported:").arg(count);
        text += QLatin1Char('\n') + m_lines.join(QLatin1Char('\n'));
        if (count > m_lines.size())
            text += QStringLiteral("\nand %1 more").arg(count - m_lines.size());
        return text;
    }

private:
    static constexpr qsizetype kLinesShown = 20;

    // A name may hold line ends and other controls: each shows as one mark.
    static QString shownName(QString name)
    {
        for (QChar& c : name) {
            if (c.category() == QChar::Other_Control)
                c = QChar::ReplacementCharacter;
        }
        return name;
    }

    QSet<QString> m_names;
    QStringList m_lines;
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

// An item file too large to be one is never unpacked.
std::optional<QString> refusedItem(const ArchiveContents::Entry& entry)
{
    if (!isItemFile(entry.name) || entry.size <= kMaxItemBytes)
        return std::nullopt;
    return QStringLiteral("it is larger than %1 MB, more than an item file holds").arg(kMaxItemBytes >> 20);
}

void sortItem(const ArchiveContents::Entry& entry, const JoplinItem& item, ArchiveItems& items)
{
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
// A member that cannot be taken is a skip (a link, a device, a sparse file)
// or an error, with its reason.
ArchiveItems sortMembers(ArchiveContents& archive, LeftOutMembers& leftOut, ImportResult& result)
{
    ArchiveItems items;
    archive.setRefusal(refusedItem);
    archive.unpack();
    auto skip = [&](const ArchiveContents::Entry& entry, const QString& problem) {
        ++result.skipped;
        leftOut.add(entry.name, problem);
    };
    auto fail = [&](const ArchiveContents::Entry& entry, const QString& problem) {
        ++result.errors;
        leftOut.add(entry.name, problem);
    };
    for (const ArchiveContents::Entry& entry : archive.entries()) {
        switch (entry.kind) {
        case ArchiveContents::Kind::Folder:
            break;
        case ArchiveContents::Kind::Link:
            skip(entry, QStringLiteral("it is a link, which is not followed"));
            break;
        case ArchiveContents::Kind::Sparse:
            skip(entry, QStringLiteral("it is a sparse file, which is not unpacked"));
            break;
        case ArchiveContents::Kind::Other:
            skip(entry, QStringLiteral("it is not a plain file"));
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
                sortItem(entry, JoplinItemParser::parse(*bytes), items);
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
    return withoutTitle(JoplinItemParser::parse(*bytes).text, entry.meta.title);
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

PreparedNote prepareNote(const NoteEntry& entry, QString body, const NoteSources& sources)
{
    static const QRegularExpression resourceReference(QStringLiteral(":/([a-f0-9]{32})"));
    const JoplinMeta& meta = entry.meta;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    PreparedNote prepared;
    StagedNote& staged = prepared.staged;
    Note& note = staged.note;
    note.id = UuidGenerator::create();
    note.notebookId = sources.notebookIds.value(meta.parentId);

    const bool isHtml = meta.markupLanguage == 2;
    QSet<QString> seen;
    QMap<QString, QString> attachmentIds;
    const QString text = body;
    QRegularExpressionMatchIterator references = resourceReference.globalMatch(text);
    while (references.hasNext()) {
        const QString resourceId = references.next().captured(1);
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
        // Copied from the archive's temporary file when the note is written,
        // never held whole; the writer counts a failed copy as an error.
        attachment.copy = [&archive = sources.archive, &leftOut = sources.leftOut, file](QFileDevice& target) {
            QString problem;
            if (archive.copy(*file, target, &problem))
                return true;
            leftOut.add(file->name, problem);
            return false;
        };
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
    LeftOutMembers leftOut;
    const ArchiveItems items = archive.open(path) ? sortMembers(archive, leftOut, result) : ArchiveItems();
    if (archive.entries().isEmpty())
        return ImportResult::failure(QStringLiteral("Failed to read archive or archive is empty"));
    result.skipped += items.encrypted;
    const QHash<QString, const ArchiveContents::Entry*> resourceFileById = resourceFiles(items);

    ChangeNotifications notifications(repositories.notes, repositories.notebooks);
    ImportedNoteWriter writer(repositories, &notifications, &result);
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
                ++result.errors;
                leftOut.add(entry.item->name, QStringLiteral("it could not be read back from the temporary file"));
                return std::nullopt;
            }
            return prepareNote(entry, std::move(*text), sources);
        },
        [&](int position, const QString& title) {
            reportImportProgress(progress, position, total, joplinText("Importing: %1").arg(title));
        },
        writer);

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
