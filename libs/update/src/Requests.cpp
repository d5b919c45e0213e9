/*
 * Builds the library's network requests and holds the transfer timeout they all share.
 */
#include "Requests.h"

namespace ZorvUpdate::Internal {

namespace {

// Shared by the whole process; a change affects only requests built afterwards.
std::chrono::milliseconds currentTransferTimeout {std::chrono::seconds(30)};

} // namespace

QNetworkRequest makeRequest(const QUrl& url, const QString& clientTag)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("ZorvUpdateQt/0.1 (%1)").arg(clientTag));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Narrowed to int milliseconds, the form setTransferTimeout takes; the default 30 s becomes
    // 30000.
    request.setTransferTimeout(int(currentTransferTimeout.count()));
    return request;
}

std::chrono::milliseconds transferTimeout()
{
    return currentTransferTimeout;
}

void setTransferTimeout(std::chrono::milliseconds timeout)
{
    currentTransferTimeout = timeout;
}

} // namespace ZorvUpdate::Internal
