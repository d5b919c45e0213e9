#pragma once

#include <QDateTime>
#include <QString>

// One saved version of a note body.
struct NoteSnapshot
{
    QString id;
    QString noteId;
    int version = 0;
    QString body;
    QDateTime createdAt;
};
