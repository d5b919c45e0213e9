// Store benchmark: fills a fresh data directory with N notes on the program's
// own Database (schema, pragmas, triggers), then times the note list, count,
// search and update calls of NoteRepository against the sqlite3 command-line
// tool running the same statement on the same file (the floor).
//
// Each figure is taken in a process of its own, the repository's and the
// shell's in turn, and compared pair by pair. The lists and counts are the
// first call in a fresh process on both sides; the search is warm on both
// sides (after one untimed run, the mean of several). The shell times the
// statement itself (its .timer), so its start-up is not in the floor; the
// repository side times the call alone, after opening the store.
//
// Notes of 1 KB, 200 KB and 1 MB are then stored and updated on their own
// through NoteRepository, against a floor on a plain connection that writes
// the same rows and the indexed text once, in pairs in this process.
//
// Usage: store_bench [N] [--keep] [--pairs K] [--store FILE]
//        store_bench --sizes [--pairs K]   (the note sizes alone)
//   N defaults to 100000, K (pairs per figure, rounds of updates) to 9;
//   --keep leaves the data directory in place for a look with sqlite3;
//   --store measures a store kept earlier instead of filling a new one (the
//   updates change it).
// store_bench --measure OPERATION DATABASE REPEATS [ARGUMENT] is one
// measurement, run by the above in a fresh process.

#include "StoreGenerator.h"

#include "store/Database.h"
#include "store/DateUtil.h"
#include "store/Note.h"
#include "store/NoteRepository.h"
#include "store/Platform.h"
#include "store/SearchIndex.h"
#include "store/SyncStatus.h"
#include "store/UuidGenerator.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <ctime>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr int kDefaultNoteCount = 100000;
constexpr int kDefaultPairs = 9;
constexpr int kSearchRepeats = 50;
constexpr int kWarmListRepeats = 3;
constexpr int kUpdates = 50;
// Saves come at least a second apart in the program; the store does its
// upkeep (merging the search index) in between.
constexpr int kIdleBetweenUpdatesMs = 300;
constexpr int kBatchSizes[] = {1000, 10000};

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double cpuMsNow()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Wall and CPU (user + system) time of one call, or the mean of several.
struct Timing
{
    double wallMs = -1;
    double cpuMs = -1;
    qsizetype rows = 0;

    bool valid() const { return wallMs >= 0; }
};

// Times each call alone: the first call in a fresh process, or (warm) the
// mean of the repeats after one untimed call. A result is kept until the next
// call has returned, as a screen keeps its list while it fetches the next one;
// freeing it is not timed (the shell frees nothing).
template <typename Call> Timing timeCalls(int warmRepeats, Call call)
{
    using Result = decltype(call());
    const int untimed = warmRepeats > 0 ? 1 : 0;
    const int repeats = std::max(1, warmRepeats);
    Timing timing {0, 0, 0};
    Result kept;
    for (int i = 0; i < untimed + repeats; ++i) {
        QElapsedTimer timer;
        const double cpuStart = cpuMsNow();
        timer.start();
        Result result = call();
        if (i >= untimed) {
            timing.wallMs += double(timer.nsecsElapsed()) / 1e6;
            timing.cpuMs += cpuMsNow() - cpuStart;
        }
        timing.rows = result.size();
        kept = std::move(result);
    }
    timing.wallMs /= repeats;
    timing.cpuMs /= repeats;
    return timing;
}

void printTiming(const Timing& timing)
{
    out() << QStringLiteral("%1 %2 %3\n").arg(timing.wallMs, 0, 'f', 3).arg(timing.cpuMs, 0, 'f', 3).arg(timing.rows);
}

void idleForUpkeep()
{
    QEventLoop loop;
    QTimer::singleShot(kIdleBetweenUpdatesMs, &loop, &QEventLoop::quit);
    loop.exec();
}

// The upgrade of an older store as the program runs it at start: the whole
// of it, and the longest time between two progress reports, in which a
// window could not repaint. Prints wall ms, CPU ms and the longest gap.
int measureUpgrade(const QString& path)
{
    Database database;
    QElapsedTimer sinceReport;
    double longestGapMs = 0;
    QObject::connect(&database, &Database::upgradeProgress, [&] {
        if (sinceReport.isValid())
            longestGapMs = std::max(longestGapMs, double(sinceReport.nsecsElapsed()) / 1e6);
        sinceReport.start();
    });
    QElapsedTimer timer;
    const double cpuStart = cpuMsNow();
    timer.start();
    if (!database.open(path) || !database.runMigrations())
        return 1;
    out() << QStringLiteral("%1 %2 %3\n")
                 .arg(double(timer.nsecsElapsed()) / 1e6, 0, 'f', 3)
                 .arg(cpuMsNow() - cpuStart, 0, 'f', 3)
                 .arg(longestGapMs, 0, 'f', 3);
    return 0;
}

