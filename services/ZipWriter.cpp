/*
 * Streams a ZIP archive into a QIODevice through libarchive. The constructor sets the format and
 * options and registers writeOut as libarchive's write callback, with this object as its client
 * data. Each add call writes one member header through addHeader and then the member's bytes
 * through writeData, and finish closes the archive so the central directory is written. Any
 * failure goes through fail, which keeps the first reason and clears m_open. After that, every
 * later add or finish returns false without touching the archive, so calls must come as members
 * first, then finish once.
 */
#include "services/ZipWriter.h"

#include "services/ArchiveReader.h"

#include <QFileDevice>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>

ZipWriter::ZipWriter(QIODevice* output, const QDateTime& modified)
    : m_output(output)
    , m_modified(modified.toSecsSinceEpoch())
    , m_archive(archive_write_new())
{
    if (!m_archive) {
        fail(QStringLiteral("cannot start the archive"));
        return;
    }
    // Names are written as given, in UTF-8, with the flag that says so.
    const bool ready = archive_write_set_format_zip(m_archive) == ARCHIVE_OK
        && archive_write_set_options(m_archive, "zip:compression=deflate,zip:hdrcharset=UTF-8") == ARCHIVE_OK
        && archive_write_set_bytes_in_last_block(m_archive, 1) == ARCHIVE_OK
        && archive_write_open2(m_archive, this, nullptr, &ZipWriter::writeOut, nullptr, nullptr) == ARCHIVE_OK;
    if (ready)
        m_open = true;
    else
        fail();
}

ZipWriter::~ZipWriter()
{
    if (m_archive)
        archive_write_free(m_archive);
}

// libarchive hands over each block it has built. A short write counts as failure, and -1 makes
// libarchive stop. Recording the device's message here, before any caller's reasonless fail(),
// keeps the device's reason as the one reported.
ssize_t ZipWriter::writeOut(archive*, void* self, const void* data, size_t size)
{
    auto* writer = static_cast<ZipWriter*>(self);
    const qint64 written = writer->m_output->write(static_cast<const char*>(data), qint64(size));
    if (written != qint64(size)) {
        writer->fail(writer->m_output->errorString());
        return -1;
    }
    return ssize_t(written);
}

bool ZipWriter::fail(const QString& reason)
{
    // Only the first reason is kept. A named reason wins, then libarchive's own message, then a
    // generic one.
    if (m_error.isEmpty()) {
        const char* library = m_archive ? archive_error_string(m_archive) : nullptr;
        m_error = !reason.isEmpty() ? reason
            : library               ? QString::fromUtf8(library)
                                    : QStringLiteral("cannot write the archive");
    }
    // Cleared even when a reason is already held, so every failure path closes the writer.
    m_open = false;
    return false;
}

bool ZipWriter::addHeader(const QString& name, bool folder, qint64 size)
{
    if (!m_open)
        return false;
    archive_entry* entry = archive_entry_new();
    if (!entry)
        return fail(QStringLiteral("out of memory"));
    archive_entry_set_pathname_utf8(entry, name.toUtf8().constData());
    archive_entry_set_filetype(entry, folder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry, folder ? 0755 : 0644);
    archive_entry_set_mtime(entry, m_modified, 0);
    // Sizes of 4 GiB and more get their Zip64 fields from the start.
    archive_entry_set_size(entry, size);
    const int status = archive_write_header(m_archive, entry);
    archive_entry_free(entry);
    // Anything but ARCHIVE_OK, warnings included, fails the member; fail() supplies the false.
    return status == ARCHIVE_OK || fail();
}

bool ZipWriter::writeData(QByteArrayView data)
{
    qsizetype done = 0;
    // archive_write_data may take fewer bytes than offered, so the loop resubmits the rest. A zero
    // or negative count fails at once rather than spinning.
    while (done < data.size()) {
        const la_ssize_t written = archive_write_data(m_archive, data.data() + done, size_t(data.size() - done));
        if (written <= 0)
            return fail();
        done += qsizetype(written);
    }
    return true;
}

bool ZipWriter::addFolder(const QString& name)
{
    return addHeader(name, true, 0);
}

bool ZipWriter::addFile(const QString& name, QByteArrayView data)
{
    return addHeader(name, false, data.size()) && writeData(data);
}

bool ZipWriter::addFile(const QString& name, QFileDevice* source)
{
    // The header must carry the size before any data, so the remaining length is taken up front:
    // size 100 at position 40 gives 60. It is clamped to 0 when the position is past the end.
    const qint64 expected = std::max<qint64>(source->size() - source->pos(), 0);
    if (!addHeader(name, false, expected))
        return false;
    qint64 copied = 0;
    while (copied < expected) {
        const QByteArray piece = source->read(std::min<qint64>(kArchivePieceSize, expected - copied));
        // An empty read before the expected count means either a device error or a file that
        // shrank after its size was taken.
        if (piece.isEmpty())
            return fail(source->error() != QFileDevice::NoError
                    ? source->errorString()
                    : QStringLiteral("%1 shrank while it was read").arg(name));
        if (!writeData(piece))
            return false;
        copied += piece.size();
    }
    // The header already promised exactly `expected` bytes, so a source with more to read fails
    // rather than writing a member of the wrong size.
    if (!source->atEnd())
        return fail(QStringLiteral("%1 grew while it was read").arg(name));
    return true;
}

bool ZipWriter::finish()
{
    if (!m_open)
        return false;
    // Cleared before closing, so nothing can be added after finish, whether the close succeeds or
    // not.
    m_open = false;
    return archive_write_close(m_archive) == ARCHIVE_OK || fail();
}
