#pragma once

#include "store/Notebook.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class Database;

// The only way into the notebooks table.
class NotebookRepository : public QObject
{
    Q_OBJECT

public:
    NotebookRepository(Database* database, QObject* parent = nullptr);

    QList<Notebook> getAll() const;
    // The notebooks in the trash, most recently deleted first.
    QList<Notebook> getDeleted() const;
    std::optional<Notebook> getById(const QString& id) const;
    std::optional<Notebook> getDefault() const;
    int countNotes(const QString& notebookId) const;

    bool insert(const Notebook& notebook);
    bool update(const Notebook& notebook);
    // Both raise the version like any local edit.
    bool softDelete(const QString& id);
    bool restore(const QString& id);
    // Marks the notebook synced only while it still holds the version that was
    // sent, so an edit made during the push stays pending. Stores the version
    // the service answered with, or keeps the sent one when the answer has none
    // (0). Emits nothing.
    bool markSynced(const QString& id, int sentVersion, int answeredVersion);
    int resetSyncStatus();
    void emitNotebooksChanged();

Q_SIGNALS:
    void notebooksChanged();

private:
    Database* m_database;
};
