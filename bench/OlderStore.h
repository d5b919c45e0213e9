#pragma once

#include <QString>

// A store as an older release of the program left it, and the plainest way to
// bring it up to date, for the benchmarks that time the upgrade.
namespace OlderStore {

// Turns a store of this schema into one of schema version 3, whose index the
// program built through a function of its own; the index is left empty, as
// the upgrade drops it unread. One file, no log beside it, for copying.
bool makeVersionThree(const QString& path);

// The schema version of the store at path; -1 when it cannot be read.
int schemaVersion(const QString& path);

struct ShellTiming
{
    double wallMs = -1;
    double cpuMs = -1;

    bool valid() const { return wallMs >= 0; }
};

// The floor of the upgrade: the sqlite3 shell building this schema's index
// of a version 3 store in one statement, in one transaction with the rest of
// the upgrade, and setting the version to `version`; timed by the shell.
ShellTiming upgradeInShell(const QString& path, int version);

} // namespace OlderStore
