/*
 * Tests the Sync and Account pages of the preferences dialog against the fakes that FakeSignIn
 * supplies through its state, accounts and notes members and its start, signIn, stop and pullCount
 * calls. init starts the fakes and waits for the auth state, so every test begins signed out;
 * cleanup stops them before dropping the temporary store. Tests sign in either through signIn or
 * through the page's button. In the button case FakeBrowser collects the opened URL and
 * followRedirect plays the browser's return to the loopback listener. Spies on SyncEngine signals
 * wait for the asynchronous syncs.
 */
#include "FakeBrowser.h"
#include "FakeSignIn.h"
#include "SettingsDialogDriver.h"
#include "TempStore.h"

#include "app/AppState.h"
#include "services/SyncEngine.h"
#include "store/Note.h"
#include "store/NoteRepository.h"

#include <ZorvAccount/AccountScreen.h>
#include <ZorvAccount/AuthClient.h>
#include <ZorvAccount/Client.h>
#include <ZorvAccount/LoginResult.h>

#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

#include <memory>

namespace {

// The browser following the sign-in page's redirect to the loopback listener.
bool followRedirect(const QUrl& redirect)
{
    // Returns false if the loopback port named in the redirect does not accept within 5 seconds.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(redirect.port()));
    if (!socket.waitForConnected(5000))
        return false;
    // Sends only the path and query (scheme and authority removed) as a minimal HTTP/1.1 request.
    socket.write("GET " + redirect.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority)
        + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
    // The listener closing the connection within 5 seconds counts as the request having been
    // handled.
    return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 5000);
}

// Builds a note with the given id and a fixed body, with all three timestamps set to the current
// UTC time.
Note typedNote(const QString& id)
{
    Note note;
    note.id = id;
    note.body = QStringLiteral("[{\"insert\":\"typed\\n\"}]");
    note.createdAt = note.updatedAt = note.modifiedAt = QDateTime::currentDateTimeUtc();
    return note;
}

} // namespace

// The sync and account pages against the fake sign-in realm and notes service:
// they follow the sign-in and sync state while open, and their buttons reach
// the sync engine and the account library.
class TestSettingsDialogAccount : public QObject, protected FakeSignIn
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void syncPageFollowsSignInAndSyncState();
    void syncNowRunsASync();
    void autoSyncSwitchedOffStopsSyncAfterEdits();
    void syncControlsWriteAtOnce_data();
    void syncControlsWriteAtOnce();
    void intervalIsLimitedToItsRange();
    void failedIntervalWriteKeepsTheStoredValue();
    void accountPageSignsInThroughTheBrowserAndOut();
    void failedBrowserSignInIsShown();
    void manageAccountOpensScreensOwnedByTheDialog();

private:
    std::unique_ptr<TempStore> m_store;
};

void TestSettingsDialogAccount::init()
{
    m_store = std::make_unique<TempStore>();
    QVERIFY(m_store->isReady());
    QVERIFY(start());
    // Waits for the auth state to settle, so the signed-out check below is meaningful.
    QVERIFY(waitForAuthState());
    QVERIFY(!state->zorvAccount()->isAuthenticated());
}

void TestSettingsDialogAccount::cleanup()
{
    // Stops the fakes before the store goes, the reverse of init.
    stop();
    m_store.reset();
}

