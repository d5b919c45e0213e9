#pragma once

#include <QString>

class QSaveFile;

// Finishes a QSaveFile: the target is replaced only when every byte written
// reached the file. Qt 6.4's commit() alone renames a short or empty file over
// the target when its last flush fails (a full disk), and reports success.
// On failure the target is left as it was and, when given, error says why.
bool commitSaveFile(QSaveFile& file, QString* error = nullptr);
