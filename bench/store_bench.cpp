// Store benchmark: fills a fresh data directory with N notes on the program's
// own Database (schema, pragmas, triggers), then times the note list, count,
// search and update calls of NoteRepository against the sqlite3 command-line
// tool running the same statement on the same file (the floor).
//
// Usage: store_bench [N] [--keep]   (N defaults to 100000; --keep leaves the
// data directory in place for a look with sqlite3)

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
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QSet>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <random>
#include <vector>

namespace {

constexpr int kDefaultNoteCount = 100000;
constexpr int kNotebookCount = 20;
constexpr int kVocabularySize = 30000;
constexpr int kSearchWordRank = 2000;
constexpr int kRepeats = 7;
constexpr int kUpdates = 50;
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
    QStringList liveNoteIds;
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
            else
                summary.liveNoteIds.append(note.id);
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
    return values[values.size() / 2];
}

// Best of the runs: other load on the machine only ever adds time.
double bestOf(const std::vector<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}

// Best wall time of a call, after one warm-up run.
double timeCall(const std::function<void()>& call)
{
    call();
    std::vector<double> times;
    for (int i = 0; i < kRepeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        call();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    return bestOf(times);
}

// The floor: the sqlite3 shell running the statement with its output thrown
// away. Path and statement reach the shell as arguments, never as script text.
class Sqlite3Floor
{
public:
    explicit Sqlite3Floor(QString path)
        : m_path(std::move(path))
    { }

    // The process start-up that every floor figure includes.
    double startup() const { return time(QStringLiteral("SELECT 1")); }

    // Best of the runs after a warm-up; -1 when the tool failed.
    double time(const QString& sql) const
    {
        if (run(sql) < 0)
            return -1;
        std::vector<double> times;
        for (int i = 0; i < kRepeats; ++i) {
            const double ms = run(sql);
            if (ms < 0)
                return -1;
            times.push_back(ms);
        }
        return bestOf(times);
    }

private:
    double run(const QString& sql) const
    {
        QProcess process;
        QElapsedTimer timer;
        timer.start();
        process.start(QStringLiteral("bash"),
            {QStringLiteral("-c"), QStringLiteral("sqlite3 \"$0\" \"$1\" > /dev/null"), m_path, sql});
        if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return -1;
        return timer.nsecsElapsed() / 1e6;
    }

    QString m_path;
};

struct Row
{
    QString operation;
    qsizetype rows;
    double repositoryMs;
    double floorMs;
    double allowedRatio;
};

// "net" is the sqlite3 figure less the tool's start-up: the statement alone.
void printTable(const QList<Row>& rows, double startupMs, double updateMedianMs, double updateMaxMs)
{
    const auto ratioText = [](double repositoryMs, double floorMs) {
        return floorMs > 0 ? QString::number(repositoryMs / floorMs, 'f', 2) : QStringLiteral("-");
    };
    out() << QStringLiteral("%1 %2 %3 %4 %5 %6 %7  %8\n")
                 .arg(QStringLiteral("operation"), -24)
                 .arg(QStringLiteral("rows"), 8)
                 .arg(QStringLiteral("repo ms"), 10)
                 .arg(QStringLiteral("sqlite3 ms"), 11)
                 .arg(QStringLiteral("ratio"), 7)
                 .arg(QStringLiteral("net ms"), 9)
                 .arg(QStringLiteral("net ratio"), 10)
                 .arg(QStringLiteral("target"));
    for (const Row& row : rows) {
        const bool met = row.floorMs > 0 && row.repositoryMs / row.floorMs <= row.allowedRatio;
        const double netMs = row.floorMs - startupMs;
        out() << QStringLiteral("%1 %2 %3 %4 %5 %6 %7  <= %8x %9\n")
                     .arg(row.operation, -24)
                     .arg(row.rows, 8)
                     .arg(row.repositoryMs, 10, 'f', 1)
                     .arg(row.floorMs, 11, 'f', 1)
                     .arg(ratioText(row.repositoryMs, row.floorMs), 7)
                     .arg(netMs > 0 ? QString::number(netMs, 'f', 1) : QStringLiteral("-"), 9)
                     .arg(ratioText(row.repositoryMs, netMs), 10)
                     .arg(row.allowedRatio, 0, 'f', 1)
                     .arg(met ? QStringLiteral("ok") : QStringLiteral("MISSED"));
    }
    out() << QStringLiteral("%1 %2 %3 %4  < 5 ms %5 (median of %6, max %7 ms)\n")
                 .arg(QStringLiteral("update"), -24)
                 .arg(1, 8)
                 .arg(updateMedianMs, 10, 'f', 2)
                 .arg(QString(), 39)
                 .arg(updateMedianMs < 5.0 ? QStringLiteral("ok") : QStringLiteral("MISSED"))
                 .arg(kUpdates)
                 .arg(updateMaxMs, 0, 'f', 2);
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
    const double elapsed = timer.nsecsElapsed() / 1e6;
    notes.blockSignals(wasBlocked);
    database.db().rollback();
    return stored ? elapsed / batchSize : -1;
}

struct Options
{
    int noteCount = kDefaultNoteCount;
    bool keep = false;
    bool valid = true;
};

Options parseOptions(const QStringList& arguments)
{
    Options options;
    for (const QString& argument : arguments.mid(1)) {
        if (argument == QLatin1String("--keep")) {
            options.keep = true;
            continue;
        }
        bool ok = false;
        options.noteCount = argument.toInt(&ok);
        options.valid = options.valid && ok && options.noteCount > 0;
    }
    return options;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const Options options = parseOptions(QCoreApplication::arguments());
    if (!options.valid) {
        QTextStream(stderr) << "usage: store_bench [number of notes > 0] [--keep]\n";
        return 2;
    }
    // The store logs each open and migration; the table is what matters here.
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));

    QTemporaryDir dataDir;
    if (!dataDir.isValid()) {
        QTextStream(stderr) << "cannot create a temporary data directory\n";
        return 1;
    }
    dataDir.setAutoRemove(!options.keep);
    qputenv("NOTES_DATA_DIR", QFile::encodeName(dataDir.path()));
    const QString path = Platform::databasePath();

    std::mt19937 random(20261214);
    const Vocabulary vocabulary(random);
    FillSummary summary;
    {
        Database database;
        if (!database.open(path) || !database.runMigrations()) {
            QTextStream(stderr) << "cannot open the store at " << path << "\n";
            return 1;
        }
        StoreFiller filler(database, vocabulary, random);
        if (!filler.fill(options.noteCount, summary)) {
            QTextStream(stderr) << "filling the store failed\n";
            return 1;
        }
    }

    // Measured on a store opened the way the program opens it at start.
    Database database;
    if (!database.open(path) || !database.runMigrations()) {
        QTextStream(stderr) << "cannot reopen the store\n";
        return 1;
    }
    NoteRepository notes(&database);
    const Sqlite3Floor floor(path);
    const double startupMs = floor.startup();
    if (startupMs < 0) {
        QTextStream(stderr) << "the sqlite3 command-line tool is needed for the floor\n";
        return 1;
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
    out() << QStringLiteral("sqlite3 start-up (SELECT 1), included in every sqlite3 figure: %1 ms\n"
                            "Figures are the best of %2 runs after one warm-up.\n\n")
                 .arg(startupMs, 0, 'f', 1)
                 .arg(kRepeats);
    out().flush();

    const QString notebookId = summary.notebookIds.first();
    const QString searchWord = vocabulary.at(kSearchWordRank);
    QList<Row> rows;
    qsizetype count = 0;

    double ms = timeCall([&] { count = notes.getAll().size(); });
    rows.append({QStringLiteral("getAll"), count, ms,
        floor.time(QStringLiteral("SELECT * FROM notes WHERE deleted_at IS NULL "
                                  "ORDER BY updated_at DESC")),
        1.5});

    ms = timeCall([&] { count = notes.getByNotebook(notebookId).size(); });
    rows.append({QStringLiteral("getByNotebook"), count, ms,
        floor.time(QStringLiteral("SELECT * FROM notes WHERE notebook_id='%1' AND "
                                  "deleted_at IS NULL ORDER BY updated_at DESC")
                       .arg(notebookId)),
        1.5});

    ms = timeCall([&] { count = notes.countByNotebook().size(); });
    rows.append({QStringLiteral("countByNotebook"), count, ms,
        floor.time(QStringLiteral("SELECT notebook_id, COUNT(*) AS c FROM notes "
                                  "WHERE deleted_at IS NULL GROUP BY notebook_id")),
        1.5});

    ms = timeCall([&] { count = notes.search(searchWord).size(); });
    rows.append({QStringLiteral("search \"%1\"").arg(searchWord), count, ms,
        floor.time(QStringLiteral("SELECT n.* FROM notes n JOIN notes_fts f ON n.rowid = "
                                  "f.rowid WHERE notes_fts MATCH '%1*' AND n.deleted_at "
                                  "IS NULL ORDER BY rank")
                       .arg(searchWord)),
        2.0});

    std::vector<double> updateTimes;
    for (int i = 0; i < kUpdates && !summary.liveNoteIds.isEmpty(); ++i) {
        std::optional<Note> note = notes.getById(summary.liveNoteIds.at(int(random() % summary.liveNoteIds.size())));
        if (!note)
            continue;
        note->body.insert(note->body.size() - 1, QLatin1String(",{\"insert\":\"edited line\"},{\"insert\":\"\\n\"}"));
        note->updatedAt = QDateTime::currentDateTimeUtc();
        note->modifiedAt = note->updatedAt;
        note->version += 1;
        note->syncStatus = SyncStatus::Pending;
        QElapsedTimer timer;
        timer.start();
        const bool stored = notes.update(*note);
        const double elapsed = timer.nsecsElapsed() / 1e6;
        if (!stored) {
            QTextStream(stderr) << "update failed\n";
            return 1;
        }
        updateTimes.push_back(elapsed);
    }
    if (updateTimes.empty()) {
        QTextStream(stderr) << "no live note to update\n";
        return 1;
    }
    const double updateMax = *std::max_element(updateTimes.begin(), updateTimes.end());
    printTable(rows, startupMs, medianOf(updateTimes), updateMax);

    BodyWriter bodies(vocabulary, random);
    out() << QStringLiteral("\nBatch insert through NoteRepository::insert in one transaction "
                            "(rolled back):\n");
    for (const int batchSize : kBatchSizes) {
        const double perNote = batchInsertMsPerNote(database, notes, notebookId, bodies, batchSize);
        out() << QStringLiteral("  %1 notes: %2 ms per note\n").arg(batchSize, 6).arg(perNote, 0, 'f', 2);
    }
    return 0;
}
