/*
 * Checks WelcomeScreen's signed-out and signed-in pages, its continue button and its scrolling
 * layout against a local FakeCloud and FakeAccountService. init starts the fake cloud, points the
 * account client at it through the AUTH_BASE_URL and ACCOUNT_API_URL environment variables, and
 * waits until the auth state leaves Unknown. Widgets are found by exact visible text, and signal
 * spies count how often the screen asks to sign in or to be dismissed. cleanup logs out and then
 * releases the state before the fake servers it talks to.
 */
#include "FakeAccountService.h"
#include "FakeCloud.h"

#include "app/AppState.h"
#include "store/Platform.h"
#include "views/WelcomeScreen.h"

#include <ZorvAccount/AuthClient.h>
#include <ZorvAccount/Client.h>
#include <ZorvAccount/LoginResult.h>

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace {

// The link's signed-out text. After signing out, the signed-in test expects the same button to
// read this again.
const QString SignInText = QStringLiteral("Already have an account? Sign In");
const QString HintText = QStringLiteral("Opens in your web browser");

// Exact match, so multi-line text such as the tagline must include its newline.
QPushButton* buttonWithText(const QWidget* screen, const QString& text)
{
    for (QPushButton* button : screen->findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

QLabel* labelWithText(const QWidget* screen, const QString& text)
{
    for (QLabel* label : screen->findChildren<QLabel*>()) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

} // namespace

class TestWelcomeScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void signedOutPageAsksToSignInOnce();
    void continueLeavesThePage();
    void signedInPageSignsOutOnce();
    void pageScrollsOnlyVerticallyAndStaysCentred();

private:
    bool signIn();

    std::unique_ptr<FakeCloud> m_cloud;
    std::unique_ptr<FakeAccountService> m_accounts;
    std::unique_ptr<AppState> m_state;
};

void TestWelcomeScreen::init()
{
    // Cleared before AppState is built, so it starts from an empty data directory.
    QDir(Platform::dataDir()).removeRecursively();
    m_cloud = std::make_unique<FakeCloud>();
    QVERIFY(m_cloud->listen());
    m_accounts = std::make_unique<FakeAccountService>(*m_cloud);
    // Set before AppState is created, so the account client is pointed at the fake servers.
    qputenv("AUTH_BASE_URL", m_accounts->authBaseUrl().toUtf8());
    qputenv("ACCOUNT_API_URL", m_accounts->accountApiUrl().toUtf8());
    m_state = std::make_unique<AppState>();
    QVERIFY(m_state->initialize());
    // The auth state settles asynchronously. QTRY_VERIFY spins the event loop until it does, so no
    // test starts in Unknown.
    QTRY_VERIFY(m_state->zorvAccount()->auth()->state() != ZorvAccount::AuthState::Unknown);
}

void TestWelcomeScreen::cleanup()
{
    // Logs out while the fake servers still run, then releases everything in the reverse order of
    // creation.
    m_state->zorvAccount()->auth()->logout();
    m_state.reset();
    m_accounts.reset();
    m_cloud.reset();
}

bool TestWelcomeScreen::signIn()
{
    bool done = false;
    // done flips on the callback whatever the result. The wait also needs isAuthenticated, so a
    // failed login returns false after 5000 ms.
    m_state->zorvAccount()->auth()->login(
        m_accounts->email, m_accounts->password, [&](ZorvAccount::LoginResult) { done = true; });
    return QTest::qWaitFor([&] { return done && m_state->zorvAccount()->isAuthenticated(); }, 5000);
}

void TestWelcomeScreen::signedOutPageAsksToSignInOnce()
{
    WelcomeScreen screen(m_state.get(), nullptr);
    screen.resize(800, 700);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));

    QVERIFY(labelWithText(&screen, "Zorvelidane Notes"));
    const QList<QLabel*> labels = screen.findChildren<QLabel*>();
    // One label must carry a 64 by 64 pixmap.
    QVERIFY(std::any_of(
        labels.cbegin(), labels.cend(), [](const QLabel* label) { return label->pixmap().size() == QSize(64, 64); }));
    QVERIFY(labelWithText(&screen, "Capture as fast as paper.\nFind it faster."));
    for (const char* title : {"Search-First", "Multi-Device Sync", "Shared Notebooks", "Secure & Private"})
        QVERIFY2(labelWithText(&screen, title), title);
    QPushButton* link = buttonWithText(&screen, SignInText);
    QVERIFY(link);
    QVERIFY(labelWithText(&screen, HintText)->isVisible());

    QSignalSpy signInRequested(&screen, &WelcomeScreen::signInRequested);
    QSignalSpy dismissRequested(&screen, &WelcomeScreen::dismissRequested);
    // Repeated updates must not add handlers: one click still yields exactly one signInRequested.
    for (int switches = 0; switches < 3; ++switches)
        screen.updateForAuthState();
    QTest::mouseClick(link, Qt::LeftButton);
    QCOMPARE(signInRequested.count(), 1);
    QCOMPARE(dismissRequested.count(), 0);
    // The click only emits a request; it does not sign in by itself.
    QVERIFY(!m_state->zorvAccount()->isAuthenticated());
}

