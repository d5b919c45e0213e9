#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QtEndian>

#include <algorithm>
#include <array>

// Writes small ZIP and tar archives for tests, including entries no
// well-behaved archiver would write (paths leading out, links, forged sizes).

namespace ArchiveBuilder {

inline quint32 crc32(const QByteArray& data)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> values {};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            values[i] = c;
        }
        return values;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (char byte : data)
        crc = table[(crc ^ static_cast<quint8>(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

class Zip
{
public:
    enum class Kind { File, Directory, Symlink };

    Zip& file(const QByteArray& name, const QByteArray& data) { return add(name, data, Kind::File, 0100644); }
    // A member whose listing claims `listedSize` bytes (with a Zip64 field
    // past 4 GB), as a zip bomb's does; the bytes stored are `data`.
    Zip& file(const QByteArray& name, const QByteArray& data, quint64 listedSize)
    {
        add(name, data, Kind::File, 0100644);
        m_entries.last().listedSize = listedSize;
        return *this;
    }
    // A deflated member: `packed` is its deflate stream, followed by `padding` zero bytes counted in its packed size.
    Zip& deflated(const QByteArray& name, const QByteArray& data, const QByteArray& packed, int padding = 0)
    {
        add(name, data, Kind::File, 0100644);
        m_entries.last().packed = packed + QByteArray(padding, '\0');
        return *this;
    }
    // A second directory entry for the member at `index`, on the same local header.
    Zip& alias(const QByteArray& name, qsizetype index)
    {
        add(name, m_entries.at(index).data, Kind::File, 0100644);
        m_entries.last().packed = m_entries.at(index).packed;
        m_entries.last().aliasOf = index;
        return *this;
    }
    // Extra fields for the directory entry of the member added last.
    Zip& centralExtra(const QByteArray& extra)
    {
        m_entries.last().centralExtra = extra;
        return *this;
    }
    // The name and extra fields the local header of the member added last
    // gives, where they differ from its directory entry's.
    Zip& local(const QByteArray& name, const QByteArray& extra = {})
    {
        m_entries.last().localName = name;
        m_entries.last().localExtra = extra;
        return *this;
    }
    Zip& directory(const QByteArray& name, quint32 mode = 040755) { return add(name, {}, Kind::Directory, mode); }
    Zip& symlink(const QByteArray& name, const QByteArray& target) { return add(name, target, Kind::Symlink, 0120777); }

    QByteArray bytes() const
    {
        QByteArray out;
        QByteArray central;
        QList<quint32> offsets;
        for (const Entry& entry : m_entries) {
            const quint32 crc = crc32(entry.data);
            const bool deflated = !entry.packed.isNull();
            const QByteArray& stored = deflated ? entry.packed : entry.data;
            const quint16 method = deflated ? 8 : 0;
            const quint32 offset = entry.aliasOf >= 0 ? offsets.at(entry.aliasOf) : quint32(out.size());
            offsets.append(offset);
            const QByteArray& localName = entry.localName.isNull() ? entry.name : entry.localName;
            if (entry.aliasOf < 0)
                out += le32(0x04034b50) + le16(20) + le16(0x0800) + le16(method) + le16(0) + le16(0x21) + le32(crc)
                    + le32(stored.size()) + le32(entry.data.size()) + le16(localName.size())
                    + le16(entry.localExtra.size()) + localName + entry.localExtra + stored;
            const quint32 mode = entry.mode;
            const quint64 listed = entry.listedSize ? entry.listedSize : quint64(entry.data.size());
            const QByteArray zip64 = listed >= 0xFFFFFFFFu ? le16(1) + le16(8) + le64(listed) : QByteArray();
            const QByteArray extra = zip64 + entry.centralExtra;
            central += le32(0x02014b50) + le16((3 << 8) | 20) + le16(20) + le16(0x0800) + le16(method) + le16(0)
                + le16(0x21) + le32(crc) + le32(stored.size()) + le32(qint64(std::min<quint64>(listed, 0xFFFFFFFFu)))
                + le16(entry.name.size()) + le16(extra.size()) + le16(0) + le16(0) + le16(0)
                + le32((mode << 16) | (entry.kind == Kind::Directory ? 0x10 : 0)) + le32(offset) + entry.name + extra;
        }
        const quint32 centralOffset = quint32(out.size());
        out += central;
        // More members than the end record can count: Zip64 end records give the number.
        const bool zip64 = m_entries.size() >= 0xFFFF;
        if (zip64) {
            const quint32 recordOffset = quint32(out.size());
            out += le32(0x06064b50) + le64(44) + le16(45) + le16(45) + le32(0) + le32(0) + le64(m_entries.size())
                + le64(m_entries.size()) + le64(central.size()) + le64(centralOffset);
            out += le32(0x07064b50) + le32(0) + le64(recordOffset) + le32(1);
        }
        const qsizetype count = zip64 ? 0xFFFF : m_entries.size();
        out += le32(0x06054b50) + le16(0) + le16(0) + le16(count) + le16(count) + le32(central.size())
            + le32(centralOffset) + le16(0);
        return out;
    }

    bool write(const QString& path) const
    {
        QFile out(path);
        return out.open(QIODevice::WriteOnly) && out.write(bytes()) >= 0;
    }

private:
    struct Entry
    {
        QByteArray name;
        QByteArray data;
        Kind kind;
        quint32 mode;
        quint64 listedSize = 0;
        QByteArray packed;
        qsizetype aliasOf = -1;
        QByteArray centralExtra;
        QByteArray localName;
        QByteArray localExtra;
    };

    static QByteArray le16(qsizetype value)
    {
        QByteArray bytes(2, '\0');
        qToLittleEndian<quint16>(quint16(value), bytes.data());
        return bytes;
    }
    static QByteArray le32(qint64 value)
    {
        QByteArray bytes(4, '\0');
        qToLittleEndian<quint32>(quint32(value), bytes.data());
        return bytes;
    }
    static QByteArray le64(quint64 value)
    {
        QByteArray bytes(8, '\0');
        qToLittleEndian<quint64>(value, bytes.data());
        return bytes;
    }

    Zip& add(const QByteArray& name, const QByteArray& data, Kind kind, quint32 mode)
    {
        m_entries.append({name, data, kind, mode, 0, {}, -1, {}, {}, {}});
        return *this;
    }

    QList<Entry> m_entries;
};

class Tar
{
public:
    // `declaredSize` < 0 writes the real size; otherwise the header claims that size.
    Tar& file(const QByteArray& name, const QByteArray& data, char type = '0', qint64 declaredSize = -1,
        const QByteArray& linkName = {})
    {
        QByteArray header(512, '\0');
        header.replace(0, std::min<qsizetype>(name.size(), 100), name.left(100));
        put(header, 100, "0000644");
        put(header, 108, "0000000");
        put(header, 116, "0000000");
        const qint64 size = declaredSize < 0 ? data.size() : declaredSize;
        if (size > 077777777777) {
            // Past eleven octal digits: a base-256 number, as GNU tar writes it.
            header[124] = char(0x80);
            qToBigEndian<quint64>(quint64(size), header.data() + 128);
        } else {
            put(header, 124, QByteArray::number(size, 8).rightJustified(11, '0'));
        }
        put(header, 136, "14200000000");
        header[156] = type;
        header.replace(157, std::min<qsizetype>(linkName.size(), 100), linkName.left(100));
        put(header, 257, QByteArray("ustar\0", 6));
        put(header, 263, "00");
        header.replace(148, 8, QByteArray(8, ' '));
        int sum = 0;
        for (char byte : header)
            sum += static_cast<quint8>(byte);
        put(header, 148, QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
        m_bytes += header;
        m_bytes += data;
        m_bytes += QByteArray((512 - data.size() % 512) % 512, '\0');
        return *this;
    }

    Tar& raw(const QByteArray& bytes)
    {
        m_bytes += bytes;
        return *this;
    }

    QByteArray bytes(bool withEnd = true) const { return withEnd ? m_bytes + QByteArray(1024, '\0') : m_bytes; }

    bool write(const QString& path, bool withEnd = true) const
    {
        QFile out(path);
        return out.open(QIODevice::WriteOnly) && out.write(bytes(withEnd)) >= 0;
    }

private:
    static void put(QByteArray& header, int offset, const QByteArray& value)
    {
        header.replace(offset, value.size(), value);
    }

    QByteArray m_bytes;
};

// An Info-ZIP Unicode path field that names the member `unicode` in place of
// the header's name `forName`.
inline QByteArray unicodePathField(const QByteArray& forName, const QByteArray& unicode)
{
    QByteArray body(5, '\0');
    body[0] = '\x01';
    qToLittleEndian<quint32>(crc32(forName), body.data() + 1);
    body += unicode;
    QByteArray field("\x75\x70\0\0", 4);
    qToLittleEndian<quint16>(quint16(body.size()), field.data() + 2);
    return field + body;
}

// Where the local header of the ZIP member named `name` starts; -1 when there is none.
inline qsizetype localHeaderOf(const QByteArray& archive, const QByteArray& name)
{
    for (qsizetype at = archive.indexOf("PK\x03\x04"); at >= 0 && at + 30 <= archive.size();
         at = archive.indexOf("PK\x03\x04", at + 1)) {
        const quint16 length = qFromLittleEndian<quint16>(archive.constData() + at + 26);
        if (archive.mid(at + 30, length) == name)
            return at;
    }
    return -1;
}

// Where the central directory header of the ZIP member named `name` starts; -1 when there is none.
inline qsizetype centralHeaderOf(const QByteArray& archive, const QByteArray& name)
{
    for (qsizetype at = archive.indexOf("PK\x01\x02"); at >= 0 && at + 46 <= archive.size();
         at = archive.indexOf("PK\x01\x02", at + 1)) {
        const quint16 length = qFromLittleEndian<quint16>(archive.constData() + at + 28);
        if (archive.mid(at + 46, length) == name)
            return at;
    }
    return -1;
}

inline void put32(QByteArray& bytes, qsizetype at, quint32 value)
{
    qToLittleEndian<quint32>(value, bytes.data() + at);
}

// The text of one Joplin item file: the text, a blank line and the metadata.
inline QByteArray joplinItem(const QString& text, const QString& id, int type, const QString& extraMetadata = {})
{
    QString item;
    if (!text.isEmpty())
        item = text + QStringLiteral("\n\n");
    item += QStringLiteral("id: %1\n").arg(id);
    if (!extraMetadata.isEmpty())
        item += extraMetadata + QLatin1Char('\n');
    item += QStringLiteral("type_: %1").arg(type);
    return item.toUtf8();
}

} // namespace ArchiveBuilder
