#include "StandInNoteWindow.h"

#include "app/AppState.h"

#include "services/SyncEngine.h"
#include "store/Attachment.h"
#include "store/AttachmentRepository.h"
#include "store/Note.h"
#include "store/NoteRepository.h"
#include "store/Platform.h"
#include "store/PreferencesRepository.h"
#include "theme/ThemeManager.h"

#include <ZorvAccount/Client.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

namespace {

QStringList g_logged;

void recordMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_logged.append(message);
}

QWidget* windowFor(const QString& noteId)
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == noteId)
            return top;
    }
    return nullptr;
}

} // namespace

class TestAppState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void initializeCreatesEverythingAndSeedsWelcomeNotesOnce();
    void currentIdsAreStoredOnlyWhenTheyChange();
    void currentIdsComeBackAtTheNextStart();
    void sameNoteOpensOneWindow();
    void closedWindowLeavesTheRegistry();
    void minimisedWindowIsBroughtBack();
    void newNoteWindowBelongsToTheCurrentNotebook();
    void purgeRemovesAttachmentsAndTrashOnlySignals();
    void unusableDataDirectoryFailsInitialize();
    void endpointSecretsNeverReachTheLog();

private:
    std::unique_ptr<AppState> m_state;
};

void TestAppState::init()
{
    QDir(Platform::dataDir()).removeRecursively();
    m_state = std::make_unique<AppState>();
    QVERIFY(m_state->initialize());
    m_state->setNoteWindowFactory(makeStandInNoteWindow);
}

void TestAppState::cleanup()
{
    m_state.reset();
}

void TestAppState::initializeCreatesEverythingAndSeedsWelcomeNotesOnce()
{
    QVERIFY(m_state->notes() && m_state->notebooks() && m_state->preferences() && m_state->snapshots()
        && m_state->attachments() && m_state->zorvAccount() && m_state->syncEngine() && m_state->noteSharingService()
        && m_state->notebookSharingService() && m_state->themeManager());
    QVERIFY(m_state->noteSharingService() != m_state->notebookSharingService());
    const int welcome = m_state->notes()->getAll().size();
    QVERIFY(welcome > 0);
    QVERIFY(!m_state->canShare());

    m_state.reset();
    AppState second;
    QSignalSpy ready(&second, &AppState::databaseReady);
    QVERIFY(second.initialize());
    QCOMPARE(ready.count(), 1);
    QCOMPARE(second.notes()->getAll().size(), welcome);
}

void TestAppState::currentIdsAreStoredOnlyWhenTheyChange()
{
    QSignalSpy notebookChanged(m_state.get(), &AppState::currentNotebookChanged);
    QSignalSpy preferenceChanged(m_state->preferences(), &PreferencesRepository::changed);
    m_state->setCurrentNotebookId(QStringLiteral("nb-1"));
    m_state->setCurrentNotebookId(QStringLiteral("nb-1"));
    QCOMPARE(notebookChanged.count(), 1);
    QCOMPARE(preferenceChanged.count(), 1);
    QCOMPARE(m_state->preferences()->get(QStringLiteral("lastNotebookId"), QString()), QStringLiteral("nb-1"));

    QSignalSpy noteChanged(m_state.get(), &AppState::currentNoteChanged);
    m_state->setCurrentNoteId(QStringLiteral("n-1"));
    QCOMPARE(noteChanged.count(), 1);
    QCOMPARE(m_state->currentNoteId(), QStringLiteral("n-1"));
}

void TestAppState::currentIdsComeBackAtTheNextStart()
{
    m_state->setCurrentNotebookId(QStringLiteral("nb-7"));
    m_state->setCurrentNoteId(QStringLiteral("n-7"));
    m_state.reset();

    AppState next;
    QSignalSpy notebookChanged(&next, &AppState::currentNotebookChanged);
    QVERIFY(next.initialize());
    QCOMPARE(next.currentNotebookId(), QStringLiteral("nb-7"));
    QCOMPARE(next.currentNoteId(), QStringLiteral("n-7"));
    QCOMPARE(notebookChanged.count(), 0);
}

