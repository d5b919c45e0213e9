/*
 * Exercises the update-offer dialog and the what's-new dialog as real widgets, backed by a fake
 * HTTP server, a fake download host, a recorded xdg-open and a desktop URL sink that captures
 * addresses. initTestCase starts the server once. For every test, init clears its routes and
 * recorded requests and opens a fresh parent window, and cleanup destroys that window and drops
 * held replies. Each test builds a dialog through updateDialog or whatsNewDialog, inspects it with
 * the DialogProbe lookups and drives it with clicks or keys. It then checks which addresses
 * reached xdg-open, the desktop sink or a message box, and which requests the server saw.
 */
#include <ZorvUpdate/UpdateDialog.h>
#include <ZorvUpdate/WhatsNewDialog.h>

#include "DialogProbe.h"
#include "FakeCloud.h"
#include "FakeDownloadHost.h"
#include "UrlSink.h"
#include "XdgOpenRecorder.h"

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

using namespace DialogProbe;
using ZorvUpdate::Artifact;
using ZorvUpdate::UpdateDialog;
using ZorvUpdate::WhatsNewDialog;

// Registers the recorder mode enum with the meta-type system so the QTest data columns in the
// _data functions can carry it.
Q_DECLARE_METATYPE(XdgOpenRecorder::Mode)

namespace {

// Application name given to every dialog; the expected headline and title texts below embed it.
const QString kApp = QStringLiteral("Zorvelidane Notes");
// Text the notes browser shows until the fetched notes arrive.
const QString kNotesPlaceholder = QStringLiteral("Loading release notes…");

// Base point size for labels under the current application font settings; the headline checks
// compare against this plus 1 for the update dialog and plus 2 for what's new.
qreal labelPointSize()
{
    return QApplication::font("QLabel").pointSizeF();
}

} // namespace

// Runs with the system locale en_US (set in main): only the default notes are fetched.
class TestUpdateDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void updateDialogWithNotes();
    void updateDialogWithoutNotes();
    void updateDialogMissingNotes();
    void closingBeforeNotesArrive();
    void mandatoryUpdateHasNoLater();
    void laterClosesWithoutOpening();
    void downloadOpensXdgOpen();
    void downloadFallsBackToDesktop_data();
    void downloadFallsBackToDesktop();
    void downloadShowsAddressWhenNothingOpens();
    void invalidDownloadAddressOnlyCloses();
    void outsideTextIsPlain();
    void notesLinksOpenOnlyWeb_data();
    void notesLinksOpenOnlyWeb();
    void notesLoadNoLocalFiles();

    void whatsNewLayout();
    void whatsNewWithoutDownload();
    void whatsNewDownloadOpensAndCloses();
    void whatsNewDownloadFallsBack_data();
    void whatsNewDownloadFallsBack();
    void whatsNewDownloadShowsAddressWhenNothingOpens();

private:
    // Builds an offered release 1.0.5 whose addresses point at the fake host; a release-notes
    // address is set only when withNotes is true.
    Artifact artifact(bool withNotes, bool mandatory = false) const;
    // Creates, shows and returns a delete-on-close update dialog parented to the test window, with
    // 1.0.4 as the running version.
    UpdateDialog* updateDialog(const Artifact& offered);
    // Same as updateDialog for the what's-new dialog; an empty download address yields a dialog
    // with only a Close button.
    WhatsNewDialog* whatsNewDialog(const QString& markdown, const QString& version, const QUrl& download = QUrl());

    // Fake HTTP server shared by all tests; only its routes and recorded requests are reset
    // between tests.
    std::unique_ptr<FakeCloud> cloud;
    // Serves manifests, notes and download addresses through cloud.
    std::unique_ptr<FakeDownloadHost> host;
    // Fresh parent for each test's dialogs; resetting it in cleanup also deletes any dialog still
    // parented to it.
    std::unique_ptr<QWidget> window;
};

void TestUpdateDialogs::initTestCase()
{
    // The expected strings are English and only default notes are fetched, so the run aborts
    // unless main forced the en_US locale.
    QCOMPARE(QLocale::system().name(), QStringLiteral("en_US"));
    cloud = std::make_unique<FakeCloud>();
    // Every address the host hands out depends on the server listening, so a failure here stops
    // the whole run.
    QVERIFY(cloud->listen());
    host = std::make_unique<FakeDownloadHost>(*cloud);
}

