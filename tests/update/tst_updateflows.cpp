/*
 * Runs the high-level update flows end to end against a fake HTTP server and download host: a
 * manual update check, a manual what's-new and a start-up what's-new. Each flow reports through a
 * StatusHandler whose callbacks StatusLog turns into an ordered list of entries. The tests compare
 * those lists, the dialogs left behind and the requests the server saw. init clears routes and
 * requests and opens a fresh parent window. cleanup destroys that window, drops held replies,
 * waits until no Client or ReleaseNotesFetcher remains as a direct child of the application, and
 * deletes any stray top-level dialogs. Held replies let tests remove the parent while a request is
 * in flight.
 */
#include <ZorvUpdate/Client.h>
#include <ZorvUpdate/Flows.h>
#include <ZorvUpdate/ReleaseNotesFetcher.h>
#include <ZorvUpdate/UpdateDialog.h>
#include <ZorvUpdate/WhatsNewDialog.h>

#include "DialogProbe.h"
#include "FakeCloud.h"
#include "FakeDownloadHost.h"
#include "XdgOpenRecorder.h"

#include <QApplication>
#include <QPointer>
#include <QSysInfo>
#include <QTest>

using namespace DialogProbe;
using ZorvUpdate::Config;
using ZorvUpdate::StatusHandler;
using ZorvUpdate::UpdateDialog;
using ZorvUpdate::WhatsNewDialog;

namespace {

// Application name given to every flow; the expected briefs and titles embed it.
const QString kApp = QStringLiteral("Zorvelidane Notes");
// The brief a what's-new flow reports when it finds no notes to show, including its 5000 ms
// duration.
const QString kNoNotes = QStringLiteral("brief:No release notes available for Zorvelidane Notes 1.0.4:5000");

// Collects what a flow reports, in order, as "progress:<text>", "done" and "brief:<text>:<ms>".
class StatusLog
{
public:
    // The callbacks capture this log, so the log must outlive the flow's last callback even though
    // the handler itself may be dropped.
    StatusHandler handler()
    {
        StatusHandler result;
        result.onProgress = [this](const QString& text) { entries << QStringLiteral("progress:") + text; };
        result.onDone = [this] { entries << QStringLiteral("done"); };
        result.onBrief
            = [this](const QString& text, int ms) { entries << QStringLiteral("brief:%1:%2").arg(text).arg(ms); };
        return result;
    }

    // Waits until the flow has ended its busy message.
    bool waitUntilDone() const
    {
        // Gives the flow up to 10 s to report done.
        return QTest::qWaitFor([this] { return entries.contains(QStringLiteral("done")); }, 10000);
    }

    // Entries in the order the callbacks ran.
    QStringList entries;
};

// Collects every top-level widget of the given dialog type, so dialogs without a parent are found
// too.
template <typename Dialog> QList<Dialog*> openDialogs()
{
    QList<Dialog*> dialogs;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<Dialog*>(widget))
            dialogs << dialog;
    }
    return dialogs;
}

// Every client and fetcher a flow made has been disposed of.
bool helpersDisposed()
{
    // Waits up to 10 s; only direct children of the application object are checked, so helpers
    // parented elsewhere are not seen here.
    return QTest::qWaitFor(
        [] {
            return QCoreApplication::instance()->findChildren<ZorvUpdate::Client*>(Qt::FindDirectChildrenOnly).isEmpty()
                && QCoreApplication::instance()
                       ->findChildren<ZorvUpdate::ReleaseNotesFetcher*>(Qt::FindDirectChildrenOnly)
                       .isEmpty();
        },
        10000);
}

bool isX64()
{
    // Builds are offered only for x86_64, so tests that expect an offered update skip on other
    // architectures.
    return QSysInfo::currentCpuArchitecture() == QLatin1String("x86_64");
}

} // namespace

// Runs with the system locale en_US (set in main): only the default notes are fetched.
class TestUpdateFlows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void manualCheckBadConfigurationAtOnce();
    void manualCheckUpToDate_data();
    void manualCheckUpToDate();
    void manualCheckFailure();
    void manualCheckOffersUpdate();
    void manualCheckWithoutParentLeft();
    void manualChecksRunIndependently();

    void whatsNewManualShowsRunningVersion();
    void whatsNewManualOffersNewerRelease();
    void whatsNewManualDeadEnds_data();
    void whatsNewManualDeadEnds();
    void whatsNewManualWithoutParentLeft();

    void whatsNewAtStartShowsNotes();
    void whatsNewAtStartWithoutNotesShowsNothing();
    void whatsNewAtStartWithoutParentShowsNothing();

