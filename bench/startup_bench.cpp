// Start-up benchmark: under an X server, the time from starting the program
// to its main window painted with the note list filled, in a fresh process
// each time, for stores of 1,000, 10,000 and 100,000 notes; and its resident
// memory after start and after a minute of use.
//
// The floor, measured in the same run and paired run by run: the plainest Qt
// Widgets program that shows what that window shows of the notes
// (startup_floor: the same file opened through SQLite's own API, the live
// notes' ids read in the list's order and the titles of the rows in view
// read as they are painted, in a list view in a main window of the program's
// size), as a whole process timed like the program. Each run's CPU time (user and
// system, its threads and children included) is taken next to its wall time.
//
// With --upgrade, each start is instead the first start on a store of
// schema version 3 (fresh copy each time), which the program upgrades with
// its upgrade window showing: the time to the main window painted, when the
// upgrade window showed, the longest time the GUI thread did not come back
// to its event loop, and the longest such time while the upgrade window was
// on screen; and, from startup_pinger, the longest time the upgrade window
// left a `_NET_WM_PING` unanswered. The floor is the sqlite3 shell upgrading
// a copy in one statement, then the floor program.
//
// The X server is a private Xvfb on a display number of its own choosing,
// or the one --display names (for example one with a window manager).
// --probe names another build's startup_probe to time instead of this one's.
//
// Usage: startup_bench [N ...] [--pairs K] [--use-seconds S] [--upgrade] [--display :D] [--probe PATH]
//   N defaults to 1000 10000 100000, K to 7 pairs, S to 60 (0: no memory run).

#include "OlderStore.h"
#include "StoreGenerator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const int kDefaultPairs = 7;
const int kDefaultUseSeconds = 60;

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    const qsizetype mid = values.size() / 2;
    return values.size() % 2 ? values.at(mid) : (values.at(mid - 1) + values.at(mid)) / 2;
}

QString spread(const QList<double>& values)
{
    const auto [low, high] = std::minmax_element(values.cbegin(), values.cend());
    return QStringLiteral("%1 ms (%2-%3)").arg(median(values), 0, 'f', 1).arg(*low, 0, 'f', 1).arg(*high, 0, 'f', 1);
}

class XServer
{
public:
    ~XServer()
    {
        m_server.terminate();
        m_server.waitForFinished(3000);
    }