void TestUpdateDialogs::init()
{
    // Clearing routes and requests makes each test's request counts start at zero and its notes
    // start missing.
    cloud->clearRoutes();
    cloud->clearRequests();
    window = std::make_unique<QWidget>();
    // Gives the dialogs a visible parent of a fixed size.
    window->resize(800, 600);
    window->show();
}

void TestUpdateDialogs::cleanup()
{
    // The window goes first, taking any dialog a test left open with it, before dropHeld runs.
    window.reset();
    cloud->dropHeld();
}

Artifact TestUpdateDialogs::artifact(bool withNotes, bool mandatory) const
{
    Artifact result;
    result.version = QStringLiteral("1.0.5");
    // The release time is the current UTC time.
    result.releasedAt = QDateTime::currentDateTimeUtc();
    result.url = host->downloadUrl(result.version);
    result.size = 1000;
    // 64 copies of one hex character, the length of a SHA-256 digest written in hex.
    result.sha256 = QString(64, QLatin1Char('c'));
    result.mandatory = mandatory;
    // Without a notes address the update dialog has no notes browser and sends no request (see
    // updateDialogWithoutNotes).
    if (withNotes)
        result.releaseNotesUrl = host->notesUrl(result.version);
    return result;
}

UpdateDialog* TestUpdateDialogs::updateDialog(const Artifact& offered)
{
    auto* dialog = new UpdateDialog(offered, QStringLiteral("1.0.4"), kApp, window.get());
    // Delete-on-close lets tests observe closing through a QPointer turning null.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    return dialog;
}

WhatsNewDialog* TestUpdateDialogs::whatsNewDialog(const QString& markdown, const QString& version, const QUrl& download)
{
    // The running version is fixed at 1.0.4, matching updateDialog.
    auto* dialog = new WhatsNewDialog(markdown, version, QStringLiteral("1.0.4"), kApp, window.get(), download);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    return dialog;
}

void TestUpdateDialogs::updateDialogWithNotes()
{
    // Markdown with a leading blank line, a heading and emphasis; the plain-text check below shows
    // these are rendered, not shown literally.
    host->setNotes(QStringLiteral("1.0.5"), "\n# Faster\n\nSearch is *much* quicker.\n");
    QPointer<UpdateDialog> dialog = updateDialog(artifact(true));

    QCOMPARE(dialog->windowTitle(), QStringLiteral("Update available"));
    // The update dialog blocks the whole application and, when it has notes, takes the fixed size
    // 520x420.
    QVERIFY(dialog->isModal());
    QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
    QCOMPARE(dialog->size(), QSize(520, 420));

    QLabel* headline = label(dialog, QStringLiteral("A new version of Zorvelidane Notes is available."));
    QVERIFY(headline);
    QVERIFY(headline->font().bold());
    // The headline is bold and one point larger than a normal label.
    QCOMPARE(headline->font().pointSizeF(), labelPointSize() + 1);
    QVERIFY(label(dialog, QStringLiteral("You have version 1.0.4. The latest version is 1.0.5.")));

    QTextBrowser* browser = notesBrowser(dialog);
    QVERIFY(browser);
    QVERIFY(browser->isReadOnly());
    QCOMPARE(browser->minimumHeight(), 150);
    QCOMPARE(browser->placeholderText(), kNotesPlaceholder);

    QCOMPARE(buttonTexts(dialog), QStringList({QStringLiteral("Download"), QStringLiteral("Later")}));
    // Download is the default button, so pressing Enter in the dialog triggers it.
    QVERIFY(qobject_cast<QPushButton*>(button(dialog, QStringLiteral("Download")))->isDefault());

    // QTRY because the notes arrive asynchronously; the heading marker and asterisks are gone from
    // the plain text.
    QTRY_COMPARE(browser->toPlainText(), QStringLiteral("Faster\nSearch is much quicker."));
    const QList<FakeRequest> requests = cloud->requests();
    // Exactly one request: the default notes file, with no localized variant asked for first.
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().path, QStringLiteral("/notes/1.0.5/release-notes.md"));
    // The notes fetch carries a user agent tagged for the update dialog.
    QCOMPARE(requests.first().header("User-Agent"), QByteArray("ZorvUpdateQt/0.1 (update-dialog)"));

    dialog->close();
    // Delete-on-close deletes the dialog later, so the QPointer turns null only once the event
    // loop has run.
    QTRY_VERIFY(!dialog);
}

