// Sync benchmark: the first sync of a fresh store pulling N notes made by
// StoreGenerator from the fake notes service (the standalone fakecloud
// program on loopback), against the fair floor of the same work done the
// plainest fast way: `curl` fetching the same pull reply, then the `sqlite3`
// shell inserting the same rows into a fresh store of the program's schema
// in one transaction with one statement (INSERT ... SELECT over json_each of
// the reply), the store's own triggers filling the full-text index as each
// row goes in, as they do for the program's writes.
//
// Floor and program run in pairs, the order alternating from pair to pair;
// each figure is wall time and processor time (user and system, every
// thread): the floor's two processes whole, the program from syncNow to
// syncCompleted in a child process that opened its store and took its tokens
// before the clock started. The child also reports the longest time its
// event loop went without running (a 5 ms probe timer): the longest stall a
// window would see while the sync runs.
//
// Then a push: a fresh store holding 5,000 pending notes sends them and marks
// them synced from the service's answer; its longest stall and its times.
//
// Usage: sync_bench [N ...] [--pairs K]   (N defaults to 10000 100000, K to 3)
//        sync_bench --prepare N DIR        (a pair's pieces for timing whole processes)

#include "StoreGenerator.h"

#include "services/SyncEngine.h"
#include "store/AttachmentRepository.h"
#include "store/Database.h"
#include "store/DateUtil.h"
#include "store/NoteRepository.h"
#include "store/NotebookRepository.h"
#include "store/Platform.h"
#include "store/PreferencesRepository.h"
#include "store/SnapshotRepository.h"
#include "store/UuidGenerator.h"

#include <ZorvAccount/ApiClient.h>
#include <ZorvAccount/TokenManager.h>
#include <ZorvAccount/TokenStore.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int DefaultPairs = 3;
constexpr int PushedNotes = 5000;
constexpr int ProbeIntervalMs = 5;

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

double processCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

class HandedTokens : public ZorvAccount::TokenStore
{
public:
    std::optional<QString> read(const QString& key) override { return m_values.value(key); }
    bool write(const QString& key, const QString& value) override
    {
        m_values.insert(key, value);
        return true;
    }
    bool remove(const QString& key) override { return m_values.remove(key) > 0; }

private:
    QHash<QString, QString> m_values;
};

struct Store
{
    explicit Store(const QString& dir)
    {
        qputenv("NOTES_DATA_DIR", dir.toUtf8());
        ready = database.open(dir + "/notes.db") && database.runMigrations();
    }

    Database database;
    bool ready = false;
    NoteRepository notes {&database};
    NotebookRepository notebooks {&database};
    AttachmentRepository attachments {&database};
    PreferencesRepository preferences {&database};
    SnapshotRepository snapshots {&database};
};

double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

qint64 monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// How long input would wait for the event loop: another thread writes the
// time into a pipe every few milliseconds, as a window system sends input,
// and the loop reads it when it gets to it. Reports the longest wait (wall
// time) and the most processor time the thread spent between two reads
// (what a quiet machine, where the thread never waits for a processor, would
// show as the wait).
class InputLatencyProbe
{
public:
    InputLatencyProbe()
    {
        if (::pipe(m_pipe) != 0 || ::fcntl(m_pipe[0], F_SETFL, O_NONBLOCK) != 0)
            qFatal("no pipe");
        m_notifier = std::make_unique<QSocketNotifier>(m_pipe[0], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { read(); });
    }
    ~InputLatencyProbe()
    {
        stop();
        ::close(m_pipe[0]);
        ::close(m_pipe[1]);
    }
    void start()
    {
        m_cpuAtLastRead = threadCpuMs();
        m_writer = std::thread([this] {
            while (!m_stopping) {
                const qint64 sent = monotonicNs();
                if (::write(m_pipe[1], &sent, sizeof sent) != sizeof sent)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(ProbeIntervalMs));
            }
        });
    }
    void stop()
    {
        m_stopping = true;
        if (m_writer.joinable())
            m_writer.join();
    }
    double longestWaitMs() const { return m_longestWaitMs; }
    double longestCpuMs() const { return m_longestCpuMs; }

