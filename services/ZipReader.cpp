/*
 * Opens a ZIP file, reads its central directory into entries with an index by name, and streams a
 * member's bytes to a caller's sink one piece at a time. Stored members are passed through, and
 * deflated ones go through one reused raw inflater. Length and CRC-32 are checked at the end. open
 * must succeed before find, read or readAll. Entry pointers point into m_entries, which the next
 * open clears. The data offset is taken from the local header only when a member is read.
 */
#include "services/ZipReader.h"

#include "services/ZipFormat.h"

#include <QStringDecoder>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <limits>

using namespace ZipFormat;

namespace {

constexpr qint64 kEndSize = 22;
constexpr qint64 kZip64LocatorSize = 20;
constexpr qint64 kZip64EndSize = 56;
constexpr qint64 kCentralSize = 46;
constexpr qint64 kLocalSize = 30;
constexpr qint64 kMaxCommentSize = 0xFFFF;
constexpr quint16 kUnicodePathField = 0x7075;
constexpr quint16 kEncryptedFlag = 0x0001;

// Little-endian reads with no range check; callers keep the field within bytes.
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

// The extra field of that id within a central or local header's extra bytes.
std::optional<QByteArrayView> extraField(QByteArrayView extra, quint16 id)
{
    qsizetype at = 0;
    while (at + 4 <= extra.size()) {
        const quint16 fieldId = u16(extra, at);
        const quint16 length = u16(extra, at + 2);
        if (at + 4 + length > extra.size())
            break;
        if (fieldId == id)
            return extra.sliced(at + 4, length);
        at += 4 + length;
    }
    return std::nullopt;
}

// Names are UTF-8 when the archive says so or when they read as UTF-8; an
// Info-ZIP Unicode path field names the member when it belongs to that name.
QString memberName(QByteArrayView raw, quint16 flags, QByteArrayView extra)
{
    if (flags & kUtf8Flag)
        return QString::fromUtf8(raw);
    // The Unicode path field names the member only when its version byte is 1 and its CRC matches
    // the raw name's. Otherwise the name is tried as UTF-8 and falls back to Latin-1.
    if (const std::optional<QByteArrayView> unicode = extraField(extra, kUnicodePathField); unicode
        && unicode->size() >= 5 && quint8(unicode->at(0)) == 1
        && u32(*unicode, 1) == crc32(0, reinterpret_cast<const Bytef*>(raw.data()), uInt(raw.size())))
        return QString::fromUtf8(unicode->sliced(5));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString name = utf8(raw);
    return utf8.hasError() ? QString::fromLatin1(raw) : name;
}

// Entries made on Unix carry their file mode in the top 16 bits of the external attributes, and a
// link type there wins even over a trailing slash. A trailing slash, a Unix directory mode or the
// DOS directory bit gives a Folder. Example: madeBy 0x031E with attributes 0xA1FF0000 gives mode
// 0120777, a link.
ZipReader::Kind kindOf(const QString& name, quint16 madeBy, quint32 externalAttributes)
{
    constexpr int kUnix = 3;
    constexpr quint32 kTypeMask = 0170000;
    constexpr quint32 kLinkType = 0120000;
    constexpr quint32 kFolderType = 0040000;
    constexpr quint32 kDosFolder = 0x10;
    const quint32 mode = externalAttributes >> 16;
    if (madeBy >> 8 == kUnix && (mode & kTypeMask) == kLinkType)
        return ZipReader::Kind::Link;
    if (name.endsWith(QLatin1Char('/')) || (madeBy >> 8 == kUnix && (mode & kTypeMask) == kFolderType)
        || (externalAttributes & kDosFolder))
        return ZipReader::Kind::Folder;
    return ZipReader::Kind::File;
}

} // namespace