    bool start()
    {
        for (int attempt = 0; attempt < 40; ++attempt) {
            const int number = 500 + int((getpid() + attempt * 17) % 400);
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
            if (QFile::exists(socket) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
                continue;
            m_server.start(QStringLiteral("Xvfb"),
                {QStringLiteral(":%1").arg(number), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("1920x1200x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                    QStringLiteral("-noreset")});
            if (!m_server.waitForStarted(5000))
                return false;
            for (int wait = 0; wait < 100 && m_server.state() == QProcess::Running; ++wait) {
                if (QFile::exists(socket)) {
                    m_display = QStringLiteral(":%1").arg(number);
                    return true;
                }
                QThread::msleep(100);
            }
            m_server.kill();
            m_server.waitForFinished(2000);
        }
        return false;
    }

    QString display() const { return m_display; }

private:
    QProcess m_server;
    QString m_display;
};

// A private session bus, as a desktop session has one: without it each start
// would also launch a bus of its own. The bus starts whatever secret service
// the machine has; no session is saved in it, as for a user who never signed in.
class SessionBus
{
public:
    ~SessionBus()
    {
        m_daemon.terminate();
        m_daemon.waitForFinished(3000);
    }

    bool start()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(5000))
            return false;
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) { }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        return !m_address.isEmpty();
    }

    QString address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};

struct Run
{
    double ms = -1;
    double cpuMs = -1;
    QStringList lines;
};

// CPU time of the children waited for so far.
double childrenCpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto ms = [](const timeval& time) { return double(time.tv_sec) * 1e3 + double(time.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Starts a command and times it until it prints a line beginning with
// marker (or, with an empty marker, until it ends). Waits for its end.
Run timedRun(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
    const QString& marker, int timeoutMs = 120000)
{
    Run run;
    const double cpuBefore = childrenCpuMs();
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardErrorFile(QProcess::nullDevice());
    if (marker.isEmpty())
        process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return run;
    QByteArray pending;
    while (run.ms < 0 && !marker.isEmpty() && clock.elapsed() < timeoutMs) {
        if (!process.waitForReadyRead(int(timeoutMs - clock.elapsed())))
            break;
        pending += process.readAllStandardOutput();
        if (pending.startsWith(marker.toUtf8()) || pending.contains(QByteArray('\n' + marker.toUtf8())))
            run.ms = double(clock.nsecsElapsed()) / 1e6;
    }
    if (!process.waitForFinished(int(std::max<qint64>(1000, timeoutMs - clock.elapsed())))) {
        process.kill();
        process.waitForFinished(2000);
        return {};
    }
    // Each run ends on its own right after it is measured.
    run.cpuMs = childrenCpuMs() - cpuBefore;
    if (marker.isEmpty()) {
        run.ms = process.exitCode() == 0 ? double(clock.nsecsElapsed()) / 1e6 : -1;
        return run;
    }
    pending += process.readAllStandardOutput();
    run.lines = QString::fromUtf8(pending).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return run;
}

double reportedValue(const QStringList& lines, const QString& name)
{
    for (const QString& line : lines) {
        if (line.startsWith(name + QLatin1Char(' ')))
            return line.section(QLatin1Char(' '), 1, 1).toDouble();
    }
    return -1;
}

double reportedValue(const Run& run, const QString& name)
{
    return reportedValue(run.lines, name);
}

// startup_pinger watching for the upgrade window while one start runs.
class PingWatch
{
public:
    bool start(const QProcessEnvironment& environment)
    {
        m_pinger.setProcessEnvironment(environment);
        m_pinger.setStandardErrorFile(QProcess::nullDevice());
        m_pinger.start(QStringLiteral(STARTUP_PINGER_PATH), {QStringLiteral("Upgrading Notes")});
        if (!m_pinger.waitForStarted(10000))
            return false;
        while (!m_pinger.canReadLine()) {
            if (!m_pinger.waitForReadyRead(10000))
                return false;
        }
        return m_pinger.readLine().startsWith("ping-ready");
    }

    // The longest wait for an answer; -1 when the window was not seen.
    double finish()
    {
        // The window is gone before the main window paints; the pinger has ended or ends now.
        if (!m_pinger.waitForFinished(5000)) {
            m_pinger.kill();
            m_pinger.waitForFinished(2000);
            return -1;
        }
        const QStringList lines = QString::fromUtf8(m_pinger.readAllStandardOutput()).split(QLatin1Char('\n'));
        return reportedValue(lines, QStringLiteral("ping-found")) == 1
            ? reportedValue(lines, QStringLiteral("ping-longest"))
            : -1;
    }

private:
    QProcess m_pinger;
};

// What one run of the benchmark is told.
struct Options
{
    int pairs = kDefaultPairs;
    int useSeconds = kDefaultUseSeconds;
    bool upgrade = false;
    QString display;
    QString busAddress;
    QString probe = QStringLiteral(STARTUP_PROBE_PATH);
};

qint64 reported(const Run& run, const QString& name)
{
    return qint64(reportedValue(run, name));
}

QString ratioSpread(const QList<double>& ratios)
{
    return QStringLiteral("%1 (%2-%3)")
        .arg(median(ratios), 0, 'f', 2)
        .arg(*std::min_element(ratios.cbegin(), ratios.cend()), 0, 'f', 2)
        .arg(*std::max_element(ratios.cbegin(), ratios.cend()), 0, 'f', 2);
}

bool replaceStore(const QString& database, const QString& copy)
{
    for (const QString& file :
        QStringList {database, database + QStringLiteral("-wal"), database + QStringLiteral("-shm")})
        QFile::remove(file);
    return QFile::copy(copy, database);
}

// First starts on copies of the store at schema version 3, program and floor
// by turns; the store is left upgraded.
bool measureUpgrade(const QString& database, const Options& options, const QProcessEnvironment& environment)
{
    const int pairs = options.pairs;
    const QString& probe = options.probe;
    const QString floor = QStringLiteral(STARTUP_FLOOR_PATH);
    const QString painted = QStringLiteral("painted");
    const QString older = database + QStringLiteral(".v3");
    const int version = OlderStore::schemaVersion(database);
    if (version < 0 || !QFile::copy(database, older) || !OlderStore::makeVersionThree(older))
        return false;
    QList<double> program, programCpu, shown, gaps, windowGaps, upgradeGaps, pings, floorWall, floorCpu, ratios,
        cpuRatios;
    for (int pair = 0; pair < pairs; ++pair) {
        if (!replaceStore(database, older))
            return false;
        PingWatch pinger;
        if (!pinger.start(environment)) {
            QTextStream(stderr) << "startup_pinger did not start\n";
            return false;
        }
        const Run a = timedRun(probe, {}, environment, painted, 600000);
        pings.append(pinger.finish());
        if (!replaceStore(database, older))
            return false;
        const OlderStore::ShellTiming upgrade = OlderStore::upgradeInShell(database, version);
        const Run b = timedRun(floor, {database}, environment, painted);
        if (a.ms < 0 || !upgrade.valid() || b.ms < 0) {
            QTextStream(stderr) << "an upgrade run failed\n";
            return false;
        }
        program.append(a.ms);
        programCpu.append(a.cpuMs);
        shown.append(reportedValue(a, QStringLiteral("upgrade-shown")));
        gaps.append(reportedValue(a, QStringLiteral("longest-gap")));
        windowGaps.append(reportedValue(a, QStringLiteral("upgrade-gap")));
        upgradeGaps.append(reportedValue(a, QStringLiteral("upgrade-gap-before-main")));
        floorWall.append(upgrade.wallMs + b.ms);
        floorCpu.append(upgrade.cpuMs + b.cpuMs);
        ratios.append(program.last() / floorWall.last());
        cpuRatios.append(programCpu.last() / floorCpu.last());
    }
    QFile::remove(older);
    out() << QStringLiteral("  upgrade from schema 3, start to main window painted: %1, CPU %2\n")
                 .arg(spread(program), spread(programCpu));
    out() << QStringLiteral("  floor (sqlite3 upgrade + a plain Qt program listing the titles): %1, CPU %2\n")
                 .arg(spread(floorWall), spread(floorCpu));
    out() << QStringLiteral("  ratio, median of %1 pairs (min-max): wall %2, CPU %3\n")
                 .arg(pairs)
                 .arg(ratioSpread(ratios), ratioSpread(cpuRatios));
    out() << QStringLiteral("  upgrade window shown after %1 from the start (-1: not shown)\n").arg(spread(shown));
    out() << QStringLiteral("  longest time the GUI thread was away from its event loop: %1\n").arg(spread(gaps));
    out() << QStringLiteral("  the same while the upgrade window was on screen: %1\n").arg(spread(windowGaps));
    out() << QStringLiteral("  of that, before the main window began to be built: %1\n").arg(spread(upgradeGaps));
    out() << QStringLiteral("  longest wait for the upgrade window's answer to _NET_WM_PING (every 50 ms, "
                            "-1: not seen): %1\n")
                 .arg(spread(pings));
    out().flush();
    return true;
}

struct Target
{
    int notes;
    double startMs;
    double memoryMb;
};

Target targetFor(int notes)
{
    if (notes <= 1000)
        return {notes, 250, 0};
    if (notes <= 10000)
        return {notes, 500, 150};
    return {notes, 2500, 400};
}

bool measureSize(int notes, const Options& options)
{
    const int pairs = options.pairs;
    const int useSeconds = options.useSeconds;
    QTemporaryDir root;
    const QString dataDir = root.filePath(QStringLiteral("data"));
    for (const char* sub : {"data", "home"})
        QDir(root.path()).mkpath(QLatin1String(sub));
    // A desktop session's runtime directory is in memory; so is this one,
    // where the machine has a memory file system.
    const bool inMemory = QFileInfo(QStringLiteral("/dev/shm")).isWritable();
    QTemporaryDir runtime(
        inMemory ? QStringLiteral("/dev/shm/startup_bench-XXXXXX") : root.filePath(QStringLiteral("runtime-XXXXXX")));
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    StoreGenerator generator;
    StoreGenerator::Summary summary;
    const QString database = generator.fillDataDirectory(dataDir, notes, &summary);
    if (database.isEmpty()) {
        QTextStream(stderr) << "cannot fill a store of " << notes << " notes\n";
        return false;
    }
    out() << QStringLiteral("\n%1 notes (%2 in the trash), database %3 MB\n")
                 .arg(summary.notes)
                 .arg(summary.trashed)
                 .arg(QFileInfo(database).size() / 1e6, 0, 'f', 1);
    out().flush();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), options.display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("NOTES_DATA_DIR"), dataDir);
    environment.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("home/.config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.info=false"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    if (!options.busAddress.isEmpty())
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), options.busAddress);

