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
// Usage: store_bench [N] [--keep] [--pairs K] [--store FILE]
//   N defaults to 100000, K (pairs per figure, rounds of updates) to 9;
//   --keep leaves the data directory in place for a look with sqlite3;
//   --store measures a store kept earlier instead of filling a new one (the
//   updates change it).
// store_bench --measure OPERATION DATABASE REPEATS [ARGUMENT] is one
// measurement, run by the above in a fresh process.

#include "store/Attachment.h"
#include "store/AttachmentRepository.h"
#include "store/Database.h"
#include "store/DateUtil.h"
#include "store/Note.h"
#include "store/NoteRepository.h"
#include "store/NoteSnapshot.h"
#include "store/Notebook.h"
#include "store/NotebookRepository.h"
#include "store/Platform.h"
#include "store/SnapshotRepository.h"
#include "store/SyncStatus.h"
#include "store/UuidGenerator.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>
#include <numeric>
#include <random>
#include <vector>

namespace {

constexpr int kDefaultNoteCount = 100000;
constexpr int kNotebookCount = 20;
constexpr int kVocabularySize = 30000;
constexpr int kSearchWordRank = 2000;
constexpr int kDefaultPairs = 9;
constexpr int kSearchRepeats = 50;
constexpr int kWarmListRepeats = 3;
constexpr int kUpdates = 50;
// Saves come at least a second apart in the program; the store does its
// upkeep (merging the search index) in between.
constexpr int kIdleBetweenUpdatesMs = 300;
constexpr int kBatchSizes[] = {1000, 10000};
constexpr int kSnapshotEvery = 20;
constexpr int kAttachmentEvery = 40;
constexpr int kTrashEvery = 50;

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

// Pronounceable made-up words, so that every word of a body is a real token
// and the rarer ones make selective search terms.
class Vocabulary
{
public:
    explicit Vocabulary(std::mt19937& random)
    {
        static const char* const onsets[] = {"b", "br", "c", "ch", "d", "dr", "f", "g", "gl", "h", "k", "l", "m", "n",
            "p", "pl", "r", "s", "sk", "st", "t", "tr", "v", "w", "z"};
        static const char* const nuclei[] = {"a", "e", "i", "o", "u", "ai", "ea", "ou", "y"};
        static const char* const codas[] = {"", "", "", "n", "r", "l", "s", "m", "x", "nd", "rt"};
        std::uniform_int_distribution<int> syllables(2, 4);
        QSet<QString> seen;
        while (m_words.size() < kVocabularySize) {
            QString word;
            const int count = syllables(random);
            for (int i = 0; i < count; ++i) {
                word += QLatin1String(onsets[random() % std::size(onsets)]);
                word += QLatin1String(nuclei[random() % std::size(nuclei)]);
                word += QLatin1String(codas[random() % std::size(codas)]);
            }
            if (!seen.contains(word)) {
                seen.insert(word);
                m_words.append(word);
            }
        }
    }

    // Rank r is drawn with a probability falling as 1/r, like words of a language.
    const QString& pick(std::mt19937& random) const
    {
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        const double rank = std::exp(unit(random) * std::log(double(m_words.size())));
        return m_words.at(std::clamp(int(rank) - 1, 0, int(m_words.size()) - 1));
    }

    const QString& at(int rank) const { return m_words.at(rank); }

private:
    QStringList m_words;
};

// Bodies in the note body format: a heading, paragraphs with bold and italic
// runs, bullet and check lists, now and then an attachment embed.
class BodyWriter
{
public:
    BodyWriter(const Vocabulary& vocabulary, std::mt19937& random)
        : m_vocabulary(vocabulary)
        , m_random(random)
    { }

    QString write(const QString& attachmentId)
    {
        std::uniform_int_distribution<int> targetLength(400, 1600);
        const int target = targetLength(m_random);
        QString body;
        body.reserve(target + 256);
        body.append(QLatin1String("[{\"insert\":\""));
        appendWords(body, 2, 5);
        body.append(QLatin1String("\"},{\"insert\":\"\\n\",\"attributes\":{\"header\":1}}"));
        if (!attachmentId.isEmpty()) {
            body.append(QLatin1String(",{\"insert\":{\"zorvelidane-notes-attachment\":"
                                      "\"zorvelidane-notes://attachment/"));
            body.append(attachmentId);
            body.append(QLatin1String("\"}},{\"insert\":\"\\n\"}"));
        }
        while (body.size() < target) {
            switch (m_random() % 4) {
            case 0:
                appendList(body, "bullet");
                break;
            case 1:
                appendList(body, m_random() % 2 ? "checked" : "unchecked");
                break;
            default:
                appendParagraph(body);
                break;
            }
        }
        body.append(QLatin1Char(']'));
        return body;
    }

private:
    // Appends piece by piece: a QStringBuilder += reserves the exact size
    // and so copies the whole body again on every call.
    void appendWords(QString& body, int least, int most)
    {
        std::uniform_int_distribution<int> count(least, most);
        const int n = count(m_random);
        for (int i = 0; i < n; ++i) {
            if (i > 0)
                body.append(QLatin1Char(' '));
            body.append(m_vocabulary.pick(m_random));
        }
    }