// The measured side: one figure in this process, on a store opened the way
// the program opens it at start.
int measure(const QStringList& arguments)
{
    if (arguments.size() < 3)
        return 2;
    const QString& operation = arguments.at(0);
    const int repeats = arguments.at(2).toInt();
    const QString argument = arguments.value(3);
    if (operation == QLatin1String("upgrade"))
        return measureUpgrade(arguments.at(1));
    Database database;
    if (!database.open(arguments.at(1)) || !database.runMigrations())
        return 1;
    NoteRepository notes(&database);

    const auto measureCalls = [repeats](auto call) { printTiming(timeCalls(repeats, call)); };
    if (operation == QLatin1String("getAll")) {
        measureCalls([&] { return notes.getAll(); });
    } else if (operation == QLatin1String("getByNotebook")) {
        measureCalls([&] { return notes.getByNotebook(argument); });
    } else if (operation == QLatin1String("countByNotebook")) {
        measureCalls([&] { return notes.countByNotebook(); });
    } else if (operation == QLatin1String("search")) {
        measureCalls([&] { return notes.search(argument); });
    } else if (operation == QLatin1String("update")) {
        QSqlQuery query(database.db());
        QStringList ids;
        if (!query.exec(QStringLiteral("SELECT id FROM notes WHERE deleted_at IS NULL")))
            return 1;
        while (query.next())
            ids.append(query.value(0).toString());
        query.finish();
        if (ids.isEmpty())
            return 1;
        std::mt19937 random(argument.toUInt());
        // The program is idle for a moment after start, before its first save.
        idleForUpkeep();
        for (int i = 0; i < kUpdates; ++i) {
            std::optional<Note> note = notes.getById(ids.at(int(random() % ids.size())));
            if (!note)
                return 1;
            note->body.insert(
                note->body.size() - 1, QLatin1String(",{\"insert\":\"edited line\"},{\"insert\":\"\\n\"}"));
            note->updatedAt = QDateTime::currentDateTimeUtc();
            note->modifiedAt = note->updatedAt;
            note->version += 1;
            note->syncStatus = SyncStatus::Pending;
            QElapsedTimer timer;
            const double cpuStart = cpuMsNow();
            timer.start();
            const bool stored = notes.update(*note);
            printTiming({double(timer.nsecsElapsed()) / 1e6, cpuMsNow() - cpuStart, 1});
            if (!stored)
                return 1;
            idleForUpkeep();
        }
    } else {
        return 2;
    }
    return 0;
}

// Runs this program in measuring mode: one fresh process per call.
QList<Timing> runMeasuringProcess(const QStringList& arguments)
{
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(), QStringList {QStringLiteral("--measure")} + arguments);
    QList<Timing> timings;
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return timings;
    const QStringList lines = QString::fromLatin1(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() == 3)
            timings.append({fields[0].toDouble(), fields[1].toDouble(), fields[2].toLongLong()});
    }
    return timings;
}

// The floor: the sqlite3 shell running the same statement on the same file,
// its rows written to /dev/null, timed by the shell's own timer around the
// statement. The schema is read before the timer starts, as the store reads
// it when it opens. Repeats as on the measured side: 0 is the first run in a
// fresh process, N one untimed run and then the mean of N.
Timing runShell(const QString& path, const QString& statement, int warmRepeats)
{
    const int repeats = std::max(1, warmRepeats);
    QString script = QStringLiteral(".output /dev/null\nSELECT count(*) FROM sqlite_schema;\n");
    if (warmRepeats > 0)
        script += statement + QStringLiteral(";\n");
    script += QStringLiteral(".timer on\n");
    // One line, one timer: the repeats are timed together.
    script += QString(statement + QStringLiteral("; ")).repeated(repeats) + QLatin1Char('\n');

    QProcess process;
    process.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), path});
    process.write(script.toUtf8());
    process.closeWriteChannel();
    Timing timing;
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return timing;
    static const QRegularExpression runTime(QStringLiteral("Run Time: real ([0-9.]+) user ([0-9.]+) sys ([0-9.]+)"));
    const QRegularExpressionMatch match = runTime.match(QString::fromLatin1(process.readAllStandardOutput()));
    if (!match.hasMatch())
        return timing;
    timing.wallMs = match.captured(1).toDouble() * 1e3 / repeats;
    timing.cpuMs = (match.captured(2).toDouble() + match.captured(3).toDouble()) * 1e3 / repeats;
    return timing;
}