private:
    void read()
    {
        const double cpu = threadCpuMs();
        qint64 sent = 0;
        while (::read(m_pipe[0], &sent, sizeof sent) == sizeof sent) {
            m_longestWaitMs = std::max(m_longestWaitMs, double(monotonicNs() - sent) / 1e6);
            if (!hasMore())
                break;
        }
        m_longestCpuMs = std::max(m_longestCpuMs, cpu - m_cpuAtLastRead);
        m_cpuAtLastRead = threadCpuMs();
    }
    bool hasMore() const
    {
        int bytes = 0;
        return ::ioctl(m_pipe[0], FIONREAD, &bytes) == 0 && bytes >= int(sizeof(qint64));
    }

    int m_pipe[2] {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::thread m_writer;
    std::atomic<bool> m_stopping {false};
    double m_cpuAtLastRead = 0;
    double m_longestWaitMs = 0;
    double m_longestCpuMs = 0;
};

// Child: one sync on the store in dataDir, timed from syncNow to its end.
int runSyncChild(const QStringList& arguments, int pushed)
{
    const QString dataDir = arguments.at(2);
    Store store(dataDir);
    if (!store.ready)
        return 3;
    if (pushed > 0) {
        // Pending notes of the usual kind, written before the clock starts.
        StoreGenerator generator;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QList<Note> notes;
        for (int i = 0; i < pushed; ++i) {
            Note note;
            note.id = UuidGenerator::create();
            note.body = generator.writeBody();
            note.createdAt = now;
            note.updatedAt = now;
            note.modifiedAt = now;
            notes.append(note);
        }
        if (!store.notes.insertBatch(notes))
            return 4;
        // The pull that follows the push brings back only what was pushed.
        store.preferences.set("lastSyncTimestampMs", QString::number(QDateTime::currentMSecsSinceEpoch()));
    }
    ZorvAccount::TokenManager tokens(std::make_unique<HandedTokens>());
    tokens.store(arguments.at(4), arguments.at(5));
    ZorvAccount::ApiClient api(&tokens);
    api.setBaseUrl(QUrl(arguments.at(3)));
    SyncEngine engine(&api, &store.notes, &store.notebooks, &store.attachments, &store.preferences, &store.snapshots);
    QObject::connect(&engine, &SyncEngine::syncCompleted, [] { QCoreApplication::exit(0); });
    QObject::connect(&engine, &SyncEngine::syncFailed, [](const QString& error) {
        out() << "failed " << error << Qt::endl;
        QCoreApplication::exit(1);
    });

    InputLatencyProbe probe;
    QElapsedTimer wall;
    const double cpuBefore = processCpuMs();
    wall.start();
    probe.start();
    engine.syncNow();
    if (QCoreApplication::exec() != 0)
        return 5;
    const double wallMs = wall.nsecsElapsed() / 1e6;
    const double cpuMs = processCpuMs() - cpuBefore;
    probe.stop();
    out() << "wall_ms " << wallMs << Qt::endl;
    out() << "cpu_ms " << cpuMs << Qt::endl;
    out() << "stall_ms " << probe.longestWaitMs() << Qt::endl;
    out() << "stall_cpu_ms " << probe.longestCpuMs() << Qt::endl;
    out() << "notes " << store.notes.getAll().size() + store.notes.getDeleted().size() << Qt::endl;
    out() << "pending " << store.notes.getPending().size() << Qt::endl;
    return 0;
}

struct Measured
{
    QHash<QString, double> figures;
    double wallMs = 0;
    double cpuMs = 0;
    qint64 peakKb = 0;
    bool ok = false;
};

// A process under /usr/bin/time: its wall and processor time and peak memory,
// and the "name value" lines it printed.
Measured runTimed(const QString& program, const QStringList& arguments)
{
    QProcess child;
    child.start("/usr/bin/time", QStringList {"-f", "time %e %U %S %M", program} + arguments);
    child.waitForFinished(-1);
    Measured result;
    result.ok = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QStringList parts = line.split(' ');
        if (parts.size() == 2)
            result.figures.insert(parts.at(0), parts.at(1).toDouble());
        else
            out() << "  " << line << Qt::endl;
    }
    const QStringList report = QString::fromUtf8(child.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    for (const QString& line : report) {
        const QStringList parts = line.split(' ');
        if (parts.size() == 5 && parts.at(0) == "time") {
            result.wallMs = parts.at(1).toDouble() * 1e3;
            result.cpuMs = (parts.at(2).toDouble() + parts.at(3).toDouble()) * 1e3;
            result.peakKb = parts.at(4).toLongLong();
        } else {
            out() << "  " << line << Qt::endl;
        }
    }
    return result;
}

