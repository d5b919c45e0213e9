/*
 * Reads an archive member by member through ArchiveReader and records each one as an Entry indexed
 * by name. The bytes of files the caller does not take as they come are written one after another
 * into a single temporary file, and lookups later read them back by offset. open() resets what a
 * previous archive left. checkSpace() may compare the listed sizes with free space before
 * unpack(). find, readMember, filesIn, read and copy depend on the entries, the name index and the
 * staging file that unpack() leaves. A full temporary folder ends unpacking with errorString(),
 * while a problem with one member only marks its entry damaged with a problem text.
 */
#include "services/ArchiveContents.h"

#include "store/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStorageInfo>
#include <QTemporaryFile>

#include <limits>

#include <sys/statvfs.h>

namespace {

// "<needed>, more than the <available> free in <folder>".
QString sizeBeyond(quint64 needed, quint64 available, const QString& folder)
{
    // The C locale makes the sizes read the same whatever the user's locale is.
    const QLocale locale = QLocale::c();
    auto size = [&locale](quint64 bytes) {
        // A saturated sum would turn negative as qint64, so it is clamped to the largest qint64.
        return locale.formattedDataSize(qint64(std::min<quint64>(bytes, std::numeric_limits<qint64>::max())));
    };
    return QStringLiteral("%1, more than the %2 free in %3")
        .arg(size(needed), size(available), QDir::toNativeSeparators(folder));
}

std::optional<QString> beyondFreeSpace(quint64 needed, const QString& folder)
{
    const QStorageInfo storage(folder);
    const qint64 available = storage.bytesAvailable();
    // When the free space cannot be told, no objection is raised. Needing exactly the available
    // bytes passes.
    if (!storage.isValid() || available < 0 || needed <= quint64(available))
        return std::nullopt;
    return QStringLiteral("The archive unpacks to %1").arg(sizeBeyond(needed, quint64(available), folder));
}

// The room left on the file system of `file`; nothing when it cannot tell.
std::optional<quint64> roomOf(const QFileDevice& file)
{
    struct statvfs info = {};
    if (file.handle() < 0 || fstatvfs(file.handle(), &info) != 0)
        return std::nullopt;
    // f_bavail counts blocks free to unprivileged users in f_frsize units: 1000 blocks of 4096
    // give 4096000 bytes.
    return quint64(info.f_bavail) * info.f_frsize;
}

// Why `file` has not room for `needed` more bytes; nothing when it has, or
// when its file system cannot tell.
std::optional<QString> beyondRoomOf(const QFileDevice& file, quint64 needed)
{
    const std::optional<quint64> room = roomOf(file);
    // Unknown room raises no objection.
    if (!room || needed <= *room)
        return std::nullopt;
    const quint64 available = *room;
    return QStringLiteral("it unpacks to %1")
        .arg(sizeBeyond(needed, available, QFileInfo(file.fileName()).absolutePath()));
}

quint64 saturatingSum(quint64 total, quint64 more)
{
    // The sum sticks at the maximum instead of wrapping: max-5 plus 10 gives max, so huge listed
    // sizes cannot add up to a small total.
    return more > std::numeric_limits<quint64>::max() - total ? std::numeric_limits<quint64>::max() : total + more;
}

// At the top of the archive or within one folder, each segment plain.
bool isReachable(const QString& name)
{
    // "a/b" passes, but "a/b/c" has too many segments, and "/a" or "a//b" has an empty one. "a/.."
    // fails isPlainName.
    const QStringList segments = name.split(QLatin1Char('/'));
    return segments.size() <= 2 && std::all_of(segments.cbegin(), segments.cend(), [](const QString& segment) {
        return !segment.isEmpty() && ArchiveContents::isPlainName(segment);
    });
}

} // namespace

ArchiveContents::ArchiveContents(ArchiveReader::Format format)
    : m_format(format)
    , m_reader(format)
{ }

ArchiveContents::~ArchiveContents() = default;

bool ArchiveContents::isPlainName(const QString& name)
{
    // Backslashes are refused as well, so no segment can carry a Windows-style path.
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && name != QLatin1String(".")
        && name != QLatin1String("..");
}

bool ArchiveContents::open(const QString& path)
{
    // Reusing the object for another archive starts from no entries and no error.
    m_entries.clear();
    m_byName.clear();
    m_error.clear();
    if (!m_reader.open(path)) {
        m_error = m_reader.errorString();
        return false;
    }
    return true;
}