struct Comparison
{
    QString operation;
    QString condition;
    qsizetype rows = 0;
    std::vector<double> repositoryMs;
    std::vector<double> floorMs;
    std::vector<double> wallRatios;
    std::vector<double> cpuRatios;
    double allowedRatio = 0;
};

struct Figure
{
    QString operation;
    QString argument;
    QString statement;
    // 0: the first call in a fresh process; N: warm, the mean of N calls.
    int repeats;
    // 0 for a figure given for information.
    double allowedRatio;
};

// The two sides in turn, A B A B ..., the ratio taken pair by pair, so a
// change in the machine's speed during the run shows in both halves of a pair.
bool compare(const Figure& figure, const QString& path, int pairs, Comparison& result)
{
    result.operation = figure.operation;
    if (!figure.argument.isEmpty())
        result.operation += QStringLiteral(" \"%1\"").arg(figure.argument.left(12));
    result.condition = figure.repeats > 0 ? QStringLiteral("warm") : QStringLiteral("fresh");
    result.allowedRatio = figure.allowedRatio;
    for (int pair = 0; pair < pairs; ++pair) {
        const QList<Timing> repository
            = runMeasuringProcess({figure.operation, path, QString::number(figure.repeats), figure.argument});
        const Timing floor = runShell(path, figure.statement, figure.repeats);
        if (repository.size() != 1 || !floor.valid() || floor.wallMs <= 0 || floor.cpuMs <= 0)
            return false;
        result.rows = repository.first().rows;
        result.repositoryMs.push_back(repository.first().wallMs);
        result.floorMs.push_back(floor.wallMs);
        result.wallRatios.push_back(repository.first().wallMs / floor.wallMs);
        result.cpuRatios.push_back(repository.first().cpuMs / floor.cpuMs);
    }
    return true;
}

void printComparisons(const QList<Comparison>& comparisons, int pairs)
{
    out() << QStringLiteral("Medians over %1 pairs; ratio = repository / sqlite3, pair by pair (min - max).\n")
                 .arg(pairs);
    out() << QStringLiteral("%1 %2 %3 %4 %5 %6 %7  %8\n")
                 .arg(QStringLiteral("operation"), -29)
                 .arg(QStringLiteral("process"), -7)
                 .arg(QStringLiteral("rows"), 7)
                 .arg(QStringLiteral("repo ms"), 9)
                 .arg(QStringLiteral("sqlite3 ms"), 10)
                 .arg(QStringLiteral("ratio (min - max)"), 19)
                 .arg(QStringLiteral("cpu ratio"), 9)
                 .arg(QStringLiteral("target"));
    for (const Comparison& row : comparisons) {
        const double ratio = medianOf(row.wallRatios);
        const QString range = QStringLiteral("%1 (%2 - %3)")
                                  .arg(ratio, 0, 'f', 2)
                                  .arg(*std::min_element(row.wallRatios.begin(), row.wallRatios.end()), 0, 'f', 2)
                                  .arg(*std::max_element(row.wallRatios.begin(), row.wallRatios.end()), 0, 'f', 2);
        const QString target = row.allowedRatio > 0
            ? QStringLiteral("<= %1x %2")
                  .arg(row.allowedRatio, 0, 'f', 1)
                  .arg(ratio <= row.allowedRatio ? QStringLiteral("ok") : QStringLiteral("MISSED"))
            : QStringLiteral("(information)");
        out() << QStringLiteral("%1 %2 %3 %4 %5 %6 %7  %8\n")
                     .arg(row.operation, -29)
                     .arg(row.condition, -7)
                     .arg(row.rows, 7)
                     .arg(medianOf(row.repositoryMs), 9, 'f', 2)
                     .arg(medianOf(row.floorMs), 10, 'f', 2)
                     .arg(range, 19)
                     .arg(medianOf(row.cpuRatios), 9, 'f', 2)
                     .arg(target);
    }
}

