/*
 * Generates a reproducible made-up note store. Vocabulary builds distinct invented words, and
 * BodyWriter composes note-format JSON bodies from words drawn by frequency rank. StoreFiller
 * writes notebooks, then notes through a staging table, then snapshots and attachments, all in one
 * transaction. All three draw from the single mt19937 owned by StoreGenerator, so the order of
 * draws decides the output. The vocabulary is built at construction, and each body and field then
 * advances the same stream. fill checks the counts, and fillDataDirectory first opens and migrates
 * the database.
 */
#include "StoreGenerator.h"

#include "store/Attachment.h"
#include "store/AttachmentRepository.h"
#include "store/Database.h"
#include "store/DateUtil.h"
#include "store/Note.h"
#include "store/NoteSnapshot.h"
#include "store/Notebook.h"
#include "store/NotebookRepository.h"
#include "store/Platform.h"
#include "store/SnapshotRepository.h"
#include "store/SyncStatus.h"
#include "store/UuidGenerator.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

constexpr int kVocabularySize = 30000;
// With these remainders, every 40th note (attachment) also falls on a 20th (snapshots). A trashed
// note (i % 50 == 7) is always odd and i % 5 == 2, so it never has snapshots, an attachment or a
// pending status.
constexpr int kSnapshotEvery = 20;
constexpr int kAttachmentEvery = 40;
constexpr int kTrashEvery = 50;

// What a note gets besides its row.
struct Extras
{
    QString noteId;
    int version;
    QDateTime createdAt;
    bool snapshots;
    QString attachmentId;
};

// Larger notebooks first; twenty of them hold the notes as a real user's do.
std::vector<double> notebookWeights(int notebookCount)
{
    // Any other count falls back to linear weights from 9 down to 2. For example, 3 notebooks get
    // 9, 5.5 and 2, and 1 notebook gets 9 alone, since max(1, 0) avoids division by zero.
    static const double twenty[] = {9, 8, 7, 7, 6, 6, 5, 5, 5, 4, 4, 4, 3, 3, 3, 3, 2, 2, 2, 2};
    if (notebookCount == int(std::size(twenty)))
        return {std::begin(twenty), std::end(twenty)};
    std::vector<double> weights;
    for (int i = 0; i < notebookCount; ++i)
        weights.push_back(9.0 - 7.0 * i / std::max(1, notebookCount - 1));
    return weights;
}

} // namespace

// Pronounceable made-up words, so that every word of a body is a real token
// and the rarer ones make selective search terms.
class StoreGenerator::Vocabulary
{
public:
    explicit Vocabulary(std::mt19937& random)
    {
        static const char* const onsets[] = {"b", "br", "c", "ch", "d", "dr", "f", "g", "gl", "h", "k", "l", "m", "n",
            "p", "pl", "r", "s", "sk", "st", "t", "tr", "v", "w", "z"};
        static const char* const nuclei[] = {"a", "e", "i", "o", "u", "ai", "ea", "ou", "y"};
        // The empty coda appears three times, so 3 of 11 syllables end on their vowel.
        static const char* const codas[] = {"", "", "", "n", "r", "l", "s", "m", "x", "nd", "rt"};
        std::uniform_int_distribution<int> syllables(2, 4);
        QSet<QString> seen;
        // Duplicates are skipped, so the number of draws varies, but for a given seed it is always
        // the same.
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
        // rank = N^u is log-uniform over [1, N], with density proportional to 1/r. For example, u
        // = 0.5 with N = 30000 gives about 173, which is index 172.
        const double rank = std::exp(unit(random) * std::log(double(m_words.size())));
        // The clamp keeps a rank of N, reached only when u is 1, on the last word.
        return m_words.at(std::clamp(int(rank) - 1, 0, int(m_words.size()) - 1));
    }

    // rank must lie in [0, kVocabularySize), 0 being the most frequent word.
    const QString& at(int rank) const { return m_words.at(rank); }

private:
    QStringList m_words;
};

// Bodies in the note body format: a heading, paragraphs with bold and italic
// runs, bullet and check lists, now and then an attachment embed.
class StoreGenerator::BodyWriter
{
public:
    BodyWriter(const Vocabulary& vocabulary, std::mt19937& random)
        : m_vocabulary(vocabulary)
        , m_random(random)
    { }