void TestSettingsDialogAccount::syncPageFollowsSignInAndSyncState()
{
    SettingsDialogDriver driver(state.get());
    driver.openCategory(3);
    QLabel* status = driver.control<QLabel>("Not signed in");
    QVERIFY(status);
    QAbstractButton* syncNow = driver.button("Sync now");
    QVERIFY(!syncNow->isEnabled());

    // The label as it reads right after each change of the engine's state.
    QStringList shown;
    // Records the label text at every stateChanged emission, so the order of states shown can be
    // compared afterwards.
    connect(state->syncEngine(), &SyncEngine::stateChanged, this, [&] { shown << status->text(); });
    QSignalSpy synced(state->syncEngine(), &SyncEngine::syncCompleted);
    // Signing in enables the sync controls at once and starts a sync, whose states are recorded by
    // the connection above.
    QVERIFY(signIn());
    QVERIFY(syncNow->isEnabled());
    QCOMPARE(syncNow->toolTip(), QStringLiteral("Push pending changes and pull the latest from the server."));
    QVERIFY(driver.control<QCheckBox>("Enable automatic sync")->isEnabled());
    QVERIFY(driver.dialog()->findChild<QSpinBox*>()->isEnabled());
    QVERIFY(driver.control<QCheckBox>("Show a banner when offline")->isEnabled());

    QVERIFY(synced.wait(5000));
    // Exactly two states are shown: "Syncing..." and then "Synced".
    QCOMPARE(shown, (QStringList {"Syncing...", "Synced"}));
    QCOMPARE(status->text(), SyncEngine::stateDisplayName(SyncEngine::Idle));

    // Logging out through the auth client rather than the page must still switch the page back.
    state->zorvAccount()->auth()->logout();
    QCOMPARE(status->text(), QStringLiteral("Not signed in"));
    QVERIFY(!syncNow->isEnabled());
    QCOMPARE(syncNow->toolTip(), QStringLiteral("Sign in to your Zorvelidane account to sync."));
    QVERIFY(!driver.control<QCheckBox>("Enable automatic sync")->isEnabled());
}

void TestSettingsDialogAccount::syncNowRunsASync()
{
    QSignalSpy synced(state->syncEngine(), &SyncEngine::syncCompleted);
    QVERIFY(signIn());
    // The sync that follows sign-in is awaited and cleared, so the spy and pullCount below count
    // only the Sync now click.
    QVERIFY(synced.wait(5000));
    synced.clear();

    SettingsDialogDriver driver(state.get());
    driver.openCategory(3);
    QSignalSpy states(state->syncEngine(), &SyncEngine::stateChanged);
    const int pulls = pullCount();
    driver.click(driver.button("Sync now"));
    // The engine is already Syncing when the click returns, before any event loop runs.
    QCOMPARE(state->syncEngine()->state(), SyncEngine::Syncing);
    QVERIFY(driver.control<QLabel>("Syncing..."));
    QVERIFY(synced.wait(5000));
    // The click causes exactly one more pull.
    QCOMPARE(pullCount(), pulls + 1);
    QVERIFY(driver.control<QLabel>("Synced"));
}

void TestSettingsDialogAccount::autoSyncSwitchedOffStopsSyncAfterEdits()
{
    QSignalSpy synced(state->syncEngine(), &SyncEngine::syncCompleted);
    QVERIFY(signIn());
    QVERIFY(synced.wait(5000));
    synced.clear();

    SettingsDialogDriver driver(state.get());
    driver.openCategory(3);
    QCheckBox* autoSync = driver.control<QCheckBox>("Enable automatic sync");
    driver.click(autoSync);
    QVERIFY(!autoSync->isChecked());
    // Stored as "0", in the same form as the other check boxes use.
    QCOMPARE(driver.stored("auto_sync").toString(), QStringLiteral("0"));

    // An edit no longer brings a sync after its pause...
    QVERIFY(state->notes()->insert(typedNote("n-quiet")));
    // No sync completes within 2.6 seconds, and the notes fake never receives the note.
    QVERIFY(!synced.wait(2600));
    QVERIFY(!notes->notes.contains(QStringLiteral("n-quiet")));

    // ...but a manual sync still sends it.
    driver.click(driver.button("Sync now"));
    QVERIFY(synced.wait(5000));
    QVERIFY(notes->notes.contains(QStringLiteral("n-quiet")));

    // Switched on again, edits sync by themselves once more.
    synced.clear();
    driver.click(autoSync);
    QCOMPARE(driver.stored("auto_sync").toString(), QStringLiteral("1"));
    // Switching auto sync back on may itself start a sync. If one is already recorded or arrives
    // within 5 seconds, the spy is cleared; otherwise the test goes on.
    if (!synced.isEmpty() || synced.wait(5000))
        synced.clear();
    QVERIFY(state->notes()->insert(typedNote("n-loud")));
    // Polls up to 6 seconds for the note to reach the notes fake.
    QTRY_VERIFY_WITH_TIMEOUT(notes->notes.contains(QStringLiteral("n-loud")), 6000);
}

