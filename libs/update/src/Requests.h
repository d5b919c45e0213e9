#pragma once

#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <chrono>

namespace ZorvUpdate::Internal {

// A GET for the update library: its User-Agent, no redirect down to plain http,
// and a bounded transfer time.
QNetworkRequest makeRequest(const QUrl& url, const QString& clientTag);

// 30 s unless changed; a silent server must not keep a check open forever.
std::chrono::milliseconds transferTimeout();
void setTransferTimeout(std::chrono::milliseconds timeout);

} // namespace ZorvUpdate::Internal