// Single updates, each round of 50 in a fresh process: median and worst.
bool reportUpdates(const QString& path, int rounds)
{
    constexpr double kWorstAllowedMs = 20.0;
    out() << QStringLiteral("\nupdate, one note, %1 per round %2 ms apart, each round in a fresh process:\n")
                 .arg(kUpdates)
                 .arg(kIdleBetweenUpdatesMs);
    std::vector<double> all;
    double worstOfAll = 0;
    for (int round = 0; round < rounds; ++round) {
        const QList<Timing> timings = runMeasuringProcess(
            {QStringLiteral("update"), path, QStringLiteral("0"), QString::number(20261214 + round)});
        if (timings.size() != kUpdates)
            return false;
        std::vector<double> ms;
        for (const Timing& timing : timings)
            ms.push_back(timing.wallMs);
        const double worst = *std::max_element(ms.begin(), ms.end());
        worstOfAll = std::max(worstOfAll, worst);
        all.insert(all.end(), ms.begin(), ms.end());
        out() << QStringLiteral("  round %1: median %2 ms, worst %3 ms  (worst < %4 ms) %5\n")
                     .arg(round + 1, 2)
                     .arg(medianOf(ms), 0, 'f', 2)
                     .arg(worst, 0, 'f', 2)
                     .arg(kWorstAllowedMs, 0, 'f', 0)
                     .arg(worst < kWorstAllowedMs ? QStringLiteral("ok") : QStringLiteral("MISSED"));
    }
    out() << QStringLiteral("  all %1 updates: median %2 ms, worst %3 ms\n")
                 .arg(all.size())
                 .arg(medianOf(all), 0, 'f', 2)
                 .arg(worstOfAll, 0, 'f', 2);
    return true;
}

// What a batch writer (sync pull, import, restore) pays per note: repository
// inserts with signals blocked inside one transaction, rolled back afterwards.
double batchInsertMsPerNote(
    Database& database, NoteRepository& notes, const QString& notebookId, StoreGenerator& generator, int batchSize)
{
    if (!database.db().transaction())
        return -1;
    const bool wasBlocked = notes.blockSignals(true);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QElapsedTimer timer;
    timer.start();
    bool stored = true;
    for (int i = 0; i < batchSize && stored; ++i) {
        Note note;
        note.id = UuidGenerator::create();
        note.notebookId = notebookId;
        note.body = generator.writeBody();
        note.createdAt = now.addMSecs(i);
        note.updatedAt = note.createdAt;
        note.modifiedAt = note.createdAt;
        stored = notes.insert(note);
    }
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    notes.blockSignals(wasBlocked);
    database.db().rollback();
    return stored ? elapsed / batchSize : -1;
}

// A body of at least `bytes` bytes: generated bodies' operations in a row.
QString bodyOfSize(StoreGenerator& generator, int bytes)
{
    QString body = QStringLiteral("[");
    while (body.size() < bytes) {
        const QString part = generator.writeBody();
        if (body.size() > 1)
            body += QLatin1Char(',');
        body += QStringView(part).mid(1, part.size() - 2);
    }
    return body + QLatin1Char(']');
}

// What the index holds for a body without attachments: its text runs, an
// embed on a line of its own.
QString shownText(const QString& body)
{
    QString text;
    for (const QJsonValue& operation : QJsonDocument::fromJson(body.toUtf8()).array()) {
        const QJsonValue insert = operation.toObject().value(QLatin1String("insert"));
        text += insert.isString() ? insert.toString() : QStringLiteral("\n\n");
    }
    return text;
}

QString withAddedLine(const QString& body)
{
    QString edited = body;
    edited.insert(edited.size() - 1, QLatin1String(",{\"insert\":\"edited line\"},{\"insert\":\"\\n\"}"));
    return edited;
}

// The floor: the notes table of the program's schema without triggers, and
// an FTS5 table that gets the text worked out beforehand, on a plain
// connection (no hooks, no functions).
class FloorStore
{
public:
    explicit FloorStore(const QString& path)
        : m_name(UuidGenerator::create())
    {
        {
            Database schema;
            m_ready = schema.open(path) && schema.runMigrations();
            QSqlQuery query(schema.db());
            for (const char* statement : {"DROP TRIGGER IF EXISTS notes_ai", "DROP TRIGGER IF EXISTS notes_ad",
                     "DROP TRIGGER IF EXISTS notes_au", "DROP TRIGGER IF EXISTS attachments_ai",
                     "DROP TRIGGER IF EXISTS attachments_ad", "DROP TRIGGER IF EXISTS attachments_au",
                     "DROP VIEW IF EXISTS note_search_texts", "DROP TABLE notes_fts",
                     "CREATE VIRTUAL TABLE floor_fts USING fts5(text)"})
                m_ready = m_ready && query.exec(QLatin1String(statement));
        }
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        m_ready = m_ready && db.open() && QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    }
    ~FloorStore() { QSqlDatabase::removeDatabase(m_name); }

