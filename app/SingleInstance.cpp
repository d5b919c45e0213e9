#include "app/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <unistd.h>

namespace {

const int ConnectTimeoutMs = 500;
const int WriteTimeoutMs = 1000;
const int LockTimeoutMs = 3000;

QString runtimeDirectory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return runtime;
    return QDir::tempPath() + QLatin1Char('/') + QString::number(getuid());
}

} // namespace

SingleInstance::SingleInstance(const QString& serverName, QObject* parent)
    : QObject(parent)
    , m_serverName(serverName)
{ }

QString SingleInstance::socketPath() const
{
    return runtimeDirectory() + QLatin1Char('/') + m_serverName;
}

bool SingleInstance::tryStart(const QString& message)
{
    QDir().mkpath(runtimeDirectory());
    // Two launches at the same moment must not both remove or take the server.
    QLockFile lock(socketPath() + QStringLiteral(".lock"));
    lock.tryLock(LockTimeoutMs);

    if (forward(socketPath(), message))
        return false;
    listen();
    return true;
}

QString SingleInstance::listeningPath() const
{
    if (!m_server || !m_server->isListening())
        return {};
    return QFileInfo(m_server->fullServerName()).absoluteFilePath();
}

bool SingleInstance::forward(const QString& socketPath, const QString& message)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath, QIODevice::ReadWrite);
    if (!socket.waitForConnected(ConnectTimeoutMs))
        return false;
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
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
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
        socket->disconnect(this);
        socket->deleteLater();
        Q_EMIT messageReceived(QString::fromUtf8(bytes));
    };
    connect(socket, &QLocalSocket::disconnected, this, finish);
    if (socket->state() != QLocalSocket::ConnectedState)
        finish();
}