    void appendParagraph(QString& body)
    {
        const int runs = 1 + int(m_random() % 4);
        for (int i = 0; i < runs; ++i) {
            body.append(QLatin1String(",{\"insert\":\""));
            appendWords(body, 3, 14);
            body.append(QLatin1String(" \""));
            switch (m_random() % 6) {
            case 0:
                body.append(QLatin1String(",\"attributes\":{\"bold\":true}"));
                break;
            case 1:
                body.append(QLatin1String(",\"attributes\":{\"italic\":true}"));
                break;
            default:
                break;
            }
            body.append(QLatin1Char('}'));
        }
        body.append(QLatin1String(",{\"insert\":\"\\n\"}"));
    }

    void appendList(QString& body, const char* kind)
    {
        const int items = 2 + int(m_random() % 3);
        for (int i = 0; i < items; ++i) {
            body.append(QLatin1String(",{\"insert\":\""));
            appendWords(body, 2, 8);
            body.append(QLatin1String("\"},{\"insert\":\"\\n\",\"attributes\":{\"list\":\""));
            body.append(QLatin1String(kind));
            body.append(QLatin1String("\"}}"));
        }
    }

    const Vocabulary& m_vocabulary;
    std::mt19937& m_random;
};

struct FillSummary
{
    QStringList notebookIds;
    int notes = 0;
    int trashed = 0;
    int snapshots = 0;
    int attachments = 0;
    qint64 bodyBytes = 0;
    double seconds = 0;
};

// What a note gets besides its row.
struct Extras
{
    QString noteId;
    int version;
    QDateTime createdAt;
    bool snapshots;
    QString attachmentId;
};

// Writes the whole data set in one transaction on the program's connection.
class StoreFiller
{
public:
    StoreFiller(Database& database, const Vocabulary& vocabulary, std::mt19937& random)
        : m_database(database)
        , m_notebooks(&database)
        , m_snapshots(&database)
        , m_attachments(&database)
        , m_bodies(vocabulary, random)
        , m_random(random)
    {
        // Batch writers block the per-row change signals.
        m_notebooks.blockSignals(true);
        m_attachments.blockSignals(true);
    }

    bool fill(int noteCount, FillSummary& summary)
    {
        QElapsedTimer timer;
        timer.start();
        // Set-up only: a cache that holds the whole transaction spares spilling
        // to the log. The measured connection is opened afresh afterwards.
        QSqlQuery(m_database.db()).exec(QStringLiteral("PRAGMA cache_size=-1048576"));
        if (!m_database.db().transaction())
            return false;
        const QDateTime base(QDate(2021, 1, 1), QTime(0, 0), Qt::UTC);
        if (!insertNotebooks(base, summary) || !insertNotes(noteCount, base, summary) || !m_database.db().commit()) {
            m_database.db().rollback();
            return false;
        }
        summary.seconds = timer.nsecsElapsed() / 1e9;
        return true;
    }

private:
    bool insertNotebooks(const QDateTime& base, FillSummary& summary)
    {
        for (int i = 0; i < kNotebookCount; ++i) {
            Notebook notebook;
            notebook.id = UuidGenerator::create();
            notebook.name = QStringLiteral("Notebook %1").arg(i + 1);
            notebook.createdAt = base.addSecs(-86400LL * (kNotebookCount - i));
            notebook.updatedAt = notebook.createdAt;
            notebook.syncStatus = SyncStatus::Synced;
            if (!m_notebooks.insert(notebook))
                return false;
            summary.notebookIds.append(notebook.id);
        }
        return true;
    }

