#pragma once

#include <QString>

namespace ZorvUpdate::Internal {

// The manifest key for a processor architecture as Qt names it.
QString platformKeyFor(const QString& cpuArchitecture);

} // namespace ZorvUpdate::Internal
