/*
 * Builds list entries from notes: it copies the fields a list shows and hashes the start of the
 * body, so a refill can tell whether a title and preview read earlier still hold.
 */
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
    // Characters are counted, as the store counts them: a surrogate pair is one.
    for (qsizetype i = 0; i < length && length < note.body.size(); ++i) {
        if (note.body.at(i).isHighSurrogate())
            ++length;
    }
    length = std::min(length, note.body.size());
    entry.bodyHash = bodyHashOf(QStringView(note.body).left(length).toUtf8(), length < note.body.size());
    return entry;
}

size_t NoteListEntry::bodyHashOf(QByteArrayView bodyStartUtf8, bool bodyCut)
{
    // Whether the body was cut is passed as the seed, so it takes part in the hash along with the
    // bytes.
    return qHash(bodyStartUtf8, size_t(bodyCut));
}