std::optional<QString> ArchiveContents::checkSpace(const std::function<bool(const QString& name)>& staged) const
{
    quint64 all = 0;
    quint64 inTemporary = 0;
    for (const ZipListing::Entry& entry : m_reader.listing().entries()) {
        all = saturatingSum(all, entry.size);
        // The temporary folder only needs room for the members that `staged` picks, while the data
        // folder needs room for all of them.
        if (staged(entry.name))
            inTemporary = saturatingSum(inTemporary, entry.size);
    }
    // The temporary folder is checked first, so its message wins when both are short.
    if (std::optional<QString> tooLarge = beyondFreeSpace(inTemporary, QDir::tempPath()))
        return tooLarge;
    return beyondFreeSpace(all, Platform::dataDir());
}

QString ArchiveContents::fullFolder() const
{
    return QStringLiteral("the temporary folder %1 is full")
        .arg(QDir::toNativeSeparators(QFileInfo(m_staging->fileName()).absolutePath()));
}

bool ArchiveContents::stage(Entry& entry)
{
    // The check uses the size from the header, and an unknown size counts as 0, so such a member
    // always passes.
    if (const std::optional<QString> tooLarge = beyondRoomOf(*m_staging, entry.size)) {
        // A member that would have fitted at the start found the folder filled up meanwhile.
        if (entry.size <= m_roomAtStart)
            m_error = fullFolder();
        else
            entry.problem = *tooLarge;
        return false;
    }
    // The start offset lets a failed member be cut off again.
    const qint64 start = m_staging->pos();
    bool written = true;
    const bool read = m_reader.read([this, &written](QByteArrayView piece) {
        // A short write returns false, which stops the reader.
        written = m_staging->write(piece.data(), piece.size()) == piece.size();
        return written;
    });
    if (read) {
        entry.stagedAt = start;
        // The bytes actually written become the size, which also fills in a size that was unknown.
        entry.size = quint64(m_staging->pos() - start);
        return true;
    }
    // A full folder fails every member after this one too.
    const std::optional<quint64> room = roomOf(*m_staging);
    // A write that succeeded means the reader refused the bytes. A failed write with less than one
    // piece of room left means the folder is full. Any other write failure is reported with the
    // file's error.
    if (written)
        entry.problem = QStringLiteral("its bytes are damaged");
    else if (room && *room < quint64(kArchivePieceSize))
        m_error = fullFolder();
    else
        entry.problem = QStringLiteral("it could not be unpacked: %1").arg(m_staging->errorString());
    dropFrom(start);
    return false;
}

// The next member takes the room back. A failed write leaves bytes in the
// file's buffer, which would land over the next member: the file is opened
// anew, without them.
void ArchiveContents::dropFrom(qint64 start)
{
    // Closing drops the buffered bytes of the failed write. If reopening, truncating or seeking
    // fails, the file stays closed, and later writes and reads from it fail.
    m_staging->close();
    if (!m_staging->open() || !m_staging->resize(start) || !m_staging->seek(start))
        m_staging->close();
}

bool ArchiveContents::unpack(const Takes& takes, const Take& take)
{
    // Each unpack stages into a new file, and the previous staged bytes go with the old object.
    m_staging = std::make_unique<QTemporaryFile>();
    if (!m_staging->open()) {
        m_error = m_staging->errorString();
        return false;
    }
    // When the room cannot be told, every member counts as having fitted at the start.
    m_roomAtStart = roomOf(*m_staging).value_or(std::numeric_limits<quint64>::max());
    while (const std::optional<ArchiveReader::Member> member = m_reader.next()) {
        Entry entry;
        entry.name = member->name;
        entry.kind = member->kind;
        // "docs/" becomes "docs", matching the names that find and filesIn are given.
        if (entry.kind == Kind::Folder && entry.name.endsWith(QLatin1Char('/')))
            entry.name.chop(1);
        entry.size = member->size.value_or(0);
        // A tar member is looked up by its whole name; a ZIP member only at
        // the top or within one folder.
        if (entry.kind == Kind::File && (m_format == ArchiveReader::Format::Tar || isReachable(entry.name))) {
            // A refused member is neither streamed to the caller nor staged.
            if (const std::optional<QString> refused = m_refuses ? m_refuses(entry) : std::nullopt) {
                entry.damaged = true;
                entry.problem = *refused;
            } else if (takes && takes(entry.name)) {
                // A taken member goes to the caller only, so its stagedAt stays -1.
                entry.damaged = !take(entry, m_reader, &entry.problem);
            } else {
                entry.damaged = !stage(entry);
                // Only a full folder sets m_error during staging; unpacking stops and the current
                // member is not recorded.
                if (!m_error.isEmpty())
                    return false;
            }
            // Its bytes were never reached: the header or the lock is what is wrong.
            if (entry.damaged && !member->consistent)
                entry.problem = QStringLiteral("its header is damaged or differs from the archive's directory");
            else if (entry.damaged && member->encrypted)
                entry.problem = QStringLiteral("it is encrypted, and no password is asked for");
            // Set only when the reader's damage also keeps later members out of reach.
            entry.cutShort = entry.damaged && m_reader.damaged();
            if (entry.damaged && entry.problem.isEmpty())
                entry.problem = QStringLiteral("it could not be read");
        }
        // A name listed twice keeps both entries, but the index points at the last: two "a.txt" at
        // 3 and 7 leave m_byName["a.txt"] at 7.
        m_byName.insert(entry.name, m_entries.size());
        m_entries.append(std::move(entry));
    }
    return true;
}

