/*
 * Tests the main window against local fakes of the sign-in realm, the account API and the notes
 * service, all served through one FakeCloud. init starts the fakes, points the app at them through
 * environment variables before the fixture's setUp, and waits until the sign-in state is known.
 * cleanup signs out and tears everything down in reverse order of creation. signIn, pullCount and
 * statusShows are shared helpers: they sign in with the fake account's credentials, count pull
 * requests the cloud received, and look for an exact label in the status bar.
 */
#include "FakeAccountService.h"
#include "FakeCloud.h"
#include "FakeNotesService.h"
#include "MainWindowFixture.h"

#include "editor/NoteEditor.h"
#include "services/SyncEngine.h"
#include "store/PreferencesRepository.h"
#include "views/NoteListWidget.h"

#include <ZorvAccount/AuthClient.h>
#include <ZorvAccount/Client.h>
#include <ZorvAccount/LoginResult.h>

#include <QLabel>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStatusBar>

// The main window against the fake sign-in realm and notes service: the
// controls that follow the sign-in, and the sync commands.
class TestMainWindowSignIn : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void controlsFollowTheSignIn();
    void syncNowAndForcedResync();
    void noteEditsReachTheNotesService();

private:
    bool signIn();
    int pullCount() const;
    bool statusShows(const QString& text) const;

    // The accounts and notes fakes hold on to the cloud passed to them, so the cloud is created
    // first and reset last.
    std::unique_ptr<FakeCloud> m_cloud;
    std::unique_ptr<FakeAccountService> m_accounts;
    std::unique_ptr<FakeNotesService> m_notes;
    MainWindowFixture m_fixture;
};

void TestMainWindowSignIn::init()
{
    m_cloud = std::make_unique<FakeCloud>();
    QVERIFY(m_cloud->listen());
    m_accounts = std::make_unique<FakeAccountService>(*m_cloud);
    m_accounts->createOwnGroup();
    m_notes = std::make_unique<FakeNotesService>(*m_cloud, m_accounts.get());
    // These must be set before setUp, which builds the account and sync clients that read them.
    qputenv("AUTH_BASE_URL", m_accounts->authBaseUrl().toUtf8());
    qputenv("ACCOUNT_API_URL", m_accounts->accountApiUrl().toUtf8());
    qputenv("SYNC_API_URL", m_notes->baseUrl().toString().toUtf8());
    m_fixture.setUp();
    // Until the auth state leaves Unknown, the sign-in controls may not reflect it yet.
    QTRY_VERIFY(m_fixture.state()->zorvAccount()->auth()->state() != ZorvAccount::AuthState::Unknown);
}

void TestMainWindowSignIn::cleanup()
{
    // Signs out while the fakes still answer.
    m_fixture.state()->zorvAccount()->auth()->logout();
    m_fixture.tearDown();
    m_notes.reset();
    m_accounts.reset();
    m_cloud.reset();
}

bool TestMainWindowSignIn::signIn()
{
    bool done = false;
    // The callback only records that login finished; success is judged by isAuthenticated.
    m_fixture.state()->zorvAccount()->auth()->login(
        m_accounts->email, m_accounts->password, [&](ZorvAccount::LoginResult) { done = true; });
    // Waits up to 5 s for the login to finish and for the account to report being authenticated.
    return QTest::qWaitFor([&] { return done && m_fixture.state()->zorvAccount()->isAuthenticated(); }, 5000);
}

int TestMainWindowSignIn::pullCount() const
{
    // Pulls may go out as either GET or POST, so both are counted on the same path.
    return m_cloud->requestCount("GET", m_notes->path(QStringLiteral("/sync/pull")))
        + m_cloud->requestCount("POST", m_notes->path(QStringLiteral("/sync/pull")));
}

bool TestMainWindowSignIn::statusShows(const QString& text) const
{
    // Matches a status bar label's whole text, not the transient message.
    for (const QLabel* label : m_fixture.window()->statusBar()->findChildren<QLabel*>()) {
        if (label->text() == text)
            return true;
    }
    return false;
}

