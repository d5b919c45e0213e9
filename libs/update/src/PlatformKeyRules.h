#pragma once

#include <ZorvUpdate/update_export.h>

#include <QString>

namespace ZorvUpdate::Internal {

// The manifest key for a processor architecture as Qt names it.
ZORVUPDATE_EXPORT QString platformKeyFor(const QString& cpuArchitecture);

} // namespace ZorvUpdate::Internal