// One raw deflate stream, reset for each member instead of made afresh.
class ZipReader::Inflater
{
public:
    // Negative window bits select raw deflate with no zlib header. A failed init leaves m_ready
    // false, so every reset fails.
    Inflater() { m_ready = inflateInit2(&m_stream, -MAX_WBITS) == Z_OK; }
    ~Inflater()
    {
        if (m_ready)
            inflateEnd(&m_stream);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    bool reset() { return m_ready && inflateReset(&m_stream) == Z_OK; }
    z_stream& stream() { return m_stream; }

private:
    z_stream m_stream {};
    bool m_ready = false;
};

ZipReader::ZipReader()
    : m_inflater(std::make_unique<Inflater>())
{ }

ZipReader::~ZipReader() = default;

QByteArray ZipReader::readAt(quint64 offset, qint64 size) const
{
    if (offset > m_fileSize || quint64(size) > m_fileSize - offset || !m_file.seek(qint64(offset)))
        return {};
    QByteArray bytes = m_file.read(size);
    return bytes.size() == size ? bytes : QByteArray();
}

// Drops the previous listing and closes the previous file before anything else.
bool ZipReader::open(const QString& path)
{
    m_entries.clear();
    m_byName.clear();
    m_file.close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    m_fileSize = quint64(m_file.size());
    if (m_fileSize < quint64(kEndSize))
        return false;

    // The end record is the last one whose comment reaches no further than the file.
    const qint64 tailSize = qint64(std::min<quint64>(m_fileSize, kEndSize + kMaxCommentSize));
    const quint64 tailStart = m_fileSize - quint64(tailSize);
    const QByteArray tail = readAt(tailStart, tailSize);
    if (tail.isEmpty())
        return false;
    qsizetype end = -1;
    // The backward scan takes the candidate nearest the end of the file whose comment still fits.
    // Example: a 100-byte file is searched from offset 78 down.
    for (qsizetype at = tail.size() - kEndSize; at >= 0; --at) {
        if (u32(tail, at) == kEndSignature && at + kEndSize + u16(tail, at + 20) <= tail.size()) {
            end = at;
            break;
        }
    }
    if (end < 0)
        return false;
    quint64 count = u16(tail, end + 10);
    quint64 directorySize = u32(tail, end + 12);
    quint64 directoryOffset = u32(tail, end + 16);

    const quint64 endOffset = tailStart + quint64(end);
    if (endOffset >= quint64(kZip64LocatorSize)) {
        const QByteArray locator = readAt(endOffset - kZip64LocatorSize, kZip64LocatorSize);
        if (!locator.isEmpty() && u32(locator, 0) == kZip64LocatorSignature) {
            const QByteArray record = readAt(u64(locator, 8), kZip64EndSize);
            if (record.isEmpty() || u32(record, 0) != kZip64EndSignature)
                return false;
            count = u64(record, 32);
            directorySize = u64(record, 40);
            directoryOffset = u64(record, 48);
        }
    }
    // The directory must end before the end record starts.
    if (directoryOffset > endOffset || directorySize > endOffset - directoryOffset)
        return false;
    return readCentralDirectory(directoryOffset, directorySize, count);
}

bool ZipReader::readCentralDirectory(quint64 offset, quint64 size, quint64 count)
{
    // Each header takes at least its fixed part, so a forged count asks for no more than the file holds.
    if (count > size / kCentralSize)
        return false;
    const QByteArray directory = readAt(offset, qint64(size));
    if (directory.size() != qsizetype(size))
        return false;
    m_entries.reserve(qsizetype(count));
    qsizetype at = 0;
    for (quint64 i = 0; i < count; ++i) {
        if (at + kCentralSize > directory.size() || u32(directory, at) != kCentralSignature)
            return false;
        const quint16 nameLength = u16(directory, at + 28);
        const quint16 extraLength = u16(directory, at + 30);
        const quint16 commentLength = u16(directory, at + 32);
        const qsizetype variable = qsizetype(nameLength) + extraLength + commentLength;
        if (at + kCentralSize + variable > directory.size())
            return false;
        const QByteArrayView raw = QByteArrayView(directory).sliced(at + kCentralSize, nameLength);
        const QByteArrayView extra = QByteArrayView(directory).sliced(at + kCentralSize + nameLength, extraLength);

        Entry entry;
        entry.flags = u16(directory, at + 8);
        entry.method = u16(directory, at + 10);
        entry.crc = u32(directory, at + 16);
        entry.compressedSize = u32(directory, at + 20);
        entry.size = u32(directory, at + 24);
        entry.localHeaderOffset = u32(directory, at + 42);
        // Zip64 gives the fields that did not fit, in this order.
        const std::optional<QByteArrayView> zip64 = extraField(extra, kZip64Field);
        qsizetype field = 0;
        // Example: when only localHeaderOffset holds the quint32 maximum, it takes the first 8
        // bytes of the Zip64 field.
        for (quint64* value : {&entry.size, &entry.compressedSize, &entry.localHeaderOffset}) {
            if (*value != std::numeric_limits<quint32>::max())
                continue;
            if (!zip64 || field + 8 > zip64->size())
                return false;
            *value = u64(*zip64, field);
            field += 8;
        }
        entry.name = memberName(raw, entry.flags, extra);
        // Offset 4 holds the version made by, and offset 38 the external attributes.
        entry.kind = kindOf(entry.name, u16(directory, at + 4), u32(directory, at + 38));
        // QHash::insert replaces an existing key, so a name listed twice finds the later entry,
        // the one unpacking would leave.
        m_byName.insert(entry.name, m_entries.size());
        m_entries.append(std::move(entry));
        at += kCentralSize + variable;
    }
    return true;
}

const ZipReader::Entry* ZipReader::find(const QString& name) const
{
    const auto found = m_byName.constFind(name);
    return found == m_byName.cend() ? nullptr : &m_entries.at(*found);
}

// The data starts after the local header's own name and extra lengths, which may differ from the
// central ones. The packed bytes must then fit within the file.
std::optional<quint64> ZipReader::dataOffset(const Entry& entry) const
{
    const QByteArray header = readAt(entry.localHeaderOffset, kLocalSize);
    if (header.isEmpty() || u32(header, 0) != kLocalSignature)
        return std::nullopt;
    const quint64 start = entry.localHeaderOffset + kLocalSize + u16(header, 26) + u16(header, 28);
    if (start > m_fileSize || entry.compressedSize > m_fileSize - start)
        return std::nullopt;
    return start;
}

bool ZipReader::read(const Entry& entry, const Sink& sink) const
{
    // Only files are read, and only when they are not encrypted, are stored or deflated, and, when
    // stored, have equal packed and unpacked sizes.
    if (entry.kind != Kind::File || (entry.flags & kEncryptedFlag)
        || (entry.method != kStored && entry.method != kDeflated)
        || (entry.method == kStored && entry.compressedSize != entry.size))
        return false;
    const std::optional<quint64> start = dataOffset(entry);
    if (!start)
        return false;

    uLong crc = crc32(0, nullptr, 0);
    quint64 produced = 0;
    // Output past the listed size is refused before it reaches the sink, so a member that inflates
    // to more than it claims stops there. The CRC covers every byte delivered.
    auto deliver = [&](const char* data, quint64 size) {
        if (size > entry.size - produced)
            return false;
        produced += size;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data), uInt(size));
        return sink(QByteArrayView(data, qsizetype(size)));
    };

    quint64 consumed = 0;
    if (entry.method == kStored) {
        while (consumed < entry.compressedSize) {
            const qint64 size = qint64(std::min<quint64>(kPieceSize, entry.compressedSize - consumed));
            const QByteArray piece = readAt(*start + consumed, size);
            if (piece.isEmpty() || !deliver(piece.constData(), quint64(piece.size())))
                return false;
            consumed += quint64(size);
        }
    } else {
        if (!m_inflater->reset())
            return false;
        z_stream& stream = m_inflater->stream();
        // The output buffer is one piece, or the member's size when that is smaller, and at least
        // one byte so inflate always has room. Example: a 10-byte member gets 10 bytes, and a 1
        // MiB member gets 256 KiB.
        QByteArray output(
            qsizetype(std::min<quint64>(kPieceSize, std::max<quint64>(entry.size, 1))), Qt::Uninitialized);
        QByteArray input;
        int status = Z_OK;
        while (status != Z_STREAM_END) {
            // New input is read only once inflate has used up the last piece, and never beyond
            // compressedSize.
            if (stream.avail_in == 0 && consumed < entry.compressedSize) {
                const qint64 size = qint64(std::min<quint64>(kPieceSize, entry.compressedSize - consumed));
                input = readAt(*start + consumed, size);
                if (input.isEmpty())
                    return false;
                consumed += quint64(size);
                stream.next_in = reinterpret_cast<Bytef*>(input.data());
                stream.avail_in = uInt(input.size());
            }
            const uInt inputBefore = stream.avail_in;
            stream.next_out = reinterpret_cast<Bytef*>(output.data());
            stream.avail_out = uInt(output.size());
            status = inflate(&stream, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END)
                return false;
            const quint64 made = quint64(output.size()) - stream.avail_out;
            if (made > 0 && !deliver(output.constData(), made))
                return false;
            // A stream that ends before its end marker makes no more progress.
            if (made == 0 && stream.avail_in == inputBefore && status == Z_OK)
                return false;
        }
    }
    // A short stream or a CRC mismatch fails even though the sink has already been given every
    // piece.
    return produced == entry.size && crc == entry.crc;
}

// The listed size is checked against limit before reading, and deliver's cap keeps the bytes from
// growing past that size.
std::optional<QByteArray> ZipReader::readAll(const Entry& entry, quint64 limit) const
{
    if (entry.size > limit)
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(qsizetype(entry.size));
    const bool complete = read(entry, [&bytes](QByteArrayView piece) {
        bytes.append(piece);
        return true;
    });
    if (!complete)
        return std::nullopt;
    return bytes;
}