void TestWelcomeScreen::continueLeavesThePage()
{
    WelcomeScreen screen(m_state.get(), nullptr);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QSignalSpy signInRequested(&screen, &WelcomeScreen::signInRequested);
    QSignalSpy dismissRequested(&screen, &WelcomeScreen::dismissRequested);
    QTest::mouseClick(buttonWithText(&screen, "Continue Without an Account"), Qt::LeftButton);
    QCOMPARE(dismissRequested.count(), 1);
    QCOMPARE(signInRequested.count(), 0);
}

void TestWelcomeScreen::signedInPageSignsOutOnce()
{
    QVERIFY(signIn());
    WelcomeScreen screen(m_state.get(), nullptr);
    // Connected here so that the logout reaches the screen and it switches pages.
    connect(
        m_state->zorvAccount(), &ZorvAccount::Client::authStateChanged, &screen, &WelcomeScreen::updateForAuthState);
    screen.resize(800, 700);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));

    QPushButton* link = buttonWithText(&screen, "Sign Out");
    QVERIFY(link);
    QVERIFY(!labelWithText(&screen, HintText)->isVisible());
    QSignalSpy signInRequested(&screen, &WelcomeScreen::signInRequested);
    QSignalSpy loggedOut(m_state->zorvAccount()->auth(), &ZorvAccount::AuthClient::logoutCompleted);
    for (int switches = 0; switches < 3; ++switches)
        screen.updateForAuthState();

    QTest::mouseClick(link, Qt::LeftButton);
    QVERIFY(!m_state->zorvAccount()->isAuthenticated());
    // isAuthenticated is already false right after the click, while logoutCompleted arrives later
    // through the event loop.
    QTRY_COMPARE(loggedOut.count(), 1);
    QCOMPARE(signInRequested.count(), 0);
    // The same button now carries the sign-in text, so the next click asks to sign in instead of
    // logging out again.
    QCOMPARE(link->text(), SignInText);
    QVERIFY(labelWithText(&screen, HintText)->isVisible());

    QTest::mouseClick(link, Qt::LeftButton);
    QCOMPARE(signInRequested.count(), 1);
    QCOMPARE(loggedOut.count(), 1);
}

void TestWelcomeScreen::pageScrollsOnlyVerticallyAndStaysCentred()
{
    WelcomeScreen screen(m_state.get(), nullptr);
    auto* scrollArea = screen.findChild<QScrollArea*>();
    QLabel* title = labelWithText(&screen, "Zorvelidane Notes");
    QWidget* column = title->parentWidget();

    screen.resize(1600, 900);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    // On a 1600-wide window, the column is capped at 720 pixels.
    QTRY_VERIFY(column->width() > 0 && column->width() <= 720);
    const int columnCentre = column->mapTo(&screen, column->rect().center()).x();
    // Within 2 pixels of the window's centre, which allows for rounding.
    QVERIFY(qAbs(columnCentre - screen.width() / 2) <= 2);

    // At 380 by 240 the content overflows only vertically, and the column narrows to the viewport
    // width instead of scrolling sideways.
    screen.resize(380, 240);
    QTRY_VERIFY(scrollArea->verticalScrollBar()->isVisible());
    QVERIFY(!scrollArea->horizontalScrollBar()->isVisible());
    QVERIFY(column->width() <= scrollArea->viewport()->width());
}

QTEST_MAIN(TestWelcomeScreen)
#include "tst_welcomescreen.moc"
