#pragma once

#include <QString>

// Paths of the program's data; each call works them out afresh.
namespace Platform {

QString dataDir();
QString clientIdPath();
// The installation id; empty when an existing id file cannot be read or
// holds no valid id (it is then left untouched). An empty id file counts as
// none: the id of the one store in the data folder, else a new id, is stored.
QString clientId();
// Empty when there is no installation id.
QString databasePath();
QString attachmentsDir();

} // namespace Platform
