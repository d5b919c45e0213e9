#pragma once

#include "services/ImportResult.h"
#include "store/Repositories.h"

#include <QString>

// Adds the folders, notes and referenced resources of a Joplin export
// archive (.jex) to the store as new notebooks, notes and attachments.
namespace JoplinImportService {

ImportResult import(const QString& path, const Repositories& repositories, ImportProgressCallback progress);

} // namespace JoplinImportService
