/*
 * Downloads release notes as Markdown text and reports through notesReady or notesUnavailable.
 * init computes a translated address once, at construction. fetch asks for that address first when
 * there is one, and a failed or blank answer leads on to the default address, whose result is
 * final. Each reply is bound to its handler through a member-function pointer.
 */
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
    // Trimming makes a body of only blank lines count as no notes.
    return QString::fromUtf8(reply->readAll()).trimmed();
}

} // namespace

class Q_DECL_HIDDEN ReleaseNotesFetcher::Private
{
public:
    Private(const QString& clientTag, QNetworkAccessManager* manager, const QUrl& defaultUrl)
        : clientTag(clientTag)
        , manager(manager)
        , defaultUrl(defaultUrl)
    { }

    const QString clientTag;
    QNetworkAccessManager* const manager;
    const QUrl defaultUrl;
    QUrl localizedUrl;
};

ReleaseNotesFetcher::ReleaseNotesFetcher(const Config& config, QObject* parent)
    : ReleaseNotesFetcher(Internal::defaultNotesUrl(config), config.appId, parent)
{ }

ReleaseNotesFetcher::ReleaseNotesFetcher(const QUrl& url, const QString& tag, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>(tag, new QNetworkAccessManager(this), url))
{
    init();
}

ReleaseNotesFetcher::~ReleaseNotesFetcher() = default;

void ReleaseNotesFetcher::init()
{
    d->localizedUrl = Internal::localizedNotesUrl(d->defaultUrl, QLocale::system().name());
}

void ReleaseNotesFetcher::fetch()
{
    // An English or unset locale leaves the translated address empty and invalid, so only the
    // default is requested.
    if (d->localizedUrl.isValid())
        request(d->localizedUrl, &ReleaseNotesFetcher::onLocalizedReply);
    else
        request(d->defaultUrl, &ReleaseNotesFetcher::onFallbackReply);
}

void ReleaseNotesFetcher::request(const QUrl& url, void (ReleaseNotesFetcher::*handler)(QNetworkReply*))
{
    QNetworkReply* reply = d->manager->get(Internal::makeRequest(url, d->clientTag));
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
    request(d->defaultUrl, &ReleaseNotesFetcher::onFallbackReply);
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
