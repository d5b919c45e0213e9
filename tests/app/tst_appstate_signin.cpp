#include "FakeSignIn.h"

#include "app/AppState.h"
#include "services/SyncEngine.h"
#include "store/Note.h"
#include "store/NoteRepository.h"
#include "store/Platform.h"
#include "store/PreferencesRepository.h"

#include <ZorvAccount/AuthClient.h>
#include <ZorvAccount/Client.h>
#include <ZorvAccount/LoginResult.h>

#include <QDir>
#include <QSignalSpy>
#include <QTest>

// The application state against the fake sign-in realm, account service and
// notes service: what signing in and out starts and stops.
class TestAppStateSignIn : public QObject, protected FakeSignIn
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void signInSyncsAndSharesWithALargerGroup();
    void autoSyncPreferenceIsFollowed();
    void noteChangeSyncsAfterAPause();
    void signOutStopsSyncAndSharing();
    void groupAnswerAfterSignOutIsIgnored();
    void savedSignInIsRestoredAfterStart();

private:
};

void TestAppStateSignIn::init()
{
    QVERIFY(start());
    QVERIFY(waitForAuthState());
}

void TestAppStateSignIn::cleanup()
{
    // Every test starts signed out in an empty data directory.
    dropState();
    QDir(Platform::dataDir()).removeRecursively();
    stop();
}

void TestAppStateSignIn::signInSyncsAndSharesWithALargerGroup()
{
    QSignalSpy canShare(state.get(), &AppState::canShareChanged);
    QSignalSpy synced(state->syncEngine(), &SyncEngine::syncCompleted);
    QVERIFY(signIn());
    QVERIFY(synced.wait(5000));
    QTRY_COMPARE(canShare.count(), 1);
    QCOMPARE(canShare.first().first().toBool(), true);
    QVERIFY(state->canShare());
}

void TestAppStateSignIn::autoSyncPreferenceIsFollowed()
{
    state->preferences()->setBool(QStringLiteral("auto_sync"), false);
    QSignalSpy synced(state->syncEngine(), &SyncEngine::syncCompleted);
    QVERIFY(signIn());
    QVERIFY(!synced.wait(1500));

    state->preferences()->setBool(QStringLiteral("auto_sync"), true);
    QVERIFY(synced.wait(5000));
    synced.clear();

    // Typing a new interval digit by digit reschedules; it starts no sync.
    state->preferences()->setInt(QStringLiteral("sync_interval_minutes"), 1);
    state->preferences()->setInt(QStringLiteral("sync_interval_minutes"), 15);
    QVERIFY(!synced.wait(1500));
    QVERIFY(state->syncEngine()->isAutoSyncRunning());
}

void TestAppStateSignIn::noteChangeSyncsAfterAPause()
{
    QSignalSpy synced(state->syncEngine(), &SyncEngine::syncCompleted);
    QVERIFY(signIn());
    QVERIFY(synced.wait(5000));
    synced.clear();

    Note note;
    note.id = QStringLiteral("n-typed");
    note.body = QStringLiteral("[{\"insert\":\"typed\\n\"}]");
    note.createdAt = note.updatedAt = note.modifiedAt = QDateTime::currentDateTimeUtc();
    QVERIFY(state->notes()->insert(note));
    QVERIFY(!synced.wait(1500));
    QVERIFY(synced.wait(3000));
    QTRY_VERIFY(notes->notes.contains(QStringLiteral("n-typed")));
}

void TestAppStateSignIn::signOutStopsSyncAndSharing()
{
    QSignalSpy canShare(state.get(), &AppState::canShareChanged);
    QSignalSpy synced(state->syncEngine(), &SyncEngine::syncCompleted);
    QVERIFY(signIn());
    QVERIFY(synced.wait(5000));
    QTRY_VERIFY(state->canShare());

    Note note;
    note.id = QStringLiteral("n-late");
    note.body = QStringLiteral("[{\"insert\":\"late\\n\"}]");
    note.createdAt = note.updatedAt = note.modifiedAt = QDateTime::currentDateTimeUtc();
    QVERIFY(state->notes()->insert(note));
    state->zorvAccount()->auth()->logout();
    QVERIFY(!state->canShare());
    QCOMPARE(canShare.count(), 2);
    QCOMPARE(canShare.last().first().toBool(), false);

    // Neither the change waiting to be synced nor the periodic timer syncs now.
    const int pulls = pullCount();
    QTest::qWait(2600);
    QCOMPARE(pullCount(), pulls);
    QVERIFY(!notes->notes.contains(QStringLiteral("n-late")));
}

void TestAppStateSignIn::groupAnswerAfterSignOutIsIgnored()
{
    cloud->queueReply("GET", FakeAccountService::accountPath(QStringLiteral("/group")),
        FakeReply::held(FakeReply::json(QJsonObject {{"id", "g"},
            {"members", QJsonArray {QJsonObject {{"account_id", "a"}}, QJsonObject {{"account_id", "b"}}}}})));
    QSignalSpy canShare(state.get(), &AppState::canShareChanged);
    QVERIFY(signIn());
    QTRY_COMPARE(cloud->heldCount(), 1);
    state->zorvAccount()->auth()->logout();
    cloud->releaseHeld();
    QTest::qWait(300);
    QCOMPARE(canShare.count(), 0);
    QVERIFY(!state->canShare());
}

void TestAppStateSignIn::savedSignInIsRestoredAfterStart()
{
    QVERIFY(signIn());
    // A restart: the tokens stay in the secret service.
    state.reset();
    state = std::make_unique<AppState>();
    QVERIFY(state->initialize());
    // The tokens are read after initialize has returned.
    QCOMPARE(state->zorvAccount()->auth()->state(), ZorvAccount::AuthState::Unknown);
    QVERIFY(!state->syncEngine()->isAutoSyncRunning());

    QSignalSpy synced(state->syncEngine(), &SyncEngine::syncCompleted);
    QVERIFY(synced.wait(5000));
    QVERIFY(state->zorvAccount()->isAuthenticated());
    QVERIFY(state->syncEngine()->isAutoSyncRunning());
    QTRY_VERIFY(state->canShare());
}

QTEST_MAIN(TestAppStateSignIn)
#include "tst_appstate_signin.moc"
