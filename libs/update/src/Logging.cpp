/*
 * Defines the zorvupdate.client logging category for the library's diagnostic messages.
 */
#include <ZorvUpdate/Logging.h>

namespace ZorvUpdate {

Q_LOGGING_CATEGORY(lcZorvUpdate, "zorvupdate.client")

} // namespace ZorvUpdate
