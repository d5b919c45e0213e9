/*
 * Streams the source into a QSaveFile a mebibyte at a time and commits only after every read and
 * write succeeded, so a failure leaves any earlier destination file as it was.
 */
#include "services/AtomicFileCopy.h"

#include <QFile>
#include <QSaveFile>

namespace AtomicFileCopy {

bool copy(const QString& source, const QString& destination, QString* error)
{
    constexpr qint64 kChunk = 1024 * 1024;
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
    while (!input.atEnd()) {
        const QByteArray chunk = input.read(kChunk);
        // An empty read with no error is a clean end of file; with an error, the save is cancelled
        // so nothing is committed.
        if (chunk.isEmpty()) {
            if (input.error() == QFileDevice::NoError)
                break;
            *error = input.errorString();
            output.cancelWriting();
            return false;
        }
        // A short write counts as a failure, just as a read error does.
        if (output.write(chunk) != chunk.size()) {
            *error = output.errorString();
            output.cancelWriting();
            return false;
        }
    }
    if (!output.commit()) {
        *error = output.errorString();
        return false;
    }
    return true;
}

} // namespace AtomicFileCopy
