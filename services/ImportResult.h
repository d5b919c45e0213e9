#pragma once

#include <QString>

#include <functional>

// What an import, a restore or a backup did.
struct ImportResult
{
    int imported = 0;
    int skipped = 0;
    int errors = 0;
    int attachments = 0;
    // Why the whole operation stopped; empty when it ran to its end.
    QString error;

    // An operation that stopped before doing anything, for this reason.
    static ImportResult failure(const QString& message)
    {
        ImportResult result;
        result.errors = 1;
        result.error = message;
        return result;
    }
};

// What a restore does with a record whose id already exists locally.
enum class ImportMode : int {
    Skip = 0,
    Overwrite = 1,
    // Replaces the local record only when the archive's is newer.
    KeepNewer = 2,
};

// Called with (current, total, label) between the steps of an import.
using ImportProgressCallback = std::function<void(int current, int total, const QString& label)>;

// The importers report progress only to a caller that asked for it.
inline void reportImportProgress(const ImportProgressCallback& progress, int current, int total, const QString& label)
{
    if (progress)
        progress(current, total, label);
}