void TestUpdateDialogs::updateDialogWithoutNotes()
{
    QPointer<UpdateDialog> dialog = updateDialog(artifact(false));
    // With no notes there is no browser, and the dialog keeps its size hint instead of the fixed
    // notes size.
    QVERIFY(!notesBrowser(dialog));
    QCOMPARE(dialog->size(), dialog->sizeHint());
    QVERIFY(dialog->size() != QSize(520, 420));
    // The short wait gives a stray notes request time to reach the server before the count is
    // checked.
    QTest::qWait(50);
    QCOMPARE(cloud->requests().size(), 0);
    dialog->close();
}

void TestUpdateDialogs::updateDialogMissingNotes()
{
    QPointer<UpdateDialog> dialog = updateDialog(artifact(true));
    QTextBrowser* browser = notesBrowser(dialog);
    // No notes route is set for this test, so the fetch fails and the browser shows this message
    // instead.
    QTRY_COMPARE(browser->toPlainText(), QStringLiteral("Release notes are not available for this version."));
    // The failure message is set in italics, checked on the first fragment of the first block.
    QVERIFY(browser->document()->firstBlock().begin().fragment().charFormat().fontItalic());
    // The fixed size holds even when the notes turn out to be missing.
    QCOMPARE(dialog->size(), QSize(520, 420));
    dialog->close();
}

void TestUpdateDialogs::closingBeforeNotesArrive()
{
    // The server holds the notes reply, so the dialog can be closed while its request is still
    // pending.
    cloud->setReply(
        "GET", FakeDownloadHost::notesPath(QStringLiteral("1.0.5")), FakeReply::held(FakeReply::text("# Late")));
    QPointer<UpdateDialog> dialog = updateDialog(artifact(true));
    // Closing is delayed until the request has actually reached the server and is being held.
    QVERIFY(QTest::qWaitFor([&] { return cloud->heldCount() == 1; }));
    dialog->close();
    QTRY_VERIFY(!dialog);
    // The late reply is delivered after the dialog is gone; the short wait lets it be processed,
    // and the test passes only if that raises no failure.
    cloud->releaseHeld();
    QTest::qWait(50);
}

void TestUpdateDialogs::mandatoryUpdateHasNoLater()
{
    // The recorder exists before the dialog, so any xdg-open launch during the test would be
    // captured.
    const XdgOpenRecorder xdgOpen;
    QPointer<UpdateDialog> dialog = updateDialog(artifact(false, true));
    // A mandatory update offers only Download, with no Later button.
    QCOMPARE(buttonTexts(dialog), QStringList {QStringLiteral("Download")});

    // Escape still closes a mandatory dialog, and closing that way launches nothing.
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTRY_VERIFY(!dialog);
    QVERIFY(xdgOpen.waitForArguments(200).isEmpty());
}

void TestUpdateDialogs::laterClosesWithoutOpening()
{
    const XdgOpenRecorder xdgOpen;
    QPointer<UpdateDialog> dialog = updateDialog(artifact(false));
    QSignalSpy rejected(dialog.data(), &QDialog::rejected);
    QTest::mouseClick(button(dialog, QStringLiteral("Later")), Qt::LeftButton);
    // Later rejects synchronously, so the signal count is checked without waiting.
    QCOMPARE(rejected.size(), 1);
    QTRY_VERIFY(!dialog);
    QVERIFY(xdgOpen.waitForArguments(200).isEmpty());
}

