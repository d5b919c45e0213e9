/*
 * Tests the release-notes fetcher against a local fake HTTP server. The free address functions are
 * checked through data tables. Full fetches run against a fake download host that serves notes
 * files. Each fetch test builds a fetcher, attaches a Notes spy pair before calling fetch(), waits
 * until exactly one of notesReady or notesUnavailable has fired, and then inspects the paths the
 * server recorded. The server and host are created once for the whole run, and init() and
 * cleanup() reset routes, recorded requests, held replies and the transfer time-out so no state
 * carries into the next test.
 */
#include <ZorvUpdate/ReleaseNotesFetcher.h>

#include "FakeCloud.h"
#include "FakeDownloadHost.h"
#include "NotesAddress.h"
#include "Requests.h"

#include <QApplication>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using ZorvUpdate::Config;
using ZorvUpdate::ReleaseNotesFetcher;

namespace {

// The two signals of one fetcher, with a check that exactly one arrived.
class Notes
{
public:
    // Both spies connect here, so a Notes must exist before fetch() is called, or a signal emitted
    // early could be missed.
    explicit Notes(ReleaseNotesFetcher* fetcher)
        : ready(fetcher, &ReleaseNotesFetcher::notesReady)
        , unavailable(fetcher, &ReleaseNotesFetcher::notesUnavailable)
    { }

    // Waits up to ten seconds for the first signal, then 50 ms more so a duplicate emission would
    // also be counted. It returns true only when the total is exactly one, so a fetch that signals
    // twice, or never, fails the test.
    bool waitForOne()
    {
        if (!QTest::qWaitFor([this] { return total() > 0; }, 10000))
            return false;
        QTest::qWait(50);
        return total() == 1;
    }
    int total() const { return int(ready.size() + unavailable.size()); }
    // The text is the first argument of the first notesReady emission. It is empty when the notes
    // were reported unavailable or nothing arrived.
    QString markdown() const { return ready.isEmpty() ? QString() : ready.first().first().toString(); }

    QSignalSpy ready;
    QSignalSpy unavailable;
};

} // namespace

// Runs with the system locale de_DE (set in main), so a translation is tried first.
class TestReleaseNotesFetcher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void defaultAddress_data();
    void defaultAddress();
    void translatedAddress_data();
    void translatedAddress();

    void prefersTranslation();
    void fallsBackToDefault_data();
    void fallsBackToDefault();
    void bothMissingIsUnavailableOnce_data();
    void bothMissingIsUnavailableOnce();
    void addressWithoutMdIsTriedTwice();
    void unusableAddressIsUnavailable();
    void silentServerTimesOut();
    void destroyedFetcherStaysSilent();

private:
    Config config() const;
    QStringList requestedPaths() const;

    std::unique_ptr<FakeCloud> cloud;
    // Declared after cloud, so it is destroyed first, while the server it was built on still
    // exists.
    std::unique_ptr<FakeDownloadHost> host;
};

void TestReleaseNotesFetcher::initTestCase()
{
    // Stops the run early if main() did not get the de_DE locale through, since the fetch tests
    // expect a .de.md request first.
    QCOMPARE(QLocale::system().name(), QStringLiteral("de_DE"));
    cloud = std::make_unique<FakeCloud>();
    QVERIFY(cloud->listen());
    host = std::make_unique<FakeDownloadHost>(*cloud);
}

void TestReleaseNotesFetcher::init()
{
    // Each test sets only the routes it needs and checks requests against a clean list.
    cloud->clearRoutes();
    cloud->clearRequests();
}

void TestReleaseNotesFetcher::cleanup()
{
    // Puts back the 30 s time-out that the time-out test shortens and discards replies still held,
    // so a failed test cannot leave a pending request or a short time-out behind.
    ZorvUpdate::Internal::setTransferTimeout(30s);
    cloud->dropHeld();
}

Config TestReleaseNotesFetcher::config() const
{
    Config result;
    result.appId = QStringLiteral("notes");
    // With currentVersion 1.0.4, the fetch tests below expect requests under /notes/1.0.4/ derived
    // from this channel address.
    result.manifestBaseUrl = host->channelUrl();
    result.currentVersion = QStringLiteral("1.0.4");
    return result;
}

