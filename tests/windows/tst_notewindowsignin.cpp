/*
 * Tests that a note window opened while a user is signed in to the fake services shows the sync
 * engine's state and a visible, enabled share button, and that both follow a logout. It also tests
 * that a sharing change from the share dialog starts a sync quickly. init starts the fake
 * services, installs the window factory on the shared state and waits for the auth state, so each
 * test begins signed out but ready. cleanup drops that state, flushes deferred deletes and removes
 * the data directory before stopping the services.
 */
#include "FakeSignIn.h"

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
class NoteWindowSignInTest : public QObject, protected FakeSignIn
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void statusAndShareStartFromTheSignedInState();
    void sharingChangeSyncsAtOnce();

private:
    NoteWindow* openNewNote();
};

void NoteWindowSignInTest::init()
{
    QVERIFY(start());
    // The factory takes the state that start() has just created, so it must be installed after
    // start() succeeds.
    NoteWindow::installFactory(state.get());
    QVERIFY(waitForAuthState());
}

void NoteWindowSignInTest::cleanup()
{
    dropState();
    // Objects scheduled with deleteLater are destroyed here, before the data directory they may
    // use is removed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QDir(Platform::dataDir()).removeRecursively();
    stop();
}

NoteWindow* NoteWindowSignInTest::openNewNote()
{
    return qobject_cast<NoteWindow*>(state->openNewNoteWindow());
}

void NoteWindowSignInTest::statusAndShareStartFromTheSignedInState()
{
    // The spy is made before signIn so that a sync finishing during sign-in is still caught.
    QSignalSpy synced(state->syncEngine(), &SyncEngine::syncCompleted);
    QVERIFY(signIn());
    QVERIFY(synced.wait(5000));
    // The window is opened only once sharing is possible, so the checks below test the state a new
    // window starts from.
    QTRY_VERIFY(state->canShare());

    NoteWindow* window = openNewNote();
    QVERIFY(window);
    auto* syncLabel = window->statusBar()->findChild<QLabel*>(QStringLiteral("syncLabel"));
    QCOMPARE(syncLabel->text(), SyncEngine::stateDisplayName(state->syncEngine()->state()));
    QVERIFY(syncLabel->text() != QStringLiteral("Not signed in"));
    auto* share = window->findChild<NoteHeaderBar*>()->findChild<QToolButton*>(QStringLiteral("shareButton"));
    QVERIFY(share->isVisible());
    QVERIFY(share->isEnabled());

    // Logging out must also update a window that is already open; QTRY_ keeps polling because the
    // change need not be immediate.
    state->zorvAccount()->auth()->logout();
    QTRY_COMPARE(syncLabel->text(), QStringLiteral("Not signed in"));
    QTRY_VERIFY(!share->isVisible());
}

void NoteWindowSignInTest::sharingChangeSyncsAtOnce()
{
    QSignalSpy synced(state->syncEngine(), &SyncEngine::syncCompleted);
    QVERIFY(signIn());
    QVERIFY(synced.wait(5000));
    QTRY_VERIFY(state->canShare());
    NoteWindow* window = openNewNote();
    QVERIFY(window);
    // The sign-in sync is cleared so that the wait below counts only a sync caused by the sharing
    // change.
    synced.clear();

    window->findChild<NoteHeaderBar*>()->findChild<QToolButton*>(QStringLiteral("shareButton"))->click();
    auto* dialog = window->findChild<ZorvAccount::ShareMembersDialog*>();
    QVERIFY(dialog);
    // The signal is emitted directly instead of going through the dialog's own controls.
    Q_EMIT dialog->sharingChanged();
    // At once, not after the pause that follows a local change.
    QVERIFY(synced.wait(1500));
    dialog->close();
}

QTEST_MAIN(NoteWindowSignInTest)
#include "tst_notewindowsignin.moc"