void TestUpdateDialogs::downloadOpensXdgOpen()
{
    const XdgOpenRecorder xdgOpen;
    const UrlSink desktop;
    const Artifact offered = artifact(false);
    QPointer<UpdateDialog> dialog = updateDialog(offered);
    QSignalSpy accepted(dialog.data(), &QDialog::accepted);
    QTest::mouseClick(button(dialog, QStringLiteral("Download")), Qt::LeftButton);
    // The recorder reports the "1" entry followed by the download address in string form.
    QCOMPARE(xdgOpen.waitForArguments(), QStringList({QStringLiteral("1"), offered.url.toString()}));
    // Acceptance may come after the click returns, so it is awaited.
    QTRY_COMPARE(accepted.size(), 1);
    // Once xdg-open has succeeded, the desktop sink receives nothing.
    QVERIFY(desktop.opened.isEmpty());
    QTRY_VERIFY(!dialog);
}

void TestUpdateDialogs::downloadFallsBackToDesktop_data()
{
    // One row per way xdg-open can fail: absent, exiting with an error, or never finishing.
    QTest::addColumn<XdgOpenRecorder::Mode>("xdgOpenMode");

    QTest::newRow("missing") << XdgOpenRecorder::Mode::Missing;
    QTest::newRow("exits with an error") << XdgOpenRecorder::Mode::Failing;
    QTest::newRow("never finishes") << XdgOpenRecorder::Mode::Hanging;
}

void TestUpdateDialogs::downloadFallsBackToDesktop()
{
    QFETCH(XdgOpenRecorder::Mode, xdgOpenMode);

    const XdgOpenRecorder xdgOpen(xdgOpenMode);
    const UrlSink desktop;
    const Artifact offered = artifact(false);
    QPointer<UpdateDialog> dialog = updateDialog(offered);
    // Every row must log this warning naming the 1.0.5 address, and the expectation has to be
    // registered before the click that causes it.
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("^ZorvUpdate: xdg-open failed for: .*1\\.0\\.5")));
    const QPointer<QAbstractButton> download = button(dialog, QStringLiteral("Download"));
    QTest::mouseClick(download, Qt::LeftButton);
    // A missing executable records no arguments, so the recorded call is checked only for the
    // failing and hanging rows.
    if (xdgOpenMode != XdgOpenRecorder::Mode::Missing)
        QCOMPARE(xdgOpen.waitForArguments(), QStringList({QStringLiteral("1"), offered.url.toString()}));
    if (xdgOpenMode == XdgOpenRecorder::Mode::Hanging) {
        // While xdg-open runs the download cannot be started a second time.
        QVERIFY(download);
        QVERIFY(!download->isEnabled());
        QVERIFY(desktop.opened.isEmpty());
    }
    // The 20 s limit covers the hanging row, where the desktop fallback comes only after the
    // running xdg-open is abandoned.
    QTRY_COMPARE_WITH_TIMEOUT(desktop.opened, QList<QUrl> {offered.url}, 20000);
    // The dialog closes once the fallback has opened the address.
    QTRY_VERIFY(!dialog);
}

void TestUpdateDialogs::downloadShowsAddressWhenNothingOpens()
{
    // Both xdg-open and the desktop sink fail, leaving the message box as the last resort.
    const XdgOpenRecorder failingXdgOpen(XdgOpenRecorder::Mode::Failing);
    const UrlSink desktop(UrlSink::Mode::Fail);
    const Artifact offered = artifact(false);
    QPointer<UpdateDialog> dialog = updateDialog(offered);
    QSignalSpy finished(dialog.data(), &QDialog::finished);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^ZorvUpdate: xdg-open failed for:")));
    QTest::mouseClick(button(dialog, QStringLiteral("Download")), Qt::LeftButton);

    // Waits until the dialog has either vanished or grown a message box, so a dialog that closed
    // wrongly fails at the next check instead of timing out here.
    QTRY_VERIFY(!dialog || messageBox(dialog));
    QVERIFY(dialog);
    QMessageBox* box = messageBox(dialog);
    QTRY_VERIFY(box->isVisible());
    // The box shows the address verbatim as plain text.
    QCOMPARE(box->textFormat(), Qt::PlainText);
    QVERIFY2(box->text().contains(offered.url.toString()), qPrintable(box->text()));
    QVERIFY(dialog->isVisible());
    // The dialog has not finished and Download is enabled again while the box is up.
    QCOMPARE(finished.size(), 0);
    QVERIFY(button(dialog, QStringLiteral("Download"))->isEnabled());

    box->accept();
    // Dismissing the box leaves the update dialog open.
    QTRY_VERIFY(!messageBox(dialog));
    QVERIFY(dialog->isVisible());
    dialog->close();
}

