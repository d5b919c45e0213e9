/*
 * Writes an attachment's bytes to a new file in a per-attachment folder under a private root in
 * the temporary directory and returns its path, or an empty string on any failure. write checks
 * the id first. It then prepares the root and the attachment's folder with ensurePrivateDirectory,
 * names the file with fileNameFor, and creates the file exclusively without following links.
 */
#include "editor/AttachmentTempCopy.h"

#include "store/AttachmentRepository.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AttachmentTempCopy {

namespace {

// A folder that only this user can enter; one that someone else made in the
// shared temporary directory is not used.
bool ensurePrivateDirectory(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // An existing path is accepted here; the checks below decide whether it can be used.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info
    {
    };
    // lstat, not stat: a symlink at the path is seen as a link, fails S_ISDIR and is refused.
    if (::lstat(native.constData(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    // A directory owned by this user that has any group or other bits is tightened to 0700; if
    // chmod fails, the folder counts as unusable.
    return (info.st_mode & 0077) == 0 || ::chmod(native.constData(), 0700) == 0;
}

} // namespace

QString fileNameFor(const QString& id, const QString& recordedName)
{
    // Only the last path component is kept, so a recorded name such as "../x.pdf" gives "x.pdf"
    // and cannot point outside the folder.
    const QString base = QFileInfo(recordedName).fileName();
    if (base.isEmpty() || base == QLatin1StringView(".") || base == QLatin1StringView(".."))
        return id + QLatin1StringView(".bin");
    return base;
}

QString write(const QString& id, const QString& recordedName, const QByteArray& bytes)
{
    // The id becomes a folder name, so it is checked before any path is built from it.
    if (!AttachmentRepository::isValidId(id))
        return {};
    const QString root = QDir::tempPath() + QLatin1StringView("/zorvelidane-notes");
    const QString folder = root + QLatin1Char('/') + id;
    // The root comes first because the attachment's folder is created inside it.
    if (!ensurePrivateDirectory(root) || !ensurePrivateDirectory(folder)) {
        qWarning() << "openAttachment: unusable temp folder" << folder;
        return {};
    }
    const QString path = folder + QLatin1Char('/') + fileNameFor(id, recordedName);

    // A fresh file each time: whatever stands at the path (an earlier copy,
    // a symlink) is replaced, never written through.
    const QByteArray nativePath = QFile::encodeName(path);
    ::unlink(nativePath.constData());
    // O_EXCL and O_NOFOLLOW together make open fail if anything reappears at the path after the
    // unlink, rather than write through it.
    const int fd = ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    QFile file;
    // Once the QFile opens, it owns fd through AutoCloseHandle; only when the QFile fails to open
    // is fd closed by hand.
    if (fd < 0 || !file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        qWarning() << "openAttachment: failed to open temp file" << path << qt_error_string(errno);
        return {};
    }
    // A short write returns empty, but the partial file stays on disk.
    if (file.write(bytes) != bytes.size()) {
        qWarning() << "openAttachment: short write for" << path;
        file.close();
        return {};
    }
    file.close();
    return path;
}

} // namespace AttachmentTempCopy