QStringList TestReleaseNotesFetcher::requestedPaths() const
{
    QStringList paths;
    // Paths are kept in arrival order and without their query, so tests can assert both which
    // files were requested and in what order.
    for (const FakeRequest& request : cloud->requests())
        paths << request.path;
    return paths;
}

void TestReleaseNotesFetcher::defaultAddress_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");

    // The last path segment (the channel) is replaced by the version and release-notes.md is
    // appended. For example, /notes/stable/ gives /notes/1.0.4/release-notes.md, the trailing
    // slash makes no difference, and a query on the base is carried over.
    QTest::newRow("program's channel") << "https://downloads.zorvelidane.example/notes/stable/"
                                       << "1.0.4"
                                       << "/notes/1.0.4/release-notes.md"
                                       << "";
    QTest::newRow("no trailing slash") << "https://downloads.zorvelidane.example/notes/stable"
                                       << "1.0.4"
                                       << "/notes/1.0.4/release-notes.md"
                                       << "";
    QTest::newRow("channel at root") << "https://downloads.zorvelidane.example/stable/"
                                     << "2.0"
                                     << "/2.0/release-notes.md"
                                     << "";
    QTest::newRow("query kept") << "https://downloads.zorvelidane.example/notes/stable/?k=v"
                                << "1.0.4"
                                << "/notes/1.0.4/release-notes.md"
                                << "k=v";
    // With no path there is no channel segment to drop, so the result is the relative path
    // 1.0.4/release-notes.md.
    QTest::newRow("host only") << "https://downloads.zorvelidane.example"
                               << "1.0.4"
                               << "1.0.4/release-notes.md"
                               << "";
}

void TestReleaseNotesFetcher::defaultAddress()
{
    QFETCH(QString, base);
    QFETCH(QString, version);
    QFETCH(QString, path);
    QFETCH(QString, query);

    Config settings;
    settings.manifestBaseUrl = QUrl(base);
    settings.currentVersion = version;
    const QUrl url = ZorvUpdate::Internal::defaultNotesUrl(settings);
    QCOMPARE(url.path(), path);
    QCOMPARE(url.query(), query);
}

void TestReleaseNotesFetcher::translatedAddress_data()
{
    QTest::addColumn<QString>("defaultUrl");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");

    const QString notes = QStringLiteral("https://downloads.zorvelidane.example/notes/1.0.4/release-notes.md");
    // An empty expected value means no translated address. English locales and an empty locale
    // give an empty URL, so only the default file is fetched.
    QTest::newRow("en_US") << notes << "en_US"
                           << "";
    QTest::newRow("en_GB") << notes << "en_GB"
                           << "";
    QTest::newRow("no locale") << notes << ""
                               << "";
    // Only the language part is inserted before .md: de_DE gives release-notes.de.md and fr_CA
    // gives release-notes.fr.md. The C locale is used as the language C.
    QTest::newRow("de_DE") << notes << "de_DE"
                           << "https://downloads.zorvelidane.example/notes/1.0.4/release-notes.de.md";
    QTest::newRow("fr_CA") << notes << "fr_CA"
                           << "https://downloads.zorvelidane.example/notes/1.0.4/release-notes.fr.md";
    QTest::newRow("POSIX C") << notes << "C"
                             << "https://downloads.zorvelidane.example/notes/1.0.4/release-notes.C.md";
    // An address without the lower-case .md suffix comes back unchanged rather than empty, and
    // NOTES.MD shows that the suffix match is case-sensitive.
    QTest::newRow("not markdown") << "https://downloads.zorvelidane.example/notes.txt"
                                  << "de_DE"
                                  << "https://downloads.zorvelidane.example/notes.txt";
    QTest::newRow("suffix case") << "https://downloads.zorvelidane.example/NOTES.MD"
                                 << "de_DE"
                                 << "https://downloads.zorvelidane.example/NOTES.MD";
}

void TestReleaseNotesFetcher::translatedAddress()
{
    QFETCH(QString, defaultUrl);
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    QCOMPARE(ZorvUpdate::Internal::localizedNotesUrl(QUrl(defaultUrl), locale).toString(), expected);
}

