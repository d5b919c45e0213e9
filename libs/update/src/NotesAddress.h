#pragma once

#include <ZorvUpdate/Config.h>
#include <ZorvUpdate/update_export.h>

#include <QString>
#include <QUrl>

namespace ZorvUpdate::Internal {

// <channel directory>/../<currentVersion>/release-notes.md
ZORVUPDATE_EXPORT QUrl defaultNotesUrl(const Config& config);

// The translated file for a locale name such as de_DE; empty for English or no locale.
ZORVUPDATE_EXPORT QUrl localizedNotesUrl(const QUrl& defaultUrl, const QString& localeName);

} // namespace ZorvUpdate::Internal
