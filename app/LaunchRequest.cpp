/*
 * Reads a launch's command line into a request and turns a request into the text sent to a running
 * instance.
 */
#include "app/LaunchRequest.h"

LaunchRequest LaunchRequest::fromArguments(const QStringList& arguments)
{
    LaunchRequest request;
    request.newNote = arguments.contains(QLatin1String("--new-note"));
    // Starting at 1 skips the program, and stopping one short leaves a value after "--note"; the
    // first "--note" wins, and a trailing one is ignored.
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--note")) {
            request.noteId = arguments.at(i + 1);
            break;
        }
    }
    return request;
}

QString LaunchRequest::message() const
{
    // A new note wins over a note id: "--new-note --note x" gives "new-note".
    if (newNote)
        return QStringLiteral("new-note");
    if (!noteId.isEmpty())
        return QStringLiteral("note:%1").arg(noteId);
    return QStringLiteral("focus");
}