void TestSettingsDialogAccount::syncControlsWriteAtOnce_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::newRow("automatic sync") << "Enable automatic sync"
                                    << "auto_sync";
    QTest::newRow("offline banner") << "Show a banner when offline"
                                    << "show_offline_notification";
}

void TestSettingsDialogAccount::syncControlsWriteAtOnce()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    // Signed in so the boxes are enabled. Both show checked while nothing is stored for their
    // keys.
    QVERIFY(signIn());
    SettingsDialogDriver driver(state.get());
    driver.openCategory(3);
    QCheckBox* box = driver.control<QCheckBox>(text);
    QVERIFY(box->isChecked());
    QVERIFY(driver.stored(key).isNull());

    driver.click(box);
    QCOMPARE(driver.stored(key).toString(), QStringLiteral("0"));
    driver.click(box);
    QCOMPARE(driver.stored(key).toString(), QStringLiteral("1"));
}

void TestSettingsDialogAccount::intervalIsLimitedToItsRange()
{
    QVERIFY(signIn());
    SettingsDialogDriver driver(state.get());
    driver.openCategory(3);
    QSpinBox* interval = driver.dialog()->findChild<QSpinBox*>();
    QCOMPARE(interval->value(), 5);

    interval->setFocus();
    // Up arrow steps 5 to 6, and the new value is stored at once.
    QTest::keyClick(interval, Qt::Key_Up);
    QCOMPARE(driver.stored("sync_interval_minutes").toString(), QStringLiteral("6"));

    // Typed digits are written as they are accepted; beyond 120 is refused.
    interval->selectAll();
    // After selectAll the typed digits replace the value, so it becomes 45.
    QTest::keyClicks(interval, "45");
    QCOMPARE(interval->value(), 45);
    QCOMPARE(driver.stored("sync_interval_minutes").toString(), QStringLiteral("45"));
    // Appending 9 would make 459, so the keystroke is rejected and both the box and the store keep
    // 45.
    QTest::keyClicks(interval, "9");
    QCOMPARE(interval->value(), 45);
    QCOMPARE(driver.stored("sync_interval_minutes").toString(), QStringLiteral("45"));
}

void TestSettingsDialogAccount::failedIntervalWriteKeepsTheStoredValue()
{
    QVERIFY(signIn());
    SettingsDialogDriver driver(state.get());
    driver.openCategory(3);
    QSpinBox* interval = driver.dialog()->findChild<QSpinBox*>();
    interval->setFocus();
    QTest::keyClick(interval, Qt::Key_Up);
    QCOMPARE(driver.stored("sync_interval_minutes").toString(), QStringLiteral("6"));

    driver.makeStoreReadOnly(true);
    // With the store read-only, the step to 7 is refused and the box returns to 6.
    QTest::keyClick(interval, Qt::Key_Up);
    QCOMPARE(interval->value(), 6);
    QCOMPARE(driver.stored("sync_interval_minutes").toString(), QStringLiteral("6"));
    QMessageBox* message = driver.failureMessage();
    QVERIFY(message);

    // Further refusals while the message is up do not pile up more messages.
    QTest::keyClick(interval, Qt::Key_Up);
    QCOMPARE(interval->value(), 6);
    // Counts the message boxes under the dialog that are visible; exactly one is expected.
    int shown = 0;
    for (QMessageBox* box : driver.dialog()->findChildren<QMessageBox*>())
        shown += box->isVisible() ? 1 : 0;
    QCOMPARE(shown, 1);
    driver.makeStoreReadOnly(false);
}

