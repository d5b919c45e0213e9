#include "services/ArchiveReader.h"

#include <QFile>
#include <QStringDecoder>

#include <archive.h>
#include <archive_entry.h>

#include <locale.h>

namespace {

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
        return ArchiveReader::Kind::File;
    case AE_IFDIR:
        return ArchiveReader::Kind::Folder;
    case AE_IFLNK:
        return ArchiveReader::Kind::Link;
    default:
        return ArchiveReader::Kind::Other;
    }
}

} // namespace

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
    m_index = -1;
    m_current.reset();
}

bool ArchiveReader::start()
{
    close();
    const Utf8Names names;
    m_archive = archive_read_new();
    if (!m_archive)
        return false;
    if (m_format == Format::Zip)
        archive_read_support_format_zip_seekable(m_archive);
    else
        archive_read_support_format_tar(m_archive);
    if (archive_read_open_filename(m_archive, m_path.constData(), kArchivePieceSize) != ARCHIVE_OK) {
        m_error = QString::fromUtf8(archive_error_string(m_archive));
        close();
        return false;
    }
    return true;
}

bool ArchiveReader::open(const QString& path)
{
    m_path = QFile::encodeName(path);
    m_reopen = false;
    m_damaged = false;
    m_error.clear();
    return start();
}

// After a fatal error libarchive reads nothing more; the ZIP archive is
// opened again and the members up to the damaged one passed over.
bool ArchiveReader::skipTo(qint64 index)
{
    if (!start())
        return false;
    const Utf8Names names;
    archive_entry* entry = nullptr;
    while (m_index < index) {
        const int status = archive_read_next_header(m_archive, &entry);
        if (status == ARCHIVE_EOF || status == ARCHIVE_FATAL)
            return false;
        ++m_index;
    }
    return true;
}

std::optional<ArchiveReader::Member> ArchiveReader::next()
{
    m_current.reset();
    if (m_damaged || !m_archive)
        return std::nullopt;
    if (m_reopen) {
        m_reopen = false;
        if (!skipTo(m_index)) {
            m_damaged = true;
            return std::nullopt;
        }
    }
    const Utf8Names names;
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(m_archive, &entry);
    if (status == ARCHIVE_EOF)
        return std::nullopt;
    // A tar header that is not sound leaves no way to find the next one.
    const bool lost
        = status == ARCHIVE_FATAL || (status < ARCHIVE_OK && status != ARCHIVE_WARN && m_format == Format::Tar);
    if (lost || !entry) {
        m_error = QString::fromUtf8(archive_error_string(m_archive));
        m_damaged = true;
        return std::nullopt;
    }
    ++m_index;
    Member member;
    member.name = memberName(entry);
    member.kind = kindOf(entry);
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0)
        member.size = quint64(archive_entry_size(entry));
    // A ZIP member whose central and local headers differ is not to be trusted;
    // a tar warning is about a header field the reader does not need.
    member.consistent = status == ARCHIVE_OK || (status == ARCHIVE_WARN && m_format == Format::Tar);
    m_current = member;
    return member;
}

bool ArchiveReader::read(const Sink& sink)
{
    if (!m_current || !m_current->consistent || m_current->kind != Kind::File)
        return false;
    const Utf8Names names;
    const std::optional<quint64> listed = m_current->size;
    m_current.reset();
    QByteArray buffer(kArchivePieceSize, Qt::Uninitialized);
    quint64 total = 0;
    while (true) {
        const la_ssize_t read = archive_read_data(m_archive, buffer.data(), size_t(buffer.size()));
        if (read == 0)
            break;
        if (read < 0) {
            m_error = QString::fromUtf8(archive_error_string(m_archive));
            if (read == ARCHIVE_FATAL) {
                if (m_format == Format::Zip)
                    m_reopen = true;
                else
                    m_damaged = true;
            }
            return false;
        }
        total += quint64(read);
        if (listed && total > *listed)
            return false;
        if (!sink(QByteArrayView(buffer.constData(), qsizetype(read))))
            return false;
    }
    return !listed || total == *listed;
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

bool ArchiveReader::copy(QFileDevice& file)
{
    return read([&file](QByteArrayView piece) { return file.write(piece.data(), piece.size()) == piece.size(); });
}