    QString write(const QString& attachmentId)
    {
        // The body grows block by block until it reaches the target, so it can overshoot by one
        // whole block. The reserve's extra 256 characters absorb most of that.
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
            // A quarter of blocks are bullet lists, a quarter are check lists split evenly between
            // checked and unchecked, and half are paragraphs.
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
        // Every block appended after the heading starts with a comma, so the array needs no
        // separator handling here.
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
        // 1 to 4 runs, each optionally bold (1 in 6) or italic (1 in 6), with the attributes
        // placed after the insert key.
        const int runs = 1 + int(m_random() % 4);
        for (int i = 0; i < runs; ++i) {
            body.append(QLatin1String(",{\"insert\":\""));
            appendWords(body, 3, 14);
            // The trailing space before the closing quote keeps the last word of one run from
            // joining the first word of the next.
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
        // Each of the 2 to 4 items is a text run followed by a newline run that carries the list
        // attribute, so the kind sits on the line break, not on the text.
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

namespace {

// Writes the whole data set in one transaction on the program's connection.
class StoreFiller
{
public:
    StoreFiller(Database& database, StoreGenerator::BodyWriter& bodies, std::mt19937& random)
        : m_database(database)
        , m_notebooks(&database)
        , m_snapshots(&database)
        , m_attachments(&database)
        , m_bodies(bodies)
        , m_random(random)
    {
        // Batch writers block the per-row change signals.
        m_notebooks.blockSignals(true);
        m_attachments.blockSignals(true);
    }

    bool fill(int noteCount, int notebookCount, StoreGenerator::Summary& summary)
    {
        QElapsedTimer timer;
        timer.start();
        // Set-up only: a cache that holds the whole transaction spares spilling
        // to the log. The measured connection is opened afresh afterwards.
        QSqlQuery(m_database.db()).exec(QStringLiteral("PRAGMA cache_size=-1048576"));
        // If the transaction cannot start, nothing is written.
        if (!m_database.db().transaction())
            return false;
        const QDateTime base(QDate(2021, 1, 1), QTime(0, 0), Qt::UTC);
        // commit is tried only if both inserts succeed. Any failure rolls back the notebooks along
        // with the notes.
        if (!insertNotebooks(notebookCount, base, summary) || !insertNotes(noteCount, base, summary)
            || !m_database.db().commit()) {
            m_database.db().rollback();
            return false;
        }
        summary.seconds = timer.nsecsElapsed() / 1e9;
        return true;
    }

private:
    bool insertNotebooks(int notebookCount, const QDateTime& base, StoreGenerator::Summary& summary)
    {
        for (int i = 0; i < notebookCount; ++i) {
            Notebook notebook;
            notebook.id = UuidGenerator::create();
            notebook.name = QStringLiteral("Notebook %1").arg(i + 1);
            // Notebook i is created (notebookCount − i) days before base, so the first notebook is
            // the oldest and the last is one day old.
            notebook.createdAt = base.addSecs(-86400LL * (notebookCount - i));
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
    bool insertNotes(int noteCount, const QDateTime& base, StoreGenerator::Summary& summary)
    {
        QSqlQuery query(m_database.db());
        // CREATE … AS SELECT … WHERE 0 copies the columns of notes with no rows, so the final
        // INSERT … SELECT * lines up column for column.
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
        const std::vector<double> weights = notebookWeights(int(summary.notebookIds.size()));
        // Picks a notebook index with probability proportional to its weight, since the weights
        // need not sum to 1.
        std::discrete_distribution<int> notebookOf(weights.begin(), weights.end());
        std::vector<Extras> extras;

        for (int i = 0; i < noteCount; ++i) {
            Note note;
            note.id = UuidGenerator::create();
            note.notebookId = summary.notebookIds.at(notebookOf(m_random));
            // For example, slot 3 with offsets 1000 and 2000 ms gives created = base + 184 s and
            // updated = base + 216 s.
            note.createdAt = base.addMSecs(qint64(slots[i]) * 61000 + offsetMs(m_random));
            note.updatedAt = note.createdAt.addMSecs(30000 + offsetMs(m_random));
            note.modifiedAt = note.updatedAt;
            note.version = 1 + int(m_random() % 5);
            note.syncStatus = i % 5 == 0 ? SyncStatus::Pending : SyncStatus::Synced;
            const bool withAttachment = i % kAttachmentEvery == 0;
            // The id is made now so that the body's embed and the attachment row inserted later
            // share it.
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
            // A null deleted_at marks a live note. Only trashed notes get a time, one day after
            // their update.
            query.addBindValue(note.deletedAt ? QVariant(DateUtil::toIso(*note.deletedAt)) : QVariant());
            query.addBindValue(note.version);
            query.addBindValue(note.opVersion);
            query.addBindValue(syncStatusToString(note.syncStatus));
            // The four fixed columns in bind order are is_sample 0, owner_id null, is_shared 0 and
            // permission null.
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
            // Only notes needing extras are remembered, so that their rows can be added once the
            // notes are in the notes table.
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

    bool insertSnapshots(const Extras& note, StoreGenerator::Summary& summary)
    {
        for (int version = 1; version <= 2; ++version) {
            NoteSnapshot snapshot;
            snapshot.id = UuidGenerator::create();
            snapshot.noteId = note.noteId;
            // The two snapshots get versions note.version + 1 and + 2, created 1 and 2 s after the
            // note. Their bodies come from the same stream, which advances it.
            snapshot.version = note.version + version;
            snapshot.body = m_bodies.write(QString());
            snapshot.createdAt = note.createdAt.addSecs(version);
            if (!m_snapshots.insert(snapshot))
                return false;
            ++summary.snapshots;
        }
        return true;
    }

    bool insertAttachment(const Extras& note, StoreGenerator::Summary& summary)
    {
        // 512 to 1535 bytes of 'x'. The file name counts from summary.attachments + 1, giving
        // scan-1.png, scan-2.png and so on.
        const QByteArray bytes(512 + int(m_random() % 1024), 'x');
        Attachment attachment;
        attachment.id = note.attachmentId;
        attachment.noteId = note.noteId;
        attachment.filename = QStringLiteral("scan-%1.png").arg(summary.attachments + 1);
        attachment.mimeType = QStringLiteral("image/png");
        attachment.sizeBytes = bytes.size();
        attachment.createdAt = note.createdAt;
        attachment.syncStatus = SyncStatus::Synced;
        // The row is written before the file; a failure in either aborts the whole fill.
        if (!m_attachments.insert(attachment) || !m_attachments.saveFile(note.attachmentId, bytes))
            return false;
        ++summary.attachments;
        return true;
    }

    Database& m_database;
    NotebookRepository m_notebooks;
    SnapshotRepository m_snapshots;
    AttachmentRepository m_attachments;
    StoreGenerator::BodyWriter& m_bodies;
    std::mt19937& m_random;
};

} // namespace

// The members initialise in their declared order: the generator is seeded before the vocabulary
// draws from it, and BodyWriter gets the finished vocabulary.
StoreGenerator::StoreGenerator(unsigned seed)
    : m_random(seed)
    , m_vocabulary(std::make_unique<Vocabulary>(m_random))
    , m_bodies(std::make_unique<BodyWriter>(*m_vocabulary, m_random))
{ }

StoreGenerator::~StoreGenerator() = default;

bool StoreGenerator::fill(Database& database, int noteCount, Summary& summary, int notebookCount)
{
    // Zero notebooks would leave no id for notebookOf to pick, so the call is refused before
    // anything is written.
    if (noteCount < 0 || notebookCount < 1)
        return false;
    StoreFiller filler(database, *m_bodies, m_random);
    return filler.fill(noteCount, notebookCount, summary);
}

QString StoreGenerator::fillDataDirectory(const QString& dataDir, int noteCount, Summary* summary, int notebookCount)
{
    // The variable must be set before databasePath is read, and it stays set for the rest of the
    // process.
    qputenv("NOTES_DATA_DIR", QFile::encodeName(dataDir));
    const QString path = Platform::databasePath();
    Database database;
    if (path.isEmpty() || !database.open(path) || !database.runMigrations())
        return {};
    // local gives fill a target when the caller passes no summary.
    Summary local;
    if (!fill(database, noteCount, summary ? *summary : local, notebookCount))
        return {};
    return path;
}

QString StoreGenerator::selectiveWord() const
{
    return word(kSelectiveWordRank);
}

QString StoreGenerator::word(int rank) const
{
    return m_vocabulary->at(rank);
}

QString StoreGenerator::writeBody(const QString& attachmentId)
{
    // Draws from the shared generator, so every call changes what later bodies and fill calls
    // produce.
    return m_bodies->write(attachmentId);
}