    // The notes go in as one statement from a staging table: per-row inserts
    // inside a transaction make FTS5 flush a tiny segment at every statement
    // (the batch insert lines of the report show the cost), which does not
    // fit a hundred thousand notes into half a minute.
    bool insertNotes(int noteCount, const QDateTime& base, FillSummary& summary)
    {
        QSqlQuery query(m_database.db());
        if (!query.exec(QStringLiteral("CREATE TEMP TABLE staged_notes AS SELECT * FROM notes WHERE 0"))
            || !query.prepare(QStringLiteral("INSERT INTO temp.staged_notes (id, notebook_id, body, "
                                             "created_at, updated_at, modified_at, deleted_at, version, "
                                             "op_version, sync_status, is_sample, owner_id, is_shared, "
                                             "permission) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")))
            return false;

        // Update times are distinct and in no relation to the insert order:
        // each note owns a shuffled 61 s slot and lands somewhere inside it.
        std::vector<int> slots(noteCount);
        std::iota(slots.begin(), slots.end(), 0);
        std::shuffle(slots.begin(), slots.end(), m_random);
        std::uniform_int_distribution<int> offsetMs(0, 30000);
        std::discrete_distribution<int> notebookWeights({9, 8, 7, 7, 6, 6, 5, 5, 5, 4, 4, 4, 3, 3, 3, 3, 2, 2, 2, 2});
        std::vector<Extras> extras;

        for (int i = 0; i < noteCount; ++i) {
            Note note;
            note.id = UuidGenerator::create();
            note.notebookId = summary.notebookIds.at(notebookWeights(m_random));
            note.createdAt = base.addMSecs(qint64(slots[i]) * 61000 + offsetMs(m_random));
            note.updatedAt = note.createdAt.addMSecs(30000 + offsetMs(m_random));
            note.modifiedAt = note.updatedAt;
            note.version = 1 + int(m_random() % 5);
            note.syncStatus = i % 5 == 0 ? SyncStatus::Pending : SyncStatus::Synced;
            const bool withAttachment = i % kAttachmentEvery == 0;
            const QString attachmentId = withAttachment ? UuidGenerator::create() : QString();
            note.body = m_bodies.write(attachmentId);
            const bool trashed = i % kTrashEvery == 7;
            if (trashed)
                note.deletedAt = note.updatedAt.addDays(1);

            query.addBindValue(note.id);
            query.addBindValue(note.notebookId);
            query.addBindValue(note.body);
            query.addBindValue(DateUtil::toIso(note.createdAt));
            query.addBindValue(DateUtil::toIso(note.updatedAt));
            query.addBindValue(DateUtil::toIso(note.modifiedAt));
            query.addBindValue(note.deletedAt ? QVariant(DateUtil::toIso(*note.deletedAt)) : QVariant());
            query.addBindValue(note.version);
            query.addBindValue(note.opVersion);
            query.addBindValue(syncStatusToString(note.syncStatus));
            query.addBindValue(0);
            query.addBindValue(QVariant());
            query.addBindValue(0);
            query.addBindValue(QVariant());
            if (!query.exec())
                return false;

            ++summary.notes;
            summary.bodyBytes += note.body.size();
            if (trashed)
                ++summary.trashed;
            const bool withSnapshots = i % kSnapshotEvery == 0;
            if (withSnapshots || withAttachment)
                extras.push_back({note.id, note.version, note.createdAt, withSnapshots, attachmentId});
        }
        if (!query.exec(QStringLiteral("INSERT INTO notes SELECT * FROM temp.staged_notes"))
            || !query.exec(QStringLiteral("DROP TABLE temp.staged_notes")))
            return false;

        // Snapshots and attachments refer to their notes, so they come after them.
        for (const Extras& extra : extras) {
            if (extra.snapshots && !insertSnapshots(extra, summary))
                return false;
            if (!extra.attachmentId.isEmpty() && !insertAttachment(extra, summary))
                return false;
        }
        return true;
    }

    bool insertSnapshots(const Extras& note, FillSummary& summary)
    {
        for (int version = 1; version <= 2; ++version) {
            NoteSnapshot snapshot;
            snapshot.id = UuidGenerator::create();
            snapshot.noteId = note.noteId;
            snapshot.version = note.version + version;
            snapshot.body = m_bodies.write(QString());
            snapshot.createdAt = note.createdAt.addSecs(version);
            if (!m_snapshots.insert(snapshot))
                return false;
            ++summary.snapshots;
        }
        return true;
    }

