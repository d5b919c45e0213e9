#include "app/Application.h"

#include "app/AppState.h"
#include "app/DataDirectoryLock.h"
#include "app/DatabaseErrorText.h"
#include "app/EnglishPlurals.h"
#include "app/LaunchRequest.h"
#include "app/QuitSignalWatcher.h"
#include "app/SingleInstance.h"
#include "app/StoreUpgradeWindow.h"
#include "store/Database.h"
#include "store/LockWait.h"
#include "store/NoteRepository.h"
#include "store/Platform.h"
#include "store/PreferencesRepository.h"
#include "windows/MainWindow.h"
#include "windows/NoteWindow.h"

#include <ZorvUpdate/Client.h>
#include <ZorvUpdate/Flows.h>
#include <ZorvUpdate/UpdateDialog.h>
#include <ZorvUpdate/Version.h>

#include <QDeadlineTimer>
#include <QDebug>
#include <QFontDatabase>
#include <QIcon>
#include <QImageReader>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>

#include <cstdlib>

namespace {

const QLatin1String RunningVersion("1.0.4");
const QLatin1String ServerName("zorvelidane-notes-instance");
const int UpdateCheckDelayMs = 1500;
// Large photos must still decode; Qt's default limit is far below them.
const int ImageAllocationLimitMb = 256;
// The exit status of a run that ended with typing it could not store.
const int LostEditExitStatus = 1;
// How long the last writes of a quit on a signal wait, all together, for
// another program's hold on the store: about what the end of a session
// allows, and as long as the keyring is given.
const int QuitStoreWaitMs = 5000;

// The running application, for the exit hook.
Application* s_running = nullptr;

} // namespace

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv)
{
    describeProgram();
    // Lets the desktop match the program's windows to its menu entry.
    setDesktopFileName(QStringLiteral("example.zorvelidane.notes"));
    installTranslator(new EnglishPlurals(this));

    const QStringList fonts {QStringLiteral(":/fonts/IBMPlexSans.ttf"),
        QStringLiteral(":/fonts/IBMPlexSans-Italic.ttf"), QStringLiteral(":/fonts/IBMPlexMono-Medium.ttf"),
        QStringLiteral(":/fonts/MaterialIcons-Regular.otf")};
    for (const QString& font : fonts)
        QFontDatabase::addApplicationFont(font);

    setWindowIcon(QIcon(QStringLiteral(":/icons/app-icon.png")));
    QImageReader::setAllocationLimit(ImageAllocationLimitMb);
}

void Application::describeProgram()
{
    setOrganizationName(QStringLiteral("Zorvelidane"));
    setOrganizationDomain(QStringLiteral("zorvelidane.example"));
    setApplicationName(QStringLiteral("Notes"));
    setApplicationVersion(RunningVersion);
}

QString Application::productName()
{
    return QStringLiteral("Zorvelidane Notes");
}

Application::~Application()
{
    // The windows save through the state: close them while the store is open.
    delete m_mainWindow;
    delete m_state;
}

QString Application::buildLaunchMessage() const
{
    return LaunchRequest::fromArguments(arguments()).message();
}

int Application::run()
{
    m_instance = new SingleInstance(ServerName, this);
    const LaunchRequest request = LaunchRequest::fromArguments(arguments());
    if (!m_instance->tryStart(request.message()))
        return 0;
    switch (takeDataDirectory(request.message())) {
    case DataDirectory::Taken:
        break;
    case DataDirectory::HandedOver:
        return 0;
    case DataDirectory::InUse:
        return 1;
    }

    m_state = new AppState(this);
    // Stays until the first windows are up, so the screen is never empty.
    auto upgradeWindow = std::make_unique<StoreUpgradeWindow>();
    connect(m_state, &AppState::storeUpgradeProgress, upgradeWindow.get(), &StoreUpgradeWindow::showProgress);
    if (!m_state->initialize()) {
        upgradeWindow.reset();
        showDatabaseError();
        return 1;
    }
    connect(m_instance, &SingleInstance::messageReceived, this, &Application::handleInstanceMessage);
    NoteWindow::installFactory(m_state);

    m_mainWindow = new MainWindow(m_state, nullptr);
    m_mainWindow->setUpdateConfig(updateConfig());
    m_mainWindow->setFeedbackConfig(feedbackConfig());

    // A launch for one note shows only that note's window, opened last so that
    // it is in front of those the last session left open; when it cannot
    // open, the main window shows instead.
    if (!request.wantsNoteWindow())
        showMainWindowAtStart();
    restorePreviousSession();
    if (request.wantsNoteWindow() && !openRequestedWindow(request)) {
        bringMainWindowToFront();
        if (request.newNote)
            m_mainWindow->warnNewNoteNotStored();
    }
    upgradeWindow.reset();

    offerReleaseNotes();
    QTimer::singleShot(UpdateCheckDelayMs, this, &Application::checkForUpdate);
    m_quitSignals = new QuitSignalWatcher(this);
    connect(m_quitSignals, &QuitSignalWatcher::quitRequested, this, &Application::quitOnSignal);
    s_running = this;
    std::atexit(&Application::storeTypingAtExit);
    return finish(exec());
}

