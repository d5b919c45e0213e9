#include "FakeAccountService.h"
#include "FakeCloud.h"
#include "FakeNotesService.h"
#include "ProgramHarness.h"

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

// Stands in for the desktop's URL handler: appends each address it is given.
QString installUrlRecorder(const Sandbox& sandbox)
{
    const QString script = sandbox.path("bin") + QStringLiteral("/xdg-open");
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$0.urls\"\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return script + QStringLiteral(".urls");
}

QString firstRecordedUrl(const QString& record)
{
    QFile file(record);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readLine()).trimmed();
}

// The welcome screen's sign-in link sits on the centre line of the editor
// area, above the button that dismisses the screen: click down that line
// until the program hands an address to the URL handler.
bool clickSignInLink(const Sandbox& sandbox, const QString& window, const QString& record)
{
    const QString geometry = sandbox.xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    int width = 0;
    int height = 0;
    for (const QString& line : geometry.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("WIDTH=")))
            width = line.mid(6).toInt();
        else if (line.startsWith(QLatin1String("HEIGHT=")))
            height = line.mid(7).toInt();
    }
    if (width <= 0 || height <= 0)
        return false;
    const int x = width * 68 / 100;
    for (int y = height * 20 / 100; y < height * 45 / 100; y += 6) {
        sandbox.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x),
            QString::number(y), QStringLiteral("click"), QStringLiteral("1")});
        if (QTest::qWaitFor([&] { return QFile::exists(record); }, 250))
            return true;
    }
    return QTest::qWaitFor([&] { return QFile::exists(record); }, 2000);
}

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
    sandbox.setVariable(QStringLiteral("AUTH_BASE_URL"), accounts.authBaseUrl());
    sandbox.setVariable(QStringLiteral("ACCOUNT_API_URL"), accounts.accountApiUrl());
    sandbox.setVariable(QStringLiteral("SYNC_API_URL"), notes.baseUrl().toString());
    const QString record = installUrlRecorder(sandbox);
    QVERIFY(!record.isEmpty());

    Program program(sandbox);
    QVERIFY(program.start());
    QTRY_VERIFY_WITH_TIMEOUT(!sandbox.visibleWindows(program.pid(), MainWindowTitle).isEmpty(), 30000);
    const QString window = sandbox.visibleWindows(program.pid(), MainWindowTitle).first();
    QVERIFY2(clickSignInLink(sandbox, window, record), qPrintable(program.output()));

    // The browser loads the sign-in page, which redirects to the program's
    // loopback listener with the tokens.
    const QUrl page(firstRecordedUrl(record));
    QCOMPARE(page.host(), QStringLiteral("127.0.0.1"));
    QNetworkAccessManager browser;
    QNetworkRequest request(page);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = browser.get(request);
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
