#pragma once

#include <ZorvUpdate/update_export.h>

#include <QString>

#include <functional>

namespace ZorvUpdate {

// How the manual flows report progress; any callback may be left empty.
struct ZORVUPDATE_EXPORT StatusHandler
{
    void progress(const QString& text) const;
    void done() const;
    // Ends the busy message first, then shows text for ms milliseconds.
    void brief(const QString& text, int ms) const;

    std::function<void(const QString& text)> onProgress;
    std::function<void()> onDone;
    std::function<void(const QString& text, int ms)> onBrief;
};

} // namespace ZorvUpdate
