#include "FakeAccountService.h"
#include "FakeCloud.h"
#include "FakeNotesService.h"

#include "app/AppState.h"
#include "editor/NoteHeaderBar.h"
#include "services/SyncEngine.h"
#include "store/Note.h"
#include "store/NoteRepository.h"
#include "store/Platform.h"
#include "windows/NoteWindow.h"

#include <ZorvAccount/AuthClient.h>
#include <ZorvAccount/Client.h>
#include <ZorvAccount/LoginResult.h>
#include <ZorvAccount/ShareMembersDialog.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

// A note window while a user is signed in to the fake services.
class NoteWindowSignInTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void statusAndShareStartFromTheSignedInState();
    void sharingChangeSyncsAtOnce();

private:
    bool signIn();
    NoteWindow* openNewNote();

    std::unique_ptr<FakeCloud> m_cloud;
    std::unique_ptr<FakeAccountService> m_accounts;
    std::unique_ptr<FakeNotesService> m_notes;
    std::unique_ptr<AppState> m_state;
};

void NoteWindowSignInTest::init()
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
    NoteWindow::installFactory(m_state.get());
    QTRY_VERIFY(m_state->zorvAccount()->auth()->state() != ZorvAccount::AuthState::Unknown);
}

void NoteWindowSignInTest::cleanup()
{
    m_state->zorvAccount()->auth()->logout();
    m_state.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QDir(Platform::dataDir()).removeRecursively();
    m_notes.reset();
    m_accounts.reset();
    m_cloud.reset();
}

bool NoteWindowSignInTest::signIn()
{
    bool done = false;
    m_state->zorvAccount()->auth()->login(
        m_accounts->email, m_accounts->password, [&](ZorvAccount::LoginResult) { done = true; });
    return QTest::qWaitFor([&] { return done && m_state->zorvAccount()->isAuthenticated(); }, 5000);
}

NoteWindow* NoteWindowSignInTest::openNewNote()
{
    return qobject_cast<NoteWindow*>(m_state->openNewNoteWindow());
}

void NoteWindowSignInTest::statusAndShareStartFromTheSignedInState()
{
    QSignalSpy synced(m_state->syncEngine(), &SyncEngine::syncCompleted);
    QVERIFY(signIn());
    QVERIFY(synced.wait(5000));
    QTRY_VERIFY(m_state->canShare());

    NoteWindow* window = openNewNote();
    QVERIFY(window);
    auto* syncLabel = window->statusBar()->findChild<QLabel*>(QStringLiteral("syncLabel"));
    QCOMPARE(syncLabel->text(), SyncEngine::stateDisplayName(m_state->syncEngine()->state()));
    QVERIFY(syncLabel->text() != QStringLiteral("Not signed in"));
    auto* share = window->findChild<NoteHeaderBar*>()->findChild<QToolButton*>(QStringLiteral("shareButton"));
    QVERIFY(share->isVisible());
    QVERIFY(share->isEnabled());

    m_state->zorvAccount()->auth()->logout();
    QTRY_COMPARE(syncLabel->text(), QStringLiteral("Not signed in"));
    QTRY_VERIFY(!share->isVisible());
}

void NoteWindowSignInTest::sharingChangeSyncsAtOnce()
{
    QSignalSpy synced(m_state->syncEngine(), &SyncEngine::syncCompleted);
    QVERIFY(signIn());
    QVERIFY(synced.wait(5000));
    QTRY_VERIFY(m_state->canShare());
    NoteWindow* window = openNewNote();
    QVERIFY(window);
    synced.clear();

    window->findChild<NoteHeaderBar*>()->findChild<QToolButton*>(QStringLiteral("shareButton"))->click();
    auto* dialog = window->findChild<ZorvAccount::ShareMembersDialog*>();
    QVERIFY(dialog);
    Q_EMIT dialog->sharingChanged();
    // At once, not after the pause that follows a local change.
    QVERIFY(synced.wait(1500));
    dialog->close();
}

QTEST_MAIN(NoteWindowSignInTest)
#include "tst_notewindowsignin.moc"
