#pragma once

#include <QLatin1String>

// The members of a backup archive, as the backup writes them and the restore reads them.
namespace BackupFormat {

inline constexpr QLatin1String kManifestFile("manifest.json");
inline constexpr QLatin1String kAttachmentRecordsFile("attachments.json");
inline constexpr QLatin1String kNotebooksFolder("notebooks");
inline constexpr QLatin1String kNotesFolder("notes");
inline constexpr QLatin1String kAttachmentsFolder("attachments");

} // namespace BackupFormat
