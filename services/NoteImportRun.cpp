#include "services/NoteImportRun.h"

#include <QList>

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
    int next = 0;
    while (next < total || !inFlight.isEmpty()) {
        while (next < total && inFlight.size() <= conversions.lookAhead()) {
            std::optional<PreparedNote> prepared = prepare(next);
            ++next;
            if (!prepared)
                continue;
            conversions.submit(prepared->text, prepared->markup);
            prepared->text.clear();
            inFlight.append({next, std::move(*prepared)});
        }
        if (inFlight.isEmpty())
            continue;
        InFlight current = inFlight.takeFirst();
        report(current.position, current.note.title);
        current.note.staged.note.body = conversions.takeNext();
        writer.add(std::move(current.note.staged));
    }
    writer.flush();
}

} // namespace NoteImportRun