void TestReleaseNotesFetcher::prefersTranslation()
{
    // Both files exist, but only the translation may be requested. The expected text lacks the
    // body's trailing newline, and the User-Agent carries the app id in parentheses.
    host->setNotes(QStringLiteral("1.0.4"), "# Neu in 1.0.4\n", QStringLiteral("de"));
    host->setNotes(QStringLiteral("1.0.4"), "# New in 1.0.4\n");
    ReleaseNotesFetcher fetcher(config(), nullptr);
    Notes notes(&fetcher);
    fetcher.fetch();
    QVERIFY(notes.waitForOne());
    QCOMPARE(notes.markdown(), QStringLiteral("# Neu in 1.0.4"));
    QCOMPARE(requestedPaths(), QStringList {QStringLiteral("/notes/1.0.4/release-notes.de.md")});
    QCOMPARE(cloud->requests().first().header("User-Agent"), QByteArray("ZorvUpdateQt/0.1 (notes)"));
}

void TestReleaseNotesFetcher::fallsBackToDefault_data()
{
    QTest::addColumn<int>("translatedStatus");
    QTest::addColumn<QByteArray>("translatedBody");
    QTest::addColumn<QByteArray>("defaultBody");
    QTest::addColumn<QString>("markdown");

    // A non-200 reply, or a translation that is only whitespace, falls through to the default
    // file. A 500 is not used even though its body has text.
    QTest::newRow("translation 404") << 404 << QByteArray() << QByteArray("# New\n") << "# New";
    QTest::newRow("translation 500") << 500 << QByteArray("# Neu") << QByteArray("# New\n") << "# New";
    QTest::newRow("translation blank") << 200 << QByteArray(" \n\t\r\n ") << QByteArray("# New") << "# New";
    // Leading blank lines and trailing whitespace are trimmed while the blank line inside the text
    // stays, leaving the heading, one blank line, and the list item.
    QTest::newRow("leading blank lines") << 404 << QByteArray() << QByteArray("\n\n\n  \n# New\n\n- one\n\n\n")
                                         << "# New\n\n- one";
    // Markup comes back as the same text, neither stripped nor escaped, and UTF-8 bytes decode to
    // the same characters.
    QTest::newRow("raw html kept as text")
        << 404 << QByteArray() << QByteArray("<script>alert(1)</script>\n<img src=\"/dev/zero\">")
        << "<script>alert(1)</script>\n<img src=\"/dev/zero\">";
    QTest::newRow("utf-8") << 404 << QByteArray() << QByteArray("Überarbeitet – schneller")
                           << "Überarbeitet – schneller";
}

void TestReleaseNotesFetcher::fallsBackToDefault()
{
    QFETCH(int, translatedStatus);
    QFETCH(QByteArray, translatedBody);
    QFETCH(QByteArray, defaultBody);
    QFETCH(QString, markdown);

    // The translated route is set directly on the server so its status and body can vary per row.
    // Both paths must then be requested, translation first.
    cloud->setReply("GET", FakeDownloadHost::notesPath(QStringLiteral("1.0.4"), QStringLiteral("de")),
        FakeReply::text(translatedBody, translatedStatus));
    host->setNotes(QStringLiteral("1.0.4"), defaultBody);
    ReleaseNotesFetcher fetcher(config(), nullptr);
    Notes notes(&fetcher);
    fetcher.fetch();
    QVERIFY(notes.waitForOne());
    QCOMPARE(notes.markdown(), markdown);
    QCOMPARE(requestedPaths(),
        QStringList(
            {QStringLiteral("/notes/1.0.4/release-notes.de.md"), QStringLiteral("/notes/1.0.4/release-notes.md")}));
}

void TestReleaseNotesFetcher::bothMissingIsUnavailableOnce_data()
{
    QTest::addColumn<int>("defaultStatus");
    QTest::addColumn<QByteArray>("defaultBody");

    // Every row makes the default file unusable, and no route is set for the translation. After
    // two failed requests the fetcher must report unavailable exactly once.
    QTest::newRow("404") << 404 << QByteArray("not here");
    QTest::newRow("blank") << 200 << QByteArray("\n \n");
    QTest::newRow("empty") << 200 << QByteArray();
    QTest::newRow("503") << 503 << QByteArray("# busy");
}