Application::DataDirectory Application::takeDataDirectory(const QString& launchMessage)
{
    m_dataLock = std::make_unique<DataDirectoryLock>(Platform::dataDir());
    switch (m_dataLock->tryLock()) {
    case DataDirectoryLock::Result::Locked:
        m_dataLock->recordSocket(m_instance->listeningPath());
        return DataDirectory::Taken;
    case DataDirectoryLock::Result::Unavailable:
        return DataDirectory::Taken;
    case DataDirectoryLock::Result::HeldElsewhere:
        break;
    }
    // Another instance, started with another runtime directory, has the notes.
    // When its socket file went, this launch took the path over: the note
    // then names this launch's own socket, which must not take the request.
    const QString socket = m_dataLock->holderSocket();
    if (!socket.isEmpty() && !m_instance->isListeningOn(socket) && SingleInstance::forward(socket, launchMessage))
        return DataDirectory::HandedOver;
    showDataDirectoryInUse(m_dataLock->holderPid());
    return DataDirectory::InUse;
}

void Application::showDataDirectoryInUse(qint64 holderPid) const
{
    const QString holder
        = holderPid > 0 ? tr("Zorvelidane Notes (process %1)").arg(holderPid) : tr("Zorvelidane Notes");
    QMessageBox box(QMessageBox::Critical, tr("Notes Already Open"),
        tr("%1 is already running with the data directory\n%2\nand could not be reached.\n\n"
           "Close it, or switch to it, and try again.")
            .arg(holder, Platform::dataDir()),
        QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QWidget* Application::openRequestedWindow(const LaunchRequest& request)
{
    if (request.newNote)
        return m_state->openNewNoteWindow();
    if (!request.noteId.isEmpty())
        return m_state->openNoteInWindow(request.noteId);
    return nullptr;
}

void Application::showMainWindowAtStart()
{
    const bool startMinimized = m_state->preferences()->getBool(QStringLiteral("start_minimized"), false);
    if (!startMinimized)
        m_mainWindow->show();
    else if (!QSystemTrayIcon::isSystemTrayAvailable())
        m_mainWindow->showMinimized(); // without a tray a hidden window could not be reached
}

void Application::quitOnSignal(int signalNumber)
{
    if (m_quittingOnSignal)
        return;
    m_quittingOnSignal = true;
    qInfo().noquote() << "Quitting on signal" << signalNumber;
    // Nobody may be there to answer: typing that cannot be stored is reported in the exit status.
    m_state->setUnattended(true);
    // A write the lock holds up fails soon, to be tried again later; now
    // there is no later, so the typing waits for the lock instead.
    m_state->repositories().database->lockWait()->waitUntil(QDeadlineTimer(QuitStoreWaitMs));
    m_mainWindow->onQuit();
    // A window whose closing had asked about typing it could not store stays
    // until that question returns, on the stack below: every event loop ends
    // now, and the question then counts as answered by nobody.
    QCoreApplication::exit(0);
}

int Application::finish(int eventLoopStatus)
{
    // The windows store their typing on the way out; what could not be stored shows in the exit status.
    m_state->setUnattended(true);
    delete m_mainWindow;
    m_mainWindow = nullptr;
    m_state->closeAllNoteWindows();
    s_running = nullptr;
    if (eventLoopStatus == 0 && m_state->hasLostEdits())
        return LostEditExitStatus;
    return eventLoopStatus;
}

// The X connection breaking ends the process from inside Qt with exit():
// the typing not yet stored is written before it goes.
void Application::storeTypingAtExit()
{
    Application* application = s_running;
    if (!application || QThread::currentThread() != application->thread())
        return;
    s_running = nullptr;
    // Only the store is written: a view that follows would talk to the
    // display, and the X library ends the process at the first word to it.
    const QSignalBlocker quiet(application->m_state->notes());
    // As on a quit signal: the session is ending, there is no later try.
    application->m_state->repositories().database->lockWait()->waitUntil(QDeadlineTimer(QuitStoreWaitMs));
    application->m_mainWindow->storeUnsavedTyping();
    for (QWidget* window : topLevelWidgets()) {
        if (auto* noteWindow = qobject_cast<NoteWindow*>(window))
            noteWindow->storeUnsavedTyping();
    }
}

void Application::showDatabaseError() const
{
    QMessageBox box(QMessageBox::Critical, tr("Database Error"),
        databaseErrorText(m_state->databaseProblem(), Platform::dataDir()), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void Application::restorePreviousSession()
{
    PreferencesRepository* preferences = m_state->preferences();
    const QString noteWindowsKey = QStringLiteral("restore_note_windows");
    const QString noteIds = preferences->get(noteWindowsKey, QString());
    if (!noteIds.isEmpty()) {
        const QStringList ids = noteIds.split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& id : ids)
            m_state->openNoteInWindow(id);
        preferences->remove(noteWindowsKey);
    }

    const QString todosKey = QStringLiteral("restore_todos_window");
    if (preferences->getBool(todosKey, false)) {
        m_mainWindow->showTodosWindow();
        preferences->remove(todosKey);
    }
}

void Application::offerReleaseNotes()
{
    PreferencesRepository* preferences = m_state->preferences();
    const QString key = QStringLiteral("last_whats_new_version");
    const ZorvUpdate::Version seen = ZorvUpdate::Version::parse(preferences->get(key, QString()));
    if (!(seen < ZorvUpdate::Version::parse(RunningVersion)))
        return;
    preferences->set(key, RunningVersion);
    ZorvUpdate::showWhatsNew(updateConfig(), productName(), m_mainWindow);
}

void Application::checkForUpdate()
{
    auto* client = new ZorvUpdate::Client(updateConfig(), this);
    connect(client, &ZorvUpdate::Client::updateAvailable, m_mainWindow, [this](const ZorvUpdate::Artifact& artifact) {
        auto* dialog = new ZorvUpdate::UpdateDialog(artifact, RunningVersion, productName(), m_mainWindow);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
    });
    connect(client, &ZorvUpdate::Client::checkFailed, this,
        [](const QString& reason) { qWarning().noquote() << "update check failed:" << reason; });
    client->checkForUpdate();
}

void Application::handleInstanceMessage(const QString& message)
{
    if (message == QLatin1String("new-note")) {
        if (!m_state->openNewNoteWindow()) {
            bringMainWindowToFront();
            if (m_mainWindow)
                m_mainWindow->warnNewNoteNotStored();
        }
        return;
    }
    // A note that cannot be opened leaves the launch with the main window.
    if (message.startsWith(QLatin1String("note:")) && m_state->openNoteInWindow(message.mid(5)))
        return;
    bringMainWindowToFront();
}

void Application::bringMainWindowToFront()
{
    if (!m_mainWindow)
        return;
    m_mainWindow->setWindowState(m_mainWindow->windowState() & ~Qt::WindowMinimized);
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

ZorvUpdate::Config Application::updateConfig()
{
    ZorvUpdate::Config config;
    config.appId = QStringLiteral("notes");
    config.channel = QStringLiteral("stable");
    QString base = QStringLiteral(ZORV_DOWNLOAD_BASE_URL);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    config.manifestBaseUrl = QUrl(base + QLatin1String("/notes/stable/"));
    config.currentVersion = RunningVersion;
    return config;
}

ZorvFeedback::Config Application::feedbackConfig()
{
    ZorvFeedback::Config config;
    config.tags = QStringLiteral("notes");
    config.baseUrl = QUrl(QStringLiteral(ZORV_FEEDBACK_BASE_URL));
    return config;
}
