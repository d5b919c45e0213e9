/*
 * Reads a ZIP archive's end record, its optional Zip64 records and its central directory, and
 * checks each member against its local header before anything is unpacked. Each entry must fit
 * before the directory and must agree with its local header on method, encryption flag and name.
 * The entries are then sorted by offset: members that share packed bytes fail the whole read,
 * while a member whose local names run into the next member is only marked damaged. On success the
 * raw directory bytes and their offset are kept, so that directoryOf can build a directory for a
 * run of sorted entries.
 */
#include "services/ZipListing.h"

#include <QFile>
#include <QStringDecoder>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <numeric>

namespace {

constexpr quint32 kLocalSignature = 0x04034b50;
constexpr quint32 kCentralSignature = 0x02014b50;
constexpr quint32 kEndSignature = 0x06054b50;
constexpr quint32 kZip64EndSignature = 0x06064b50;
constexpr quint32 kZip64LocatorSignature = 0x07064b50;
constexpr quint16 kZip64Field = 0x0001;
constexpr quint16 kUnicodePathField = 0x7075;
constexpr quint16 kEncryptedFlag = 0x0001;
constexpr quint16 kUtf8Flag = 0x0800;
constexpr qint64 kEndSize = 22;
constexpr qint64 kZip64LocatorSize = 20;
constexpr qint64 kZip64EndSize = 56;
constexpr qint64 kCentralSize = 46;
constexpr qint64 kLocalSize = 30;
constexpr qint64 kMaxCommentSize = 0xFFFF;

// Little-endian reads with no range check; every caller keeps at plus the width within bytes.
quint16 u16(QByteArrayView bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.data() + at);
}

quint32 u32(QByteArrayView bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.data() + at);
}

quint64 u64(QByteArrayView bytes, qsizetype at)
{
    return qFromLittleEndian<quint64>(bytes.data() + at);
}

// Out of range, a failed seek or a short read all give an empty array. The checks are ordered so
// that offset plus size is never computed and cannot overflow.
QByteArray readAt(QFile& file, quint64 offset, qint64 size)
{
    if (offset > quint64(file.size()) || quint64(size) > quint64(file.size()) - offset || !file.seek(qint64(offset)))
        return {};
    QByteArray bytes = file.read(size);
    return bytes.size() == size ? bytes : QByteArray();
}

// Walks the id, length and data records of an extra block. A record whose stated length runs past
// the end stops the walk, so a truncated record is never sliced. Example: the bytes 01 00 08 00
// followed by eight bytes give those eight bytes for id 1.
std::optional<QByteArrayView> extraField(QByteArrayView extra, quint16 id)
{
    qsizetype at = 0;
    while (at + 4 <= extra.size()) {
        const quint16 length = u16(extra, at + 2);
        if (at + 4 + length > extra.size())
            break;
        if (u16(extra, at) == id)
            return extra.sliced(at + 4, length);
        at += 4 + length;
    }
    return std::nullopt;
}

// The name a header gives, as libarchive reads it: an Info-ZIP Unicode path
// field made for the header's name stands in for that name.
QByteArrayView headerName(QByteArrayView raw, QByteArrayView extra)
{
    const std::optional<QByteArrayView> unicode = extraField(extra, kUnicodePathField);
    // The field needs a version byte of 1 and a four-byte CRC before the name, so at least 5
    // bytes.
    if (!unicode || unicode->size() < 5 || unicode->at(0) != 1)
        return raw;
    const uLong rawCrc = crc32_z(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(raw.data()), size_t(raw.size()));
    // The path is used only when its CRC matches the CRC-32 of the raw name, so a field that
    // belongs to another name is ignored.
    return u32(*unicode, 1) == rawCrc ? unicode->sliced(5) : raw;
}

// Without the UTF-8 flag, the name is tried as UTF-8 and falls back to Latin-1 on any invalid
// sequence, so any byte string gives a name.
QString memberName(QByteArrayView raw, quint16 flags)
{
    if (flags & kUtf8Flag)
        return QString::fromUtf8(raw);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString name = utf8(raw);
    return utf8.hasError() ? QString::fromLatin1(raw) : name;
}

