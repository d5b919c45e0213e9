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

// The same texts read from only the beginning of a longer body. `settled`
// tells whether that beginning decides them; when it does not, the texts are
// the best the beginning gives and the whole body has to be read. A body
// whose beginning reads as the note body format is taken as one.
struct NoteListTextFromStart
{
    NoteListText text;
    bool settled = false;
};

NoteListTextFromStart readNoteListTextFromStart(const QString& bodyStart);
