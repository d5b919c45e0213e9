// Sync benchmark: the first sync of a fresh store pulling N notes of about
// 1 KB and 20 notebooks from the fake notes service (the standalone fakecloud
// program on loopback), next to the floor of inserting the same notes through
// NoteRepository in one transaction; then a sync with nothing to do over the
// N local notes. Each measured part runs in a child process under
// /usr/bin/time -v for its peak memory.
//
// Usage: sync_bench [N]   (N defaults to 10000)

#include "FakeNotesService.h"

#include "services/SyncEngine.h"
#include "services/SyncWire.h"
#include "store/AttachmentRepository.h"
#include "store/Database.h"
#include "store/NoteRepository.h"
#include "store/NotebookRepository.h"
#include "store/PreferencesRepository.h"
#include "store/SnapshotRepository.h"

#include <ZorvAccount/ApiClient.h>
#include <ZorvAccount/TokenManager.h>
#include <ZorvAccount/TokenStore.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

constexpr int DefaultNoteCount = 10000;
constexpr int NotebookCount = 20;
constexpr int Repeats = 5;

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

class MemoryTokens : public ZorvAccount::TokenStore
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

QList<QJsonObject> sampleNotes(int count)
{
    QList<QJsonObject> notes;
    notes.reserve(count);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < count; ++i)
        notes.append(FakeNotesService::sampleNote(i, NotebookCount, now));
    return notes;
}

// Child: the same notes inserted through the repository in one transaction.
int runFloor(const QString& dir, int count)
{
    Store store(dir);
    if (!store.ready)
        return 3;
    QList<Note> notes;
    notes.reserve(count);
    for (const QJsonObject& json : sampleNotes(count))
        notes.append(*SyncWire::readNote(json));
    QElapsedTimer timer;
    timer.start();
    store.database.db().transaction();
    for (const Note& note : std::as_const(notes))
        store.notes.insert(note);
    store.database.db().commit();
    out() << "floor_ms " << timer.elapsed() << Qt::endl;
    return 0;
}

// Child: signs in, then times the first sync and a sync with nothing to do.
int runPull(const QString& dir, const QString& base)
{
    Store store(dir);
    if (!store.ready)
        return 3;
    ZorvAccount::TokenManager tokens(std::make_unique<MemoryTokens>());
    ZorvAccount::ApiClient realm(&tokens);
    realm.setBaseUrl(QUrl(base + "/api/v1/realms/zorvelidane"));
    bool signedIn = false;
    realm.postUnauthenticated("/auth/login",
        QJsonObject {{"identifier", "ann@zorvelidane.example"}, {"password", "correct horse"}},
        [&](bool ok, int, const QJsonObject& reply) {
            if (ok)
                tokens.store(reply.value("access_token").toString(), reply.value("refresh_token").toString());
            signedIn = ok;
            QCoreApplication::exit(ok ? 0 : 1);
        });
    if (QCoreApplication::exec() != 0 || !signedIn)
        return 4;

    ZorvAccount::ApiClient api(&tokens);
    api.setBaseUrl(QUrl(base + "/notes/v1"));
    SyncEngine engine(&api, &store.notes, &store.notebooks, &store.attachments, &store.preferences, &store.snapshots);
    QObject::connect(&engine, &SyncEngine::syncCompleted, [] { QCoreApplication::exit(0); });
    QObject::connect(&engine, &SyncEngine::syncFailed, [](const QString& error) {
        out() << "failed " << error << Qt::endl;
        QCoreApplication::exit(1);
    });

    QElapsedTimer timer;
    timer.start();
    engine.syncNow();
    if (QCoreApplication::exec() != 0)
        return 5;
    out() << "first_sync_ms " << timer.elapsed() << Qt::endl;
    out() << "pulled_notes " << store.notes.getAll().size() << Qt::endl;
    out() << "pulled_notebooks " << store.notebooks.getAll().size() << Qt::endl;

    qint64 best = -1;
    for (int i = 0; i < 5; ++i) {
        timer.restart();
        engine.syncNow();
        if (QCoreApplication::exec() != 0)
            return 6;
        best = best < 0 ? timer.elapsed() : std::min(best, timer.elapsed());
    }
    out() << "idle_sync_ms " << best << Qt::endl;
    return 0;
}

struct ChildResult
{
    QHash<QString, qint64> figures;
    qint64 peakKb = -1;
    double cpuSeconds = 0;
};

ChildResult runMeasured(const QStringList& arguments)
{
    QProcess child;
    child.start("/usr/bin/time", QStringList {"-v", QCoreApplication::applicationFilePath()} + arguments);
    child.waitForFinished(-1);
    ChildResult result;
    const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QStringList parts = line.split(' ');
        if (parts.size() == 2)
            result.figures.insert(parts.at(0), parts.at(1).toLongLong());
        else
            out() << "  child: " << line << Qt::endl;
    }
    const QString report = QString::fromUtf8(child.readAllStandardError());
    const QRegularExpressionMatch peak
        = QRegularExpression("Maximum resident set size \\(kbytes\\): (\\d+)").match(report);
    if (peak.hasMatch())
        result.peakKb = peak.captured(1).toLongLong();
    for (const char* kind : {"User", "System"}) {
        const QRegularExpressionMatch time
            = QRegularExpression(QString(kind) + " time \\(seconds\\): ([0-9.]+)").match(report);
        result.cpuSeconds += time.captured(1).toDouble();
    }
    return result;
}