QJsonValue millisecondsOrNull(const std::optional<QDateTime>& time)
{
    return time ? QJsonValue(double(time->toMSecsSinceEpoch())) : QJsonValue(QJsonValue::Null);
}

// The notes and notebooks of a generated store, as the service hands them out.
QByteArray serviceNotes(int count, const QString& dir)
{
    StoreGenerator generator;
    const QString path = generator.fillDataDirectory(dir, count);
    Database database;
    if (path.isEmpty() || !database.open(path))
        return {};
    NoteRepository notes(&database);
    NotebookRepository notebooks(&database);
    QJsonArray notebookList;
    for (const Notebook& notebook : notebooks.getAll())
        notebookList.append(
            QJsonObject {{"id", notebook.id}, {"name", notebook.name}, {"is_default", notebook.isDefault}});
    QJsonArray noteList;
    const auto listNote = [&noteList](const Note& note) {
        noteList.append(QJsonObject {{"id", note.id}, {"notebook_id", note.notebookId}, {"body", note.body},
            {"version", note.version}, {"created_at", double(note.createdAt.toMSecsSinceEpoch())},
            {"updated_at", double(note.updatedAt.toMSecsSinceEpoch())},
            {"modified_at", double(note.modifiedAt.toMSecsSinceEpoch())},
            {"deleted_at", millisecondsOrNull(note.deletedAt)}, {"owner_id", QJsonValue::Null}, {"is_shared", false},
            {"permission", QJsonValue::Null}});
    };
    notes.forEachLiveNote(listNote);
    for (const Note& note : notes.getDeleted())
        listNote(note);
    return QJsonDocument(QJsonObject {{"notebooks", notebookList}, {"notes", noteList}}).toJson(QJsonDocument::Compact);
}

// The floor's statement: every note of the reply in one INSERT ... SELECT,
// times written as the store writes them; the store's insert trigger indexes
// each row's shown text.
QByteArray floorScript(const QString& replyPath)
{
    const auto time = [](const char* key) -> QByteArray {
        return QByteArray("strftime('%Y-%m-%dT%H:%M:%fZ', (value ->> '") + key + "') / 1000.0, 'unixepoch')";
    };
    return "BEGIN;\n"
           "INSERT INTO notes (id, notebook_id, body, created_at, updated_at, modified_at, deleted_at, version, "
           "op_version, sync_status, is_sample, owner_id, is_shared, permission)\n"
           "SELECT value ->> 'id', coalesce(value ->> 'notebook_id', ''), value ->> 'body', "
        + time("created_at") + ", " + time("updated_at") + ", " + time("modified_at")
        + ", CASE WHEN value ->> 'deleted_at' IS NULL THEN NULL ELSE " + time("deleted_at")
        + " END, value ->> 'version', 0, 'synced', 0, value ->> 'owner_id', coalesce(value ->> 'is_shared', 0), "
          "value ->> 'permission'\n"
          "FROM json_each(readfile('"
        + replyPath.toUtf8()
        + "'), '$.changes');\n"
          "COMMIT;\nSELECT 'notes ' || count(*) FROM notes;\n";
}

// A fresh store of the program's schema, its triggers included.
QString freshStore(const QString& dir)
{
    Database database;
    const QString path = dir + "/notes.db";
    return database.open(path) && database.runMigrations() ? path : QString();
}

struct Session
{
    QString base;
    QString access;
    QString refresh;
};

