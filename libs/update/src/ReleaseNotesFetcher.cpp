#include <ZorvUpdate/ReleaseNotesFetcher.h>

#include "NotesAddress.h"
#include "Requests.h"

#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace ZorvUpdate {

namespace {

// The body as text without surrounding white space; empty for a failed reply.
QString notesText(QNetworkReply* reply)
{
    if (reply->error() != QNetworkReply::NoError)
        return QString();
    return QString::fromUtf8(reply->readAll()).trimmed();
}

} // namespace

ReleaseNotesFetcher::ReleaseNotesFetcher(const Config& config, QObject* parent)
    : ReleaseNotesFetcher(Internal::defaultNotesUrl(config), config.appId, parent)
{ }

ReleaseNotesFetcher::ReleaseNotesFetcher(const QUrl& url, const QString& tag, QObject* parent)
    : QObject(parent)
    , clientTag(tag)
    , manager(new QNetworkAccessManager(this))
    , defaultUrl(url)
    , localizedUrl(Internal::localizedNotesUrl(url, QLocale::system().name()))
{ }

ReleaseNotesFetcher::~ReleaseNotesFetcher() = default;

void ReleaseNotesFetcher::fetch()
{
    if (localizedUrl.isValid())
        request(localizedUrl, &ReleaseNotesFetcher::onLocalizedReply);
    else
        request(defaultUrl, &ReleaseNotesFetcher::onFallbackReply);
}

void ReleaseNotesFetcher::request(const QUrl& url, void (ReleaseNotesFetcher::*handler)(QNetworkReply*))
{
    QNetworkReply* reply = manager->get(Internal::makeRequest(url, clientTag));
    connect(reply, &QNetworkReply::finished, this, [this, reply, handler] { (this->*handler)(reply); });
}

void ReleaseNotesFetcher::onLocalizedReply(QNetworkReply* reply)
{
    reply->deleteLater();
    const QString markdown = notesText(reply);
    if (!markdown.isEmpty()) {
        Q_EMIT notesReady(markdown);
        return;
    }
    request(defaultUrl, &ReleaseNotesFetcher::onFallbackReply);
}

void ReleaseNotesFetcher::onFallbackReply(QNetworkReply* reply)
{
    reply->deleteLater();
    const QString markdown = notesText(reply);
    if (markdown.isEmpty())
        Q_EMIT notesUnavailable();
    else
        Q_EMIT notesReady(markdown);
}

} // namespace ZorvUpdate