void TestSettingsDialogAccount::accountPageSignsInThroughTheBrowserAndOut()
{
    // browser.opened collects the URLs the sign-in button asks to open.
    FakeBrowser browser;
    SettingsDialogDriver driver(state.get());
    driver.openCategory(4);
    QLabel* signedIn = driver.control<QLabel>("Not signed in");
    QVERIFY(signedIn && signedIn->isVisible());
    QAbstractButton* manage = driver.button("Manage Account\u2026");
    QAbstractButton* signInButton = driver.button("Sign In\u2026");
    QAbstractButton* signOut = driver.button("Sign Out");
    QVERIFY(!manage->isEnabled());
    QVERIFY(signInButton->isEnabled());
    QVERIFY(!signOut->isEnabled());

    driver.click(signInButton);
    QCOMPARE(browser.opened.size(), 1);
    // accounts->browserRedirect derives from the opened URL the redirect the fake realm would
    // send. Following it completes sign-in asynchronously, hence QTRY_VERIFY.
    QVERIFY(followRedirect(accounts->browserRedirect(browser.opened.first())));
    QTRY_VERIFY(state->zorvAccount()->isAuthenticated());
    QCOMPARE(signedIn->text(), QStringLiteral("Signed in"));
    QVERIFY(manage->isEnabled());
    QVERIFY(!signInButton->isEnabled());
    QVERIFY(signOut->isEnabled());
    // The sync page switched with it.
    QVERIFY(driver.button("Sync now")->isEnabled());

    // Signing out takes effect before click returns, so no waiting is needed.
    driver.click(signOut);
    QVERIFY(!state->zorvAccount()->isAuthenticated());
    QCOMPARE(signedIn->text(), QStringLiteral("Not signed in"));
    QVERIFY(!manage->isEnabled());
    QVERIFY(signInButton->isEnabled());
    QVERIFY(!signOut->isEnabled());
    QVERIFY(!driver.button("Sync now")->isEnabled());
}

void TestSettingsDialogAccount::failedBrowserSignInIsShown()
{
    FakeBrowser browser;
    SettingsDialogDriver driver(state.get());
    driver.openCategory(4);
    QAbstractButton* signInButton = driver.button("Sign In\u2026");
    driver.click(signInButton);
    QCOMPARE(browser.opened.size(), 1);

    // The sign-in service sends the browser back without the tokens.
    QUrl redirect = accounts->browserRedirect(browser.opened.first());
    QUrlQuery query(redirect);
    // Dropping access_token from the query makes the sign-in fail with "No tokens received".
    query.removeAllQueryItems(QStringLiteral("access_token"));
    redirect.setQuery(query);
    QVERIFY(followRedirect(redirect));

    QLabel* failure = nullptr;
    // The assignment inside QTRY_VERIFY keeps the label found for the checks below.
    QTRY_VERIFY((failure = driver.control<QLabel>("Sign-in failed: No tokens received")) && failure->isVisible());
    // Plain text format keeps the error message from being read as rich text.
    QCOMPARE(failure->textFormat(), Qt::PlainText);
    QVERIFY(driver.control<QLabel>("Not signed in")->isVisible());
    QVERIFY(signInButton->isEnabled());

    // Trying again clears it.
    driver.click(signInButton);
    QVERIFY(!failure->isVisible());
}

void TestSettingsDialogAccount::manageAccountOpensScreensOwnedByTheDialog()
{
    QVERIFY(signIn());
    SettingsDialogDriver driver(state.get());
    driver.openCategory(4);
    QAbstractButton* manage = driver.button("Manage Account\u2026");
    // Two clicks open two separate screens rather than reusing one.
    driver.click(manage);
    driver.click(manage);

    const QList<ZorvAccount::AccountScreen*> screens = driver.dialog()->findChildren<ZorvAccount::AccountScreen*>();
    QCOMPARE(screens.size(), 2);
    for (ZorvAccount::AccountScreen* screen : screens) {
        QVERIFY(screen->isWindow());
        QVERIFY(screen->isVisible());
        QVERIFY(screen->testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(screen->size(), QSize(720, 560));
    }

    // A screen whose account was deleted signs the user out, and the page follows.
    Q_EMIT screens.first()->logoutRequested();
    QVERIFY(!state->zorvAccount()->isAuthenticated());
    QVERIFY(!manage->isEnabled());

    // The QPointer turns null once the screen is deleted, which closing the dialog must cause.
    const QPointer<ZorvAccount::AccountScreen> second = screens.last();
    driver.close();
    QVERIFY(second.isNull());
}

QTEST_MAIN(TestSettingsDialogAccount)
#include "tst_settingsdialog_account.moc"
