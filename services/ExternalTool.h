#pragma once

#include <QString>
#include <QStringList>

// The outcome of one run of an external program.
struct ToolRun
{
    // Started, finished in time, exited normally with code 0.
    bool succeeded = false;
    // What the program wrote to its standard error, or why it did not run to
    // a clean end.
    QString errorText;
};

// Runs the archivers the services rely on, waiting for them on the calling thread.
namespace ExternalTool {

// Runs `program` (looked up on PATH) in `workingDirectory`, without a
// terminal and with an empty standard input, so that nothing can stop to ask
// a question; a run longer than `timeoutMs` is killed and fails.
ToolRun run(const QString& program, const QStringList& arguments, const QString& workingDirectory, int timeoutMs);

} // namespace ExternalTool
