/*
 * Builds a form-data multipart with the note id, the attachment id and the file bytes, cleaning
 * the MIME type and file name before they go into raw headers.
 */
#include "services/AttachmentUpload.h"

#include <QHttpMultiPart>
#include <QHttpPart>
#include <QNetworkRequest>

namespace AttachmentUpload {

namespace {

// Each caller passes a fixed literal as the name, so only the value is encoded, as UTF-8.
QHttpPart textPart(const QByteArray& name, const QString& value)
{
    QHttpPart part;
    part.setRawHeader("Content-Disposition", "form-data; name=\"" + name + '"');
    part.setBody(value.toUtf8());
    return part;
}

QString withoutControls(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() != QChar::Other_Control)
            kept += c;
    }
    return kept;
}

} // namespace

// A backslash before each quote keeps it from closing the filename parameter early, so a"b becomes
// a\"b; control characters are dropped, not escaped.
QString quotedFileName(const QString& name)
{
    QString quoted;
    quoted.reserve(name.size());
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            continue;
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return quoted;
}

QHttpMultiPart* build(const Attachment& attachment, const QByteArray& bytes)
{
    auto* multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    multiPart->append(textPart("note_id", attachment.noteId));
    multiPart->append(textPart("id", attachment.id));

    QHttpPart file;
    // Both texts may come from imported archives; a line break would end the header.
    const QString mimeType = withoutControls(attachment.mimeType);
    file.setRawHeader(
        "Content-Type", mimeType.isEmpty() ? QByteArrayLiteral("application/octet-stream") : mimeType.toUtf8());
    file.setRawHeader("Content-Disposition",
        "form-data; name=\"file\"; filename=\"" + quotedFileName(attachment.filename).toUtf8() + '"');
    file.setBody(bytes);
    multiPart->append(file);
    return multiPart;
}

} // namespace AttachmentUpload
