#pragma once

#include "store/NoteSnapshot.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class Database;

// Saved versions of note bodies; they stay on this device.
class SnapshotRepository : public QObject
{
    Q_OBJECT

public:
    SnapshotRepository(Database* database, QObject* parent = nullptr);

    QList<NoteSnapshot> getByNoteId(const QString& noteId) const;
    std::optional<NoteSnapshot> getById(const QString& id) const;

    // Replaces a snapshot with the same id or the same note and version.
    bool insert(const NoteSnapshot& snapshot);
    bool deleteByNoteId(const QString& noteId);

private:
    Database* m_database;
};
