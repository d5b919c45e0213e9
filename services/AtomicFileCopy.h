#pragma once

#include <QString>

namespace AtomicFileCopy {

// Copies `source` to `destination` through a temporary file renamed into
// place at the end, so the destination never holds a partial copy. On
// failure returns false and sets `error` to the reason.
bool copy(const QString& source, const QString& destination, QString* error);

} // namespace AtomicFileCopy