qint64 dataBytes(int count)
{
    QJsonArray changes;
    for (const QJsonObject& note : sampleNotes(count))
        changes.append(note);
    return QJsonDocument(QJsonObject {{"changes", changes}, {"timestamp", 1.0}}).toJson(QJsonDocument::Compact).size();
}

int runParent(int count)
{
    QProcess fake;
    fake.start(
        FAKECLOUD_PATH, {"--seed-notes", QString::number(count), "--seed-notebooks", QString::number(NotebookCount)});
    if (!fake.waitForReadyRead(30000)) {
        out() << "fakecloud did not start" << Qt::endl;
        return 2;
    }
    const QString base = QString::fromUtf8(fake.readLine()).trimmed();
    const qint64 data = dataBytes(count);
    out() << "notes " << count << ", notebooks " << NotebookCount << ", pull reply " << data / 1024 << " KB"
          << Qt::endl;

    qint64 floorMs = -1;
    qint64 floorPeak = 0;
    qint64 firstMs = -1;
    qint64 idleMs = -1;
    qint64 pullPeak = 0;
    QList<double> ratios;
    QList<double> cpuRatios;
    for (int round = 0; round < Repeats; ++round) {
        QTemporaryDir floorDir;
        const ChildResult floor = runMeasured({"--floor", floorDir.path(), QString::number(count)});
        QTemporaryDir pullDir;
        const ChildResult pull = runMeasured({"--pull", pullDir.path(), base});
        if (!floor.figures.contains("floor_ms") || !pull.figures.contains("first_sync_ms")
            || pull.figures.value("pulled_notes") != count) {
            out() << "a run failed" << Qt::endl;
            return 3;
        }
        const auto best = [](qint64 current, qint64 value) { return current < 0 ? value : std::min(current, value); };
        floorMs = best(floorMs, floor.figures.value("floor_ms"));
        firstMs = best(firstMs, pull.figures.value("first_sync_ms"));
        idleMs = best(idleMs, pull.figures.value("idle_sync_ms"));
        ratios.append(double(pull.figures.value("first_sync_ms")) / double(floor.figures.value("floor_ms")));
        cpuRatios.append(pull.cpuSeconds / floor.cpuSeconds);
        floorPeak = std::max(floorPeak, floor.peakKb);
        pullPeak = std::max(pullPeak, pull.peakKb);
        out() << "round " << round + 1 << ": ratio " << QString::number(ratios.last(), 'f', 2) << ", floor "
              << floor.figures.value("floor_ms") << " ms, first sync " << pull.figures.value("first_sync_ms")
              << " ms, idle sync " << pull.figures.value("idle_sync_ms") << " ms, processor " << pull.cpuSeconds
              << " s / " << floor.cpuSeconds << " s, peak " << pull.peakKb / 1024 << " MB (floor run "
              << floor.peakKb / 1024 << " MB)" << Qt::endl;
    }
    fake.kill();
    fake.waitForFinished();

    // Other work on the machine moves single figures; a round runs the floor
    // and the sync back to back, so its ratio is the steadier measure.
    std::sort(ratios.begin(), ratios.end());
    const double medianRatio = ratios.at(ratios.size() / 2);
    std::sort(cpuRatios.begin(), cpuRatios.end());
    const double medianCpuRatio = cpuRatios.at(cpuRatios.size() / 2);
    const qint64 limitKb = 3 * data / 1024 + 60 * 1024;
    out() << Qt::endl << "| measure | figure | floor | ratio | target |" << Qt::endl;
    out() << "|---|---|---|---|---|" << Qt::endl;
    out() << "| first sync, " << count << " notes | " << firstMs << " ms | " << floorMs << " ms | "
          << QString::number(double(firstMs) / double(floorMs), 'f', 2) << " (median of rounds "
          << QString::number(medianRatio, 'f', 2) << ", processor time of the whole child "
          << QString::number(medianCpuRatio, 'f', 2) << ") | <= 2 x |" << Qt::endl;
    out() << "| sync with nothing to do | " << idleMs << " ms | | | < 100 ms |" << Qt::endl;
    out() << "| peak memory, first sync | " << pullPeak / 1024 << " MB | " << limitKb / 1024 << " MB (3 x "
          << data / 1024 / 1024 << " MB + 60 MB) | " << QString::number(double(pullPeak) / double(limitKb), 'f', 2)
          << " | <= 1 |" << Qt::endl;
    out() << "| peak memory, floor insert | " << floorPeak / 1024 << " MB | | | |" << Qt::endl;
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 4 && arguments.at(1) == "--floor")
        return runFloor(arguments.at(2), arguments.at(3).toInt());
    if (arguments.size() == 4 && arguments.at(1) == "--pull")
        return runPull(arguments.at(2), arguments.at(3));
    const int count = arguments.size() > 1 ? arguments.at(1).toInt() : DefaultNoteCount;
    return runParent(count > 0 ? count : DefaultNoteCount);
}
