#pragma once

#include "store/Note.h"

#include <QString>

class AttachmentRepository;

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
// The same for a ZIP bundle of the note and its attachments.
QString suggestBundleFilename(const Note& note);
// A body that is not in the note body format comes back unchanged. Attachments
// read as their file names, found in `attachments` (may be null).
QString convertBody(const QString& body, Format format, const AttachmentRepository* attachments = nullptr);
// Writes exactly `filePath`. With `includeAttachments` that is a ZIP holding
// the note, named as suggestFilename proposes, and a copy of every attachment
// it shows, which the note refers to by relative path. A PDF draws the note's
// pictures from `attachments`.
ExportResult exportNote(const Note& note, const QString& filePath, Format format, bool includeAttachments,
    const AttachmentRepository* attachments);

QString sanitizeFilename(const QString& name);
QString formatExtension(Format format);

} // namespace ExportService