    bool isReady() const { return m_ready; }

    bool insert(const Note& note, const QString& text)
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        QSqlQuery row(db);
        row.prepare(QStringLiteral("INSERT INTO notes (id, notebook_id, body, created_at, updated_at, modified_at,"
                                   " deleted_at, version, op_version, sync_status, is_sample, owner_id, is_shared,"
                                   " permission) VALUES (?, ?, ?, ?, ?, ?, NULL, ?, ?, 'pending', 0, NULL, 0, NULL)"));
        for (const QVariant& value : {QVariant(note.id), QVariant(QStringLiteral("")), QVariant(note.body),
                 QVariant(DateUtil::toIso(note.createdAt)), QVariant(DateUtil::toIso(note.updatedAt)),
                 QVariant(DateUtil::toIso(note.modifiedAt)), QVariant(note.version), QVariant(note.opVersion)})
            row.addBindValue(value);
        QSqlQuery index(db);
        index.prepare(QStringLiteral("INSERT INTO floor_fts(rowid, text) VALUES (last_insert_rowid(), ?)"));
        index.addBindValue(text);
        return db.transaction() && row.exec() && index.exec() && db.commit();
    }

    bool update(const Note& note, const QString& text)
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        QSqlQuery row(db);
        row.prepare(QStringLiteral("UPDATE notes SET body = ?, updated_at = ?, modified_at = ?, version = ?,"
                                   " sync_status = 'pending' WHERE id = ?"));
        for (const QVariant& value : {QVariant(note.body), QVariant(DateUtil::toIso(note.updatedAt)),
                 QVariant(DateUtil::toIso(note.modifiedAt)), QVariant(note.version), QVariant(note.id)})
            row.addBindValue(value);
        QSqlQuery remove(db);
        remove.prepare(QStringLiteral("DELETE FROM floor_fts WHERE rowid = (SELECT rowid FROM notes WHERE id = ?)"));
        remove.addBindValue(note.id);
        QSqlQuery index(db);
        index.prepare(
            QStringLiteral("INSERT INTO floor_fts(rowid, text) VALUES ((SELECT rowid FROM notes WHERE id = ?), ?)"));
        index.addBindValue(note.id);
        index.addBindValue(text);
        return db.transaction() && row.exec() && remove.exec() && index.exec() && db.commit();
    }

private:
    QString m_name;
    bool m_ready = false;
};

template <typename Write> Timing timeWrite(Write write)
{
    QElapsedTimer timer;
    const double cpuStart = cpuMsNow();
    timer.start();
    const bool stored = write();
    return stored ? Timing {double(timer.nsecsElapsed()) / 1e6, cpuMsNow() - cpuStart, 1} : Timing {};
}

struct SizeFigures
{
    std::vector<double> wall[2][2];
    std::vector<double> cpu[2][2];
};

// Insert and update of one note of each size, the program's store and the
// floor in turn (the order alternating from pair to pair), each write its
// own transaction with a moment of idle time after it.
bool reportNoteSizes(int pairs)
{
    constexpr int kSizes[] = {1024, 200 * 1024, 1024 * 1024};
    QTemporaryDir dir;
    if (!dir.isValid())
        return false;
    StoreGenerator generator;
    out() << QStringLiteral("\nOne note's insert and update by size, %1 pairs, store and floor in turn; "
                            "median wall / CPU ms (ratio store / floor, wall and CPU):\n")
                 .arg(pairs);
    for (const int size : kSizes) {
        Database database;
        if (!database.open(dir.filePath(QStringLiteral("store-%1.db").arg(size))) || !database.runMigrations())
            return false;
        NoteRepository notes(&database);
        FloorStore floor(dir.filePath(QStringLiteral("floor-%1.db").arg(size)));
        if (!floor.isReady())
            return false;
        SizeFigures figures;
        for (int pair = 0; pair < pairs; ++pair) {
            Note note;
            note.id = UuidGenerator::create();
            note.body = bodyOfSize(generator, size);
            note.createdAt = QDateTime::currentDateTimeUtc();
            note.updatedAt = note.createdAt;
            note.modifiedAt = note.createdAt;
            const QString text = shownText(note.body);
            Note edited = note;
            edited.body = withAddedLine(note.body);
            edited.version += 1;
            const QString editedText = shownText(edited.body);
            for (int turn = 0; turn < 2; ++turn) {
                const bool storeSide = (pair + turn) % 2 == 0;
                const Timing inserted = storeSide ? timeWrite([&] { return notes.insert(note); })
                                                  : timeWrite([&] { return floor.insert(note, text); });
                idleForUpkeep();
                const Timing updated = storeSide ? timeWrite([&] { return notes.update(edited); })
                                                 : timeWrite([&] { return floor.update(edited, editedText); });
                idleForUpkeep();
                if (!inserted.valid() || !updated.valid())
                    return false;
                const int side = storeSide ? 0 : 1;
                figures.wall[side][0].push_back(inserted.wallMs);
                figures.cpu[side][0].push_back(inserted.cpuMs);
                figures.wall[side][1].push_back(updated.wallMs);
                figures.cpu[side][1].push_back(updated.cpuMs);
            }
        }
        for (const int operation : {0, 1}) {
            const double storeWall = medianOf(figures.wall[0][operation]);
            const double storeCpu = medianOf(figures.cpu[0][operation]);
            const double floorWall = medianOf(figures.wall[1][operation]);
            const double floorCpu = medianOf(figures.cpu[1][operation]);
            out() << QStringLiteral("  %1 %2: store %3 / %4, floor %5 / %6  (%7 / %8)\n")
                         .arg(size >= 1024 * 1024 ? QStringLiteral("1 MB") : QStringLiteral("%1 KB").arg(size / 1024),
                             -6)
                         .arg(operation == 0 ? QStringLiteral("insert") : QStringLiteral("update"), -6)
                         .arg(storeWall, 0, 'f', 2)
                         .arg(storeCpu, 0, 'f', 2)
                         .arg(floorWall, 0, 'f', 2)
                         .arg(floorCpu, 0, 'f', 2)
                         .arg(storeWall / floorWall, 0, 'f', 2)
                         .arg(storeCpu / floorCpu, 0, 'f', 2);
        }
        out().flush();
    }
    return true;
}

