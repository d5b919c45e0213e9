#include "services/ZipWriter.h"

#include "services/ZipFormat.h"

#include <QFileDevice>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <limits>

using namespace ZipFormat;

namespace {

constexpr quint64 kMax32 = std::numeric_limits<quint32>::max();
constexpr quint64 kMax16 = std::numeric_limits<quint16>::max();
// Made on Unix by a writer of version 3.0 (4.5 with Zip64), as `zip` marks its archives.
constexpr quint16 kMadeBy = (3 << 8) | 30;
constexpr quint16 kMadeByZip64 = (3 << 8) | 45;
constexpr quint16 kNeedsStored = 10;
constexpr quint16 kNeedsDeflate = 20;
constexpr quint16 kNeedsZip64 = 45;
constexpr quint32 kFileAttributes = 0100644u << 16;
constexpr quint32 kFolderAttributes = (040755u << 16) | 0x10;

void put16(QByteArray& bytes, quint64 value)
{
    char data[2];
    qToLittleEndian<quint16>(quint16(value), data);
    bytes.append(data, 2);
}

void put32(QByteArray& bytes, quint64 value)
{
    char data[4];
    qToLittleEndian<quint32>(quint32(value), data);
    bytes.append(data, 4);
}

void put64(QByteArray& bytes, quint64 value)
{
    char data[8];
    qToLittleEndian<quint64>(value, data);
    bytes.append(data, 8);
}

quint32 capped32(quint64 value)
{
    return value >= kMax32 ? quint32(kMax32) : quint32(value);
}

bool isAscii(const QByteArray& name)
{
    return std::all_of(name.cbegin(), name.cend(), [](char c) { return quint8(c) < 0x80; });
}

} // namespace