    const QString& probe = options.probe;
    const QString floor = QStringLiteral(STARTUP_FLOOR_PATH);
    const QString painted = QStringLiteral("painted");

    // The first start of a store writes its first-run notes and preferences;
    // every counted run is a later start, as a user's would be.
    const Run warmUp = timedRun(probe, {}, environment, painted);
    if (warmUp.ms < 0) {
        QTextStream(stderr) << "the program did not paint its main window\n";
        return false;
    }
    timedRun(floor, {database}, environment, painted);
    if (options.upgrade)
        return measureUpgrade(database, options, environment);

    QList<double> program, plain, ratios;
    QList<double> programCpu, plainCpu, cpuRatios, gaps;
    qint64 rows = reported(warmUp, painted);
    qint64 floorRows = 0;
    for (int pair = 0; pair < pairs; ++pair) {
        const Run a = timedRun(probe, {}, environment, painted);
        const Run b = timedRun(floor, {database}, environment, painted);
        if (a.ms < 0 || b.ms < 0) {
            QTextStream(stderr) << "a run failed: " << (a.ms < 0 ? "the program" : "the floor") << "\n";
            return false;
        }
        rows = reported(a, painted);
        floorRows = reported(b, painted);
        gaps.append(reportedValue(a, QStringLiteral("longest-gap")));
        program.append(a.ms);
        plain.append(b.ms);
        ratios.append(a.ms / b.ms);
        programCpu.append(a.cpuMs);
        plainCpu.append(b.cpuMs);
        cpuRatios.append(a.cpuMs / b.cpuMs);
    }

