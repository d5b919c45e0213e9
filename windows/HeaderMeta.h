#pragma once

#include <QDateTime>
#include <QString>

// The header bar's meta text of a note window and the main window:
// "Updated 5 min ago · 120 words".
QString noteHeaderMeta(const QDateTime& updatedAt, int words);
