#pragma once

#include <QUrl>

class QWidget;

namespace ZorvUpdate::Internal {

// Starts "xdg-open" detached with the address; true when it could be started.
bool startXdgOpen(const QUrl& url);

// The desktop's own URL opener, for when xdg-open is missing.
bool openWithDesktop(const QUrl& url);

// Last resort for a download neither could open: shows its address so the user can copy it.
void showUnopenedDownload(QWidget* parent, const QUrl& url);

} // namespace ZorvUpdate::Internal
