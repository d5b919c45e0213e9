/*
 * Wraps ZipReader with the rules a restore or import applies. Members are looked up by one plain
 * name or listed one folder deep, and links and odd names are counted as refused rather than read.
 * Whole reads are capped at kMaxRecordBytes, and checkSpace compares the directory's listed sizes
 * with free disk space before any member is unpacked. Found and Listing hold pointers into the
 * reader's entries.
 */
#include "services/ZipContents.h"

#include "store/Platform.h"

#include <QDir>
#include <QFileDevice>
#include <QLocale>
#include <QStorageInfo>

namespace {

// A note or notebook record larger than this is no record: it would only
// take memory.
constexpr quint64 kMaxRecordBytes = 256 * 1024 * 1024;

// A message comes back only when the volume is known and reports its free bytes; an unknown volume
// passes. Example: 5 GiB needed against 2 GiB free gives a message naming both. needed is clamped
// to the qint64 range for formatting.
std::optional<QString> beyondFreeSpace(quint64 needed, const QString& folder)
{
    const QStorageInfo storage(folder);
    const qint64 available = storage.bytesAvailable();
    if (!storage.isValid() || available < 0 || needed <= quint64(available))
        return std::nullopt;
    const QLocale locale = QLocale::c();
    return QStringLiteral("The archive unpacks to %1, more than the %2 free in %3")
        .arg(locale.formattedDataSize(qint64(std::min<quint64>(needed, std::numeric_limits<qint64>::max()))),
            locale.formattedDataSize(available), QDir::toNativeSeparators(folder));
}

// Stops at the quint64 maximum instead of wrapping, so forged huge sizes cannot add up to a small
// total that passes the space check.
quint64 saturatingSum(quint64 total, quint64 more)
{
    return more > std::numeric_limits<quint64>::max() - total ? std::numeric_limits<quint64>::max() : total + more;
}

} // namespace

bool ZipContents::isPlainName(const QString& name)
{
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && name != QLatin1String(".")
        && name != QLatin1String("..");
}

bool ZipContents::open(const QString& path)
{
    return m_reader.open(path);
}

std::optional<QString> ZipContents::checkSpace(const std::function<bool(const ZipReader::Entry&)>& staged) const
{
    quint64 all = 0;
    quint64 inTemporary = 0;
    for (const ZipReader::Entry& entry : m_reader.entries()) {
        if (entry.kind != ZipReader::Kind::File)
            continue;
        all = saturatingSum(all, entry.size);
        if (staged(entry))
            inTemporary = saturatingSum(inTemporary, entry.size);
    }
    // The temporary folder is checked first, so its message is the one returned when both would
    // fail.
    if (std::optional<QString> tooLarge = beyondFreeSpace(inTemporary, QDir::tempPath()))
        return tooLarge;
    return beyondFreeSpace(all, Platform::dataDir());
}

ZipContents::Found ZipContents::find(const QString& name) const
{
    if (name.isEmpty())
        return {};
    // A name with a separator, or one that is "." or "..", is refused and not only reported
    // missing.
    if (!isPlainName(name))
        return {nullptr, true};
    const ZipReader::Entry* entry = m_reader.find(name);
    // A folder under the name counts as no file at all, while a link is refused so that its target
    // is never read.
    if (!entry || entry->kind == ZipReader::Kind::Folder)
        return {};
    if (entry->kind == ZipReader::Kind::Link)
        return {nullptr, true};
    return {entry, false};
}

ZipContents::Member ZipContents::readMember(const QString& name) const
{
    const Found found = find(name);
    if (!found.entry)
        return {false, found.refused, {}};
    std::optional<QByteArray> data = read(*found.entry);
    if (!data)
        return {};
    return {true, false, std::move(*data)};
}

ZipContents::Listing ZipContents::filesIn(const QString& folder, const QString& suffix) const
{
    Listing listing;
    // The folder itself may be a link.
    if (const ZipReader::Entry* itself = m_reader.find(folder); itself && itself->kind == ZipReader::Kind::Link)
        ++listing.refused;
    const QString prefix = folder + QLatin1Char('/');
    for (const ZipReader::Entry& entry : m_reader.entries()) {
        if (!entry.name.startsWith(prefix))
            continue;
        // For folder "notes", the entry "notes/a.md" gives "a.md"; "notes/sub/b.md" is skipped for
        // its slash and "notes/.x.md" for its leading dot.
        const QStringView name = QStringView(entry.name).mid(prefix.size());
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.'))
            || !name.endsWith(suffix))
            continue;
        // A name listed twice is read as unpacking would leave it: the last one.
        if (m_reader.find(entry.name) != &entry)
            continue;
        if (entry.kind == ZipReader::Kind::Link)
            ++listing.refused;
        else if (entry.kind == ZipReader::Kind::File)
            listing.files.append(&entry);
    }
    return listing;
}

std::optional<QByteArray> ZipContents::read(const ZipReader::Entry& entry) const
{
    // A member listed as larger than kMaxRecordBytes gives nothing and is not read.
    return m_reader.readAll(entry, kMaxRecordBytes);
}

bool ZipContents::copy(const ZipReader::Entry& entry, QFileDevice& file) const
{
    return m_reader.read(
        entry, [&file](QByteArrayView piece) { return file.write(piece.data(), piece.size()) == piece.size(); });
}
