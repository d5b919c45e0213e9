#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <signal.h>
#include <unistd.h>

#include <memory>

// Whole-program test support: a private X server, a private home for the
// program, the program as a child process, xdotool as the user's hands, and
// a read-only look into the program's database.
namespace program {

inline QString programPath()
{
    return QStringLiteral(ZORV_PROGRAM_PATH);
}

// Runs a helper program to its end; its standard output, trimmed.
inline QString runTool(const QString& tool, const QStringList& arguments, const QProcessEnvironment& environment,
    int* exitCode = nullptr, int timeoutMs = 15000)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(tool, arguments);
    if (!process.waitForStarted(timeoutMs) || !process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        if (exitCode)
            *exitCode = -1;
        return {};
    }
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// An Xvfb server on a display number nobody else uses.
class XServer
{
public:
    ~XServer() { stop(); }

    // The screen as Xvfb takes it: width x height x depth.
    bool start(const QString& screen = QStringLiteral("1280x1024x24"))
    {
        for (int attempt = 0; attempt < 40; ++attempt) {
            const int number = 100 + int((getpid() * 7 + attempt * 13) % 800);
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))
                || QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
                continue;
            auto server = std::make_unique<QProcess>();
            server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            server->setStandardOutputFile(QProcess::nullDevice());
            server->start(QStringLiteral("Xvfb"),
                {QStringLiteral(":%1").arg(number), QStringLiteral("-screen"), QStringLiteral("0"), screen,
                    QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
            if (!server->waitForStarted(5000))
                return false; // no Xvfb on this machine
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
            if (QTest::qWaitFor([&] { return QFile::exists(socket) || server->state() == QProcess::NotRunning; }, 10000)
                && server->state() == QProcess::Running) {
                m_display = QStringLiteral(":%1").arg(number);
                m_server = std::move(server);
                return true;
            }
            server->kill();
            server->waitForFinished(2000);
        }
        return false;
    }

    void stop()
    {
        if (!m_server)
            return;
        m_server->terminate();
        if (!m_server->waitForFinished(3000)) {
            m_server->kill();
            m_server->waitForFinished(2000);
        }
        m_server.reset();
    }

    QString display() const { return m_display; }

private:
    std::unique_ptr<QProcess> m_server;
    QString m_display;
};

// openbox on an X server, for what only a window manager does: frames,
// placement and the screen's available area.
class WindowManager
{
public:
    ~WindowManager() { stop(); }