bool signIn(Session& session)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(session.base + "/api/v1/realms/zorvelidane/auth/login"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply* reply = network.post(request,
        QJsonDocument(QJsonObject {{"identifier", "ann@zorvelidane.example"}, {"password", "correct horse"}}).toJson());
    QObject::connect(reply, &QNetworkReply::finished, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    session.access = answer.value("access_token").toString();
    session.refresh = answer.value("refresh_token").toString();
    reply->deleteLater();
    return !session.access.isEmpty();
}

struct Pair
{
    Measured floorFetch;
    Measured floorInsert;
    Measured program;

    double floorWall() const { return floorFetch.wallMs + floorInsert.wallMs; }
    double floorCpu() const { return floorFetch.cpuMs + floorInsert.cpuMs; }
};

Measured runFloorFetch(const Session& session, const QString& replyPath)
{
    return runTimed("curl",
        {"-s", "-f", "-o", replyPath, "-H", "Authorization: Bearer " + session.access,
            session.base + "/notes/v1/sync/pull"});
}

Measured runFloor(const Session& session, Pair& pair, QTemporaryDir& dir)
{
    const QString reply = dir.filePath("reply.json");
    const QString store = freshStore(dir.path());
    QFile script(dir.filePath("floor.sql"));
    if (store.isEmpty() || !script.open(QIODevice::WriteOnly) || script.write(floorScript(reply)) < 0)
        return {};
    script.close();
    pair.floorFetch = runFloorFetch(session, reply);
    pair.floorInsert = runTimed("sqlite3", {store, ".read " + script.fileName()});
    return pair.floorInsert;
}

Measured runProgram(const Session& session, const QString& mode, const QString& dataDir)
{
    return runTimed(QCoreApplication::applicationFilePath(),
        {mode, dataDir, session.base + "/notes/v1", session.access, session.refresh});
}

QString range(const QList<double>& values, int decimals = 0)
{
    const auto [low, high] = std::minmax_element(values.cbegin(), values.cend());
    return QString::number(*low, 'f', decimals) + " - " + QString::number(*high, 'f', decimals);
}

double medianOf(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

bool measure(int count, int pairs)
{
    QTemporaryDir work;
    out() << "notes " << count << ": generating the service's notes" << Qt::endl;
    const QByteArray seed = serviceNotes(count, work.filePath("source"));
    QFile seedFile(work.filePath("seed.json"));
    if (seed.isEmpty() || !seedFile.open(QIODevice::WriteOnly) || seedFile.write(seed) != seed.size())
        return false;
    seedFile.close();

    QProcess fake;
    fake.start(FAKECLOUD_PATH, {"--seed-file", seedFile.fileName()});
    if (!fake.waitForReadyRead(120000))
        return false;
    Session session;
    session.base = QString::fromUtf8(fake.readLine()).trimmed();
    if (!signIn(session))
        return false;
    // The service keeps its reply's text once made, as a real one's cache would.
    QTemporaryDir warm;
    runFloorFetch(session, warm.filePath("reply.json"));
    out() << "pull reply " << QFileInfo(warm.filePath("reply.json")).size() / 1024 / 1024 << " MB" << Qt::endl;

    QList<Pair> measured;
    for (int round = 0; round < pairs; ++round) {
        Pair pair;
        QTemporaryDir floorDir;
        QTemporaryDir programDir;
        const auto floor = [&] { runFloor(session, pair, floorDir); };
        const auto program = [&] { pair.program = runProgram(session, "--pull", programDir.path()); };
        if (round % 2 == 0) {
            floor();
            program();
        } else {
            program();
            floor();
        }
        if (!pair.floorFetch.ok || !pair.floorInsert.ok || !pair.program.ok
            || pair.floorInsert.figures.value("notes") != count || pair.program.figures.value("notes") != count) {
            out() << "a run failed" << Qt::endl;
            return false;
        }
        out() << "pair " << round + 1 << ": floor " << pair.floorWall() << " ms wall, " << pair.floorCpu()
              << " ms cpu (curl " << pair.floorFetch.wallMs << " / " << pair.floorFetch.cpuMs << ", sqlite3 "
              << pair.floorInsert.wallMs << " / " << pair.floorInsert.cpuMs << "); sync "
              << pair.program.figures.value("wall_ms") << " ms wall, " << pair.program.figures.value("cpu_ms")
              << " ms cpu, longest stall " << pair.program.figures.value("stall_ms") << " ms ("
              << pair.program.figures.value("stall_cpu_ms") << " ms cpu), peak " << pair.program.peakKb / 1024 << " MB"
              << Qt::endl;
        measured.append(pair);
    }

    QList<double> floorWall, floorCpu, syncWall, syncCpu, wallRatio, cpuRatio, stalls, stallCpu;
    for (const Pair& pair : std::as_const(measured)) {
        floorWall.append(pair.floorWall());
        floorCpu.append(pair.floorCpu());
        syncWall.append(pair.program.figures.value("wall_ms"));
        syncCpu.append(pair.program.figures.value("cpu_ms"));
        wallRatio.append(syncWall.last() / floorWall.last());
        cpuRatio.append(syncCpu.last() / floorCpu.last());
        stalls.append(pair.program.figures.value("stall_ms"));
        stallCpu.append(pair.program.figures.value("stall_cpu_ms"));
    }
    out() << Qt::endl << "| first sync, " << count << " notes | figure | floor | ratio (median) | target |" << Qt::endl;
    out() << "|---|---|---|---|---|" << Qt::endl;
    out() << "| wall | " << range(syncWall) << " ms | " << range(floorWall) << " ms | " << range(wallRatio, 2) << " ("
          << QString::number(medianOf(wallRatio), 'f', 2) << ") | <= 1.5 x |" << Qt::endl;
    out() << "| processor | " << range(syncCpu) << " ms | " << range(floorCpu) << " ms | " << range(cpuRatio, 2) << " ("
          << QString::number(medianOf(cpuRatio), 'f', 2) << ") | <= 1.5 x |" << Qt::endl;
    out() << "| longest wait for the event loop | " << range(stalls) << " ms | | | < 100 ms |" << Qt::endl;
    out() << "| most processor time between two turns of the event loop | " << range(stallCpu) << " ms | | | < 100 ms |"
          << Qt::endl
          << Qt::endl;

    QTemporaryDir pushDir;
    const Measured push = runProgram(session, "--push", pushDir.path());
    if (!push.ok || push.figures.value("pending") != 0)
        return false;
    out() << "| push of " << PushedNotes << " notes | " << push.figures.value("wall_ms") << " ms wall | "
          << push.figures.value("cpu_ms") << " ms cpu | longest stall " << push.figures.value("stall_ms") << " ms ("
          << push.figures.value("stall_cpu_ms") << " ms cpu) | < 100 ms |" << Qt::endl
          << Qt::endl;
    fake.kill();
    fake.waitForFinished();
    return true;
}

// The pieces of a pair written to a folder, for timing the floor and the
// program as whole processes with other tools: the service's notes
// (seed.json, for fakecloud --seed-file), a fresh store (empty.db, to be
// copied before each run) and the floor's script (floor.sql, reading the
// reply from reply.json there).
int prepare(int count, const QString& dir)
{
    QTemporaryDir work;
    const QByteArray seed = serviceNotes(count, work.filePath("source"));
    QFile seedFile(dir + "/seed.json");
    QFile script(dir + "/floor.sql");
    const QString store = freshStore(work.path());
    if (seed.isEmpty() || store.isEmpty() || !seedFile.open(QIODevice::WriteOnly) || seedFile.write(seed) != seed.size()
        || !script.open(QIODevice::WriteOnly) || script.write(floorScript(dir + "/reply.json")) < 0
        || !QFile::copy(store, dir + "/empty.db"))
        return 2;
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 6 && arguments.at(1) == "--pull")
        return runSyncChild(arguments, 0);
    if (arguments.size() == 6 && arguments.at(1) == "--push")
        return runSyncChild(arguments, PushedNotes);
    if (arguments.size() == 4 && arguments.at(1) == "--prepare")
        return prepare(arguments.at(2).toInt(), arguments.at(3));

    QList<int> counts;
    int pairs = DefaultPairs;
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) == "--pairs" && i + 1 < arguments.size())
            pairs = arguments.at(++i).toInt();
        else if (arguments.at(i).toInt() > 0)
            counts.append(arguments.at(i).toInt());
    }
    if (counts.isEmpty())
        counts = {10000, 100000};
    for (const int count : std::as_const(counts)) {
        if (!measure(count, std::max(pairs, 1)))
            return 2;
    }
    return 0;
}
