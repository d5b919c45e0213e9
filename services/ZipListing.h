#pragma once

#include <QByteArray>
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
        quint32 crc = 0;
        // Where the member's local header starts.
        quint64 offset = 0;
        // Where its header lies within the directory.
        qsizetype headerAt = 0;
        qsizetype headerSize = 0;
        // Its local header cannot be read, names another member than this
        // entry does, or puts its data where other bytes lie: the member
        // cannot be read.
        bool damaged = false;
    };

    // False, with a reason, when the file is not a ZIP archive, its
    // directory is damaged or its members overlap.
    bool read(const QString& path);

    // In the order of their bytes in the archive.
    const QList<Entry>& entries() const { return m_entries; }
    QString errorString() const { return m_error; }

    quint64 directoryOffset() const { return m_directoryOffset; }
    // A directory of the entries from `first` up to `end` alone, the damaged
    // ones left out, with the records that end an archive, to stand where
    // the directory starts.
    QByteArray directoryOf(qsizetype first, qsizetype end) const;

private:
    bool fail(const QString& reason);

    QList<Entry> m_entries;
    QByteArray m_directory;
    quint64 m_directoryOffset = 0;
    QString m_error;
};
