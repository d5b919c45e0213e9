#include "services/FileCopy.h"

#include <QFile>
#include <QSaveFile>

#include <unistd.h>

namespace {

constexpr qint64 kChunk = 1024 * 1024;

// Copies what is left of `input` to `output`; on failure sets `error`.
bool pump(QFile& input, QFileDevice& output, QString* error)
{
    while (!input.atEnd()) {
        const QByteArray chunk = input.read(kChunk);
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
        output.cancelWriting();
        return false;
    }
    if (!output.commit()) {
        *error = output.errorString();
        return false;
    }
    return true;
}

bool linkOrCopy(const QString& source, const QString& destination, QString* error)
{
    if (::link(QFile::encodeName(source).constData(), QFile::encodeName(destination).constData()) == 0)
        return true;
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly)) {
        *error = input.errorString();
        return false;
    }
    QFile output(destination);
    if (!output.open(QIODevice::WriteOnly)) {
        *error = output.errorString();
        return false;
    }
    if (!pump(input, output, error))
        return false;
    if (!output.flush()) {
        *error = output.errorString();
        return false;
    }
    return true;
}

} // namespace FileCopy
