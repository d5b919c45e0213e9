#pragma once

#include "services/ZipListing.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QFileDevice;
struct archive;

// Archives are read, written and copied in pieces of this many bytes.
inline constexpr qsizetype kArchivePieceSize = 256 * 1024;

// Reads a ZIP archive (by its central directory) or a tar archive through
// libarchive, member by member, each member's bytes streamed in pieces and
// checked against its listed size and checksum. A ZIP member whose header or
// bytes are damaged is an error for that member alone: the members after it
// are found by the directory and read.
class ArchiveReader
{
public:
    enum class Format { Zip, Tar };
    // A sparse file is a tar member listed larger than its bytes: the holes
    // between them would be written out as zeros, so it is never read.
    enum class Kind { File, Folder, Link, Sparse, Other };

    struct Member
    {
        QString name;
        Kind kind = Kind::File;
        // As the archive lists it (a sparse file's with its holes); nothing
        // when it does not.
        std::optional<quint64> size;
        // False when the archive describes the member in two ways that
        // differ, or its header cannot be read.
        bool consistent = true;
        // Its bytes are locked by a password, which is never asked for.
        bool encrypted = false;
    };

    // Takes each piece of a member's bytes, in order; false stops the read.
    using Sink = std::function<bool(QByteArrayView piece)>;

    explicit ArchiveReader(Format format);
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // False when the file cannot be read, or is a ZIP archive that its
    // listing refuses.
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
    // The member's bytes into a file; a write that fails says why in `writeProblem`.
    bool copy(QFileDevice& file, QString* writeProblem);

    bool damaged() const { return m_damaged; }
    QString errorString() const { return m_error; }
    // A ZIP archive's directory, as open() read it.
    const ZipListing& listing() const { return m_listing; }

private:
    class ZipSource;

    bool openTar(const QString& path);
    bool openZip(qsizetype first, qsizetype count);
    void close();
    std::optional<Member> nextInTar();
    std::optional<Member> nextInZip();
    bool readPieces(const Sink& sink, std::optional<quint64> listed);

    const Format m_format;
    archive* m_archive = nullptr;
    std::unique_ptr<ZipSource> m_source;
    ZipListing m_listing;
    // The listing's entry next() gave last.
    qsizetype m_position = -1;
    // libarchive was opened on the entries from here up to m_windowEnd.
    qsizetype m_windowStart = 0;
    qsizetype m_windowEnd = 0;
    // No header was read since libarchive was opened.
    bool m_fresh = false;
    // libarchive can read no more since a member's damage.
    bool m_reopen = false;
    std::optional<Member> m_current;
    std::optional<quint32> m_currentCrc;
    bool m_damaged = false;
    QString m_error;
};