// One raw deflate stream, reset for each member instead of made afresh.
class ZipWriter::Deflater
{
public:
    Deflater()
    {
        m_ready = deflateInit2(&m_stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Deflater()
    {
        if (m_ready)
            deflateEnd(&m_stream);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    bool reset() { return m_ready && deflateReset(&m_stream) == Z_OK; }
    quint64 bound(quint64 size) { return deflateBound(&m_stream, uLong(size)); }
    z_stream& stream() { return m_stream; }

private:
    z_stream m_stream {};
    bool m_ready = false;
};

ZipWriter::ZipWriter(QIODevice* output, const QDateTime& modified)
    : m_output(output)
    , m_deflater(std::make_unique<Deflater>())
{
    QDateTime local = modified.toLocalTime();
    if (local.date().year() < 1980)
        local = QDateTime(QDate(1980, 1, 1), QTime(0, 0));
    const QDate date = local.date();
    const QTime time = local.time();
    m_dosDate = quint16(((date.year() - 1980) << 9) | (date.month() << 5) | date.day());
    m_dosTime = quint16((time.hour() << 11) | (time.minute() << 5) | (time.second() / 2));
    m_position = quint64(output->pos());
}

ZipWriter::~ZipWriter() = default;

bool ZipWriter::fail(const QString& reason)
{
    if (m_error.isEmpty())
        m_error = reason;
    return false;
}

bool ZipWriter::write(QByteArrayView bytes)
{
    if (m_output->write(bytes.data(), bytes.size()) != bytes.size())
        return fail(m_output->errorString());
    m_position += quint64(bytes.size());
    return true;
}

bool ZipWriter::writeLocalHeader(const Member& member, bool zip64)
{
    QByteArray header;
    header.reserve(30 + member.name.size() + 20);
    put32(header, kLocalSignature);
    put16(header, zip64 ? kNeedsZip64 : member.folder ? kNeedsStored : kNeedsDeflate);
    put16(header, isAscii(member.name) ? 0 : kUtf8Flag);
    put16(header, member.method);
    put16(header, m_dosTime);
    put16(header, m_dosDate);
    put32(header, member.crc);
    put32(header, zip64 ? kMax32 : member.compressedSize);
    put32(header, zip64 ? kMax32 : member.size);
    put16(header, quint64(member.name.size()));
    put16(header, zip64 ? 20 : 0);
    header.append(member.name);
    if (zip64) {
        put16(header, kZip64Field);
        put16(header, 16);
        put64(header, member.size);
        put64(header, member.compressedSize);
    }
    return write(header);
}

bool ZipWriter::addFolder(const QString& name)
{
    Member member;
    member.name = name.toUtf8();
    member.offset = m_position;
    member.folder = true;
    if (!writeLocalHeader(member, false))
        return false;
    m_members.append(member);
    return true;
}

bool ZipWriter::addFile(const QString& name, QByteArrayView data)
{
    Member member;
    member.name = name.toUtf8();
    member.offset = m_position;
    member.size = quint64(data.size());
    member.crc = quint32(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
    if (!m_deflater->reset())
        return fail(QStringLiteral("cannot compress"));
    m_buffer.resize(qsizetype(m_deflater->bound(member.size)));
    z_stream& stream = m_deflater->stream();
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(m_buffer.data());
    stream.avail_out = uInt(m_buffer.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
        return fail(QStringLiteral("cannot compress"));
    member.compressedSize = stream.total_out;
    // What does not shrink is stored as it is.
    QByteArrayView packed(m_buffer.constData(), qsizetype(member.compressedSize));
    member.method = kDeflated;
    if (member.compressedSize >= member.size) {
        member.method = kStored;
        member.compressedSize = member.size;
        packed = data;
    }
    const bool zip64 = member.size >= kMax32 || member.compressedSize >= kMax32;
    if (!writeLocalHeader(member, zip64) || !write(packed))
        return false;
    m_members.append(member);
    return true;
}

bool ZipWriter::addFile(const QString& name, QFileDevice* source)
{
    Member member;
    member.name = name.toUtf8();
    member.offset = m_position;
    member.method = kDeflated;
    const quint64 expected = quint64(std::max<qint64>(source->size() - source->pos(), 0));
    // Decided before the bytes are known: room for the largest deflated form.
    const bool zip64 = m_deflater->bound(expected) >= kMax32 - kPieceSize;
    if (!m_deflater->reset() || !writeLocalHeader(member, zip64))
        return false;

    z_stream& stream = m_deflater->stream();
    QByteArray output(kPieceSize, Qt::Uninitialized);
    uLong crc = crc32(0, nullptr, 0);
    bool atEnd = false;
    while (!atEnd) {
        const QByteArray input = source->read(kPieceSize);
        if (source->error() != QFileDevice::NoError)
            return fail(source->errorString());
        atEnd = input.size() < kPieceSize;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(input.constData()), uInt(input.size()));
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
        stream.avail_in = uInt(input.size());
        int status = Z_OK;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(output.data());
            stream.avail_out = uInt(output.size());
            status = deflate(&stream, atEnd ? Z_FINISH : Z_NO_FLUSH);
            if (status == Z_STREAM_ERROR)
                return fail(QStringLiteral("cannot compress"));
            if (!write(QByteArrayView(output.constData(), output.size() - qsizetype(stream.avail_out))))
                return false;
        } while (stream.avail_out == 0 || (atEnd && status != Z_STREAM_END));
    }
    member.crc = quint32(crc);
    member.size = stream.total_in;
    member.compressedSize = stream.total_out;
    if (!zip64 && (member.size >= kMax32 || member.compressedSize >= kMax32))
        return fail(QStringLiteral("%1 grew while it was read").arg(name));

    // The header was written before the sizes and checksum were known.
    const quint64 end = m_position;
    if (!m_output->seek(qint64(member.offset)))
        return fail(m_output->errorString());
    m_position = member.offset;
    if (!writeLocalHeader(member, zip64) || !m_output->seek(qint64(end)))
        return fail(m_output->errorString());
    m_position = end;
    m_members.append(member);
    return true;
}

bool ZipWriter::finish()
{
    const quint64 directoryOffset = m_position;
    QByteArray directory;
    for (const Member& member : std::as_const(m_members)) {
        QByteArray zip64;
        for (const quint64 value : {member.size, member.compressedSize, member.offset}) {
            if (value >= kMax32)
                put64(zip64, value);
        }
        directory.reserve(directory.size() + 46 + member.name.size() + 24);
        put32(directory, kCentralSignature);
        put16(directory, zip64.isEmpty() ? kMadeBy : kMadeByZip64);
        put16(directory, !zip64.isEmpty() ? kNeedsZip64 : member.folder ? kNeedsStored : kNeedsDeflate);
        put16(directory, isAscii(member.name) ? 0 : kUtf8Flag);
        put16(directory, member.method);
        put16(directory, m_dosTime);
        put16(directory, m_dosDate);
        put32(directory, member.crc);
        put32(directory, capped32(member.compressedSize));
        put32(directory, capped32(member.size));
        put16(directory, quint64(member.name.size()));
        put16(directory, zip64.isEmpty() ? 0 : quint64(zip64.size()) + 4);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, member.folder ? kFolderAttributes : kFileAttributes);
        put32(directory, capped32(member.offset));
        directory.append(member.name);
        if (!zip64.isEmpty()) {
            put16(directory, kZip64Field);
            put16(directory, quint64(zip64.size()));
            directory.append(zip64);
        }
        // Written a piece at a time, so the directory of a large archive is never held whole.
        if (directory.size() >= kPieceSize) {
            if (!write(directory))
                return false;
            directory.clear();
        }
    }
    const quint64 count = quint64(m_members.size());
    const quint64 directorySize = m_position + quint64(directory.size()) - directoryOffset;
    QByteArray end = directory;
    if (count >= kMax16 || directorySize >= kMax32 || directoryOffset >= kMax32) {
        const quint64 recordOffset = m_position + quint64(end.size());
        put32(end, kZip64EndSignature);
        put64(end, 44);
        put16(end, kMadeByZip64);
        put16(end, kNeedsZip64);
        put32(end, 0);
        put32(end, 0);
        put64(end, count);
        put64(end, count);
        put64(end, directorySize);
        put64(end, directoryOffset);
        put32(end, kZip64LocatorSignature);
        put32(end, 0);
        put64(end, recordOffset);
        put32(end, 1);
    }
    put32(end, kEndSignature);
    put16(end, 0);
    put16(end, 0);
    put16(end, std::min(count, kMax16));
    put16(end, std::min(count, kMax16));
    put32(end, capped32(directorySize));
    put32(end, capped32(directoryOffset));
    put16(end, 0);
    return write(end);
}
