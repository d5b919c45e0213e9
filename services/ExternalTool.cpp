/*
 * Runs a program found on PATH and waits for it, with the archivers' option variables removed, no
 * input, discarded output and a session of its own. Every way the run can go wrong becomes a
 * message in ToolRun. The checks come in order: not found, not started, timed out, crashed,
 * non-zero exit.
 */
#include "services/ExternalTool.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <unistd.h>

namespace {

// Options from the environment would change what the archivers write and where.
QProcessEnvironment cleanEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"ZIP", "ZIPOPT", "UNZIP", "UNZIPOPT", "ZIPINFO", "ZIPINFOOPT"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

} // namespace

namespace ExternalTool {

ToolRun run(const QString& program, const QStringList& arguments, const QString& workingDirectory, int timeoutMs)
{
    ToolRun result;
    const QString executable = QStandardPaths::findExecutable(program);
    if (executable.isEmpty()) {
        result.errorText = QStringLiteral("%1 is not installed").arg(program);
        return result;
    }

    QProcess process;
    process.setProgram(executable);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDirectory);
    process.setProcessEnvironment(cleanEnvironment());
    process.setStandardInputFile(QProcess::nullDevice());
    // Only standard error is kept, because it becomes the error text.
    process.setStandardOutputFile(QProcess::nullDevice());
    // A session of its own has no controlling terminal, so a password prompt
    // for an encrypted entry fails at once instead of waiting for the time-out.
    process.setChildProcessModifier([] { ::setsid(); });
    process.start();
    if (!process.waitForStarted()) {
        result.errorText = QStringLiteral("%1 could not be started: %2").arg(program, process.errorString());
        return result;
    }
    if (!process.waitForFinished(timeoutMs)) {
        // The second wait collects the killed process before the QProcess goes out of scope.
        process.kill();
        process.waitForFinished();
        // The time-out is shown in whole seconds: 90000 ms reads as 90, and 500 ms as 0.
        result.errorText = QStringLiteral("%1 did not finish within %2 seconds").arg(program).arg(timeoutMs / 1000);
        return result;
    }
    const QString standardError = QString::fromUtf8(process.readAllStandardError()).trimmed();
    if (process.exitStatus() != QProcess::NormalExit) {
        // Both for a crash and for a non-zero exit, the program's own standard error is preferred
        // over a generic message.
        result.errorText = standardError.isEmpty() ? QStringLiteral("%1 crashed").arg(program) : standardError;
        return result;
    }
    if (process.exitCode() != 0) {
        result.errorText = standardError.isEmpty()
            ? QStringLiteral("%1 failed with exit code %2").arg(program).arg(process.exitCode())
            : standardError;
        return result;
    }
    result.succeeded = true;
    return result;
}

} // namespace ExternalTool