void TestAppState::sameNoteOpensOneWindow()
{
    m_state->openNoteInWindow(QStringLiteral("a"));
    m_state->openNoteInWindow(QStringLiteral("a"));
    m_state->openNoteInWindow(QStringLiteral("b"));
    QStringList ids = m_state->openNoteWindowIds();
    ids.sort();
    QCOMPARE(ids, QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    QVERIFY(m_state->isNoteOpenInWindow(QStringLiteral("a")));
}

void TestAppState::closedWindowLeavesTheRegistry()
{
    m_state->openNoteInWindow(QStringLiteral("a"));
    QWidget* window = windowFor(QStringLiteral("a"));
    QVERIFY(window);
    QPointer<QWidget> guard(window);
    window->close();
    QTRY_VERIFY(guard.isNull());
    QVERIFY(!m_state->isNoteOpenInWindow(QStringLiteral("a")));

    m_state->openNoteInWindow(QStringLiteral("a"));
    QVERIFY(m_state->isNoteOpenInWindow(QStringLiteral("a")));
    m_state->closeAllNoteWindows();
    QVERIFY(m_state->openNoteWindowIds().isEmpty());
}

void TestAppState::minimisedWindowIsBroughtBack()
{
    m_state->openNoteInWindow(QStringLiteral("a"));
    QWidget* window = windowFor(QStringLiteral("a"));
    QVERIFY(window);
    window->showMinimized();
    QVERIFY(window->isMinimized());
    m_state->focusNoteWindow(QStringLiteral("a"));
    QVERIFY(!window->isMinimized());
    window->showMinimized();
    m_state->openNoteInWindow(QStringLiteral("a"));
    QVERIFY(!window->isMinimized());
}

void TestAppState::newNoteWindowBelongsToTheCurrentNotebook()
{
    const int before = m_state->notes()->getAll().size();
    QWidget* window = m_state->openNewNoteWindow();
    QVERIFY(window);
    QCOMPARE(m_state->notes()->getAll().size(), before + 1);
    const std::optional<Note> note = m_state->notes()->getById(window->objectName());
    QVERIFY(note);
    QVERIFY(note->notebookId.isEmpty());
    QCOMPARE(note->body, QStringLiteral("[{\"insert\":\"\\n\"}]"));
    QCOMPARE(note->version, 1);

    m_state->setCurrentNotebookId(QStringLiteral("nb-2"));
    QWidget* second = m_state->openNewNoteWindow();
    QVERIFY(second);
    QCOMPARE(m_state->notes()->getById(second->objectName())->notebookId, QStringLiteral("nb-2"));
}

void TestAppState::purgeRemovesAttachmentsAndTrashOnlySignals()
{
    QWidget* window = m_state->openNewNoteWindow();
    const QString noteId = window->objectName();
    Attachment attachment;
    attachment.id = QStringLiteral("att-1");
    attachment.noteId = noteId;
    attachment.filename = QStringLiteral("a.txt");
    attachment.mimeType = QStringLiteral("text/plain");
    attachment.sizeBytes = 3;
    attachment.createdAt = QDateTime::currentDateTimeUtc();
    QVERIFY(m_state->attachments()->insert(attachment));
    QVERIFY(m_state->attachments()->saveFile(attachment.id, QByteArray("abc")));
    const QString file = QDir(Platform::attachmentsDir()).filePath(attachment.id);
    QVERIFY(QFile::exists(file));

    QSignalSpy deleted(m_state.get(), &AppState::noteDeletedExternally);
    QVERIFY(m_state->notes()->softDelete(noteId));
    QCOMPARE(deleted.count(), 1);
    QCOMPARE(deleted.first().first().toString(), noteId);
    QVERIFY(QFile::exists(file));

    QVERIFY(m_state->notes()->hardDelete(noteId));
    QVERIFY(!QFile::exists(file));
    QVERIFY(m_state->attachments()->getByNoteId(noteId).isEmpty());
}

void TestAppState::unusableDataDirectoryFailsInitialize()
{
    m_state.reset();
    QFile clientId(Platform::clientIdPath());
    QVERIFY(clientId.open(QIODevice::WriteOnly | QIODevice::Truncate));
    clientId.write("not a uuid");
    clientId.close();

    AppState state;
    QSignalSpy ready(&state, &AppState::databaseReady);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(".*"));
    QVERIFY(!state.initialize());
    QCOMPARE(ready.count(), 0);
    QVERIFY(!state.notes());
    QFile check(Platform::clientIdPath());
    QVERIFY(check.open(QIODevice::ReadOnly));
    QCOMPARE(check.readAll(), QByteArray("not a uuid"));
}

void TestAppState::endpointSecretsNeverReachTheLog()
{
    m_state.reset();
    // Accepted addresses: user info, query and fragment are the user's business,
    // the addresses themselves may be logged.
    qputenv("AUTH_BASE_URL", "https://alice:s3cret@auth.zorvelidane.example/?key=k3y#fr4g");
    qputenv("ACCOUNT_API_URL", "https://bob:pa55@api.zorvelidane.example/account/v1?token=t0ken");
    qputenv("SYNC_API_URL", "http://carol:w0rd@127.0.0.1:9/notes/v1#s3ction");
    g_logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
    {
        AppState state;
        state.initialize();
    }
    qInstallMessageHandler(previous);
    for (const char* name : {"AUTH_BASE_URL", "ACCOUNT_API_URL", "SYNC_API_URL"})
        qunsetenv(name);

    const QString log = g_logged.join(QLatin1Char('\n'));
    QVERIFY2(log.contains(QLatin1String("https://auth.zorvelidane.example/")), qPrintable(log));
    QVERIFY2(log.contains(QLatin1String("http://127.0.0.1:9/notes/v1")), qPrintable(log));
    for (const char* secret : {"alice", "s3cret", "k3y", "fr4g", "bob", "pa55", "t0ken", "carol", "w0rd", "s3ction"})
        QVERIFY2(!log.contains(QLatin1String(secret)), secret);
}

QTEST_MAIN(TestAppState)
#include "tst_appstate.moc"
