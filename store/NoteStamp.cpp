#include "store/NoteStamp.h"

#include "store/Note.h"

bool NoteStamp::canEdit() const
{
    Note note;
    note.ownerId = ownerId;
    note.permission = permission;
    return note.canEdit();
}
