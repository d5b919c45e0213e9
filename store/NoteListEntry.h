#pragma once

#include "store/SyncStatus.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

struct Note;

// A note as a list shows it: its fields without the body, of which only the
// beginning is read. A list of a hundred thousand notes then reads a few
// hundred characters of each note instead of every whole body.
struct NoteListEntry
{
    // How much of a body an entry holds, in characters: enough for the title
    // and preview of nearly every note.
    static constexpr int BodyStartLength = 600;

    QString id;
    QString notebookId;
    QDateTime updatedAt;
    SyncStatus syncStatus = SyncStatus::Pending;
    bool isShared = false;
    // The body's beginning as UTF-8: the whole body unless bodyCut.
    QByteArray bodyStart;
    bool bodyCut = false;

    static NoteListEntry fromNote(const Note& note);
    // The note's fields, with no body read.
    static NoteListEntry withoutBody(const Note& note);
};

Q_DECLARE_TYPEINFO(NoteListEntry, Q_RELOCATABLE_TYPE);