    bool insertAttachment(const Extras& note, FillSummary& summary)
    {
        const QByteArray bytes(512 + int(m_random() % 1024), 'x');
        Attachment attachment;
        attachment.id = note.attachmentId;
        attachment.noteId = note.noteId;
        attachment.filename = QStringLiteral("scan-%1.png").arg(summary.attachments + 1);
        attachment.mimeType = QStringLiteral("image/png");
        attachment.sizeBytes = bytes.size();
        attachment.createdAt = note.createdAt;
        attachment.syncStatus = SyncStatus::Synced;
        if (!m_attachments.insert(attachment) || !m_attachments.saveFile(note.attachmentId, bytes))
            return false;
        ++summary.attachments;
        return true;
    }

    Database& m_database;
    NotebookRepository m_notebooks;
    SnapshotRepository m_snapshots;
    AttachmentRepository m_attachments;
    BodyWriter m_bodies;
    std::mt19937& m_random;
};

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

// The measured side: one figure in this process, on a store opened the way
// the program opens it at start.
int measure(const QStringList& arguments)
{
    if (arguments.size() < 3)
        return 2;
    const QString& operation = arguments.at(0);
    const int repeats = arguments.at(2).toInt();
    const QString argument = arguments.value(3);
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
        const auto idle = [] {
            QEventLoop loop;
            QTimer::singleShot(kIdleBetweenUpdatesMs, &loop, &QEventLoop::quit);
            loop.exec();
        };
        // The program is idle for a moment after start, before its first save.
        idle();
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
            idle();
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
    Database& database, NoteRepository& notes, const QString& notebookId, BodyWriter& bodies, int batchSize)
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
        note.body = bodies.write(QString());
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

struct Options
{
    int noteCount = kDefaultNoteCount;
    int pairs = kDefaultPairs;
    bool keep = false;
    QString storePath;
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

bool fillStore(const QString& path, const Options& options, const Vocabulary& vocabulary, std::mt19937& random)
{
    FillSummary summary;
    {
        Database database;
        if (!database.open(path) || !database.runMigrations()) {
            QTextStream(stderr) << "cannot open the store at " << path << "\n";
            return false;
        }
        StoreFiller filler(database, vocabulary, random);
        if (!filler.fill(options.noteCount, summary)) {
            QTextStream(stderr) << "filling the store failed\n";
            return false;
        }
    }
    out() << QStringLiteral("Store: %1 notes (%2 in the trash), %3 notebooks, %4 snapshots, "
                            "%5 attachments; bodies %6 bytes on average\n")
                 .arg(summary.notes)
                 .arg(summary.trashed)
                 .arg(kNotebookCount)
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
        QTextStream(stderr) << "usage: store_bench [number of notes > 0] [--keep] [--pairs K] [--store FILE]\n";
        return 2;
    }
    std::mt19937 random(20261214);
    const Vocabulary vocabulary(random);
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
        if (!fillStore(path, options, vocabulary, random))
            return 1;
    } else {
        dataDir.remove();
        qputenv("NOTES_DATA_DIR", QFile::encodeName(QFileInfo(path).absolutePath()));
        out() << QStringLiteral("Store: %1, %2 MB\n").arg(path).arg(QFileInfo(path).size() / 1e6, 0, 'f', 1);
    }
    out().flush();

    const QString notebookId = largestNotebook(path);
    const QString searchWord = vocabulary.at(kSearchWordRank);
    const QString listAll = QStringLiteral("SELECT * FROM notes WHERE deleted_at IS NULL ORDER BY updated_at DESC");
    const QList<Figure> figures {
        {QStringLiteral("getAll"), QString(), listAll, 0, 1.5},
        {QStringLiteral("getByNotebook"), notebookId,
            QStringLiteral("SELECT * FROM notes WHERE notebook_id='%1' AND deleted_at IS NULL "
                           "ORDER BY updated_at DESC")
                .arg(notebookId),
            0, 1.5},
        {QStringLiteral("countByNotebook"), QString(),
            QStringLiteral("SELECT notebook_id, COUNT(*) AS c FROM notes WHERE deleted_at IS NULL "
                           "GROUP BY notebook_id"),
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

    Database database;
    if (!database.open(path) || !database.runMigrations()) {
        QTextStream(stderr) << "cannot reopen the store\n";
        return 1;
    }
    NoteRepository notes(&database);
    BodyWriter bodies(vocabulary, random);
    out() << QStringLiteral("\nBatch insert through NoteRepository::insert in one transaction "
                            "(rolled back):\n");
    for (const int batchSize : kBatchSizes) {
        const double perNote = batchInsertMsPerNote(database, notes, notebookId, bodies, batchSize);
        out() << QStringLiteral("  %1 notes: %2 ms per note\n").arg(batchSize, 6).arg(perNote, 0, 'f', 2);
    }
    return 0;
}
