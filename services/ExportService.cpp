#include "services/ExportService.h"

#include "document/DeltaConverter.h"
#include "document/OfflineTextDocument.h"
#include "services/ExportAttachments.h"
#include "services/FileCopy.h"
#include "services/WorkFolder.h"
#include "services/ZipWriter.h"
#include "store/AttachmentRepository.h"
#include "store/SaveFileCommit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QUrl>

#include <functional>

namespace {

constexpr int kMaxFilenameLength = 50;

// Printing lays out a copy of the document, which resolves image names on
// its own; each image gets its picture from `pictures` here, which the copy
// takes over, and every other image a blank one, so no file is read for it.
// Wide pictures are shown at the editor's width.
void provideImages(QTextDocument& document, const QHash<QString, QImage>& pictures)
{
    QImage blank(1, 1, QImage::Format_ARGB32);
    blank.fill(Qt::transparent);
    struct Resize
    {
        int position = 0;
        int length = 0;
        QTextImageFormat format;
    };
    // Collected first: formatting while the fragments are walked would move them.
    QList<Resize> resizes;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat())
                continue;
            QTextImageFormat image = format.toImageFormat();
            const auto picture = pictures.constFind(image.name());
            if (picture == pictures.cend()) {
                document.addResource(QTextDocument::ImageResource, QUrl(image.name()), blank);
                continue;
            }
            document.addResource(QTextDocument::ImageResource, QUrl(image.name()), picture.value());
            if (picture->width() <= ExportAttachments::kPictureWidth)
                continue;
            image.setWidth(ExportAttachments::kPictureWidth);
            image.setHeight(qreal(ExportAttachments::kPictureWidth) * picture->height() / picture->width());
            resizes.append({it.fragment().position(), it.fragment().length(), image});
        }
    }
    for (const Resize& resize : std::as_const(resizes)) {
        QTextCursor cursor(&document);
        cursor.setPosition(resize.position);
        cursor.setPosition(resize.position + resize.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(resize.format);
    }
}

// The printer lays the document out in its own pixels and scales indents,
// page margins and the space between paragraphs to them, but not the side
// margins of a paragraph: a quote's indent would shrink to a hair. They are
// given in the printer's pixels here.
void scaleSideMargins(QTextDocument& document, qreal factor)
{
    QList<std::pair<int, QTextBlockFormat>> changes;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        if (format.leftMargin() == 0 && format.rightMargin() == 0)
            continue;
        format.setLeftMargin(format.leftMargin() * factor);
        format.setRightMargin(format.rightMargin() * factor);
        changes.append({block.position(), format});
    }
    for (const auto& [position, format] : std::as_const(changes))
        QTextCursor(document.findBlock(position)).setBlockFormat(format);
}

// A NUL would cut the name short, and a name the system cannot hold as given
// would land elsewhere: such a path is refused rather than written.
bool isExactFileName(const QString& path)
{
    return !path.isEmpty() && !path.contains(QChar::Null) && QFile::decodeName(QFile::encodeName(path)) == path;
}

ExportService::ExportResult failed(const QString& reason)
{
    ExportService::ExportResult result;
    result.error = QStringLiteral("Failed to write file: %1").arg(reason);
    return result;
}

ExportService::ExportResult succeeded(const QString& filePath)
{
    ExportService::ExportResult result;
    result.success = true;
    result.filePath = filePath;
    return result;
}

ExportService::ExportResult writeText(const QString& text, const QString& filePath)
{
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return failed(file.errorString());
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size())
        return failed(file.errorString());
    QString error;
    if (!commitSaveFile(file, &error))
        return failed(error);
    return succeeded(filePath);
}

ExportService::ExportResult writePdf(
    const QString& html, const QString& filePath, const QHash<QString, QImage>& pictures)
{
    // Removed first, so that what is found afterwards can only be this export.
    QFile file(filePath);
    if (file.exists() && !file.remove())
        return failed(file.errorString());
    if (!file.open(QIODevice::WriteOnly))
        return failed(file.errorString());
    file.close();
    {
        QPdfWriter writer(filePath);
        writer.setPageSize(QPageSize(QPageSize::A4));
        // Foreign text read as HTML must not make the export fetch files.
        OfflineTextDocument document;
        document.setHtml(html);
        provideImages(document, pictures);
        scaleSideMargins(document, writer.resolution() / 96.0);
        document.print(&writer);
    }
    if (QFileInfo(filePath).size() <= 0)
        return failed(QStringLiteral("the PDF could not be written"));
    return succeeded(filePath);
}

using NoteWriter = std::function<ExportService::ExportResult(const QString& filePath)>;