void appendU16(QByteArray& bytes, quint16 value)
{
    char field[2];
    qToLittleEndian(value, field);
    bytes.append(field, 2);
}

void appendU32(QByteArray& bytes, quint32 value)
{
    char field[4];
    qToLittleEndian(value, field);
    bytes.append(field, 4);
}

void appendU64(QByteArray& bytes, quint64 value)
{
    char field[8];
    qToLittleEndian(value, field);
    bytes.append(field, 8);
}

} // namespace

// Clears the listing and the directory so that a failed read leaves nothing from an earlier
// archive, and returns false so callers can return it directly.
bool ZipListing::fail(const QString& reason)
{
    m_entries.clear();
    m_directory.clear();
    m_error = reason;
    return false;
}

bool ZipListing::read(const QString& path)
{
    m_entries.clear();
    m_directory.clear();
    m_directoryOffset = 0;
    m_error.clear();
    // Unbuffered: the local headers are read a few bytes at a time, far apart.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return fail(file.errorString());
    const quint64 fileSize = quint64(file.size());
    if (fileSize < quint64(kEndSize))
        return fail(QStringLiteral("not a ZIP archive"));

    // The end record is the last one whose comment reaches no further than the file.
    const qint64 tailSize = qint64(std::min<quint64>(fileSize, kEndSize + kMaxCommentSize));
    const quint64 tailStart = fileSize - quint64(tailSize);
    const QByteArray tail = readAt(file, tailStart, tailSize);
    qsizetype end = -1;
    // Scanning backward from the last possible start finds the candidate nearest the end of the
    // file. A signature whose comment length would run past the file is passed over. Example: a
    // 100-byte file has a 100-byte tail, and the first candidate is at 78.
    for (qsizetype at = tail.size() - kEndSize; at >= 0; --at) {
        if (u32(tail, at) == kEndSignature && at + kEndSize + u16(tail, at + 20) <= tail.size()) {
            end = at;
            break;
        }
    }
    if (end < 0)
        return fail(QStringLiteral("not a ZIP archive"));
    // Offsets 10, 12 and 16 of the end record hold the entry count, the directory size and the
    // directory offset.
    quint64 count = u16(tail, end + 10);
    quint64 directorySize = u32(tail, end + 12);
    quint64 directoryOffset = u32(tail, end + 16);
    const quint64 endOffset = tailStart + quint64(end);
    // A Zip64 locator sits directly before the end record. Its record's 64-bit fields replace the
    // narrower ones.
    if (endOffset >= quint64(kZip64LocatorSize)) {
        const QByteArray locator = readAt(file, endOffset - kZip64LocatorSize, kZip64LocatorSize);
        if (!locator.isEmpty() && u32(locator, 0) == kZip64LocatorSignature) {
            const QByteArray record = readAt(file, u64(locator, 8), kZip64EndSize);
            // A locator whose record is missing fails the read instead of falling back to the
            // 32-bit values.
            if (record.isEmpty() || u32(record, 0) != kZip64EndSignature)
                return fail(QStringLiteral("the archive's directory is damaged"));
            count = u64(record, 32);
            directorySize = u64(record, 40);
            directoryOffset = u64(record, 48);
        }
    }
    // Each header takes at least its fixed part, so a forged count asks for no more than the file holds.
    if (directoryOffset > endOffset || directorySize > endOffset - directoryOffset
        || count > directorySize / kCentralSize)
        return fail(QStringLiteral("the archive's directory is damaged"));
    const QByteArray directory = readAt(file, directoryOffset, qint64(directorySize));
    if (directory.size() != qsizetype(directorySize))
        return fail(QStringLiteral("the archive's directory is damaged"));

    QList<Entry> entries;
    // Where each member's bytes end, from its local header on: at the least,
    // and as its local header says.
    QList<quint64> leastEnds;
    QList<quint64> ends;
    entries.reserve(qsizetype(count));
    leastEnds.reserve(qsizetype(count));
    ends.reserve(qsizetype(count));
    qsizetype at = 0;
    for (quint64 i = 0; i < count; ++i) {
        if (at + kCentralSize > directory.size() || u32(directory, at) != kCentralSignature)
            return fail(QStringLiteral("the archive's directory is damaged"));
        const quint16 nameLength = u16(directory, at + 28);
        const quint16 extraLength = u16(directory, at + 30);
        // Name, extra field and comment must all lie within the directory before any of them is
        // sliced.
        const qsizetype variable = qsizetype(nameLength) + extraLength + u16(directory, at + 32);
        if (at + kCentralSize + variable > directory.size())
            return fail(QStringLiteral("the archive's directory is damaged"));
        const QByteArrayView extra = QByteArrayView(directory).sliced(at + kCentralSize + nameLength, extraLength);
        const quint16 flags = u16(directory, at + 8);
        Entry entry;
        entry.name = memberName(QByteArrayView(directory).sliced(at + kCentralSize, nameLength), flags);
        entry.size = u32(directory, at + 24);
        entry.crc = u32(directory, at + 16);
        entry.headerAt = at;
        entry.headerSize = kCentralSize + variable;
        quint64 packedSize = u32(directory, at + 20);
        quint64 offset = u32(directory, at + 42);
        // Zip64 gives the fields that did not fit, in this order.
        const std::optional<QByteArrayView> zip64 = extraField(extra, kZip64Field);
        qsizetype field = 0;
        for (quint64* value : {&entry.size, &packedSize, &offset}) {
            // Only fields holding the quint32 maximum are taken from the Zip64 field. Example:
            // when size alone is at the maximum, it takes the first 8 bytes and the other two keep
            // their 32-bit values.
            if (*value != std::numeric_limits<quint32>::max())
                continue;
            if (!zip64 || field + 8 > zip64->size())
                return fail(QStringLiteral("the archive's directory is damaged"));
            *value = u64(*zip64, field);
            field += 8;
        }
        // The member and its local header's fixed part must end before the directory, and the
        // subtractions are ordered so that none goes below zero. Example: directoryOffset 1000,
        // packedSize 900 and offset 80 leave 20 bytes, fewer than 30, so the read fails.
        if (packedSize > directoryOffset || offset > directoryOffset - packedSize
            || directoryOffset - packedSize - offset < quint64(kLocalSize))
            return fail(QStringLiteral("a member reaches beyond its place in the archive"));
        entry.offset = offset;
        // leastEnd leaves out the local name and extra field, whose lengths only the local header
        // gives.
        const quint64 leastEnd = offset + kLocalSize + packedSize;
        quint64 end = leastEnd;
        // Where the data starts is in the local header. A member whose local
        // header cannot be read, or puts its data beyond its place, cannot
        // be read: it is an error of its own.
        const QByteArray local = readAt(file, offset, kLocalSize);
        entry.damaged = local.isEmpty() || u32(local, 0) != kLocalSignature;
        if (!entry.damaged) {
            // The reader goes by the local header: one that packs or locks the
            // member otherwise than the directory says is not the member listed.
            if (u16(local, 8) != u16(directory, at + 10)
                || (u16(local, 6) & kEncryptedFlag) != (flags & kEncryptedFlag))
                return fail(QStringLiteral("a member's headers disagree"));
            const quint16 localNameLength = u16(local, 26);
            const quint64 names = quint64(localNameLength) + u16(local, 28);
            // Local names longer than the room left before the directory mark this member damaged,
            // not the archive, and then add nothing to its end.
            entry.damaged = names > directoryOffset - leastEnd;
            end += entry.damaged ? 0 : names;
            // The reader names the member by its local header, `unzip` by its
            // directory entry: a member the two name otherwise is not read.
            if (!entry.damaged) {
                const QByteArray localNames = readAt(file, offset + kLocalSize, qint64(names));
                entry.damaged = localNames.size() != qsizetype(names)
                    || headerName(QByteArrayView(localNames).first(localNameLength),
                           QByteArrayView(localNames).sliced(localNameLength))
                        != headerName(QByteArrayView(directory).sliced(at + kCentralSize, nameLength), extra);
            }
        }
        entries.append(std::move(entry));
        leastEnds.append(leastEnd);
        ends.append(end);
        at += kCentralSize + variable;
    }
    // Sorting by local header offset lets each member be compared only with the one just before it
    // in the file.
    QList<qsizetype> order(entries.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
        [&entries](qsizetype a, qsizetype b) { return entries.at(a).offset < entries.at(b).offset; });
    for (qsizetype i = 1; i < order.size(); ++i) {
        const qsizetype previous = order.at(i - 1);
        const quint64 start = entries.at(order.at(i)).offset;
        // Data that starts before the previous member's least end means the two share packed
        // bytes, and the whole read fails. Data that starts only within the previous member's
        // local names marks that member damaged. Example: a member at 0 with 100 packed bytes has
        // a least end of 130. A next member at 120 fails the read; one at 140, when the previous
        // member's names take 20 bytes so that its end is 150, marks it damaged.
        if (start < leastEnds.at(previous))
            return fail(QStringLiteral("the archive's members overlap (possible zip bomb)"));
        if (start < ends.at(previous))
            entries[previous].damaged = true;
    }
    m_entries.reserve(entries.size());
    for (const qsizetype index : std::as_const(order))
        m_entries.append(std::move(entries[index]));
    m_directory = directory;
    m_directoryOffset = directoryOffset;
    return true;
}