void TestReleaseNotesFetcher::bothMissingIsUnavailableOnce()
{
    QFETCH(int, defaultStatus);
    QFETCH(QByteArray, defaultBody);

    cloud->setReply(
        "GET", FakeDownloadHost::notesPath(QStringLiteral("1.0.4")), FakeReply::text(defaultBody, defaultStatus));
    ReleaseNotesFetcher fetcher(config(), nullptr);
    Notes notes(&fetcher);
    fetcher.fetch();
    QVERIFY(notes.waitForOne());
    QCOMPARE(notes.unavailable.size(), 1);
    QCOMPARE(cloud->requests().size(), 2);
}

void TestReleaseNotesFetcher::addressWithoutMdIsTriedTwice()
{
    const QString path = QStringLiteral("/notes/1.0.5/notes.txt");
    // This constructor takes a notes address and a name for the User-Agent instead of a Config.
    // The address has no .md suffix, so its translated form equals it, and with no route both
    // attempts at the same path fail.
    ReleaseNotesFetcher fetcher(cloud->url(path), QStringLiteral("update-dialog"), nullptr);
    Notes notes(&fetcher);
    fetcher.fetch();
    QVERIFY(notes.waitForOne());
    QCOMPARE(notes.unavailable.size(), 1);
    QCOMPARE(requestedPaths(), QStringList({path, path}));
    for (const FakeRequest& request : cloud->requests())
        QCOMPARE(request.header("User-Agent"), QByteArray("ZorvUpdateQt/0.1 (update-dialog)"));
}

void TestReleaseNotesFetcher::unusableAddressIsUnavailable()
{
    Config settings = config();
    // A host-only base yields the relative default address shown in defaultAddress, and the fetch
    // must still end in a single notesUnavailable.
    settings.manifestBaseUrl = QUrl(QStringLiteral("https://downloads.zorvelidane.example"));
    ReleaseNotesFetcher fetcher(settings, nullptr);
    Notes notes(&fetcher);
    fetcher.fetch();
    QVERIFY(notes.waitForOne());
    QCOMPARE(notes.unavailable.size(), 1);
}

void TestReleaseNotesFetcher::silentServerTimesOut()
{
    // Both replies are held, so the translation times out, the default request follows and times
    // out too, and only then is unavailable signalled.
    ZorvUpdate::Internal::setTransferTimeout(300ms);
    cloud->setReply("GET", FakeDownloadHost::notesPath(QStringLiteral("1.0.4"), QStringLiteral("de")),
        FakeReply::held(FakeReply::text("# Neu")));
    cloud->setReply(
        "GET", FakeDownloadHost::notesPath(QStringLiteral("1.0.4")), FakeReply::held(FakeReply::text("# New")));
    ReleaseNotesFetcher fetcher(config(), nullptr);
    Notes notes(&fetcher);
    fetcher.fetch();
    QVERIFY(notes.waitForOne());
    QCOMPARE(notes.unavailable.size(), 1);
    QCOMPARE(cloud->requests().size(), 2);
}

void TestReleaseNotesFetcher::destroyedFetcherStaysSilent()
{
    cloud->setReply("GET", FakeDownloadHost::notesPath(QStringLiteral("1.0.4"), QStringLiteral("de")),
        FakeReply::held(FakeReply::text("# Neu")));
    auto fetcher = std::make_unique<ReleaseNotesFetcher>(config(), nullptr);
    Notes notes(fetcher.get());
    fetcher->fetch();
    // Waiting until the server holds the request ensures the fetcher is destroyed mid-transfer.
    // The late reply released afterwards must reach neither spy.
    QVERIFY(QTest::qWaitFor([&] { return cloud->heldCount() == 1; }));
    fetcher.reset();
    cloud->releaseHeld();
    QTest::qWait(100);
    QCOMPARE(notes.total(), 0);
}

int main(int argc, char** argv)
{
    // Set before the application object exists so QLocale::system() reports de_DE, which
    // initTestCase checks.
    qputenv("LC_ALL", "de_DE.UTF-8");
    QCoreApplication app(argc, argv);
    TestReleaseNotesFetcher test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_releasenotesfetcher.moc"