    const Target target = targetFor(notes);
    const double programMs = median(program);
    out() << QStringLiteral("  start to main window painted, %1 rows listed: %2  (target %3 ms: %4)\n")
                 .arg(rows)
                 .arg(spread(program))
                 .arg(target.startMs)
                 .arg(programMs <= target.startMs ? QStringLiteral("met") : QStringLiteral("MISSED"));
    out() << QStringLiteral("  floor: a plain Qt program listing the %1 titles, painted %2\n")
                 .arg(floorRows)
                 .arg(spread(plain));
    out() << QStringLiteral("  CPU time: program %1; floor %2\n").arg(spread(programCpu), spread(plainCpu));
    out() << QStringLiteral("  ratio program / floor, median of %1 pairs (min-max): wall %2 (%3-%4), "
                            "CPU %5 (%6-%7)\n")
                 .arg(pairs)
                 .arg(median(ratios), 0, 'f', 2)
                 .arg(*std::min_element(ratios.cbegin(), ratios.cend()), 0, 'f', 2)
                 .arg(*std::max_element(ratios.cbegin(), ratios.cend()), 0, 'f', 2)
                 .arg(median(cpuRatios), 0, 'f', 2)
                 .arg(*std::min_element(cpuRatios.cbegin(), cpuRatios.cend()), 0, 'f', 2)
                 .arg(*std::max_element(cpuRatios.cbegin(), cpuRatios.cend()), 0, 'f', 2);
    out() << QStringLiteral("  longest time the GUI thread was away from its event loop: %1\n").arg(spread(gaps));
    const bool withinTwice = median(ratios) <= 2 && median(cpuRatios) <= 2;
    out() << QStringLiteral("  target: within 2 x the floor, wall and CPU: %1\n")
                 .arg(withinTwice ? QStringLiteral("met") : QStringLiteral("MISSED"));
    out().flush();