void TestUpdateDialogs::invalidDownloadAddressOnlyCloses()
{
    const XdgOpenRecorder xdgOpen;
    Artifact offered = artifact(false);
    // An empty, invalid address replaces the host's download address.
    offered.url = QUrl();
    QPointer<UpdateDialog> dialog = updateDialog(offered);
    QSignalSpy accepted(dialog.data(), &QDialog::accepted);
    QTest::ignoreMessage(QtWarningMsg, "ZorvUpdate: download URL is empty or invalid");
    QTest::mouseClick(button(dialog, QStringLiteral("Download")), Qt::LeftButton);
    // With no usable address, the click accepts at once after the warning, and nothing is
    // launched.
    QCOMPARE(accepted.size(), 1);
    QTRY_VERIFY(!dialog);
    QVERIFY(xdgOpen.waitForArguments(200).isEmpty());
}

void TestUpdateDialogs::outsideTextIsPlain()
{
    Artifact offered = artifact(false);
    // A version containing markup, to check that outside strings are not interpreted as rich text.
    offered.version = QStringLiteral("<b>2.0</b>");
    QPointer<UpdateDialog> dialog = updateDialog(offered);
    // The label keeps the tags literally.
    QLabel* versions = label(dialog, QStringLiteral("You have version 1.0.4. The latest version is <b>2.0</b>."));
    QVERIFY(versions);
    QCOMPARE(versions->textFormat(), Qt::PlainText);
    dialog->close();

    // The arguments are notes, offered version, running version, name and parent; the labels are
    // found without showing the dialog.
    auto* whatsNew = new WhatsNewDialog(
        QStringLiteral("notes"), QStringLiteral("<i>9</i>"), QStringLiteral("<u>1</u>"), kApp, window.get());
    whatsNew->setAttribute(Qt::WA_DeleteOnClose);
    QLabel* running = label(whatsNew, QStringLiteral("You are running version <u>1</u>"));
    QVERIFY(running);
    QCOMPARE(running->textFormat(), Qt::PlainText);
    // The headline that embeds the version is plain text as well.
    QCOMPARE(label(whatsNew, QStringLiteral("What's new in Zorvelidane Notes <i>9</i>"))->textFormat(), Qt::PlainText);
    whatsNew->close();
}

void TestUpdateDialogs::notesLinksOpenOnlyWeb_data()
{
    QTest::addColumn<bool>("whatsNew");
    QTest::addColumn<QString>("linkText");
    QTest::addColumn<QString>("opened");

    // Each link kind is tried in both dialogs; an empty opened value means the click must open
    // nothing.
    for (const bool whatsNew : {false, true}) {
        const char* prefix = whatsNew ? "what's new, " : "update, ";
        // Only the https and http links reach the desktop sink.
        QTest::addRow("%shttps", prefix) << whatsNew << "secure"
                                         << "https://zorvelidane.example/changes";
        QTest::addRow("%shttp", prefix) << whatsNew << "plain"
                                        << "http://zorvelidane.example/old";
        QTest::addRow("%srelative", prefix) << whatsNew << "relative"
                                            << "";
        QTest::addRow("%sfile", prefix) << whatsNew << "local"
                                        << "";
        QTest::addRow("%smailto", prefix) << whatsNew << "mail"
                                          << "";
    }
}

