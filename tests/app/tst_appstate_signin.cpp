#include "FakeAccountService.h"
#include "FakeCloud.h"
#include "FakeNotesService.h"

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
class TestAppStateSignIn : public QObject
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

private:
    bool signIn();
    int pullCount() const;

    std::unique_ptr<FakeCloud> m_cloud;
    std::unique_ptr<FakeAccountService> m_accounts;
    std::unique_ptr<FakeNotesService> m_notes;
    std::unique_ptr<AppState> m_state;
};

void TestAppStateSignIn::init()
{
    m_cloud = std::make_unique<FakeCloud>();
    QVERIFY(m_cloud->listen());
    m_accounts = std::make_unique<FakeAccountService>(*m_cloud);
    m_accounts->createOwnGroup();
    m_notes = std::make_unique<FakeNotesService>(*m_cloud, m_accounts.get());
    qputenv("AUTH_BASE_URL", m_accounts->authBaseUrl().toUtf8());
    qputenv("ACCOUNT_API_URL", m_accounts->accountApiUrl().toUtf8());
    qputenv("SYNC_API_URL", m_notes->baseUrl().toString().toUtf8());

    m_state = std::make_unique<AppState>();
    QVERIFY(m_state->initialize());
    QTRY_VERIFY(m_state->zorvAccount()->auth()->state() != ZorvAccount::AuthState::Unknown);
}

void TestAppStateSignIn::cleanup()
{
    // Every test starts signed out in an empty data directory.
    m_state->zorvAccount()->auth()->logout();
    m_state.reset();
    QDir(Platform::dataDir()).removeRecursively();
    m_notes.reset();
    m_accounts.reset();
    m_cloud.reset();
}

bool TestAppStateSignIn::signIn()
{
    bool done = false;
    m_state->zorvAccount()->auth()->login(
        m_accounts->email, m_accounts->password, [&](ZorvAccount::LoginResult) { done = true; });
    return QTest::qWaitFor([&] { return done && m_state->zorvAccount()->isAuthenticated(); }, 5000);
}

int TestAppStateSignIn::pullCount() const
{
    return m_cloud->requestCount("GET", m_notes->path(QStringLiteral("/sync/pull")))
        + m_cloud->requestCount("POST", m_notes->path(QStringLiteral("/sync/pull")));
}

void TestAppStateSignIn::signInSyncsAndSharesWithALargerGroup()
{
    QSignalSpy canShare(m_state.get(), &AppState::canShareChanged);
    QSignalSpy synced(m_state->syncEngine(), &SyncEngine::syncCompleted);
    QVERIFY(signIn());
    QVERIFY(synced.wait(5000));
    QTRY_COMPARE(canShare.count(), 1);
    QCOMPARE(canShare.first().first().toBool(), true);
    QVERIFY(m_state->canShare());
}

void TestAppStateSignIn::autoSyncPreferenceIsFollowed()
{
    m_state->preferences()->setBool(QStringLiteral("auto_sync"), false);
    QSignalSpy synced(m_state->syncEngine(), &SyncEngine::syncCompleted);
    QVERIFY(signIn());
    QVERIFY(!synced.wait(1500));

    m_state->preferences()->setBool(QStringLiteral("auto_sync"), true);
    QVERIFY(synced.wait(5000));
    synced.clear();

    // Typing a new interval digit by digit reschedules; it starts no sync.
    m_state->preferences()->setInt(QStringLiteral("sync_interval_minutes"), 1);
    m_state->preferences()->setInt(QStringLiteral("sync_interval_minutes"), 15);
    QVERIFY(!synced.wait(1500));
    QVERIFY(m_state->syncEngine()->isAutoSyncRunning());
}

void TestAppStateSignIn::noteChangeSyncsAfterAPause()
{
    QSignalSpy synced(m_state->syncEngine(), &SyncEngine::syncCompleted);
    QVERIFY(signIn());
    QVERIFY(synced.wait(5000));
    synced.clear();

    Note note;
    note.id = QStringLiteral("n-typed");
    note.body = QStringLiteral("[{\"insert\":\"typed\\n\"}]");
    note.createdAt = note.updatedAt = note.modifiedAt = QDateTime::currentDateTimeUtc();
    QVERIFY(m_state->notes()->insert(note));
    QVERIFY(!synced.wait(1500));
    QVERIFY(synced.wait(3000));
    QTRY_VERIFY(m_notes->notes.contains(QStringLiteral("n-typed")));
}

void TestAppStateSignIn::signOutStopsSyncAndSharing()
{
    QSignalSpy canShare(m_state.get(), &AppState::canShareChanged);
    QSignalSpy synced(m_state->syncEngine(), &SyncEngine::syncCompleted);
    QVERIFY(signIn());
    QVERIFY(synced.wait(5000));
    QTRY_VERIFY(m_state->canShare());

    Note note;
    note.id = QStringLiteral("n-late");
    note.body = QStringLiteral("[{\"insert\":\"late\\n\"}]");
    note.createdAt = note.updatedAt = note.modifiedAt = QDateTime::currentDateTimeUtc();
    QVERIFY(m_state->notes()->insert(note));
    m_state->zorvAccount()->auth()->logout();
    QVERIFY(!m_state->canShare());
    QCOMPARE(canShare.count(), 2);
    QCOMPARE(canShare.last().first().toBool(), false);

    // Neither the change waiting to be synced nor the periodic timer syncs now.
    const int pulls = pullCount();
    QTest::qWait(2600);
    QCOMPARE(pullCount(), pulls);
    QVERIFY(!m_notes->notes.contains(QStringLiteral("n-late")));
}

void TestAppStateSignIn::groupAnswerAfterSignOutIsIgnored()
{
    m_cloud->queueReply("GET", FakeAccountService::accountPath(QStringLiteral("/group")),
        FakeReply::held(FakeReply::json(QJsonObject {{"id", "g"},
            {"members", QJsonArray {QJsonObject {{"account_id", "a"}}, QJsonObject {{"account_id", "b"}}}}})));
    QSignalSpy canShare(m_state.get(), &AppState::canShareChanged);
    QVERIFY(signIn());
    QTRY_COMPARE(m_cloud->heldCount(), 1);
    m_state->zorvAccount()->auth()->logout();
    m_cloud->releaseHeld();
    QTest::qWait(300);
    QCOMPARE(canShare.count(), 0);
    QVERIFY(!m_state->canShare());
}

QTEST_MAIN(TestAppStateSignIn)
#include "tst_appstate_signin.moc"