    // False when openbox is not installed or does not take the display.
    bool start(const QString& display)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.remove(QStringLiteral("XAUTHORITY"));
        m_process.setProcessEnvironment(environment);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("openbox"), {});
        if (!m_process.waitForStarted(5000))
            return false;
        // Running once it has announced itself on the root window.
        return QTest::qWaitFor(
            [&] {
                return runTool(QStringLiteral("xprop"),
                    {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")}, environment)
                    .contains(QLatin1String("window id"));
            },
            10000);
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

private:
    QProcess m_process;
};

// A home, runtime and data directory of the program's own, and the
// environment that points the program at them and at the X server.
class Sandbox
{
public:
    explicit Sandbox(const QString& display)
        : m_display(display)
    {
        for (const char* sub : {"home", "runtime", "data", "bin"})
            QDir(m_root.path()).mkpath(QLatin1String(sub));
        QFile::setPermissions(path("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    bool isValid() const { return m_root.isValid(); }
    QString path(const char* sub) const { return m_root.filePath(QLatin1String(sub)); }
    QString dataDir() const { return m_dataDir.isEmpty() ? path("data") : m_dataDir; }
    void setDataDir(const QString& dir) { m_dataDir = dir; }
    void setVariable(const QString& name, const QString& value) { m_extra.insert(name, value); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), path("home"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("runtime"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path("home") + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), path("home") + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("NOTES_DATA_DIR"), dataDir());
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(
            QStringLiteral("PATH"), path("bin") + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
        environment.remove(QStringLiteral("XAUTHORITY"));
        for (auto it = m_extra.cbegin(); it != m_extra.cend(); ++it)
            environment.insert(it.key(), it.value());
        return environment;
    }

    // Where the single-instance socket lives for this sandbox.
    QString socketPath() const { return path("runtime") + QStringLiteral("/zorvelidane-notes-instance"); }

    QString databasePath() const
    {
        QFile file(dataDir() + QStringLiteral("/client_id"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return dataDir() + QStringLiteral("/zorvelidane_notes_%1.db").arg(QString::fromUtf8(file.readAll()).trimmed());
    }

    // xdotool against this sandbox's display; its output, trimmed.
    QString xdotool(const QStringList& arguments, int* exitCode = nullptr) const
    {
        return runTool(QStringLiteral("xdotool"), arguments, environment(), exitCode);
    }

    // The ids of the mapped windows of a process.
    QStringList visibleWindows(qint64 pid) const
    {
        return xdotool(
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The ids of the mapped windows of a process whose title matches the pattern.
    QStringList visibleWindows(qint64 pid, const QString& titlePattern) const
    {
        return xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                           QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"), titlePattern})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The first mapped window whose title matches the pattern, waiting for it.
    QString waitForWindow(const QString& titlePattern, int timeoutMs = 20000) const
    {
        QString id;
        (void)QTest::qWaitFor(
            [&] {
                id = xdotool(
                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), titlePattern})
                         .section(QLatin1Char('\n'), 0, 0);
                return !id.isEmpty();
            },
            timeoutMs);
        return id;
    }

    // Gives a window the keyboard (there is no window manager to do it).
    void focus(const QString& window) const
    {
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    }

    void type(const QString& text) const
    {
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    }

    void key(const QString& keys) const { xdotool({QStringLiteral("key"), keys}); }

private:
    QTemporaryDir m_root;
    QString m_display;
    QString m_dataDir;
    QHash<QString, QString> m_extra;
};

// The program as a child process of the test.
class Program
{
public:
    explicit Program(const Sandbox& sandbox)
        : m_sandbox(sandbox)
    {
        m_process.setProcessEnvironment(sandbox.environment());
        m_process.setProcessChannelMode(QProcess::MergedChannels);
    }

    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // A program that runs the real one in its own process (as setpriv does),
    // given first on the command line.
    void setLauncher(const QStringList& launcher) { m_launcher = launcher; }

    bool start(const QStringList& arguments = {})
    {
        if (m_launcher.isEmpty())
            m_process.start(programPath(), arguments);
        else
            m_process.start(m_launcher.first(), m_launcher.mid(1) + QStringList {programPath()} + arguments);
        return m_process.waitForStarted(10000);
    }

    qint64 pid() const { return m_process.processId(); }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }

    // True when the process ended within the time, normally.
    bool waitForExit(int timeoutMs = 20000)
    {
        if (!QTest::qWaitFor([&] { return m_process.state() == QProcess::NotRunning; }, timeoutMs))
            return false;
        return m_process.exitStatus() == QProcess::NormalExit;
    }

    int exitCode() const { return m_process.exitCode(); }

    QString output()
    {
        m_output += QString::fromUtf8(m_process.readAll());
        return m_output;
    }

    void kill()
    {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(5000);
    }

    // Waits until the program shows a window; its id.
    QString waitForVisibleWindow(int timeoutMs = 30000) const
    {
        QStringList windows;
        (void)QTest::qWaitFor(
            [&] {
                windows = m_sandbox.visibleWindows(m_process.processId());
                return !windows.isEmpty();
            },
            timeoutMs);
        return windows.value(0);
    }

    // Waits until the program shows at least count windows.
    bool waitForVisibleWindows(int count, int timeoutMs = 30000) const
    {
        return QTest::qWaitFor(
            [&] { return m_sandbox.visibleWindows(m_process.processId()).size() >= count; }, timeoutMs);
    }

    QProcess& process() { return m_process; }

private:
    const Sandbox& m_sandbox;
    QProcess m_process;
    QStringList m_launcher;
    QString m_output;
};

// A connection to the program's database for the test's questions;
// it only reads.
class NotesDatabase
{
public:
    explicit NotesDatabase(const QString& path)
        : m_name(QUuid::createUuid().toString())
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        m_open = QFileInfo::exists(path) && db.open();
    }

    ~NotesDatabase()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }

    bool isOpen() const { return m_open; }

    QVariantList column(const QString& sql) const
    {
        QVariantList values;
        if (!m_open)
            return values;
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        if (!query.exec(sql))
            return values;
        while (query.next())
            values.append(query.value(0));
        return values;
    }

    int liveNoteCount() const
    {
        return column(QStringLiteral("SELECT COUNT(*) FROM notes WHERE deleted_at IS NULL")).value(0, -1).toInt();
    }
    int sampleNoteCount() const
    {
        return column(QStringLiteral("SELECT COUNT(*) FROM notes WHERE is_sample = 1")).value(0, -1).toInt();
    }
    bool anyBodyContains(const QString& text) const
    {
        for (const QVariant& body : column(QStringLiteral("SELECT body FROM notes WHERE deleted_at IS NULL"))) {
            if (body.toString().contains(text))
                return true;
        }
        return false;
    }
    QString integrityCheck() const { return column(QStringLiteral("PRAGMA integrity_check")).value(0).toString(); }

private:
    QString m_name;
    bool m_open = false;
};

} // namespace program
