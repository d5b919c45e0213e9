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
// and the content of each header, directories included. Long names are read
// in every form tar writes them: GNU long-name records, pax headers and the
// ustar prefix field.
namespace TarReader {

TarContents read(const QString& path);

} // namespace TarReader