void TestUpdateDialogs::notesLinksOpenOnlyWeb()
{
    QFETCH(bool, whatsNew);
    QFETCH(QString, linkText);
    QFETCH(QString, opened);

    // One paragraph holding every link kind; the row's link text chooses which one is clicked.
    const QByteArray markdown
        = "Links: [secure](https://zorvelidane.example/changes) [plain](http://zorvelidane.example/old) "
          "[relative](other-notes.md) [local](file:///etc/hostname) [mail](mailto:team@zorvelidane.example)";
    const UrlSink desktop;
    QDialog* dialog = nullptr;
    // The what's-new dialog gets the markdown directly, while the update dialog fetches it from
    // the host.
    if (whatsNew) {
        dialog = whatsNewDialog(QString::fromUtf8(markdown), QStringLiteral("1.0.5"));
    } else {
        host->setNotes(QStringLiteral("1.0.5"), markdown);
        dialog = updateDialog(artifact(true));
    }
    QTextBrowser* browser = notesBrowser(dialog);
    // The first plain-text word shows that the notes have been rendered.
    QTRY_VERIFY(browser->toPlainText().startsWith(QLatin1String("Links:")));
    // Snapshot of the document, compared after the click.
    const QString before = browser->toHtml();

    QVERIFY(clickText(browser, linkText));
    // The short wait lets any asynchronous open reach the sink.
    QTest::qWait(50);
    if (opened.isEmpty())
        QVERIFY(desktop.opened.isEmpty());
    else
        QCOMPARE(desktop.opened, QList<QUrl> {QUrl(opened)});
    // The browser never navigates: its source stays empty and its content is unchanged, whatever
    // link was clicked.
    QVERIFY(browser->source().isEmpty());
    QCOMPARE(browser->toHtml(), before);
    QVERIFY(dialog->isVisible());
    dialog->close();
}

void TestUpdateDialogs::notesLoadNoLocalFiles()
{
    // A 400x400 image in a temporary directory; the document-height checks below rely on that
    // size.
    QTemporaryDir dir;
    const QString imagePath = dir.filePath(QStringLiteral("big.png"));
    QImage image(400, 400, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(imagePath));

    // The same local path is referenced both as a markdown image and as an HTML img tag.
    const QString markdown = QStringLiteral("# Notes\n\n![picture](%1)\n\n<img src=\"%1\">\n").arg(imagePath);
    host->setNotes(QStringLiteral("1.0.5"), markdown.toUtf8());
    QPointer<UpdateDialog> dialog = updateDialog(artifact(true));
    QTextBrowser* browser = notesBrowser(dialog);
    QTRY_VERIFY(browser->toPlainText().startsWith(QLatin1String("Notes")));
    // A document under 400 pixels tall shows the local image was not loaded.
    QVERIFY2(browser->document()->size().height() < 400, "a local image was read into the notes");
    dialog->close();

    WhatsNewDialog* whatsNew = whatsNewDialog(markdown, QStringLiteral("1.0.5"));
    // The what's-new dialog has its notes at construction, so no waiting is needed.
    QVERIFY(notesBrowser(whatsNew)->document()->size().height() < 400);
    whatsNew->close();
}

void TestUpdateDialogs::whatsNewLayout()
{
    // The list item holds raw HTML bold; the plain text below shows it rendered rather than shown
    // as tags.
    QPointer<WhatsNewDialog> dialog = whatsNewDialog(QStringLiteral("## Highlights\n\n- Tables\n- <b>Tags</b>"),
        QStringLiteral("1.0.5"), host->downloadUrl(QStringLiteral("1.0.5")));

    QCOMPARE(dialog->windowTitle(), QStringLiteral("What's New in Zorvelidane Notes 1.0.5"));
    // Unlike the update dialog, what's new is non-modal, but it takes the same fixed size.
    QVERIFY(!dialog->isModal());
    QCOMPARE(dialog->windowModality(), Qt::NonModal);
    QCOMPARE(dialog->size(), QSize(520, 420));

    QLabel* headline = label(dialog, QStringLiteral("What's new in Zorvelidane Notes 1.0.5"));
    QVERIFY(headline);
    QVERIFY(headline->font().bold());
    // This headline is two points larger than a normal label.
    QCOMPARE(headline->font().pointSizeF(), labelPointSize() + 2);
    QLabel* running = label(dialog, QStringLiteral("You are running version 1.0.4"));
    QVERIFY(running);
    // The running-version line carries this exact style sheet.
    QCOMPARE(running->styleSheet(), QStringLiteral("color: gray; font-size: 11px;"));

    QTextBrowser* browser = notesBrowser(dialog);
    QVERIFY(browser->isReadOnly());
    // Heading and list markers and the HTML tags are gone from the plain text.
    QCOMPARE(browser->toPlainText(), QStringLiteral("Highlights\nTables\nTags"));

    // With a download address, the download button names the version.
    QCOMPARE(buttonTexts(dialog), QStringList({QStringLiteral("Download 1.0.5"), QStringLiteral("Close")}));
    dialog->close();
    QTRY_VERIFY(!dialog);
}

