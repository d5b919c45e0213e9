#pragma once

#include <ZorvFeedback/feedback_export.h>

#include <QLoggingCategory>

namespace ZorvFeedback {

// "zorvfeedback"; debug messages are off unless logging rules turn them on.
ZORVFEEDBACK_EXPORT const QLoggingCategory& lcZorvFeedback();

} // namespace ZorvFeedback