// Turns a store of this schema into one of schema version 3, whose index the
// program built through a function of its own; the index is left empty, as
// the upgrade drops it unread. One file, no log beside it, for copying.
bool makeVersionThreeStore(const QString& path)
{
    const QString name = UuidGenerator::create();
    bool done = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        done = db.open();
        QSqlQuery query(db);
        for (const char* statement :
            {"DROP TRIGGER IF EXISTS notes_ai", "DROP TRIGGER IF EXISTS notes_ad", "DROP TRIGGER IF EXISTS notes_au",
                "DROP TRIGGER IF EXISTS attachments_ai", "DROP TRIGGER IF EXISTS attachments_ad",
                "DROP TRIGGER IF EXISTS attachments_au", "DROP VIEW IF EXISTS note_search_texts",
                "DROP TABLE notes_fts", "CREATE VIRTUAL TABLE notes_fts USING fts5(text, content='')",
                "UPDATE schema_version SET version = 3", "PRAGMA journal_mode=DELETE", "VACUUM"})
            done = done && query.exec(QLatin1String(statement));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return done;
}

// The floor of the upgrade: the sqlite3 shell building the same index in one
// statement, in one transaction with the rest of the upgrade.
Timing runUpgradeFloor(const QString& path)
{
    QString script = QStringLiteral(".output /dev/null\nSELECT count(*) FROM sqlite_schema;\n.timer on\nBEGIN;\n");
    for (const QString& statement : SearchIndex::createStatements())
        script += statement + QStringLiteral(";\n");
    script += QStringLiteral("INSERT INTO notes_fts(rowid, text) SELECT rowid, text FROM note_search_texts;\n"
                             "UPDATE schema_version SET version = 4;\nCOMMIT;\n");
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), path});
    process.write(script.toUtf8());
    process.closeWriteChannel();
    Timing timing {0, 0, 0};
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    static const QRegularExpression runTime(QStringLiteral("Run Time: real ([0-9.]+) user ([0-9.]+) sys ([0-9.]+)"));
    QRegularExpressionMatchIterator matches = runTime.globalMatch(QString::fromLatin1(process.readAllStandardOutput()));
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        timing.wallMs += match.captured(1).toDouble() * 1e3;
        timing.cpuMs += (match.captured(2).toDouble() + match.captured(3).toDouble()) * 1e3;
    }
    return timing;
}

