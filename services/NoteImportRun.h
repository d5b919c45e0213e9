#pragma once

#include "services/BodyConversionQueue.h"
#include "services/ImportedNoteWriter.h"

#include <functional>
#include <optional>

// A note of an archive with everything but its body, and the text the body
// is converted from.
struct PreparedNote
{
    StagedNote staged;
    QString text;
    BodyConversionQueue::Markup markup = BodyConversionQueue::Markup::Markdown;
    QString title;
};

// The per-note part of an import: the notes are prepared in archive order a
// few ahead, their texts converted on worker threads, and each is reported
// and handed to the writer in order on the calling thread; the writer then
// finishes the import.
namespace NoteImportRun {

// Gives the note of archive element `index`, or nothing for an element that
// holds no note (the preparer counts that itself).
using Prepare = std::function<std::optional<PreparedNote>(int index)>;
// Called before each note is written, with its 1-based position and title.
using Report = std::function<void(int position, const QString& title)>;

void run(int total, const Prepare& prepare, const Report& report, ImportedNoteWriter& writer);

} // namespace NoteImportRun
