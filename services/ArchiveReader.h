#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>

class QFileDevice;
struct archive;

// Archives are read, written and copied in pieces of this many bytes.
inline constexpr qsizetype kArchivePieceSize = 256 * 1024;

// Reads a ZIP archive (by its central directory) or a tar archive through
// libarchive, member by member, each member's bytes streamed in pieces and
// checked against its listed size and checksum. A member whose bytes are
// damaged is an error for that member alone: the members after it are read.
class ArchiveReader
{
public:
    enum class Format { Zip, Tar };
    enum class Kind { File, Folder, Link, Other };

    struct Member
    {
        QString name;
        Kind kind = Kind::File;
        // As the archive lists it; nothing when it does not.
        std::optional<quint64> size;
        // False when the archive describes the member in two ways that differ.
        bool consistent = true;
    };

    // Takes each piece of a member's bytes, in order; false stops the read.
    using Sink = std::function<bool(QByteArrayView piece)>;

    explicit ArchiveReader(Format format);
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // False when the file cannot be read.
    bool open(const QString& path);
    // The next member; nothing at the end, or where the rest of the archive
    // cannot be reached (then damaged() is true).
    std::optional<Member> next();
    // The bytes of the member next() gave; false when they are damaged, are
    // more or fewer than listed, or the sink refused them.
    bool read(const Sink& sink);
    // The member's bytes whole; nothing when read() fails or the member is
    // larger than `limit`.
    std::optional<QByteArray> readAll(quint64 limit);
    // The member's bytes into a file.
    bool copy(QFileDevice& file);

    bool damaged() const { return m_damaged; }
    QString errorString() const { return m_error; }

private:
    bool start();
    void close();
    bool skipTo(qint64 index);

    const Format m_format;
    QByteArray m_path;
    archive* m_archive = nullptr;
    // Headers read since the archive was opened.
    qint64 m_index = -1;
    std::optional<Member> m_current;
    bool m_reopen = false;
    bool m_damaged = false;
    QString m_error;
};