private:
    // Baseline configuration: app id notes, manifests from the host's channel, running version
    // 1.0.4.
    Config config() const;

    std::unique_ptr<FakeCloud> cloud;
    std::unique_ptr<FakeDownloadHost> host;
    std::unique_ptr<QWidget> window;
};

void TestUpdateFlows::initTestCase()
{
    // The expected strings are English and only default notes are fetched, so the run aborts
    // unless main forced the en_US locale.
    QCOMPARE(QLocale::system().name(), QStringLiteral("en_US"));
    cloud = std::make_unique<FakeCloud>();
    QVERIFY(cloud->listen());
    host = std::make_unique<FakeDownloadHost>(*cloud);
}

void TestUpdateFlows::init()
{
    cloud->clearRoutes();
    cloud->clearRequests();
    // Fresh parent per test; flows put their dialogs under it.
    window = std::make_unique<QWidget>();
    window->show();
}

void TestUpdateFlows::cleanup()
{
    window.reset();
    cloud->dropHeld();
    // A flow that still holds a client or fetcher after its test makes that test fail here.
    QVERIFY(helpersDisposed());
    // Dialogs that are not children of the window survive its destruction, so any remaining
    // top-level dialog is deleted explicitly.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog*>(widget))
            delete widget;
    }
}

Config TestUpdateFlows::config() const
{
    Config result;
    result.appId = QStringLiteral("notes");
    result.manifestBaseUrl = host->channelUrl();
    result.currentVersion = QStringLiteral("1.0.4");
    return result;
}

void TestUpdateFlows::manualCheckBadConfigurationAtOnce()
{
    StatusLog log;
    Config settings = config();
    // An empty running version makes the configuration invalid.
    settings.currentVersion.clear();
    // The error is reported synchronously: all three entries are present when the call returns,
    // and no request is sent.
    ZorvUpdate::runManualCheck(settings, kApp, window.get(), log.handler());
    QCOMPARE(log.entries,
        QStringList({QStringLiteral("progress:Checking for updates…"), QStringLiteral("done"),
            QStringLiteral("brief:Update check failed: currentVersion is empty:5000")}));
    QVERIFY(helpersDisposed());
    QCOMPARE(cloud->requests().size(), 0);

    // Every callback is optional.
    ZorvUpdate::runManualCheck(settings, kApp, window.get(), StatusHandler());
    ZorvUpdate::showWhatsNewManual(settings, kApp, window.get(), StatusHandler());
    // Exactly one request follows these two calls, even though the configuration lacks a running
    // version.
    QVERIFY(QTest::qWaitFor([&] { return cloud->requests().size() == 1; }));
}

void TestUpdateFlows::manualCheckUpToDate_data()
{
    QTest::addColumn<bool>("missingManifest");
    // A missing manifest and a manifest offering the running version both count as up to date.
    QTest::newRow("manifest 404") << true;
    QTest::newRow("same version") << false;
}

void TestUpdateFlows::manualCheckUpToDate()
{
    QFETCH(bool, missingManifest);
    // For the same-version row the manifest offers 1.0.4, equal to the running version.
    if (!missingManifest)
        host->setManifest(FakeDownloadHost::manifest(host->artifact(QStringLiteral("1.0.4"))));

    StatusLog log;
    // The handler may go away as soon as the call returns.
    {
        StatusHandler handler = log.handler();
        ZorvUpdate::runManualCheck(config(), kApp, window.get(), handler);
    }
    QVERIFY(log.waitUntilDone());
    QCOMPARE(log.entries,
        QStringList({QStringLiteral("progress:Checking for updates…"), QStringLiteral("done"),
            QStringLiteral("brief:Zorvelidane Notes is up to date (version 1.0.4):5000")}));
    QVERIFY(openDialogs<UpdateDialog>().isEmpty());
    // Manifest requests carry a user agent tagged with the app id.
    QCOMPARE(cloud->requests().first().header("User-Agent"), QByteArray("ZorvUpdateQt/0.1 (notes)"));
}

