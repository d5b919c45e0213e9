#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Reads a ZIP archive where it lies: the listing from its central directory,
// and each member's bytes, checked against the listed size and checksum and
// never more than the listed size. Nothing is unpacked to disk, so a member's
// name never becomes a path. Stored and deflated members are read, Zip64
// included; encrypted members and other methods are not.
class ZipReader
{
public:
    enum class Kind { File, Folder, Link };

    struct Entry
    {
        QString name;
        Kind kind = Kind::File;
        // As the central directory lists them.
        quint64 size = 0;
        quint64 compressedSize = 0;
        quint64 localHeaderOffset = 0;
        quint32 crc = 0;
        quint16 method = 0;
        quint16 flags = 0;
    };

    // Takes each piece of a member's bytes, in order; false stops the read.
    using Sink = std::function<bool(QByteArrayView piece)>;

    ZipReader();
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // False when the file cannot be read or its listing is not that of a
    // ZIP archive or is damaged.
    bool open(const QString& path);

    const QList<Entry>& entries() const { return m_entries; }
    // The last member of that name, as unpacking the archive would leave it;
    // null when there is none.
    const Entry* find(const QString& name) const;

    // False for a member that is encrypted, packed by a method not read here,
    // damaged, or whose bytes are not its listed size and checksum; the sink
    // may have had some pieces by then.
    bool read(const Entry& entry, const Sink& sink) const;
    // The member's bytes; nothing when read() fails or the member is listed
    // as larger than `limit`.
    std::optional<QByteArray> readAll(const Entry& entry, quint64 limit) const;

private:
    class Inflater;

    bool readCentralDirectory(quint64 offset, quint64 size, quint64 count);
    std::optional<quint64> dataOffset(const Entry& entry) const;
    QByteArray readAt(quint64 offset, qint64 size) const;

    mutable QFile m_file;
    quint64 m_fileSize = 0;
    QList<Entry> m_entries;
    QHash<QString, qsizetype> m_byName;
    std::unique_ptr<Inflater> m_inflater;
};
