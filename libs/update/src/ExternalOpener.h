#pragma once

#include <QUrl>

#include <functional>

class QObject;
class QWidget;

namespace ZorvUpdate::Internal {

// How long "xdg-open" may take to hand an address over before it counts as failed.
constexpr int XdgOpenTimeLimitMs = 10000;

// Runs "xdg-open" with the address and calls done once with whether it opened it:
// the program started and exited normally with code 0 within the time limit. A run
// over the limit is killed. Nothing is called once context is destroyed.
void runXdgOpen(const QUrl& url, QObject* context, std::function<void(bool opened)> done);

// The desktop's own URL opener, for when xdg-open fails.
bool openWithDesktop(const QUrl& url);

// Last resort for a download neither could open: shows its address so the user can copy it.
void showUnopenedDownload(QWidget* parent, const QUrl& url);

} // namespace ZorvUpdate::Internal
