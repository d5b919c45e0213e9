#pragma once

#include <QByteArray>
#include <QString>

// Copies of attachments handed to other programs (the desktop's file handler,
// the clipboard). They live in a private folder of the temporary directory and
// stay there after use.
namespace AttachmentTempCopy {

// The file name an attachment's copy gets: the base name of the recorded name,
// or the id followed by ".bin" when nothing usable is left.
QString fileNameFor(const QString& id, const QString& recordedName);

// Writes the bytes and returns the copy's path; empty on failure (logged).
QString write(const QString& id, const QString& recordedName, const QByteArray& bytes);

} // namespace AttachmentTempCopy