    if (useSeconds > 0) {
        const Run used = timedRun(probe, {QStringLiteral("--use-seconds"), QString::number(useSeconds)}, environment,
            painted, (useSeconds + 120) * 1000);
        const double startMb = reported(used, QStringLiteral("rss-start")) / 1024.0;
        const double usedMb = reported(used, QStringLiteral("rss-used")) / 1024.0;
        const double peakMb = reported(used, QStringLiteral("rss-peak")) / 1024.0;
        out() << QStringLiteral("  resident memory: %1 MB after start, %2 MB after %3 s of paging through the list "
                                "(peak %4 MB)")
                     .arg(startMb, 0, 'f', 1)
                     .arg(usedMb, 0, 'f', 1)
                     .arg(useSeconds)
                     .arg(peakMb, 0, 'f', 1);
        if (target.memoryMb > 0)
            out() << QStringLiteral("  (target %1 MB: %2)")
                         .arg(target.memoryMb)
                         .arg(std::max(usedMb, startMb) < target.memoryMb ? QStringLiteral("met")
                                                                          : QStringLiteral("MISSED"));
        out() << "\n";
        out().flush();
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));
    QList<int> sizes;
    Options options;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        bool ok = false;
        if (arguments.at(i) == QLatin1String("--upgrade"))
            ok = options.upgrade = true;
        else if (arguments.at(i) == QLatin1String("--display") && i + 1 < arguments.size())
            ok = !(options.display = arguments.at(++i)).isEmpty();
        else if (arguments.at(i) == QLatin1String("--probe") && i + 1 < arguments.size())
            ok = QFileInfo(options.probe = arguments.at(++i)).isExecutable();
        else if (arguments.at(i) == QLatin1String("--pairs") && i + 1 < arguments.size())
            options.pairs = arguments.at(++i).toInt(&ok);
        else if (arguments.at(i) == QLatin1String("--use-seconds") && i + 1 < arguments.size())
            options.useSeconds = arguments.at(++i).toInt(&ok);
        else
            sizes.append(arguments.at(i).toInt(&ok));
        if (!ok || options.pairs <= 0 || options.useSeconds < 0 || (!sizes.isEmpty() && sizes.last() <= 0)) {
            QTextStream(stderr) << "usage: startup_bench [N ...] [--pairs K] [--use-seconds S] [--upgrade] "
                                   "[--display :D] [--probe PATH]\n";
            return 2;
        }
    }
    if (sizes.isEmpty())
        sizes = {1000, 10000, 100000};

    XServer x;
    if (options.display.isEmpty() && !x.start()) {
        QTextStream(stderr) << "startup_bench: no X display can be started (is Xvfb installed?)\n";
        return 1;
    }
    if (options.display.isEmpty())
        options.display = x.display();
    SessionBus bus;
    options.busAddress = bus.start() ? bus.address() : QString();
    out() << "Start-up on X display " << options.display
          << (options.busAddress.isEmpty() ? ", no session bus (dbus-daemon failed)" : ", with a private session bus")
          << ", " << options.pairs << " pairs per size, medians (min-max), program " << options.probe << "\n";
    for (int notes : sizes) {
        if (!measureSize(notes, options))
            return 1;
    }
    return 0;
}