// Copies the raw central headers of entries first up to end, leaving out damaged ones, and appends
// the end records. Because entries are in offset order, the range is a run of members that follow
// each other in the file.
QByteArray ZipListing::directoryOf(qsizetype first, qsizetype end) const
{
    QByteArray bytes;
    quint64 count = 0;
    for (qsizetype i = first; i < end; ++i) {
        const Entry& entry = m_entries.at(i);
        if (entry.damaged)
            continue;
        bytes.append(QByteArrayView(m_directory).sliced(entry.headerAt, entry.headerSize));
        ++count;
    }
    const quint64 size = quint64(bytes.size());
    constexpr quint16 kMany = std::numeric_limits<quint16>::max();
    constexpr quint32 kFar = std::numeric_limits<quint32>::max();
    // Reaching the 16-bit count or the 32-bit size or offset limit calls for a Zip64 end record
    // and locator. The record sits directly after the copied headers, at recordAt, and the narrow
    // fields below are left at their maxima.
    if (count >= kMany || size >= kFar || m_directoryOffset >= kFar) {
        const quint64 recordAt = m_directoryOffset + size;
        appendU32(bytes, kZip64EndSignature);
        // The size field counts the record minus its signature and this field itself, 56 - 12.
        appendU64(bytes, kZip64EndSize - 12);
        appendU16(bytes, 45);
        appendU16(bytes, 45);
        // Disk numbers are zero, and the locator's disk total is one: the archive is a single
        // file.
        appendU32(bytes, 0);
        appendU32(bytes, 0);
        appendU64(bytes, count);
        appendU64(bytes, count);
        appendU64(bytes, size);
        appendU64(bytes, m_directoryOffset);
        appendU32(bytes, kZip64LocatorSignature);
        appendU32(bytes, 0);
        appendU64(bytes, recordAt);
        appendU32(bytes, 1);
    }
    appendU32(bytes, kEndSignature);
    appendU16(bytes, 0);
    appendU16(bytes, 0);
    appendU16(bytes, quint16(std::min<quint64>(count, kMany)));
    appendU16(bytes, quint16(std::min<quint64>(count, kMany)));
    appendU32(bytes, quint32(std::min<quint64>(size, kFar)));
    appendU32(bytes, quint32(std::min<quint64>(m_directoryOffset, kFar)));
    appendU16(bytes, 0);
    return bytes;
}
