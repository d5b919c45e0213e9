#include "services/TarReader.h"

#include <QFile>

#include <algorithm>

namespace {

constexpr qint64 kBlock = 512;
constexpr int kNameLength = 100;
constexpr int kSizeOffset = 124;
constexpr int kSizeLength = 12;
constexpr int kChecksumOffset = 148;
constexpr int kChecksumLength = 8;
constexpr int kTypeOffset = 156;
constexpr int kMagicOffset = 257;
constexpr int kPrefixOffset = 345;
constexpr int kPrefixLength = 155;

// Records that describe the member after them instead of being one.
constexpr char kGnuLongName = 'L';
constexpr char kGnuLongLinkName = 'K';
constexpr char kPaxHeader = 'x';
constexpr char kPaxGlobalHeader = 'g';

bool isZeroBlock(const QByteArray& header)
{
    return std::all_of(header.cbegin(), header.cend(), [](char byte) { return byte == 0; });
}

// An octal number padded with spaces or NULs; -1 when the field holds anything else.
qint64 octalField(const QByteArray& header, int offset, int length)
{
    const QByteArray field = header.mid(offset, length).replace('\0', ' ').trimmed();
    if (field.isEmpty())
        return 0;
    bool ok = false;
    const qint64 value = field.toLongLong(&ok, 8);
    return ok && value >= 0 ? value : -1;
}

// The header sum with its own checksum field counted as spaces; old
// writers summed signed bytes, so both forms are accepted.
bool hasValidChecksum(const QByteArray& header)
{
    const qint64 stored = octalField(header, kChecksumOffset, kChecksumLength);
    if (stored < 0)
        return false;
    qint64 unsignedSum = 0;
    qint64 signedSum = 0;
    for (int i = 0; i < kBlock; ++i) {
        const bool inChecksum = i >= kChecksumOffset && i < kChecksumOffset + kChecksumLength;
        const char byte = inChecksum ? ' ' : header.at(i);
        unsignedSum += static_cast<unsigned char>(byte);
        signedSum += static_cast<signed char>(byte);
    }
    return stored == unsignedSum || stored == signedSum;
}

QByteArray untilNul(QByteArray bytes)
{
    const qsizetype end = bytes.indexOf('\0');
    if (end >= 0)
        bytes.truncate(end);
    return bytes;
}

// A ustar header may keep the leading folders of a long path in its prefix field.
QString nameField(const QByteArray& header)
{
    QByteArray name = untilNul(header.left(kNameLength));
    if (header.mid(kMagicOffset, 5) == "ustar") {
        const QByteArray prefix = untilNul(header.mid(kPrefixOffset, kPrefixLength));
        if (!prefix.isEmpty())
            name = prefix + '/' + name;
    }
    return QString::fromUtf8(name).trimmed();
}

// The "path" of pax records, each written as "<length> <key>=<value>\n";
// a null string when there is none.
QString paxPath(const QByteArray& records)
{
    QString path;
    qsizetype pos = 0;
    while (pos < records.size()) {
        const qsizetype space = records.indexOf(' ', pos);
        if (space < 0)
            break;
        bool ok = false;
        const qsizetype length = records.mid(pos, space - pos).toLongLong(&ok);
        if (!ok || length <= space - pos || pos + length > records.size())
            break;
        const QByteArray record = records.mid(space + 1, pos + length - space - 1);
        const qsizetype equals = record.indexOf('=');
        if (equals >= 0 && record.left(equals) == "path")
            path = QString::fromUtf8(record.mid(equals + 1).chopped(record.endsWith('\n') ? 1 : 0)).trimmed();
        pos += length;
    }
    return path;
}

} // namespace

namespace TarReader {

TarContents read(const QString& path)
{
    TarContents contents;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return contents;
    const qint64 fileSize = file.size();
    QString longName;
    while (true) {
        const QByteArray header = file.read(kBlock);
        if (header.size() < kBlock) {
            // A partial block is a cut archive; nothing at all is simply the end.
            contents.damaged = !header.isEmpty();
            break;
        }
        if (isZeroBlock(header))
            break;
        if (!hasValidChecksum(header)) {
            contents.damaged = true;
            break;
        }
        TarEntry entry;
        qint64 size = octalField(header, kSizeOffset, kSizeLength);
        if (size < 0)
            size = 0;
        // Checked before reading, so a forged size never asks for memory the file cannot fill.
        if (size > fileSize - file.pos()) {
            contents.damaged = true;
            break;
        }
        entry.data = file.read(size);
        if (entry.data.size() != size) {
            contents.damaged = true;
            break;
        }
        const qint64 padding = (kBlock - size % kBlock) % kBlock;
        if (padding > 0 && !file.seek(file.pos() + padding)) {
            contents.damaged = true;
            break;
        }
        // Long names come in a record of their own before their member.
        switch (header.at(kTypeOffset)) {
        case kGnuLongName:
            longName = QString::fromUtf8(untilNul(entry.data)).trimmed();
            continue;
        case kPaxHeader:
            if (const QString path = paxPath(entry.data); !path.isNull())
                longName = path;
            continue;
        case kGnuLongLinkName:
        case kPaxGlobalHeader:
            continue;
        default:
            break;
        }
        entry.name = longName.isNull() ? nameField(header) : longName;
        longName = QString();
        contents.entries.append(std::move(entry));
    }
    return contents;
}

} // namespace TarReader