// The note is written into a temporary folder and packed there with the
// attachment files, read from the store; the destination is replaced only
// once all of it is written.
ExportService::ExportResult writeBundle(const QString& zipPath, const QString& noteFileName,
    const NoteWriter& writeNote, const QList<ExportAttachments::BundledFile>& files)
{
    WorkFolder work;
    const QString staging = work.filePath(QStringLiteral("bundle"));
    if (!work.isValid() || !QDir().mkpath(staging))
        return failed(QStringLiteral("could not create a temporary folder"));
    const ExportService::ExportResult note = writeNote(QDir(staging).filePath(noteFileName));
    if (!note.success)
        return note;
    const QString packed = work.filePath(QStringLiteral("bundle.zip"));
    QFile output(packed);
    if (!output.open(QIODevice::WriteOnly))
        return failed(QStringLiteral("could not create the ZIP: %1").arg(output.errorString()));
    ZipWriter zip(&output, QDateTime::currentDateTime());
    QFile noteFile(QDir(staging).filePath(noteFileName));
    if (!noteFile.open(QIODevice::ReadOnly) || !zip.addFile(noteFileName, &noteFile))
        return failed(QStringLiteral("could not create the ZIP: %1").arg(zip.errorString()));
    if (!files.isEmpty() && !zip.addFolder(ExportAttachments::kBundleFolder + QLatin1Char('/')))
        return failed(QStringLiteral("could not create the ZIP: %1").arg(zip.errorString()));
    for (const ExportAttachments::BundledFile& file : files) {
        QFile source(AttachmentRepository::filePath(file.attachmentId));
        if (!source.open(QIODevice::ReadOnly))
            return failed(QStringLiteral("%1: %2").arg(file.relativePath, source.errorString()));
        if (!zip.addFile(file.relativePath, &source))
            return failed(QStringLiteral("%1: %2").arg(file.relativePath, zip.errorString()));
    }
    if (!zip.finish() || !output.flush())
        return failed(QStringLiteral("could not create the ZIP: %1").arg(zip.errorString()));
    output.close();
    QString reason;
    if (!FileCopy::replaceAtomically(packed, QFileInfo(zipPath).absoluteFilePath(), &reason))
        return failed(reason);
    return succeeded(zipPath);
}

QString convert(const QString& body, ExportService::Format format, const DeltaConverter::AttachmentViews& attachments)
{
    if (body.isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return body;
    const QJsonArray ops = document.array();
    switch (format) {
    case ExportService::Format::Markdown:
        return DeltaConverter::toMarkdown(ops, attachments);
    case ExportService::Format::Html:
    case ExportService::Format::Pdf:
        return DeltaConverter::toHtml(ops, attachments,
            format == ExportService::Format::Pdf ? DeltaConverter::HtmlUse::Printing
                                                 : DeltaConverter::HtmlUse::Reading);
    case ExportService::Format::PlainText:
        break;
    }
    return DeltaConverter::toPlainText(ops, attachments);
}

QString suggestedBaseName(const Note& note)
{
    QString base = note.title();
    if (base.isEmpty())
        base = QStringLiteral("note-%1").arg(note.id.left(8));
    return ExportService::sanitizeFilename(base);
}

} // namespace

namespace ExportService {

QString formatExtension(Format format)
{
    switch (format) {
    case Format::Markdown:
        return QStringLiteral(".md");
    case Format::Html:
        return QStringLiteral(".html");
    case Format::Pdf:
        return QStringLiteral(".pdf");
    case Format::PlainText:
        break;
    }
    return QStringLiteral(".txt");
}

QString sanitizeFilename(const QString& name)
{
    static const QRegularExpression removed(QStringLiteral("[<>:\"/\\\\|?*\\p{Cc}]"));
    QString result = QString(name).remove(removed).trimmed();
    if (result.size() > kMaxFilenameLength) {
        // Half a character (of two UTF-16 units) is no name a file can hold.
        const qsizetype cut
            = result.at(kMaxFilenameLength - 1).isHighSurrogate() ? kMaxFilenameLength - 1 : kMaxFilenameLength;
        result = result.left(cut).trimmed();
    }
    return result.isEmpty() ? QStringLiteral("note") : result;
}

QString suggestFilename(const Note& note, Format format)
{
    return suggestedBaseName(note) + formatExtension(format);
}

QString suggestBundleFilename(const Note& note)
{
    return suggestedBaseName(note) + QStringLiteral(".zip");
}

QString convertBody(const QString& body, Format format, const AttachmentRepository* attachments)
{
    ExportAttachments shown(attachments, {});
    return convert(body, format, shown.views());
}

ExportResult exportNote(const Note& note, const QString& filePath, Format format, bool includeAttachments,
    const AttachmentRepository* attachments)
{
    if (!isExactFileName(filePath))
        return failed(QStringLiteral("the name holds a character no file name can hold"));
    ExportAttachments shown(attachments, {format == Format::Pdf, includeAttachments});
    const QString converted = convert(note.body, format, shown.views());
    const NoteWriter writeNote = [&](const QString& path) {
        return format == Format::Pdf ? writePdf(converted, path, shown.pictures()) : writeText(converted, path);
    };
    if (!includeAttachments)
        return writeNote(filePath);
    return writeBundle(filePath, suggestFilename(note, format), writeNote, shown.bundledFiles());
}

} // namespace ExportService
