#include "services/NoteImportRun.h"

#include <QList>

namespace {

// Attachment bytes held by notes waiting for their conversion.
constexpr qint64 kMaxBytesInFlight = 32 * 1024 * 1024;

qint64 attachmentBytes(const StagedNote& note)
{
    qint64 bytes = 0;
    for (const StagedAttachment& attachment : note.attachments)
        bytes += attachment.data.size();
    return bytes;
}

} // namespace

namespace NoteImportRun {

void run(int total, const Prepare& prepare, const Report& report, ImportedNoteWriter& writer)
{
    struct InFlight
    {
        int position;
        PreparedNote note;
    };
    BodyConversionQueue conversions;
    QList<InFlight> inFlight;
    qint64 bytesInFlight = 0;
    int next = 0;
    while (next < total || !inFlight.isEmpty()) {
        while (next < total
            && (inFlight.isEmpty()
                || (inFlight.size() <= conversions.lookAhead() && bytesInFlight < kMaxBytesInFlight))) {
            std::optional<PreparedNote> prepared = prepare(next);
            ++next;
            if (!prepared)
                continue;
            conversions.submit(prepared->text, prepared->markup);
            prepared->text.clear();
            bytesInFlight += attachmentBytes(prepared->staged);
            inFlight.append({next, std::move(*prepared)});
        }
        if (inFlight.isEmpty())
            continue;
        InFlight current = inFlight.takeFirst();
        bytesInFlight -= attachmentBytes(current.note.staged);
        report(current.position, current.note.title);
        current.note.staged.note.body = conversions.takeNext();
        writer.add(std::move(current.note.staged));
    }
    writer.finish();
}

} // namespace NoteImportRun
