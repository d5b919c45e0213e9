#pragma once

#include <QUrl>

namespace ZorvUpdate::Internal {

// https with a host, or plain http to this machine (127.0.0.0/8, ::1, localhost).
bool isSecureOrLoopback(const QUrl& url);

} // namespace ZorvUpdate::Internal