// The upgrade of a version 3 store of the filled notes, program and floor in
// turn on fresh copies, K pairs.
bool reportUpgrade(const QString& path, int pairs)
{
    const QString older = path + QStringLiteral(".v3");
    const QString work = path + QStringLiteral(".upgrade");
    if (!QFile::copy(path, older) || !makeVersionThreeStore(older))
        return false;
    std::vector<double> wall[2];
    std::vector<double> cpu[2];
    std::vector<double> gaps;
    for (int pair = 0; pair < pairs; ++pair) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool storeSide = (pair + turn) % 2 == 0;
            for (const QString& file : QStringList {work, work + QStringLiteral("-wal"), work + QStringLiteral("-shm")})
                QFile::remove(file);
            if (!QFile::copy(older, work))
                return false;
            if (storeSide) {
                QProcess process;
                process.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--measure"), QStringLiteral("upgrade"), work, QStringLiteral("0")});
                if (!process.waitForFinished(600000) || process.exitCode() != 0)
                    return false;
                const QStringList fields
                    = QString::fromLatin1(process.readAllStandardOutput()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
                if (fields.size() != 3)
                    return false;
                wall[0].push_back(fields[0].toDouble());
                cpu[0].push_back(fields[1].toDouble());
                gaps.push_back(fields[2].toDouble());
            } else {
                const Timing floor = runUpgradeFloor(work);
                if (!floor.valid())
                    return false;
                wall[1].push_back(floor.wallMs);
                cpu[1].push_back(floor.cpuMs);
            }
        }
    }
    for (const QString& file : QStringList {older, work, work + QStringLiteral("-wal"), work + QStringLiteral("-shm")})
        QFile::remove(file);
    out() << QStringLiteral("\nUpgrade of a version 3 store (search index built anew), %1 pairs, fresh copies:\n"
                            "  store (open and migrate) %2 / %3 ms, floor (sqlite3, one statement) %4 / %5 ms "
                            "(wall / CPU, medians); longest time between progress reports %6 ms (worst %7 ms)\n")
                 .arg(pairs)
                 .arg(medianOf(wall[0]), 0, 'f', 0)
                 .arg(medianOf(cpu[0]), 0, 'f', 0)
                 .arg(medianOf(wall[1]), 0, 'f', 0)
                 .arg(medianOf(cpu[1]), 0, 'f', 0)
                 .arg(medianOf(gaps), 0, 'f', 1)
                 .arg(*std::max_element(gaps.begin(), gaps.end()), 0, 'f', 1);
    return true;
}

struct Options
{
    int noteCount = kDefaultNoteCount;
    int pairs = kDefaultPairs;
    bool keep = false;
    QString storePath;
    bool sizesOnly = false;
    bool valid = true;
};

Options parseOptions(const QStringList& arguments)
{
    Options options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        bool ok = false;
        if (argument == QLatin1String("--keep")) {
            options.keep = true;
        } else if (argument == QLatin1String("--sizes")) {
            options.sizesOnly = true;
        } else if (argument == QLatin1String("--pairs") && i + 1 < arguments.size()) {
            options.pairs = arguments.at(++i).toInt(&ok);
            options.valid = options.valid && ok && options.pairs > 0;
        } else if (argument == QLatin1String("--store") && i + 1 < arguments.size()) {
            options.storePath = arguments.at(++i);
            options.valid = options.valid && QFileInfo::exists(options.storePath);
        } else {
            options.noteCount = argument.toInt(&ok);
            options.valid = options.valid && ok && options.noteCount > 0;
        }
    }
    return options;
}

bool fillStore(const QString& path, const Options& options, StoreGenerator& generator)
{
    StoreGenerator::Summary summary;
    {
        Database database;
        if (!database.open(path) || !database.runMigrations()) {
            QTextStream(stderr) << "cannot open the store at " << path << "\n";
            return false;
        }
        if (!generator.fill(database, options.noteCount, summary)) {
            QTextStream(stderr) << "filling the store failed\n";
            return false;
        }
    }
    out() << QStringLiteral("Store: %1 notes (%2 in the trash), %3 notebooks, %4 snapshots, "
                            "%5 attachments; bodies %6 bytes on average\n")
                 .arg(summary.notes)
                 .arg(summary.trashed)
                 .arg(summary.notebookIds.size())
                 .arg(summary.snapshots)
                 .arg(summary.attachments)
                 .arg(summary.notes ? summary.bodyBytes / summary.notes : 0);
    out() << QStringLiteral("Fill: %1 s in one transaction; database file %2 MB\n")
                 .arg(summary.seconds, 0, 'f', 1)
                 .arg(QFileInfo(path).size() / 1e6, 0, 'f', 1);
    if (options.keep)
        out() << QStringLiteral("Kept: %1\n").arg(path);
    return true;
}

