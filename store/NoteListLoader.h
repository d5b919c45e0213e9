#pragma once

#include "store/NoteListEntry.h"

#include <QList>
#include <QObject>
#include <QString>

class BackgroundReader;

// Reads the rows of a note list, a notebook's or a search's, off the GUI
// thread. A newer request supersedes an older one: the older read is cut
// short if it still runs, and its rows are never handed out.
class NoteListLoader : public QObject
{
    Q_OBJECT

public:
    explicit NoteListLoader(const QString& databasePath, QObject* parent = nullptr);

    // The live notes of a notebook, of all notebooks when the id is empty,
    // newest first.
    void requestNotebook(const QString& notebookId);
    // The live notes a full-text search finds, best first.
    void requestSearch(const QString& query);
    // Drops the request not yet answered.
    void cancel();
    // A request is not yet answered: the rows shown may be older than a write made since.
    bool isPending() const;

Q_SIGNALS:
    // The rows of the latest request.
    void listRead(const QList<NoteListEntry>& entries, bool searched);

private:
    BackgroundReader* m_reader;
};
