#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <random>

class Database;

// Fills a store with made-up notes for the benchmarks: notebooks, notes with
// bodies in the note body format, trashed notes, snapshots and attachments.
// The same seed gives the same words and bodies (ids and file names differ),
// so every benchmark measures the same kind of store.
class StoreGenerator
{
public:
    static constexpr unsigned kDefaultSeed = 20261214;
    static constexpr int kDefaultNotebookCount = 20;
    // A word of this frequency rank is found in about 0.3 % of the notes.
    static constexpr int kSelectiveWordRank = 2000;

    struct Summary
    {
        QStringList notebookIds;
        int notes = 0;
        int trashed = 0;
        int snapshots = 0;
        int attachments = 0;
        qint64 bodyBytes = 0;
        double seconds = 0;
    };

    explicit StoreGenerator(unsigned seed = kDefaultSeed);
    ~StoreGenerator();
    StoreGenerator(const StoreGenerator&) = delete;
    StoreGenerator& operator=(const StoreGenerator&) = delete;

    // Writes notebookCount notebooks and noteCount notes into an open,
    // migrated database in one transaction; attachment files go to the
    // attachments directory of NOTES_DATA_DIR. Every 5th note is pending,
    // every 50th in the trash, every 20th has two snapshots and every 40th
    // an attachment.
    bool fill(Database& database, int noteCount, Summary& summary, int notebookCount = kDefaultNotebookCount);

    // Points NOTES_DATA_DIR at dataDir and fills the program's database there
    // (created and migrated). Returns the database path, empty on failure.
    QString fillDataDirectory(
        const QString& dataDir, int noteCount, Summary* summary = nullptr, int notebookCount = kDefaultNotebookCount);

    // A word that only some notes hold, for selective searches.
    QString selectiveWord() const;
    // The word of the given frequency rank (0 is the most frequent).
    QString word(int rank) const;
    // One more body from the same stream.
    QString writeBody(const QString& attachmentId = QString());

    // Internal to the generator.
    class Vocabulary;
    class BodyWriter;

private:
    std::mt19937 m_random;
    std::unique_ptr<Vocabulary> m_vocabulary;
    std::unique_ptr<BodyWriter> m_bodies;
};