void TestMainWindowSignIn::controlsFollowTheSignIn()
{
    MainWindow* window = m_fixture.openWindow();
    auto* stack = window->findChild<QStackedWidget*>();
    QAction* signInItem = m_fixture.action("&File", QString::fromUtf8("Sign In\u2026"));
    QAction* signOut = m_fixture.action("&File", "Sign &Out");
    QAction* account = m_fixture.action("&File", QString::fromUtf8("&Manage Account\u2026"));
    QAction* sharedWithMe = m_fixture.action("&View", "Shared with Me");
    // Page 0 is the signed-out page and page 1 is the editor page.
    QCOMPARE(stack->currentIndex(), 0);
    QVERIFY(statusShows("Not signed in"));

    QVERIFY(signIn());
    QVERIFY(!signInItem->isVisible());
    QVERIFY(signOut->isVisible() && account->isVisible());
    // Signed in, the editor page stands even without a note.
    QCOMPARE(stack->currentIndex(), 1);
    // Shared with Me appears only after sign-in completes, so this waits instead of checking at
    // once.
    QTRY_VERIFY(sharedWithMe->isVisible());

    signOut->trigger();
    QVERIFY(signInItem->isVisible());
    QVERIFY(!signOut->isVisible() && !account->isVisible());
    QCOMPARE(stack->currentIndex(), 0);
    QVERIFY(statusShows("Not signed in"));
    QTRY_VERIFY(!sharedWithMe->isVisible());
}

void TestMainWindowSignIn::syncNowAndForcedResync()
{
    // With automatic sync off, only the commands under test cause pulls.
    m_fixture.state()->preferences()->setBool("auto_sync", false);
    MainWindow* window = m_fixture.openWindow();
    QAction* syncNow = m_fixture.action("&View", "Sync Now");
    QAction* resync = m_fixture.action("&View", QString::fromUtf8("Force Full Resync\u2026"));

    // Signed out, neither command reaches the service.
    syncNow->trigger();
    resync->trigger();
    QCOMPARE(pullCount(), 0);

    QVERIFY(signIn());
    QSignalSpy synced(m_fixture.state()->syncEngine(), &SyncEngine::syncCompleted);
    syncNow->trigger();
    QVERIFY(synced.wait(5000));
    QVERIFY(pullCount() >= 1);
    QTRY_VERIFY(statusShows("Synced"));

    const int notes = int(m_fixture.state()->notes()->getAll().size());
    // Answers the resync confirmation with Yes before it opens.
    MainWindowFixture::answerNextMessageBox(QMessageBox::Yes);
    resync->trigger();
    // The count comes from the local store, so the message must name every stored note, for
    // example "Marked 3 note(s) for re-sync." for three notes.
    QCOMPARE(window->statusBar()->currentMessage(), QString("Marked %1 note(s) for re-sync.").arg(notes));
}

void TestMainWindowSignIn::noteEditsReachTheNotesService()
{
    const Note note = m_fixture.addNote("Shared thoughts");
    m_fixture.openWindow();
    QSignalSpy synced(m_fixture.state()->syncEngine(), &SyncEngine::syncCompleted);
    QVERIFY(signIn());
    // Sign-in starts a sync; waiting for it keeps the edit from racing the first pull.
    QVERIFY(synced.wait(5000));

    auto* editor = m_fixture.window()->findChild<NoteEditor*>();
    m_fixture.window()->findChild<NoteListWidget*>()->selectNote(note.id);
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, " grow");
    // The edit reaches the service only through the sync engine's upload, which may be delayed,
    // hence up to 10 s.
    QTRY_VERIFY_WITH_TIMEOUT(
        m_notes->notes.value(note.id).json.value("body").toString().contains("Shared thoughts grow"), 10000);
}

QTEST_MAIN(TestMainWindowSignIn)
#include "tst_mainwindowsignin.moc"
