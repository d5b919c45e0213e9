#pragma once

#include "store/Note.h"

#include <QDateTime>
#include <QList>
#include <QStringList>

// Notes for the repository tests: a one-line body at a fixed time.
namespace StoreNotes {

inline const QDateTime BaseTime(QDate(2026, 3, 1), QTime(9, 30, 15, 250), Qt::UTC);

inline Note makeNote(const QString& id, const QString& text, int minutesAfterBase = 0)
{
    Note note;
    note.id = id;
    note.body = QStringLiteral("[{\"insert\":\"%1\\n\"}]").arg(text);
    note.createdAt = BaseTime;
    note.updatedAt = BaseTime.addSecs(60 * minutesAfterBase);
    note.modifiedAt = note.updatedAt;
    return note;
}

// The same note, in the trash since a minute after the base time.
inline Note makeTrashedNote(const QString& id, const QString& text)
{
    Note note = makeNote(id, text);
    note.deletedAt = BaseTime.addSecs(60);
    return note;
}

// The ids of notes, list entries or stamps, in their order.
template <typename Record> QStringList idsOf(const QList<Record>& records)
{
    QStringList ids;
    for (const Record& record : records)
        ids.append(record.id);
    return ids;
}

} // namespace StoreNotes
