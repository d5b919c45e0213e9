#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// Makes sure one instance runs per user: a later launch hands its message to
// the running instance over a local socket and exits.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    explicit SingleInstance(const QString& serverName, QObject* parent = nullptr);

    // False when a running instance took the message; true when this process
    // is now the running instance (also when listening failed).
    bool tryStart(const QString& message);
    void onNewConnection();

    // Where the socket and its start-up lock live: the user's runtime
    // directory, else the temporary directory with the user id appended when
    // only this user can write to it, else a folder in the user's cache. Empty
    // when there is no private place: this process then runs on its own.
    QString socketPath() const;
    // The absolute path this instance listens on; empty when it does not listen.
    QString listeningPath() const;
    // Whether the socket path names this instance's own socket.
    bool isListeningOn(const QString& socketPath) const;

    // Hands the message to the instance listening on the socket; false when
    // none could be reached.
    static bool forward(const QString& socketPath, const QString& message);

Q_SIGNALS:
    void messageReceived(const QString& message);

private:
    void listen();

    const QString m_serverName;
    const QString m_directory;
    QLocalServer* m_server = nullptr;
};
