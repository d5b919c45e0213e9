#pragma once

#include <QString>

// The title and preview a note list shows, read from a note body in one pass.
// They equal Note::title() and Note::preview(): the first line of the body's
// plain text, and the following text on one line, cut after 120 characters.
struct NoteListText
{
    QString title;
    QString preview;
};

NoteListText readNoteListText(const QString& body);
