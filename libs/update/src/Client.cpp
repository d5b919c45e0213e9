/*
 * Checks a server manifest for a newer build for this platform and reports the outcome through one
 * of three signals. checkForUpdate validates the config and sends one GET for latest.json under
 * the base address. The manager's finished signal routes the reply to onReplyFinished, which
 * parses the manifest, picks this platform's artifact and compares versions. An inFlight flag is
 * set before the request and cleared on the reply, so a check started while another is open is
 * dropped.
 */
#include <ZorvUpdate/Client.h>

#include <ZorvUpdate/Logging.h>
#include <ZorvUpdate/Manifest.h>
#include <ZorvUpdate/PlatformKey.h>
#include <ZorvUpdate/Version.h>

#include "Requests.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace ZorvUpdate {

namespace {

// Appends latest.json to the base path and adds a separator first, so a path of /stable becomes
// /stable/latest.json rather than /stablelatest.json.
QUrl manifestUrl(const QUrl& baseUrl)
{
    QUrl url = baseUrl;
    QString path = url.path(QUrl::FullyDecoded);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + QLatin1String("latest.json"), QUrl::DecodedMode);
    return url;
}

} // namespace

class Q_DECL_HIDDEN Client::Private
{
public:
    Private(Config config, QNetworkAccessManager* manager)
        : config(std::move(config))
        , manager(manager)
    { }

    const Config config;
    QNetworkAccessManager* const manager;
    bool inFlight = false;
};

Client::Client(Config config, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>(std::move(config), new QNetworkAccessManager(this)))
{
    // Every reply from this private manager lands in onReplyFinished, whatever request produced
    // it.
    connect(d->manager, &QNetworkAccessManager::finished, this, &Client::onReplyFinished);
}

Client::~Client() = default;

void Client::checkForUpdate()
{
    const Config& config = d->config;
    if (d->inFlight) {
        qCDebug(lcZorvUpdate) << "check already in flight, ignoring";
        return;
    }
    if (!config.manifestBaseUrl.isValid()) {
        Q_EMIT checkFailed(QStringLiteral("manifestBaseUrl is not valid"));
        return;
    }
    if (config.currentVersion.isEmpty()) {
        Q_EMIT checkFailed(QStringLiteral("currentVersion is empty"));
        return;
    }
    d->inFlight = true;
    d->manager->get(Internal::makeRequest(manifestUrl(config.manifestBaseUrl), config.appId));
}

void Client::onReplyFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    // Cleared before any signal is emitted, so a handler below may start a new check right away.
    d->inFlight = false;
    const Config& config = d->config;

    if (reply->error() != QNetworkReply::NoError) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A missing manifest counts as no release rather than as a failure.
        if (reply->error() == QNetworkReply::ContentNotFoundError || status == 404) {
            qCInfo(lcZorvUpdate) << "manifest 404, treating as up-to-date";
            Q_EMIT upToDate();
            return;
        }
        Q_EMIT checkFailed(QStringLiteral("network error: %1").arg(reply->errorString()));
        return;
    }

    QString error;
    const Manifest manifest = Manifest::fromJson(reply->readAll(), &error);
    if (!manifest.isValid()) {
        Q_EMIT checkFailed(QStringLiteral("manifest invalid: %1").arg(error));
        return;
    }

    const QString key = platformKey();
    // An architecture with no manifest key is not treated as an error, and the check ends as up to
    // date.
    if (key.isEmpty()) {
        qCWarning(lcZorvUpdate) << "unknown platform, skipping update check";
        Q_EMIT upToDate();
        return;
    }
    const Artifact* artifact = manifest.artifactFor(key);
    if (!artifact) {
        qCInfo(lcZorvUpdate) << "platform" << key << "not shipped in current manifest";
        Q_EMIT upToDate();
        return;
    }

    const Version current = Version::parse(config.currentVersion);
    // Nothing is offered unless the running version compares below the artifact's version.
    if (!(current < Version::parse(artifact->version))) {
        Q_EMIT upToDate();
        return;
    }
    // The update is refused, not offered, when the running version is below the artifact's minimum
    // upgradable version; an empty minimum skips this test.
    if (!artifact->minUpgradableFrom.isEmpty() && current < Version::parse(artifact->minUpgradableFrom)) {
        Q_EMIT checkFailed(QStringLiteral("current version %1 is older than min_upgradable_from %2; "
                                          "please upgrade to an intermediate release first")
                               .arg(config.currentVersion, artifact->minUpgradableFrom));
        return;
    }
    Q_EMIT updateAvailable(*artifact);
}

} // namespace ZorvUpdate
