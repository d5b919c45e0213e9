#include "services/ArchiveReader.h"

#include <QFile>
#include <QStringDecoder>

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <locale.h>
#include <unistd.h>

namespace {

// Past a damaged member libarchive is opened again on the entries after it,
// this many at first and twice as many each time it reads them through: a
// damaged member costs a reading of no more than these entries' headers.
constexpr qsizetype kEntriesAfterDamage = 16;
// Where libarchive goes to a place of its own choosing, it may want a few
// bytes there only: the pieces read grow from this size.
constexpr qsizetype kFirstPieceAfterSeek = 16 * 1024;

// libarchive converts member names to the thread's character set; under a
// non-UTF-8 locale a UTF-8 name would not convert at all. Each call runs in
// a UTF-8 locale of this thread alone.
class Utf8Names
{
public:
    Utf8Names()
    {
        static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
        if (utf8)
            m_previous = uselocale(utf8);
    }
    ~Utf8Names()
    {
        if (m_previous)
            uselocale(m_previous);
    }
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;

private:
    locale_t m_previous = locale_t(nullptr);
};

// Names are UTF-8 where they read as UTF-8, otherwise taken byte for byte.
QString memberName(archive_entry* entry)
{
    if (const char* utf8 = archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    const char* raw = archive_entry_pathname(entry);
    if (!raw)
        return {};
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString name = decoder(QByteArrayView(raw));
    return decoder.hasError() ? QString::fromLatin1(raw) : name;
}

ArchiveReader::Kind kindOf(archive_entry* entry)
{
    if (archive_entry_hardlink(entry))
        return ArchiveReader::Kind::Link;
    switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
        return archive_entry_sparse_count(entry) > 0 ? ArchiveReader::Kind::Sparse : ArchiveReader::Kind::File;
    case AE_IFDIR:
        return ArchiveReader::Kind::Folder;
    case AE_IFLNK:
        return ArchiveReader::Kind::Link;
    default:
        return ArchiveReader::Kind::Other;
    }
}

} // namespace

// A ZIP archive as libarchive reads it: the file's bytes up to its
// directory, then a directory of the chosen entries alone.
class ArchiveReader::ZipSource
{
public:
    ZipSource(const QString& path, quint64 directoryOffset)
        : m_file(path)
        , m_directoryOffset(directoryOffset)
        , m_buffer(kArchivePieceSize, Qt::Uninitialized)
    { }

