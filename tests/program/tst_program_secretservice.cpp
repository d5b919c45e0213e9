#include "BrowserSignIn.h"
#include "ChildLines.h"
#include "FakeAccountService.h"
#include "FakeCloud.h"
#include "FakeNotesService.h"
#include "PrivateSessionBus.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

using namespace program;

// The real program quits while the desktop's secret service keeps one of its
// calls waiting for good, as a service does whose prompt was lost: it gives
// the call a while, then ends all the same.
class TestProgramSecretService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void quitEndsWhileTheSignInIsBeingStored();
    void quitEndsWhileTheSavedSignInIsBeingRead();

private:
    XServer m_x;
};

namespace {

const QString MainWindowTitle = QStringLiteral("^Zorvelidane Notes$");
// How long a step may take on a loaded machine; each wait ends as soon as it is done.
const int StepMs = 60000;
// How long a quit may take at most: the program gives the service a few
// seconds; the rest is room for a loaded machine.
const int QuitBoundMs = 90000;

// The program's main window, once it shows; empty when it does not in time.
QString waitForMainWindow(const Sandbox& sandbox, const Program& program)
{
    QStringList windows;
    (void)QTest::qWaitFor(
        [&] {
            windows = sandbox.visibleWindows(program.pid(), MainWindowTitle);
            return !windows.isEmpty();
        },
        StepMs);
    return windows.value(0);
}

// The secret service on a private bus, whose prompt never completes.
class LostPromptService
{
public:
    ~LostPromptService()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(30000);
        }
    }

    // tokens: "create" when the keyring holds none, "unlock" when they are in a locked one.
    bool start(const QString& tokens)
    {
        if (!m_bus.start())
            return false;
        m_process.start(
            QStringLiteral(SILENT_SECRET_SERVICE), {QStringLiteral("--lost-prompt"), m_bus.address(), tokens});
        return m_process.waitForStarted(30000) && waitForLine("ready");
    }

    QString busAddress() const { return m_bus.address(); }

    bool waitForLine(const QByteArray& expected) { return waitForChildLine(m_process, expected, StepMs); }

private:
    PrivateSessionBus m_bus;
    QProcess m_process;
};

} // namespace

void TestProgramSecretService::initTestCase()
{
    QVERIFY2(QFileInfo::exists(programPath()), qPrintable(programPath()));
    if (!m_x.start())
        QSKIP("no X display can be started (is Xvfb installed?)");
}

void TestProgramSecretService::cleanupTestCase()
{
    m_x.stop();
}

// No keyring exists yet: storing the sign-in asks to make one, and that
// prompt never comes back.
void TestProgramSecretService::quitEndsWhileTheSignInIsBeingStored()
{
    LostPromptService service;
    QVERIFY2(service.start(QStringLiteral("create")), "no private session bus with the stand-in service");
    FakeCloud cloud;
    QVERIFY(cloud.listen());
    FakeAccountService accounts(cloud);
    FakeNotesService notes(cloud, &accounts);

    Sandbox sandbox(m_x.display());
    sandbox.setVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), service.busAddress());
    useFakeCloud(sandbox, accounts, notes);
    const QString record = installUrlRecorder(sandbox);
    QVERIFY(!record.isEmpty());

    Program program(sandbox);
    QVERIFY(program.start());
    const QString window = waitForMainWindow(sandbox, program);
    QVERIFY2(!window.isEmpty(), qPrintable(program.output()));
    QVERIFY2(clickSignInLink(sandbox, window, record), qPrintable(program.output()));

    // The browser brings the tokens back to the program's loopback listener.
    QNetworkAccessManager browser;
    QNetworkReply* reply = openRecordedUrl(browser, record);
    QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, StepMs));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    reply->deleteLater();
    QVERIFY2(service.waitForLine("prompted"), qPrintable(program.output()));

    sandbox.focus(window);
    sandbox.key(QStringLiteral("ctrl+q"));
    QVERIFY2(program.waitForExit(QuitBoundMs), qPrintable(program.output()));
    QCOMPARE(program.exitCode(), 0);
}

// The saved sign-in is in a locked keyring whose unlock prompt never comes back.
void TestProgramSecretService::quitEndsWhileTheSavedSignInIsBeingRead()
{
    LostPromptService service;
    QVERIFY2(service.start(QStringLiteral("unlock")), "no private session bus with the stand-in service");
    Sandbox sandbox(m_x.display());
    sandbox.setVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), service.busAddress());

    Program program(sandbox);
    QVERIFY(program.start());
    QVERIFY2(service.waitForLine("prompted"), qPrintable(program.output()));
    const QString window = waitForMainWindow(sandbox, program);
    QVERIFY2(!window.isEmpty(), qPrintable(program.output()));

    sandbox.focus(window);
    sandbox.key(QStringLiteral("ctrl+q"));
    QVERIFY2(program.waitForExit(QuitBoundMs), qPrintable(program.output()));
    QCOMPARE(program.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestProgramSecretService)
#include "tst_program_secretservice.moc"
