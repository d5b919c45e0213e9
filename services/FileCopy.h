#pragma once

#include <QString>

namespace FileCopy {

// Copies `source` to `destination` through a temporary file renamed into
// place at the end, so the destination never holds a partial copy, and the
// bytes are on the disk when it returns. On failure sets `error`.
bool replaceAtomically(const QString& source, const QString& destination, QString* error);

} // namespace FileCopy
