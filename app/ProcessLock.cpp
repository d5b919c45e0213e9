#include "app/ProcessLock.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A holder on its way out removes the file it held: whoever locked that file
// meanwhile opens the new one.
constexpr int LockAttempts = 8;
constexpr unsigned long RetryIntervalMs = 10;

} // namespace

ProcessLock::ProcessLock(const QString& path)
    : m_path(path)
{ }

ProcessLock::~ProcessLock()
{
    if (m_file < 0)
        return;
    // Removed while still held, so nobody takes a file that is about to go.
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_file);
}

ProcessLock::Result ProcessLock::tryLock()
{
    if (m_file >= 0)
        return Result::Locked;
    Result result = Result::Unavailable;
    for (int attempt = 0; attempt < LockAttempts; ++attempt) {
        result = lockOnce();
        if (result != Result::Locked || isStillAtPath()) {
            if (result == Result::Locked)
                recordHolder();
            return result;
        }
        ::close(m_file);
        m_file = -1;
    }
    return Result::HeldElsewhere;
}

ProcessLock::Result ProcessLock::tryLock(std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    for (;;) {
        const Result result = tryLock();
        if (result != Result::HeldElsewhere || deadline.hasExpired())
            return result;
        QThread::msleep(RetryIntervalMs);
    }
}

// An advisory lock of the whole open file: unlike a record lock, it stays when
// the process opens and closes the same file elsewhere, and a program the
// process starts does not inherit it.
ProcessLock::Result ProcessLock::lockOnce()
{
    const int file = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (file < 0) {
        qWarning().noquote() << "Cannot open the lock file" << m_path << ":" << std::strerror(errno);
        return Result::Unavailable;
    }
    if (::flock(file, LOCK_EX | LOCK_NB) == 0) {
        m_file = file;
        return Result::Locked;
    }
    const int error = errno;
    ::close(file);
    if (error == EWOULDBLOCK)
        return Result::HeldElsewhere;
    qWarning().noquote() << "Cannot lock" << m_path << ":" << std::strerror(error);
    return Result::Unavailable;
}

bool ProcessLock::isStillAtPath() const
{
    struct stat held = {};
    struct stat atPath = {};
    return ::fstat(m_file, &held) == 0 && ::stat(QFile::encodeName(m_path).constData(), &atPath) == 0
        && held.st_dev == atPath.st_dev && held.st_ino == atPath.st_ino;
}

// Written as QLockFile writes its files (process id, program name, host), so
// an earlier version of the program that locks with QLockFile sees a live holder.
void ProcessLock::recordHolder() const
{
    const QByteArray holder = QByteArray::number(qint64(::getpid())) + '\n'
        + QFile::encodeName(QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).fileName()) + '\n'
        + QSysInfo::machineHostName().toUtf8() + '\n';
    if (::ftruncate(m_file, 0) != 0 || ::pwrite(m_file, holder.constData(), size_t(holder.size()), 0) != holder.size())
        qWarning().noquote() << "Cannot write the lock file" << m_path << ":" << std::strerror(errno);
}

qint64 ProcessLock::holderPid() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const qint64 pid = file.readLine().trimmed().toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}
