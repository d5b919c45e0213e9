/*
 * Copies one file to another through a QSaveFile in 1 MiB chunks. pump() moves the bytes, and
 * commitSaveFile() is reached only when every chunk was written in full. On any failure `error`
 * gets the device's reason and false is returned.
 */
#include "services/FileCopy.h"

#include "store/SaveFileCommit.h"

#include <QFile>
#include <QSaveFile>

namespace {

constexpr qint64 kChunk = 1024 * 1024;

// Copies what is left of `input` to `output`; on failure sets `error`.
bool pump(QFile& input, QFileDevice& output, QString* error)
{
    while (!input.atEnd()) {
        const QByteArray chunk = input.read(kChunk);
        // An empty read with no error ends the copy. One with an error fails it, so a read fault
        // is never taken for the end of the file.
        if (chunk.isEmpty()) {
            if (input.error() == QFileDevice::NoError)
                break;
            *error = input.errorString();
            return false;
        }
        if (output.write(chunk) != chunk.size()) {
            *error = output.errorString();
            return false;
        }
    }
    return true;
}

} // namespace

namespace FileCopy {

bool replaceAtomically(const QString& source, const QString& destination, QString* error)
{
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly)) {
        *error = input.errorString();
        return false;
    }
    QSaveFile output(destination);
    if (!output.open(QIODevice::WriteOnly)) {
        *error = output.errorString();
        return false;
    }
    if (!pump(input, output, error)) {
        // Leaves the destination as it was: the uncommitted temporary file is dropped when
        // `output` goes out of scope.
        output.cancelWriting();
        return false;
    }
    if (!commitSaveFile(output, error))
        return false;
    return true;
}

} // namespace FileCopy