void TestUpdateDialogs::whatsNewWithoutDownload()
{
    const XdgOpenRecorder xdgOpen;
    // Without a download address, Close is the only button.
    QPointer<WhatsNewDialog> dialog = whatsNewDialog(QStringLiteral("Notes"), QStringLiteral("1.0.4"));
    QCOMPARE(buttonTexts(dialog), QStringList {QStringLiteral("Close")});
    QTest::mouseClick(button(dialog, QStringLiteral("Close")), Qt::LeftButton);
    QTRY_VERIFY(!dialog);
    QVERIFY(xdgOpen.waitForArguments(200).isEmpty());
}

void TestUpdateDialogs::whatsNewDownloadOpensAndCloses()
{
    const XdgOpenRecorder xdgOpen;
    const UrlSink desktop;
    const QUrl download = host->downloadUrl(QStringLiteral("1.0.5"));
    QPointer<WhatsNewDialog> dialog = whatsNewDialog(QStringLiteral("Notes"), QStringLiteral("1.0.5"), download);
    QTest::mouseClick(button(dialog, QStringLiteral("Download 1.0.5")), Qt::LeftButton);
    // The what's-new download goes through xdg-open with the same arguments as the update dialog.
    QCOMPARE(xdgOpen.waitForArguments(), QStringList({QStringLiteral("1"), download.toString()}));
    QTRY_VERIFY(!dialog);
    // A successful xdg-open leaves the desktop sink unused.
    QVERIFY(desktop.opened.isEmpty());
}

void TestUpdateDialogs::whatsNewDownloadFallsBack_data()
{
    QTest::addColumn<XdgOpenRecorder::Mode>("xdgOpenMode");

    // The missing and failing xdg-open cases must each still reach the desktop sink.
    QTest::newRow("missing") << XdgOpenRecorder::Mode::Missing;
    QTest::newRow("exits with an error") << XdgOpenRecorder::Mode::Failing;
}

void TestUpdateDialogs::whatsNewDownloadFallsBack()
{
    QFETCH(XdgOpenRecorder::Mode, xdgOpenMode);

    const XdgOpenRecorder xdgOpen(xdgOpenMode);
    const UrlSink desktop;
    const QUrl download = host->downloadUrl(QStringLiteral("1.0.5"));
    QPointer<WhatsNewDialog> dialog = whatsNewDialog(QStringLiteral("Notes"), QStringLiteral("1.0.5"), download);
    QTest::mouseClick(button(dialog, QStringLiteral("Download 1.0.5")), Qt::LeftButton);
    // The address reaches the desktop sink, and the dialog then closes.
    QTRY_COMPARE(desktop.opened, QList<QUrl> {download});
    QTRY_VERIFY(!dialog);
}

void TestUpdateDialogs::whatsNewDownloadShowsAddressWhenNothingOpens()
{
    // Neither xdg-open nor the desktop sink can open the address.
    const XdgOpenRecorder noXdgOpen(XdgOpenRecorder::Mode::Missing);
    const UrlSink desktop(UrlSink::Mode::Fail);
    const QUrl download = host->downloadUrl(QStringLiteral("1.0.5"));
    QPointer<WhatsNewDialog> dialog = whatsNewDialog(QStringLiteral("Notes"), QStringLiteral("1.0.5"), download);
    QTest::mouseClick(button(dialog, QStringLiteral("Download 1.0.5")), Qt::LeftButton);
    // Same wait as in the update-dialog case: either the dialog vanished or a message box
    // appeared.
    QTRY_VERIFY(!dialog || messageBox(dialog));
    QVERIFY(dialog);
    QMessageBox* box = messageBox(dialog);
    QCOMPARE(box->textFormat(), Qt::PlainText);
    QVERIFY(box->text().contains(download.toString()));
    // The what's-new dialog stays visible while the box shows the address.
    QVERIFY(dialog->isVisible());
    dialog->close();
}

int main(int argc, char** argv)
{
    // LC_ALL is set before QApplication exists, so the system locale checked in initTestCase is
    // en_US.
    qputenv("LC_ALL", "en_US.UTF-8");
    QApplication app(argc, argv);
    TestUpdateDialogs test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_updatedialogs.moc"
