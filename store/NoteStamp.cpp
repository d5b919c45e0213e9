/*
 * Builds a note's stamp (id, update time, owner and permission) with the hash and byte length of
 * its UTF-8 body, so two stamps compare bodies without holding them. canEdit wraps the two fields
 * in a Note and applies its rule.
 */
#include "store/NoteStamp.h"

#include "store/Note.h"

#include <QByteArray>
#include <QHashFunctions>

NoteStamp NoteStamp::of(const Note& note)
{
    NoteStamp stamp;
    stamp.id = note.id;
    stamp.updatedAt = note.updatedAt;
    stamp.ownerId = note.ownerId;
    stamp.permission = note.permission;
    // The body as the store holds it: UTF-8.
    const QByteArray body = note.body.toUtf8();
    stamp.bodyHash = qHash(QByteArrayView(body));
    stamp.bodyBytes = body.size();
    return stamp;
}

bool NoteStamp::canEdit() const
{
    Note note;
    note.ownerId = ownerId;
    note.permission = permission;
    return note.canEdit();
}
