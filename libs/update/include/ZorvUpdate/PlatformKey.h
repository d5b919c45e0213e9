#pragma once

#include <ZorvUpdate/update_export.h>

#include <QString>

namespace ZorvUpdate {

// The manifest key of this machine's builds; empty where none are shipped.
ZORVUPDATE_EXPORT QString platformKey();

} // namespace ZorvUpdate
