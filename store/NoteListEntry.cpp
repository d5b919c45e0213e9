#include "store/NoteListEntry.h"

#include "store/Note.h"

#include <algorithm>

NoteListEntry NoteListEntry::withoutBody(const Note& note)
{
    NoteListEntry entry;
    entry.id = note.id;
    entry.notebookId = note.notebookId;
    entry.updatedAt = note.updatedAt;
    entry.syncStatus = note.syncStatus;
    entry.isShared = note.isShared;
    return entry;
}

NoteListEntry NoteListEntry::fromNote(const Note& note)
{
    NoteListEntry entry = withoutBody(note);
    qsizetype length = std::min<qsizetype>(note.body.size(), BodyStartLength);
    // A cut never splits a character in two.
    if (length < note.body.size() && length > 0 && note.body.at(length - 1).isHighSurrogate())
        ++length;
    entry.bodyStart = QStringView(note.body).left(length).toUtf8();
    entry.bodyCut = length < note.body.size();
    return entry;
}
