#pragma once

#include "document/Task.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace TaskExtractor {

// An item as the extraction finds it in a body, before it becomes a Task.
struct Found
{
    QString text;
    int source = Task::CheckboxList;
    bool isCompleted = false;
    int lineIndex = 0;
    int charOffset = 0;
};

QList<Task> extract(const QString& noteId, const QString& body, const QDateTime& noteUpdatedAt);
// The items extract makes tasks of, in body order, without the tasks' ids
// and times: for callers that keep the items of many notes.
QList<Found> find(const QString& body);
QString makeTaskId(const QString& noteId, int lineIndex, const QString& text);

} // namespace TaskExtractor
