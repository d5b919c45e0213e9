#pragma once

#include "services/ImportResult.h"
#include "store/Repositories.h"

#include <QString>

#include <atomic>

// Writes the whole store (notebooks, notes, attachment records and files)
// into one ZIP archive and reads such an archive back.
namespace BackupService {

inline constexpr int kBackupVersion = 1;

// `imported` is the number of notes written to the archive. The store is
// read in one read transaction: the archive holds the store as it stood at
// one moment, whatever other connections write meanwhile. Progress is told
// once per note. Once `stop` is set the backup ends early and fails, leaving
// nothing at the destination.
ImportResult exportBackup(const QString& destinationPath, const Repositories& repositories,
    const ImportProgressCallback& progress = {}, const std::atomic<bool>* stop = nullptr);
// `imported` and `skipped` count notebooks and notes together. Progress is
// told once per note, then per notebook, and while the records are written.
// The store is written only after the archive has been read, in one
// transaction: until then the store's other writers are not held up.
ImportResult importBackup(const QString& archivePath, const Repositories& repositories, ImportMode mode,
    const ImportProgressCallback& progress = {});

} // namespace BackupService
