#pragma once

#include <QList>
#include <QString>

// The central directory of a ZIP archive, read before anything is unpacked:
// the members' names and sizes, for the free space they need, and where each
// member's bytes lie. An archive whose members overlap (several entries on
// one local header, or bytes shared between members, as zip bombs are made)
// or reach into the directory is refused, as `unzip` refuses it.
class ZipListing
{
public:
    struct Entry
    {
        QString name;
        quint64 size = 0;
    };

    // False, with a reason, when the file is not a ZIP archive, its
    // directory is damaged or its members overlap.
    bool read(const QString& path);

    const QList<Entry>& entries() const { return m_entries; }
    QString errorString() const { return m_error; }

private:
    bool fail(const QString& reason);

    QList<Entry> m_entries;
    QString m_error;
};
