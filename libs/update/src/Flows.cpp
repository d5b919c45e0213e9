/*
 * Builds the library's user-facing flows out of short-lived Client and ReleaseNotesFetcher objects
 * owned by the application. Each flow connects its lambdas, starts the request, and frees the
 * worker with deleteLater from whichever outcome arrives. Parent widgets are held through
 * QPointer, so a window closed in the meantime gets no dialog. A StatusHandler receives progress,
 * done and brief messages along the way. The manual what's-new first tries the current version's
 * notes and then falls back to the notes of an available newer release.
 */
#include <ZorvUpdate/Flows.h>

#include <ZorvUpdate/Client.h>
#include <ZorvUpdate/ReleaseNotesFetcher.h>
#include <ZorvUpdate/UpdateDialog.h>
#include <ZorvUpdate/WhatsNewDialog.h>

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

namespace ZorvUpdate {

namespace {

// How long, in milliseconds, the brief status messages stay up.
constexpr int kBriefMs = 5000;

void showWhatsNewDialog(const QPointer<QWidget>& parent, const QString& markdown, const QString& version,
    const QString& currentVersion, const QString& appName, const QUrl& downloadUrl = QUrl())
{
    // If the parent was destroyed during the request, no dialog is shown at all.
    if (!parent)
        return;
    auto* dialog = new WhatsNewDialog(markdown, version, currentVersion, appName, parent, downloadUrl);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

QString noNotesText(const QString& appName, const QString& currentVersion)
{
    return QObject::tr("No release notes available for %1 %2").arg(appName, currentVersion);
}

// Second step of the manual what's-new: the notes of a newer release, if there is one.
void showNewerReleaseNotes(
    const Config& config, const QString& appName, const QPointer<QWidget>& parent, const StatusHandler& status)
{
    // Owned by the application rather than the widget, so the check outlives a closed window; each
    // outcome below deletes it.
    auto* client = new Client(config, QCoreApplication::instance());
    const QString currentVersion = config.currentVersion;
    const QString appId = config.appId;
    const QString noNotes = noNotesText(appName, currentVersion);

    QObject::connect(client, &Client::updateAvailable, client,
        [client, appId, appName, currentVersion, parent, status, noNotes](const Artifact& artifact) {
            // A newer release without a notes address ends the flow with the same no-notes
            // message.
            if (!artifact.releaseNotesUrl.isValid()) {
                status.brief(noNotes, kBriefMs);
                client->deleteLater();
                return;
            }
            // Still tries a translated sibling of this address first when the system locale is not
            // English.
            auto* fetcher = new ReleaseNotesFetcher(artifact.releaseNotesUrl, appId, QCoreApplication::instance());
            const QString version = artifact.version;
            const QUrl downloadUrl = artifact.url;
            QObject::connect(fetcher, &ReleaseNotesFetcher::notesReady, fetcher,
                [client, fetcher, appName, currentVersion, parent, status, version, downloadUrl](
                    const QString& markdown) {
                    status.done();
                    // Here the dialog shows the newer version against the current one and includes
                    // the download address.
                    showWhatsNewDialog(parent, markdown, version, currentVersion, appName, downloadUrl);
                    fetcher->deleteLater();
                    client->deleteLater();
                });
            QObject::connect(
                fetcher, &ReleaseNotesFetcher::notesUnavailable, fetcher, [client, fetcher, status, noNotes] {
                    status.brief(noNotes, kBriefMs);
                    fetcher->deleteLater();
                    client->deleteLater();
                });
            fetcher->fetch();
        });
    // To the user, no newer release and a failed check look the same: both end with the no-notes
    // message.
    const auto giveUp = [client, status, noNotes] {
        status.brief(noNotes, kBriefMs);
        client->deleteLater();
    };
    QObject::connect(client, &Client::upToDate, client, giveUp);
    QObject::connect(client, &Client::checkFailed, client, giveUp);
    client->checkForUpdate();
}

} // namespace

// Shows the current version's notes without any status reporting; if none are found, nothing is
// shown.
void showWhatsNew(const Config& config, const QString& appName, QWidget* parent)
{
    auto* fetcher = new ReleaseNotesFetcher(config, QCoreApplication::instance());
    const QPointer<QWidget> guardedParent(parent);
    const QString currentVersion = config.currentVersion;

    QObject::connect(fetcher, &ReleaseNotesFetcher::notesReady, fetcher,
        [fetcher, guardedParent, currentVersion, appName](const QString& markdown) {
            // Both version arguments are the current version, because these are the notes of the
            // running build.
            showWhatsNewDialog(guardedParent, markdown, currentVersion, currentVersion, appName);
            fetcher->deleteLater();
        });
    QObject::connect(fetcher, &ReleaseNotesFetcher::notesUnavailable, fetcher, [fetcher] { fetcher->deleteLater(); });
    fetcher->fetch();
}

void showWhatsNewManual(const Config& config, const QString& appName, QWidget* parent, const StatusHandler& status)
{
    const QPointer<QWidget> guardedParent(parent);
    const QString currentVersion = config.currentVersion;
    status.progress(QObject::tr("Loading release notes…"));

    auto* fetcher = new ReleaseNotesFetcher(config, QCoreApplication::instance());
    QObject::connect(fetcher, &ReleaseNotesFetcher::notesReady, fetcher,
        [fetcher, guardedParent, currentVersion, appName, status](const QString& markdown) {
            status.done();
            showWhatsNewDialog(guardedParent, markdown, currentVersion, currentVersion, appName);
            fetcher->deleteLater();
        });
    QObject::connect(
        fetcher, &ReleaseNotesFetcher::notesUnavailable, fetcher, [fetcher, config, appName, guardedParent, status] {
            // The current version has no notes, so the flow moves on to the notes of any newer
            // release, and the status stays in progress until that step ends.
            fetcher->deleteLater();
            showNewerReleaseNotes(config, appName, guardedParent, status);
        });
    fetcher->fetch();
}

void runManualCheck(const Config& config, const QString& appName, QWidget* parent, const StatusHandler& status)
{
    // Follows the same lifetime pattern as above: owned by the application and freed by whichever
    // of the three signals arrives.
    auto* client = new Client(config, QCoreApplication::instance());
    const QPointer<QWidget> guardedParent(parent);
    const QString currentVersion = config.currentVersion;

    status.progress(QObject::tr("Checking for updates…"));

    QObject::connect(client, &Client::updateAvailable, client,
        [client, guardedParent, currentVersion, appName, status](const Artifact& artifact) {
            status.done();
            // The status is cleared even when the parent is gone; only the dialog is skipped.
            if (guardedParent) {
                auto* dialog = new UpdateDialog(artifact, currentVersion, appName, guardedParent);
                dialog->setAttribute(Qt::WA_DeleteOnClose);
                dialog->show();
            }
            client->deleteLater();
        });
    QObject::connect(client, &Client::upToDate, client, [client, currentVersion, appName, status] {
        status.brief(QObject::tr("%1 is up to date (version %2)").arg(appName, currentVersion), kBriefMs);
        client->deleteLater();
    });
    QObject::connect(client, &Client::checkFailed, client, [client, status](const QString& reason) {
        status.brief(QObject::tr("Update check failed: %1").arg(reason), kBriefMs);
        client->deleteLater();
    });
    client->checkForUpdate();
}

} // namespace ZorvUpdate
