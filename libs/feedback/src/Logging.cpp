/*
 * Defines the "zorvfeedback" category; messages below info are dropped unless logging rules enable
 * them.
 */
#include <ZorvFeedback/Logging.h>

namespace ZorvFeedback {

Q_LOGGING_CATEGORY(lcZorvFeedback, "zorvfeedback", QtInfoMsg)

} // namespace ZorvFeedback
