#pragma once

#include "document/Task.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace TaskExtractor {

QList<Task> extract(const QString& noteId, const QString& body, const QDateTime& noteUpdatedAt);
QString makeTaskId(const QString& noteId, int lineIndex, const QString& text);

} // namespace TaskExtractor