void TestUpdateFlows::manualCheckFailure()
{
    // A 503 reply is a failure rather than an up-to-date answer.
    host->setManifestReply(FakeReply::text("down for maintenance", 503));
    StatusLog log;
    ZorvUpdate::runManualCheck(config(), kApp, window.get(), log.handler());
    QVERIFY(log.waitUntilDone());
    // Progress, done, then the failure brief with its network-error detail.
    QCOMPARE(log.entries.size(), 3);
    QVERIFY2(log.entries.last().startsWith(QLatin1String("brief:Update check failed: network error: ")),
        qPrintable(log.entries.last()));
    QVERIFY(log.entries.last().endsWith(QLatin1String(":5000")));
}

void TestUpdateFlows::manualCheckOffersUpdate()
{
    if (!isX64())
        QSKIP("builds are only offered for x86_64");
    // Offers 1.0.5 without a notes address.
    host->setManifest(FakeDownloadHost::manifest(host->artifact(QStringLiteral("1.0.5"), false)));
    StatusLog log;
    ZorvUpdate::runManualCheck(config(), kApp, window.get(), log.handler());
    QVERIFY(log.waitUntilDone());
    // When an update is offered, no brief follows done; the dialog is the result.
    QCOMPARE(log.entries, QStringList({QStringLiteral("progress:Checking for updates…"), QStringLiteral("done")}));

    // The offer dialog is parented to the window passed to the flow.
    const QList<UpdateDialog*> dialogs = window->findChildren<UpdateDialog*>();
    QCOMPARE(dialogs.size(), 1);
    QPointer<UpdateDialog> dialog = dialogs.first();
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->isModal());
    QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(label(dialog, QStringLiteral("You have version 1.0.4. The latest version is 1.0.5.")));
    // The helpers are gone while the offer dialog is still open.
    QVERIFY(helpersDisposed());
    dialog->close();
    QTRY_VERIFY(!dialog);
}

void TestUpdateFlows::manualCheckWithoutParentLeft()
{
    // The manifest, which would offer 1.0.5, is held at the server.
    host->setManifestReply(
        FakeReply::held(FakeReply::json(FakeDownloadHost::manifest(host->artifact(QStringLiteral("1.0.5"))))));
    StatusLog log;
    ZorvUpdate::runManualCheck(config(), kApp, window.get(), log.handler());
    QVERIFY(QTest::qWaitFor([&] { return cloud->heldCount() == 1; }));
    // The parent is destroyed while the manifest reply is still held.
    window.reset();
    cloud->releaseHeld();
    // The flow still reports done but opens no dialog once its parent is gone.
    QVERIFY(log.waitUntilDone());
    QVERIFY(helpersDisposed());
    QVERIFY(openDialogs<UpdateDialog>().isEmpty());
}

void TestUpdateFlows::manualChecksRunIndependently()
{
    // Both checks receive a 404, which is reported as up to date.
    host->setManifestReply(FakeReply::text("gone", 404));
    StatusLog first;
    StatusLog second;
    ZorvUpdate::runManualCheck(config(), kApp, window.get(), first.handler());
    Config other = config();
    other.currentVersion = QStringLiteral("2.0.0");
    // The second check uses a different version and name, so the two reports can be told apart.
    ZorvUpdate::runManualCheck(other, QStringLiteral("Other"), window.get(), second.handler());
    QVERIFY(first.waitUntilDone());
    QVERIFY(second.waitUntilDone());
    // Each check sends its own request and reports with its own name and version.
    QCOMPARE(cloud->requests().size(), 2);
    QCOMPARE(first.entries.last(), QStringLiteral("brief:Zorvelidane Notes is up to date (version 1.0.4):5000"));
    QCOMPARE(second.entries.last(), QStringLiteral("brief:Other is up to date (version 2.0.0):5000"));
}

