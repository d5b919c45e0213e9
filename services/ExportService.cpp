#include "services/ExportService.h"

#include "document/DeltaConverter.h"
#include "document/OfflineTextDocument.h"
#include "store/SaveFileCommit.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextBlock>
#include <QUrl>

namespace {

constexpr int kMaxFilenameLength = 50;

// Printing lays out a copy of the document, which resolves image names on
// its own; each image named in foreign HTML gets a blank picture here, which
// the copy takes over, so no file is read for it.
void blankOutImages(QTextDocument& document)
{
    QImage blank(1, 1, QImage::Format_ARGB32);
    blank.fill(Qt::transparent);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat())
                document.addResource(QTextDocument::ImageResource, QUrl(format.toImageFormat().name()), blank);
        }
    }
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

ExportService::ExportResult writePdf(const QString& html, const QString& filePath)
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
        blankOutImages(document);
        document.print(&writer);
    }
    if (QFileInfo(filePath).size() <= 0)
        return failed(QStringLiteral("the PDF could not be written"));
    return succeeded(filePath);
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
    static const QRegularExpression removed(QStringLiteral("[<>:\"/\\\\|?*]"));
    QString result = QString(name).remove(removed).trimmed();
    if (result.size() > kMaxFilenameLength)
        result = result.left(kMaxFilenameLength).trimmed();
    return result.isEmpty() ? QStringLiteral("note") : result;
}

QString suggestFilename(const Note& note, Format format)
{
    QString base = note.title();
    if (base.isEmpty())
        base = QStringLiteral("note-%1").arg(note.id.left(8));
    return sanitizeFilename(base) + formatExtension(format);
}

QString convertBody(const QString& body, Format format)
{
    if (body.isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return body;
    const QJsonArray ops = document.array();
    switch (format) {
    case Format::Markdown:
        return DeltaConverter::toMarkdown(ops);
    case Format::Html:
    case Format::Pdf:
        return DeltaConverter::toHtml(ops);
    case Format::PlainText:
        break;
    }
    return DeltaConverter::toPlainText(ops);
}

ExportResult exportNote(const Note& note, const QString& filePath, Format format, bool includeAttachments)
{
    Q_UNUSED(includeAttachments)
    const QString converted = convertBody(note.body, format);
    if (format == Format::Pdf)
        return writePdf(converted, filePath);
    return writeText(converted, filePath);
}

} // namespace ExportService