// The notebook with the most live notes.
QString largestNotebook(const QString& path)
{
    Database database;
    if (!database.open(path))
        return {};
    QSqlQuery query(database.db());
    if (!query.exec(QStringLiteral("SELECT notebook_id FROM notes WHERE deleted_at IS NULL "
                                   "GROUP BY notebook_id ORDER BY COUNT(*) DESC LIMIT 1"))
        || !query.next())
        return {};
    return query.value(0).toString();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // The store logs each open and migration; the table is what matters here.
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.value(1) == QLatin1String("--measure"))
        return measure(arguments.mid(2));

    const Options options = parseOptions(arguments);
    if (!options.valid) {
        QTextStream(stderr) << "usage: store_bench [number of notes > 0] [--keep] [--pairs K] [--store FILE]\n"
                               "       store_bench --sizes [--pairs K]\n";
        return 2;
    }
    if (options.sizesOnly)
        return reportNoteSizes(options.pairs) ? 0 : 1;
    StoreGenerator generator;
    QTemporaryDir dataDir;
    QString path = options.storePath;
    if (path.isEmpty()) {
        if (!dataDir.isValid()) {
            QTextStream(stderr) << "cannot create a temporary data directory\n";
            return 1;
        }
        dataDir.setAutoRemove(!options.keep);
        qputenv("NOTES_DATA_DIR", QFile::encodeName(dataDir.path()));
        path = Platform::databasePath();
        if (!fillStore(path, options, generator))
            return 1;
    } else {
        dataDir.remove();
        qputenv("NOTES_DATA_DIR", QFile::encodeName(QFileInfo(path).absolutePath()));
        out() << QStringLiteral("Store: %1, %2 MB\n").arg(path).arg(QFileInfo(path).size() / 1e6, 0, 'f', 1);
    }
    out().flush();

    const QString notebookId = largestNotebook(path);
    const QString searchWord = generator.selectiveWord();
    const QString listAll = QStringLiteral("SELECT * FROM notes WHERE deleted_at IS NULL ORDER BY updated_at DESC");
    const QList<Figure> figures {
        {QStringLiteral("getAll"), QString(), listAll, 0, 1.5},
        {QStringLiteral("getByNotebook"), notebookId,
            QStringLiteral("SELECT * FROM notes WHERE notebook_id='%1' AND deleted_at IS NULL "
                           "ORDER BY updated_at DESC")
                .arg(notebookId),
            0, 1.5},
        {QStringLiteral("countByNotebook"), QString(),
            QStringLiteral("SELECT notebook_id, COUNT(*) FROM notes GROUP BY notebook_id; "
                           "SELECT notebook_id, COUNT(*) FROM notes INDEXED BY idx_notes_deleted_at "
                           "WHERE deleted_at IS NOT NULL GROUP BY notebook_id"),
            0, 1.5},
        {QStringLiteral("search"), searchWord,
            QStringLiteral("SELECT n.* FROM notes n JOIN notes_fts f ON n.rowid = f.rowid WHERE notes_fts "
                           "MATCH '%1*' AND n.deleted_at IS NULL ORDER BY rank")
                .arg(searchWord),
            kSearchRepeats, 2.0},
        {QStringLiteral("getAll"), QString(), listAll, kWarmListRepeats, 0},
    };
    QList<Comparison> comparisons;
    for (const Figure& figure : figures) {
        Comparison comparison;
        if (!compare(figure, path, options.pairs, comparison)) {
            QTextStream(stderr) << "measuring " << figure.operation
                                << " failed (the sqlite3 command-line tool is needed for the floor)\n";
            return 1;
        }
        comparisons.append(comparison);
    }
    printComparisons(comparisons, options.pairs);
    out().flush();
    if (!reportUpdates(path, options.pairs)) {
        QTextStream(stderr) << "update failed\n";
        return 1;
    }
    if (!reportUpgrade(path, options.pairs)) {
        QTextStream(stderr) << "upgrading a version 3 store failed\n";
        return 1;
    }

    Database database;
    if (!database.open(path) || !database.runMigrations()) {
        QTextStream(stderr) << "cannot reopen the store\n";
        return 1;
    }
    NoteRepository notes(&database);
    out() << QStringLiteral("\nBatch insert through NoteRepository::insert in one transaction "
                            "(rolled back):\n");
    for (const int batchSize : kBatchSizes) {
        const double perNote = batchInsertMsPerNote(database, notes, notebookId, generator, batchSize);
        out() << QStringLiteral("  %1 notes: %2 ms per note\n").arg(batchSize, 6).arg(perNote, 0, 'f', 2);
    }
    if (!reportNoteSizes(options.pairs)) {
        QTextStream(stderr) << "storing notes by size failed\n";
        return 1;
    }
    return 0;
}
