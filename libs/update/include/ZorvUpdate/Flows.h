#pragma once

#include <ZorvUpdate/Config.h>
#include <ZorvUpdate/StatusHandler.h>
#include <ZorvUpdate/update_export.h>

#include <QString>

class QWidget;

namespace ZorvUpdate {

// All three return at once and finish on the event loop.

// Shows the running version's release notes when they can be fetched; otherwise nothing.
ZORVUPDATE_EXPORT void showWhatsNew(const Config& config, const QString& appName, QWidget* parent);

// Shows the running version's notes, else those of a newer release, else a brief message.
ZORVUPDATE_EXPORT void showWhatsNewManual(
    const Config& config, const QString& appName, QWidget* parent, const StatusHandler& status);

// Runs one update check and shows the update dialog or a brief message.
ZORVUPDATE_EXPORT void runManualCheck(
    const Config& config, const QString& appName, QWidget* parent, const StatusHandler& status);

} // namespace ZorvUpdate
