/*
 * Calls the optional status callbacks and skips any that are unset.
 */
#include <ZorvUpdate/StatusHandler.h>

namespace ZorvUpdate {

void StatusHandler::progress(const QString& text) const
{
    if (onProgress)
        onProgress(text);
}

void StatusHandler::done() const
{
    if (onDone)
        onDone();
}

void StatusHandler::brief(const QString& text, int ms) const
{
    // A brief message first ends any progress display through done.
    done();
    if (onBrief)
        onBrief(text, ms);
}

} // namespace ZorvUpdate
