#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

struct TarEntry
{
    QString name;
    QByteArray data;
};

struct TarContents
{
    QList<TarEntry> entries;
    // The archive ends in a damaged header or a member cut short; the
    // entries before it are complete.
    bool damaged = false;
};

// Reads every member of an uncompressed tar archive into memory: the name
// field and the content of each header, directories included.
namespace TarReader {

TarContents read(const QString& path);

} // namespace TarReader
