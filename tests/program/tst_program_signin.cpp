#include "BrowserSignIn.h"
#include "FakeAccountService.h"
#include "FakeCloud.h"
#include "FakeNotesService.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

using namespace program;

// The real program signs in through the browser against the fake sign-in
// service (a recording URL handler plays the browser), and a note typed
// afterwards reaches the fake notes service.
class TestProgramSignIn : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void signInThroughTheBrowserThenAnEditIsSynced();

private:
    XServer m_x;
};

namespace {

const QString MainWindowTitle = QStringLiteral("^Zorvelidane Notes$");

bool serverHolds(const FakeNotesService& notes, const QString& text)
{
    for (const FakeNotesService::Note& note : notes.notes) {
        if (QJsonDocument(note.json).toJson(QJsonDocument::Compact).contains(text.toUtf8()))
            return true;
    }
    return false;
}

} // namespace

void TestProgramSignIn::initTestCase()
{
    QVERIFY2(QFileInfo::exists(programPath()), qPrintable(programPath()));
    if (!m_x.start())
        QSKIP("no X display can be started (is Xvfb installed?)");
}

void TestProgramSignIn::signInThroughTheBrowserThenAnEditIsSynced()
{
    FakeCloud cloud;
    QVERIFY(cloud.listen());
    FakeAccountService accounts(cloud);
    FakeNotesService notes(cloud, &accounts);

    Sandbox sandbox(m_x.display());
    useFakeCloud(sandbox, accounts, notes);
    const QString record = installUrlRecorder(sandbox);
    QVERIFY(!record.isEmpty());

    Program program(sandbox);
    QVERIFY(program.start());
    QTRY_VERIFY_WITH_TIMEOUT(!sandbox.visibleWindows(program.pid(), MainWindowTitle).isEmpty(), 30000);
    const QString window = sandbox.visibleWindows(program.pid(), MainWindowTitle).first();
    QVERIFY2(clickSignInLink(sandbox, window, record), qPrintable(program.output()));

    // The browser loads the sign-in page, which redirects to the program's
    // loopback listener with the tokens.
    QCOMPARE(QUrl(firstRecordedUrl(record)).host(), QStringLiteral("127.0.0.1"));
    QNetworkAccessManager browser;
    QNetworkReply* reply = openRecordedUrl(browser, record);
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 15000);
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QVERIFY2(reply->url().port() != cloud.baseUrl().port(), "the sign-in page must redirect to the program");
    reply->deleteLater();

    // Signed in, the program syncs at once.
    const QString pull = notes.path(QStringLiteral("/sync/pull"));
    QTRY_VERIFY2_WITH_TIMEOUT(
        cloud.requestCount("GET", pull) + cloud.requestCount("POST", pull) > 0, qPrintable(program.output()), 30000);

    const QString text = QStringLiteral("Typed after signing in");
    sandbox.focus(window);
    sandbox.key(QStringLiteral("ctrl+n"));
    sandbox.type(text);
    QTRY_VERIFY2_WITH_TIMEOUT(serverHolds(notes, text), qPrintable(program.output()), 30000);
}

QTEST_GUILESS_MAIN(TestProgramSignIn)
#include "tst_program_signin.moc"