void TestUpdateFlows::whatsNewManualShowsRunningVersion()
{
    host->setNotes(QStringLiteral("1.0.4"), "# In 1.0.4\n\nBetter sync.");
    StatusLog log;
    ZorvUpdate::showWhatsNewManual(config(), kApp, window.get(), log.handler());
    // The progress entry is logged before the call returns, while the notes request is still
    // outstanding.
    QCOMPARE(log.entries, QStringList {QStringLiteral("progress:Loading release notes…")});
    QVERIFY(log.waitUntilDone());
    QCOMPARE(log.entries.size(), 2);

    const QList<WhatsNewDialog*> dialogs = window->findChildren<WhatsNewDialog*>();
    QCOMPARE(dialogs.size(), 1);
    WhatsNewDialog* dialog = dialogs.first();
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("What's New in Zorvelidane Notes 1.0.4"));
    QCOMPARE(notesBrowser(dialog)->toPlainText(), QStringLiteral("In 1.0.4\nBetter sync."));
    // Notes for the running version get only Close, with no download offered.
    QCOMPARE(buttonTexts(dialog), QStringList {QStringLiteral("Close")});
    QCOMPARE(cloud->requests().size(), 1);
    // When the running version's notes exist, no manifest is fetched.
    QCOMPARE(cloud->requests().first().path, QStringLiteral("/notes/1.0.4/release-notes.md"));
}

void TestUpdateFlows::whatsNewManualOffersNewerRelease()
{
    if (!isX64())
        QSKIP("builds are only offered for x86_64");
    const XdgOpenRecorder xdgOpen;
    host->setManifest(FakeDownloadHost::manifest(host->artifact(QStringLiteral("1.0.5"))));
    host->setNotes(QStringLiteral("1.0.5"), "# In 1.0.5\n\nTables.");
    StatusLog log;
    ZorvUpdate::showWhatsNewManual(config(), kApp, window.get(), log.handler());
    QVERIFY(log.waitUntilDone());
    // No brief follows done because a dialog is shown.
    QCOMPARE(log.entries, QStringList({QStringLiteral("progress:Loading release notes…"), QStringLiteral("done")}));

    const QList<WhatsNewDialog*> dialogs = window->findChildren<WhatsNewDialog*>();
    QCOMPARE(dialogs.size(), 1);
    QPointer<WhatsNewDialog> dialog = dialogs.first();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("What's New in Zorvelidane Notes 1.0.5"));
    QVERIFY(label(dialog, QStringLiteral("You are running version 1.0.4")));
    QCOMPARE(buttonTexts(dialog), QStringList({QStringLiteral("Download 1.0.5"), QStringLiteral("Close")}));

    const QList<FakeRequest> requests = cloud->requests();
    // The running version has no notes here, so the flow falls back to the manifest and then
    // fetches the newer release's notes, in this order.
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests.at(0).path, QStringLiteral("/notes/1.0.4/release-notes.md"));
    QCOMPARE(requests.at(1).path, FakeDownloadHost::manifestPath());
    QCOMPARE(requests.at(2).path, QStringLiteral("/notes/1.0.5/release-notes.md"));
    // The newer notes are fetched with the app-id user agent, unlike the dialog's own fetch.
    QCOMPARE(requests.at(2).header("User-Agent"), QByteArray("ZorvUpdateQt/0.1 (notes)"));
    QVERIFY(helpersDisposed());

    QTest::mouseClick(button(dialog, QStringLiteral("Download 1.0.5")), Qt::LeftButton);
    // The dialog's download button launches xdg-open with the manifest's 1.0.5 download address.
    QCOMPARE(xdgOpen.waitForArguments(),
        QStringList({QStringLiteral("1"), host->downloadUrl(QStringLiteral("1.0.5")).toString()}));
    QTRY_VERIFY(!dialog);
}

void TestUpdateFlows::whatsNewManualDeadEnds_data()
{
    QTest::addColumn<int>("manifestStatus");
    QTest::addColumn<QString>("newerVersion");
    QTest::addColumn<bool>("newerHasNotesAddress");
    QTest::addColumn<bool>("newerNotesExist");
    QTest::addColumn<int>("requests");

    // The request count includes the running version's notes, the manifest and, in the last row
    // only, the newer release's notes.
    QTest::newRow("up to date: no manifest") << 404 << "" << false << false << 2;
    QTest::newRow("up to date: same version") << 200 << "1.0.4" << true << false << 2;
    QTest::newRow("check failed") << 500 << "" << false << false << 2;
    QTest::newRow("newer without notes address") << 200 << "1.0.5" << false << false << 2;
    QTest::newRow("newer notes missing") << 200 << "1.0.5" << true << false << 3;
}

