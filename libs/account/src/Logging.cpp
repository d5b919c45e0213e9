/*
 * Defines the zorvaccount logging category, reachable as lcZorvAccount.
 */
#include <ZorvAccount/Logging.h>

namespace ZorvAccount {

Q_LOGGING_CATEGORY(lcZorvAccount, "zorvaccount")

} // namespace ZorvAccount
