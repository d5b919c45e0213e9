#pragma once

#include <QDateTime>
#include <QString>

#include <cstddef>

// A live note without its body: enough for a reader that keeps what it
// derived from the bodies to tell which of them it has to read again.
struct Note;

struct NoteStamp
{
    // The stamp of a note as getLiveStamps reads it from the store.
    static NoteStamp of(const Note& note);

    QString id;
    QDateTime updatedAt;
    QString ownerId;
    QString permission;
    // Hash and length of the body's stored UTF-8 text. Every write path may
    // change a body without raising the version or the update time (a pulled
    // or restored note keeps the stamps it came with), so the body itself is
    // what tells.
    size_t bodyHash = 0;
    qsizetype bodyBytes = 0;

    bool sameBody(const NoteStamp& other) const { return bodyHash == other.bodyHash && bodyBytes == other.bodyBytes; }
    // The rule of Note::canEdit, on the same two fields.
    bool canEdit() const;
};
