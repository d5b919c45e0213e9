#pragma once

#include <QString>
#include <QStringList>

// What a launch asks for on its command line: a new note, one note by id, or
// only the running instance in front.
struct LaunchRequest
{
    bool newNote = false;
    QString noteId;

    // The arguments as QCoreApplication::arguments gives them (program first).
    static LaunchRequest fromArguments(const QStringList& arguments);

    bool wantsNoteWindow() const { return newNote || !noteId.isEmpty(); }
    // The text handed to a running instance.
    QString message() const;
};
