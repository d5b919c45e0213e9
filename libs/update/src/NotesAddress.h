#pragma once

#include <ZorvUpdate/Config.h>

#include <QString>
#include <QUrl>

namespace ZorvUpdate::Internal {

// <channel directory>/../<currentVersion>/release-notes.md
QUrl defaultNotesUrl(const Config& config);

// The translated file for a locale name such as de_DE; empty for English or no locale.
QUrl localizedNotesUrl(const QUrl& defaultUrl, const QString& localeName);

} // namespace ZorvUpdate::Internal
