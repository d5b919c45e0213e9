/*
 * Lets one process per user own a local socket and has later launches forward their message to it.
 * tryStart takes a lock shared across processes, tries to forward to a running server, and only
 * when none answers removes a stale socket file and listens; messages then arrive through
 * onNewConnection as messageReceived. The socket folder is chosen once at construction; when it is
 * empty every process runs on its own.
 */
#include "app/SingleInstance.h"

#include "app/ProcessLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const int ConnectTimeoutMs = 500;
const int WriteTimeoutMs = 1000;
constexpr std::chrono::milliseconds LockTimeout(3000);

// Only this user may be able to write to the folder that holds the socket:
// another local user who made it first would otherwise receive our messages or
// keep the program from starting.
bool isPrivateFolder(const QString& path)
{
    // lstat does not follow links, so a symlink placed at the path fails the S_ISDIR test.
    struct stat status = {};
    return lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode)
        && status.st_uid == getuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool makePrivateFolder(const QString& path)
{
    // mkdir's result is not needed: an existing folder passes if the check finds it private, and a
    // failed mkdir fails that check.
    mkdir(QFile::encodeName(path).constData(), S_IRWXU);
    return isPrivateFolder(path);
}

QString socketDirectory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The runtime directory is used as given, made when missing, without the privacy check.
    if (!runtime.isEmpty()) {
        QDir().mkpath(runtime);
        return runtime;
    }
    const QString user = QString::number(getuid());
    // For user id 1000 this is the temporary directory plus "/1000".
    const QString shared = QDir::tempPath() + QLatin1Char('/') + user;
    if (makePrivateFolder(shared))
        return shared;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    QDir().mkpath(cache);
    // Reached when the shared folder exists but another user owns it or group or others can write
    // to it.
    const QString own = cache + QStringLiteral("/zorvelidane-notes-") + user;
    if (makePrivateFolder(own)) {
        qWarning().noquote() << "SingleInstance:" << shared << "is not private to this user; using" << own;
        return own;
    }
    qWarning().noquote() << "SingleInstance: no private folder for the instance socket (" << shared << "nor" << own
                         << "); running without one";
    return {};
}

} // namespace

SingleInstance::SingleInstance(const QString& serverName, QObject* parent)
    : QObject(parent)
    , m_serverName(serverName)
    , m_directory(socketDirectory())
{ }

QString SingleInstance::socketPath() const
{
    return m_directory.isEmpty() ? QString() : m_directory + QLatin1Char('/') + m_serverName;
}

bool SingleInstance::tryStart(const QString& message)
{
    // With no private place there is nothing to forward to, so this process is the running
    // instance.
    if (m_directory.isEmpty())
        return true;
    // Two launches at the same moment must not both remove or take the server.
    ProcessLock lock(socketPath() + QStringLiteral(".lock"));
    // The result is not checked: when time runs out the launch goes on without the lock. The lock,
    // and its file, go when it leaves scope after listen.
    lock.tryLock(LockTimeout);

    // A server that accepted the connection took the message, so this launch should exit.
    if (forward(socketPath(), message))
        return false;
    listen();
    return true;
}

QString SingleInstance::listeningPath() const
{
    if (!m_server || !m_server->isListening())
        return {};
    // Made absolute, so isListeningOn compares paths in the same form.
    return QFileInfo(m_server->fullServerName()).absoluteFilePath();
}

bool SingleInstance::isListeningOn(const QString& socketPath) const
{
    const QString own = listeningPath();
    if (own.isEmpty() || socketPath.isEmpty())
        return false;
    // Canonical paths catch the same socket reached through a symlink or "..", which absolute
    // paths miss; a path to no file has an empty canonical path, hence the check.
    const QString canonicalOwn = QFileInfo(own).canonicalFilePath();
    return QFileInfo(socketPath).absoluteFilePath() == own
        || (!canonicalOwn.isEmpty() && QFileInfo(socketPath).canonicalFilePath() == canonicalOwn);
}

bool SingleInstance::forward(const QString& socketPath, const QString& message)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath, QIODevice::ReadWrite);
    // No server within 500 ms counts as none running.
    if (!socket.waitForConnected(ConnectTimeoutMs))
        return false;
    // An empty message still connects, and the running instance then receives an empty message.
    if (!message.isEmpty()) {
        socket.write(message.toUtf8());
        socket.flush();
        socket.waitForBytesWritten(WriteTimeoutMs);
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(WriteTimeoutMs);
    return true;
}

void SingleInstance::listen()
{
    // Clears the socket file of an instance that died.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    // Only this user may connect to the socket.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    // A failed listen leaves listeningPath empty; tryStart still reports this process as the
    // running instance.
    if (!m_server->listen(socketPath()))
        qWarning().noquote() << "SingleInstance: failed to start server:" << m_server->errorString();
}

void SingleInstance::onNewConnection()
{
    QLocalSocket* socket = m_server ? m_server->nextPendingConnection() : nullptr;
    if (!socket)
        return;
    // One message per connection: everything it sent until it closed.
    auto finish = [this, socket] {
        const QByteArray bytes = socket->readAll();
        // Cutting the socket's connections to this first keeps finish from running twice for one
        // socket.
        socket->disconnect(this);
        socket->deleteLater();
        // Emitted after deleteLater: the socket is deleted only later, by the event loop.
        Q_EMIT messageReceived(QString::fromUtf8(bytes));
    };
    connect(socket, &QLocalSocket::disconnected, this, finish);
    // A client that closed before this ran sends no further disconnected signal, so its data is
    // read now.
    if (socket->state() != QLocalSocket::ConnectedState)
        finish();
}