    bool open() { return m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    QString errorString() const { return m_file.errorString(); }

    // Opens `reader` on the archive with this directory.
    bool attach(archive* reader, QByteArray directory)
    {
        m_directory = std::move(directory);
        m_position = 0;
        m_pieceSize = kFirstPieceAfterSeek;
        archive_read_set_read_callback(reader, &ZipSource::readPiece);
        archive_read_set_seek_callback(reader, &ZipSource::seekTo);
        archive_read_set_skip_callback(reader, &ZipSource::skipOver);
        archive_read_set_callback_data(reader, this);
        return archive_read_open1(reader) == ARCHIVE_OK;
    }

private:
    quint64 size() const { return m_directoryOffset + quint64(m_directory.size()); }

    static la_ssize_t readPiece(archive* reader, void* data, const void** piece)
    {
        auto* self = static_cast<ZipSource*>(data);
        if (self->m_position >= self->m_directoryOffset) {
            const quint64 directorySize = quint64(self->m_directory.size());
            const quint64 at = std::min(self->m_position - self->m_directoryOffset, directorySize);
            const qsizetype length = qsizetype(std::min<quint64>(directorySize - at, kArchivePieceSize));
            *piece = self->m_directory.constData() + at;
            self->m_position += quint64(length);
            return length;
        }
        const size_t wanted = size_t(std::min<quint64>(self->m_directoryOffset - self->m_position, self->m_pieceSize));
        self->m_pieceSize = std::min(2 * self->m_pieceSize, kArchivePieceSize);
        ssize_t got = -1;
        do
            got = ::pread(self->m_file.handle(), self->m_buffer.data(), wanted, off_t(self->m_position));
        while (got < 0 && errno == EINTR);
        if (got < 0) {
            const int error = errno;
            archive_set_error(reader, error, "%s", qt_error_string(error).toUtf8().constData());
            return ARCHIVE_FATAL;
        }
        *piece = self->m_buffer.constData();
        self->m_position += quint64(got);
        return got;
    }

    static la_int64_t seekTo(archive*, void* data, la_int64_t offset, int whence)
    {
        auto* self = static_cast<ZipSource*>(data);
        const la_int64_t base = whence == SEEK_CUR ? la_int64_t(self->m_position)
            : whence == SEEK_END                   ? la_int64_t(self->size())
                                                   : 0;
        const la_int64_t size = la_int64_t(self->size());
        if (offset < -base)
            return ARCHIVE_FATAL;
        self->m_position = quint64(offset >= size - base ? size : base + offset);
        self->m_pieceSize = kFirstPieceAfterSeek;
        return la_int64_t(self->m_position);
    }

    static la_int64_t skipOver(archive*, void* data, la_int64_t request)
    {
        auto* self = static_cast<ZipSource*>(data);
        const quint64 skipped
            = std::min<quint64>(quint64(std::max<la_int64_t>(request, 0)), self->size() - self->m_position);
        self->m_position += skipped;
        return la_int64_t(skipped);
    }

    QFile m_file;
    const quint64 m_directoryOffset;
    QByteArray m_directory;
    QByteArray m_buffer;
    quint64 m_position = 0;
    qsizetype m_pieceSize = kFirstPieceAfterSeek;
};

ArchiveReader::ArchiveReader(Format format)
    : m_format(format)
{ }

ArchiveReader::~ArchiveReader()
{
    close();
}

void ArchiveReader::close()
{
    if (m_archive)
        archive_read_free(m_archive);
    m_archive = nullptr;
    m_current.reset();
}

bool ArchiveReader::openTar(const QString& path)
{
    const Utf8Names names;
    m_archive = archive_read_new();
    if (!m_archive)
        return false;
    archive_read_support_format_tar(m_archive);
    if (archive_read_open_filename(m_archive, QFile::encodeName(path).constData(), kArchivePieceSize) != ARCHIVE_OK) {
        m_error = QString::fromUtf8(archive_error_string(m_archive));
        close();
        return false;
    }
    return true;
}

// libarchive is shown a directory of a run of the listed entries, in the
// order of their bytes: the reader knows which entry each header it reads
// belongs to, and can begin again past any.
bool ArchiveReader::openZip(qsizetype first, qsizetype count)
{
    close();
    const qsizetype end = std::min(m_listing.entries().size(), first + count);
    const Utf8Names names;
    m_archive = archive_read_new();
    if (!m_archive)
        return false;
    archive_read_support_format_zip_seekable(m_archive);
    if (!m_source->attach(m_archive, m_listing.directoryOf(first, end))) {
        m_error = QString::fromUtf8(archive_error_string(m_archive));
        close();
        return false;
    }
    m_windowStart = first;
    m_windowEnd = end;
    m_fresh = true;
    return true;
}

bool ArchiveReader::open(const QString& path)
{
    close();
    m_source.reset();
    m_position = -1;
    m_reopen = false;
    m_damaged = false;
    m_error.clear();
    if (m_format == Format::Tar)
        return openTar(path);
    if (!m_listing.read(path)) {
        m_error = m_listing.errorString();
        return false;
    }
    if (m_listing.entries().isEmpty())
        return true;
    m_source = std::make_unique<ZipSource>(path, m_listing.directoryOffset());
    if (!m_source->open()) {
        m_error = m_source->errorString();
        m_source.reset();
        return false;
    }
    return openZip(0, m_listing.entries().size());
}

std::optional<ArchiveReader::Member> ArchiveReader::next()
{
    m_current.reset();
    m_currentCrc.reset();
    if (m_damaged)
        return std::nullopt;
    m_current = m_format == Format::Zip ? nextInZip() : nextInTar();
    return m_current;
}

std::optional<ArchiveReader::Member> ArchiveReader::nextInTar()
{
    if (!m_archive)
        return std::nullopt;
    const Utf8Names names;
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(m_archive, &entry);
    if (status == ARCHIVE_EOF)
        return std::nullopt;
    // A tar header that is not sound leaves no way to find the next one; a
    // warning is about a header field the reader does not need.
    if ((status < ARCHIVE_OK && status != ARCHIVE_WARN) || !entry) {
        m_error = QString::fromUtf8(archive_error_string(m_archive));
        m_damaged = true;
        return std::nullopt;
    }
    Member member;
    member.name = memberName(entry);
    member.kind = kindOf(entry);
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0)
        member.size = quint64(archive_entry_size(entry));
    return member;
}

