/*
 * Runs both counts on a BackgroundReader's connection, which interrupts a read that a newer
 * request supersedes, and hands the results back in a closure that emits countsRead.
 */
#include "store/NoteCountLoader.h"

#include "store/BackgroundReader.h"
#include "store/NoteReader.h"

NoteCountLoader::NoteCountLoader(const QString& databasePath, QObject* parent)
    : QObject(parent)
    , m_reader(new BackgroundReader(databasePath, BackgroundReader::Superseding::Interrupts, this))
{ }

void NoteCountLoader::request()
{
    m_reader->post([this](sqlite3* connection) -> BackgroundReader::Answer {
        const NoteReader reader(connection);
        QHash<QString, int> byNotebook = reader.countByNotebook();
        const int inTrash = reader.countDeleted();
        // The counts are moved into the returned closure, which emits the signal, rather than the
        // signal being emitted from the reading function.
        return [this, byNotebook = std::move(byNotebook), inTrash] { Q_EMIT countsRead(byNotebook, inTrash); };
    });
}
