#pragma once

#include <ZorvUpdate/update_export.h>

#include <QLoggingCategory>

namespace ZorvUpdate {

// "zorvupdate.client"
ZORVUPDATE_EXPORT const QLoggingCategory& lcZorvUpdate();

} // namespace ZorvUpdate