std::optional<ArchiveReader::Member> ArchiveReader::nextInZip()
{
    const QList<ZipListing::Entry>& entries = m_listing.entries();
    const qsizetype position = m_position + 1;
    if (position >= entries.size())
        return std::nullopt;
    m_position = position;
    const ZipListing::Entry& listed = entries.at(position);
    auto unreadable = [&listed] {
        Member member;
        member.name = listed.name;
        member.kind = listed.name.endsWith(QLatin1Char('/')) ? Kind::Folder : Kind::File;
        member.size = listed.size;
        member.consistent = false;
        return member;
    };
    if (listed.damaged)
        return unreadable();
    if (m_reopen || position >= m_windowEnd) {
        const qsizetype count = m_reopen ? kEntriesAfterDamage : 2 * (m_windowEnd - m_windowStart);
        m_reopen = false;
        if (!openZip(position, count)) {
            m_damaged = true;
            return std::nullopt;
        }
    }
    const Utf8Names names;
    archive_entry* entry = nullptr;
    int status = archive_read_next_header(m_archive, &entry);
    // The first header read takes in the whole directory shown, whose fault
    // it may be: the entry is tried alone.
    if (status == ARCHIVE_FATAL && m_fresh && m_windowEnd - position > 1) {
        if (!openZip(position, 1)) {
            m_damaged = true;
            return std::nullopt;
        }
        status = archive_read_next_header(m_archive, &entry);
    }
    m_fresh = false;
    if (status == ARCHIVE_FATAL || status == ARCHIVE_EOF || !entry) {
        m_error = QString::fromUtf8(archive_error_string(m_archive));
        m_reopen = true;
        return unreadable();
    }
    Member member;
    member.name = memberName(entry);
    member.kind = kindOf(entry);
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0)
        member.size = quint64(archive_entry_size(entry));
    // libarchive warns where the central and local headers differ, and a
    // header of another size than the listed one is not the listed entry's.
    // A name with a NUL in it is cut short there: it is not the member's name.
    const bool nameCut = listed.name.contains(QChar(0));
    if (nameCut)
        member.name = listed.name;
    member.consistent = status == ARCHIVE_OK && !nameCut && (member.kind != Kind::File || member.size == listed.size);
    member.encrypted = archive_entry_is_encrypted(entry) != 0;
    m_currentCrc = listed.crc;
    return member;
}

bool ArchiveReader::read(const Sink& sink)
{
    if (!m_current || !m_current->consistent || m_current->kind != Kind::File || !m_archive)
        return false;
    const std::optional<quint64> listed = m_current->size;
    m_current.reset();
    return readPieces(sink, listed);
}

bool ArchiveReader::readPieces(const Sink& sink, std::optional<quint64> listed)
{
    const bool zip = m_format == Format::Zip;
    quint64 total = 0;
    uLong crc = crc32(0, nullptr, 0);
    auto take = [&](QByteArrayView piece) {
        if (piece.isEmpty())
            return true;
        total += quint64(piece.size());
        if (listed && total > *listed)
            return false;
        if (zip)
            crc = crc32_z(crc, reinterpret_cast<const Bytef*>(piece.data()), size_t(piece.size()));
        return sink(piece);
    };
    while (true) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(m_archive, &block, &size, &offset);
        if (status == ARCHIVE_EOF)
            break;
        // libarchive warns, with the last piece, when a ZIP member's packed
        // size goes on past the end of its stream, as `unzip` allows: the
        // member's size and checksum decide.
        if (status == ARCHIVE_WARN && zip) {
            if (offset < 0 || quint64(offset) != total
                || !take(QByteArrayView(static_cast<const char*>(block), qsizetype(size))))
                return false;
            break;
        }
        if (status < ARCHIVE_OK) {
            m_error = QString::fromUtf8(archive_error_string(m_archive));
            if (status == ARCHIVE_FATAL) {
                if (zip)
                    m_reopen = true;
                else
                    m_damaged = true;
            }
            return false;
        }
        // The pieces follow one another: a member with holes is no file read here.
        if (offset < 0 || quint64(offset) != total
            || !take(QByteArrayView(static_cast<const char*>(block), qsizetype(size))))
            return false;
    }
    if (listed && total != *listed)
        return false;
    if (zip && m_currentCrc && crc != *m_currentCrc) {
        m_error = QStringLiteral("the member's checksum differs");
        return false;
    }
    return true;
}

std::optional<QByteArray> ArchiveReader::readAll(quint64 limit)
{
    if (!m_current || (m_current->size && *m_current->size > limit))
        return std::nullopt;
    QByteArray bytes;
    if (m_current->size)
        bytes.reserve(qsizetype(*m_current->size));
    const bool complete = read([&bytes, limit](QByteArrayView piece) {
        if (quint64(bytes.size() + piece.size()) > limit)
            return false;
        bytes.append(piece);
        return true;
    });
    if (!complete)
        return std::nullopt;
    return bytes;
}

bool ArchiveReader::copy(QFileDevice& file, QString* writeProblem)
{
    return read([&](QByteArrayView piece) {
        if (file.write(piece.data(), piece.size()) == piece.size())
            return true;
        *writeProblem = QStringLiteral("it could not be written: %1").arg(file.errorString());
        return false;
    });
}
