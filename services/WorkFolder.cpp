/*
 * Makes a QTemporaryDir under the default name and writes the running process's id into a mark
 * file inside it. isLeftOver accepts a folder only when its name fits that pattern, when folder
 * and mark are a real directory and a regular file owned by the current user, and when the
 * recorded process is gone.
 */
#include "services/WorkFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QLatin1String MarkName(".zorvelidane-notes-work");

bool isOwnedByUser(const QString& path, bool directory)
{
    struct stat status = {};
    // lstat does not follow links, so a link fails the S_ISDIR or S_ISREG test.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || status.st_uid != ::getuid())
        return false;
    return directory ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode);
}

bool hasWorkFolderName(const QString& folder)
{
    // The name QTemporaryDir gives when no template is set.
    const QRegularExpression name(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(QCoreApplication::applicationName()) + QStringLiteral("-[A-Za-z0-9]{6}")));
    return name.match(QFileInfo(folder).fileName()).hasMatch();
}

// A live maker, another copy of the program with another data folder, is still at work in it.
bool makerIsRunning(const QString& mark)
{
    QFile file(mark);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool valid = false;
    const qint64 pid = file.read(32).trimmed().toLongLong(&valid);
    // Signal 0 only probes. EPERM means a process with that id exists under another user, so it
    // still counts as running.
    return valid && pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

} // namespace

WorkFolder::WorkFolder()
{
    if (!m_folder.isValid())
        return;
    QFile mark(m_folder.filePath(MarkName));
    const QByteArray pid = QByteArray::number(qint64(::getpid()));
    // NewOnly refuses an existing file. A short write or a failed flush leaves the folder unmarked
    // and isValid false.
    m_marked = mark.open(QIODevice::WriteOnly | QIODevice::NewOnly) && mark.write(pid) == pid.size() && mark.flush();
}

bool WorkFolder::isValid() const
{
    return m_marked;
}

QString WorkFolder::path() const
{
    return m_folder.path();
}

QString WorkFolder::filePath(const QString& name) const
{
    return m_folder.filePath(name);
}

bool WorkFolder::isLeftOver(const QString& folder)
{
    const QString mark = QDir(folder).filePath(MarkName);
    return hasWorkFolderName(folder) && isOwnedByUser(folder, true) && isOwnedByUser(mark, false)
        && !makerIsRunning(mark);
}
