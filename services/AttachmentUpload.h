#pragma once

#include "store/Attachment.h"

#include <QByteArray>
#include <QString>

class QHttpMultiPart;

// The multipart form that carries one attachment file to the notes service.
namespace AttachmentUpload {

// Owned by the caller until handed to the REST client.
QHttpMultiPart* build(const Attachment& attachment, const QByteArray& bytes);
// The file name as it can stand inside the quoted filename parameter: quotes
// and backslashes escaped, control characters dropped.
QString quotedFileName(const QString& name);

} // namespace AttachmentUpload
