#pragma once

#include <QString>

namespace FileCopy {

// Copies `source` to `destination` through a temporary file renamed into
// place at the end, so the destination never holds a partial copy, and the
// bytes are on the disk when it returns. On failure sets `error`.
bool replaceAtomically(const QString& source, const QString& destination, QString* error);

// A hard link to `source` where the file system allows one, else a plain
// copy, for files that only need to live as long as a temporary folder.
bool linkOrCopy(const QString& source, const QString& destination, QString* error);

} // namespace FileCopy
