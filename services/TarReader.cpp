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

QString nameField(const QByteArray& header)
{
    QByteArray name = header.left(kNameLength);
    const qsizetype end = name.indexOf('\0');
    if (end >= 0)
        name.truncate(end);
    return QString::fromUtf8(name).trimmed();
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
        entry.name = nameField(header);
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
        contents.entries.append(std::move(entry));
    }
    return contents;
}

} // namespace TarReader
