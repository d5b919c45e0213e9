#pragma once

#include "store/Note.h"

#include <QString>

// Turns one note into a file, or its body into text for the clipboard.
namespace ExportService {

// The values are fixed: the export dialog hands them over as integers.
enum class Format : int {
    Markdown = 0,
    Html = 1,
    Pdf = 2,
    PlainText = 3,
};

struct ExportResult
{
    bool success = false;
    QString filePath;
    QString error;
};

// A file name without folder for the save dialog: the note's title made safe, with the format's extension.
QString suggestFilename(const Note& note, Format format);
// A body that is not in the note body format comes back unchanged.
QString convertBody(const QString& body, Format format);
// The export writes no attachment files, whatever `includeAttachments` says.
ExportResult exportNote(const Note& note, const QString& filePath, Format format, bool includeAttachments);

QString sanitizeFilename(const QString& name);
QString formatExtension(Format format);

} // namespace ExportService
