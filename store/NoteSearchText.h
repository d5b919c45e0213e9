#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// The words of a note that search looks in: the text the note shows, the
// file names of the attachments it shows and the text of its tables' cells,
// never the keys and values of the body format itself. A body that is not a
// JSON array is shown as plain text and searched as such.
namespace NoteSearchText {

// attachmentName gives the file name of an attachment id, or an empty text.
QString of(const QByteArray& bodyUtf8, const std::function<QString(const QString& attachmentId)>& attachmentName);

} // namespace NoteSearchText
