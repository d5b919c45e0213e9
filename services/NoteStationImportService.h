#pragma once

#include "services/ImportResult.h"
#include "store/Repositories.h"

#include <QString>

// Adds the notebooks, notes and attached files of a Synology NoteStation
// export (.nsx) to the store as new notebooks, notes and attachments.
namespace NoteStationImportService {

ImportResult import(const QString& path, const Repositories& repositories, ImportProgressCallback progress);

} // namespace NoteStationImportService
