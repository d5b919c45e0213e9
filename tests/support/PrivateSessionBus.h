/*
 * Starts a dbus-daemon of its own with a config written into a temporary folder and records the
 * address it prints, so tests can point clients at a bus that lets any name be owned. start() must
 * succeed before address() returns anything; the destructor kills the daemon if it still runs.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

// A session bus of the test's own that starts no service of the machine's:
// the names a test needs are taken by the stand-ins it starts.
class PrivateSessionBus
{
public:
    ~PrivateSessionBus()
    {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.kill();
            m_daemon.waitForFinished(30000);
        }
    }

    // False when no bus can be started (dbus-daemon is not installed).
    bool start()
    {
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!m_dir.isValid() || !file.open(QIODevice::WriteOnly))
            return false;
        // The config listens on a socket in the temporary folder and allows owning any name,
        // sending anywhere and eavesdropping.
        file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                  " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                  "<busconfig><type>session</type><auth>EXTERNAL</auth><listen>unix:dir=%1</listen>"
                                  "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                       .arg(m_dir.path())
                       .toUtf8());
        file.close();
        m_daemon.setStandardErrorFile(QProcess::nullDevice());
        m_daemon.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1")});
        // --print-address=1 puts the address on standard output; the wait ends on the first full
        // line or when the daemon exits.
        if (!m_daemon.waitForStarted(30000)
            || !QTest::qWaitFor(
                [this] { return m_daemon.canReadLine() || m_daemon.state() == QProcess::NotRunning; }, 30000))
            return false;
        // A daemon that exited without printing leaves the address empty, so start returns false.
        m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
        return !m_address.isEmpty();
    }

    QString address() const { return m_address; }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};