void TestUpdateFlows::whatsNewManualDeadEnds()
{
    QFETCH(int, manifestStatus);
    QFETCH(QString, newerVersion);
    QFETCH(bool, newerHasNotesAddress);
    QFETCH(bool, newerNotesExist);
    QFETCH(int, requests);

    // Only rows offering 1.0.5 depend on the architecture.
    if (!isX64() && newerVersion == QLatin1String("1.0.5"))
        QSKIP("builds are only offered for x86_64");
    // A 200 row serves a manifest; any other status is served as a plain-text reply with that
    // code.
    if (manifestStatus == 200)
        host->setManifest(FakeDownloadHost::manifest(host->artifact(newerVersion, newerHasNotesAddress)));
    else
        host->setManifestReply(FakeReply::text("no", manifestStatus));
    if (newerNotesExist)
        host->setNotes(newerVersion, "# Notes");

    StatusLog log;
    ZorvUpdate::showWhatsNewManual(config(), kApp, window.get(), log.handler());
    QVERIFY(log.waitUntilDone());
    // Every dead end reports the same no-notes brief naming the running version.
    QCOMPARE(log.entries,
        QStringList({QStringLiteral("progress:Loading release notes…"), QStringLiteral("done"), kNoNotes}));
    QVERIFY(openDialogs<WhatsNewDialog>().isEmpty());
    QVERIFY(helpersDisposed());
    // The count shows how far each dead end got before stopping.
    QCOMPARE(cloud->requests().size(), requests);
}

void TestUpdateFlows::whatsNewManualWithoutParentLeft()
{
    host->setNotes(QStringLiteral("1.0.4"), "# Notes");
    // The running version's notes reply is held, so the window can be removed while the fetch is
    // pending.
    cloud->setReply(
        "GET", FakeDownloadHost::notesPath(QStringLiteral("1.0.4")), FakeReply::held(FakeReply::text("# Notes")));
    StatusLog log;
    ZorvUpdate::showWhatsNewManual(config(), kApp, window.get(), log.handler());
    QVERIFY(QTest::qWaitFor([&] { return cloud->heldCount() == 1; }));
    window.reset();
    cloud->releaseHeld();
    QVERIFY(log.waitUntilDone());
    // No brief follows: losing the parent ends the flow without a message.
    QCOMPARE(log.entries, QStringList({QStringLiteral("progress:Loading release notes…"), QStringLiteral("done")}));
    QVERIFY(helpersDisposed());
    QVERIFY(openDialogs<WhatsNewDialog>().isEmpty());
}

void TestUpdateFlows::whatsNewAtStartShowsNotes()
{
    host->setNotes(QStringLiteral("1.0.4"), "# Welcome to 1.0.4");
    // The start-up flow takes no status handler.
    ZorvUpdate::showWhatsNew(config(), kApp, window.get());
    // The dialog appears asynchronously under the window.
    QTRY_COMPARE(window->findChildren<WhatsNewDialog*>().size(), 1);
    WhatsNewDialog* dialog = window->findChildren<WhatsNewDialog*>().first();
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("What's New in Zorvelidane Notes 1.0.4"));
    QCOMPARE(buttonTexts(dialog), QStringList {QStringLiteral("Close")});
    // The helpers are gone while the start-up dialog stays open.
    QVERIFY(helpersDisposed());
}

void TestUpdateFlows::whatsNewAtStartWithoutNotesShowsNothing()
{
    ZorvUpdate::showWhatsNew(config(), kApp, window.get());
    // The only request is for the running version's notes; when they are missing, nothing is
    // shown.
    QVERIFY(QTest::qWaitFor([&] { return cloud->requests().size() == 1; }));
    QVERIFY(helpersDisposed());
    QVERIFY(openDialogs<WhatsNewDialog>().isEmpty());
}

void TestUpdateFlows::whatsNewAtStartWithoutParentShowsNothing()
{
    host->setNotes(QStringLiteral("1.0.4"), "# Welcome to 1.0.4");
    // With no parent the notes are still fetched, but no dialog is opened.
    ZorvUpdate::showWhatsNew(config(), kApp, nullptr);
    QVERIFY(QTest::qWaitFor([&] { return cloud->requests().size() == 1; }));
    QVERIFY(helpersDisposed());
    QVERIFY(openDialogs<WhatsNewDialog>().isEmpty());
}

int main(int argc, char** argv)
{
    // LC_ALL is set before QApplication exists, so the system locale checked in initTestCase is
    // en_US.
    qputenv("LC_ALL", "en_US.UTF-8");
    QApplication app(argc, argv);
    TestUpdateFlows test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_updateflows.moc"
