#pragma once

#include "store/SyncStatus.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

struct Note;

// A note as a list shows it: its fields without the body. Its title and
// preview are read from the body when its row is first shown; the hash of
// the body's beginning tells a refill whether texts read earlier still hold.
struct NoteListEntry
{
    // How much of a body the hash covers, in characters: enough for the
    // title and preview of nearly every note.
    static constexpr int BodyStartLength = 600;

    QString id;
    QString notebookId;
    QDateTime updatedAt;
    SyncStatus syncStatus = SyncStatus::Pending;
    bool isShared = false;
    size_t bodyHash = 0;

    static NoteListEntry fromNote(const Note& note);
    // The note's fields, with no body read.
    static NoteListEntry withoutBody(const Note& note);
    // The hash of a body from its first BodyStartLength characters as UTF-8
    // and whether the body goes on after them.
    static size_t bodyHashOf(QByteArrayView bodyStartUtf8, bool bodyCut);
};

Q_DECLARE_TYPEINFO(NoteListEntry, Q_RELOCATABLE_TYPE);
