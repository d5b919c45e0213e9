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

    // Keeps the snapshot's body without ever removing another one: a body
    // already kept at that version (or at a version it was moved to) is not
    // stored twice, only given the later time; a different body at a taken
    // version goes under the nearest free version below it (above it when
    // none is left), since the store allows one snapshot per note and version.
    bool insert(const NoteSnapshot& snapshot);
    bool deleteByNoteId(const QString& noteId);

private:
    Database* m_database;
};
