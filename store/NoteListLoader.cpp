/*
 * Reads note lists through a BackgroundReader opened on its own database path. Each request posts
 * a function that reads rows with a NoteReader on the connection it is given, then returns a
 * closure that emits listRead. The flag tells a notebook list (false) from search results (true).
 * The loader keeps no state besides the reader.
 */
#include "store/NoteListLoader.h"

#include "store/BackgroundReader.h"
#include "store/NoteReader.h"

NoteListLoader::NoteListLoader(const QString& databasePath, QObject* parent)
    : QObject(parent)
    , m_reader(new BackgroundReader(databasePath, BackgroundReader::Superseding::Interrupts, this))
{ }

void NoteListLoader::requestNotebook(const QString& notebookId)
{
    m_reader->post([this, notebookId](sqlite3* connection) -> BackgroundReader::Answer {
        const NoteReader reader(connection);
        QList<NoteListEntry> entries = notebookId.isEmpty() ? reader.listAll() : reader.listByNotebook(notebookId);
        // The rows are moved into the answer, so the list is not copied again on its way to the
        // signal.
        return [this, entries = std::move(entries)] { Q_EMIT listRead(entries, false); };
    });
}

void NoteListLoader::requestSearch(const QString& query)
{
    m_reader->post([this, query](sqlite3* connection) -> BackgroundReader::Answer {
        QList<NoteListEntry> entries = NoteReader(connection).searchList(query);
        return [this, entries = std::move(entries)] { Q_EMIT listRead(entries, true); };
    });
}

void NoteListLoader::cancel()
{
    m_reader->cancel();
}

bool NoteListLoader::isPending() const
{
    return m_reader->isPending();
}