ArchiveContents::Found ArchiveContents::find(const QString& name) const
{
    // An empty name is simply absent, not refused.
    if (name.isEmpty())
        return {};
    // "a/b" or ".." is refused without a lookup.
    if (!isPlainName(name))
        return {nullptr, true};
    const auto found = m_byName.constFind(name);
    if (found == m_byName.cend())
        return {};
    const Entry& entry = m_entries.at(*found);
    // A link is refused, while a folder or another kind just counts as absent.
    if (entry.kind == Kind::Link)
        return {nullptr, true};
    if (entry.kind != Kind::File)
        return {};
    return {&entry, false};
}

ArchiveContents::Member ArchiveContents::readMember(const QString& name) const
{
    const Found found = find(name);
    // Carries whether a missing file was refused.
    if (!found.entry)
        return {false, found.refused, {}};
    std::optional<QByteArray> data = read(*found.entry);
    // A file found but unreadable yields a default Member, with exists false.
    if (!data)
        return {};
    return {true, false, std::move(*data)};
}

ArchiveContents::Listing ArchiveContents::filesIn(const QString& folder, const QString& suffix) const
{
    Listing listing;
    // The folder itself may be a link.
    if (const auto itself = m_byName.constFind(folder);
        itself != m_byName.cend() && m_entries.at(*itself).kind == Kind::Link)
        listing.refused.append(&m_entries.at(*itself));
    // The slash keeps "notesX/a" from matching the folder "notes".
    const QString prefix = folder + QLatin1Char('/');
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Entry& entry = m_entries.at(i);
        if (!entry.name.startsWith(prefix))
            continue;
        const QStringView name = QStringView(entry.name).mid(prefix.size());
        // Only direct children count: "notes/sub/a" and "notes/.hidden" are left out. An empty
        // suffix matches every name.
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.'))
            || !name.endsWith(suffix))
            continue;
        // A name listed twice is read as unpacking would leave it: the last one.
        if (m_byName.value(entry.name) != i)
            continue;
        if (entry.kind == Kind::File)
            listing.files.append(&entry);
        else if (entry.kind != Kind::Folder)
            listing.refused.append(&entry);
    }
    return listing;
}

std::optional<QByteArray> ArchiveContents::read(const Entry& entry, QString* problem) const
{
    auto fail = [problem](const QString& why) -> std::optional<QByteArray> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    // A damaged entry gives the problem recorded at unpacking.
    if (entry.damaged)
        return fail(entry.problem);
    // kMaxRecordBytes >> 20 gives 256 for the message.
    if (entry.size > kMaxRecordBytes)
        return fail(QStringLiteral("it is larger than %1 MB, more than a record holds").arg(kMaxRecordBytes >> 20));
    QByteArray bytes;
    // A member taken as it came, or never staged, has no place to read from.
    if (entry.stagedAt >= 0 && m_staging->seek(entry.stagedAt))
        bytes = m_staging->read(qint64(entry.size));
    // Fewer bytes than the size also fail.
    if (entry.stagedAt < 0 || bytes.size() != qsizetype(entry.size))
        return fail(QStringLiteral("it could not be read back from the temporary file"));
    return bytes;
}

bool ArchiveContents::copy(const Entry& entry, QFileDevice& file, QString* problem) const
{
    auto fail = [problem](const QString& why) {
        if (problem)
            *problem = why;
        return false;
    };
    // Unlike read(), copy sets no record size limit; the bytes go across in pieces of
    // kArchivePieceSize.
    if (entry.damaged || entry.stagedAt < 0 || !m_staging->seek(entry.stagedAt))
        return fail(QStringLiteral("it could not be read"));
    // The room is checked before anything is written, so nothing is written to a file system
    // without room for all of it.
    if (const std::optional<QString> tooLarge = beyondRoomOf(file, entry.size))
        return fail(*tooLarge);
    qint64 left = qint64(entry.size);
    while (left > 0) {
        const QByteArray piece = m_staging->read(std::min<qint64>(kArchivePieceSize, left));
        // An empty read before the size is reached means the staging file ended early or failed.
        if (piece.isEmpty())
            return fail(QStringLiteral("it could not be read: %1").arg(m_staging->errorString()));
        if (file.write(piece) != piece.size())
            return fail(QStringLiteral("it could not be written: %1").arg(file.errorString()));
        left -= piece.size();
    }
    return true;
}
