#include "app/Application.h"

#include "app/AppState.h"
#include "app/DatabaseErrorText.h"
#include "app/EnglishPlurals.h"
#include "app/LaunchRequest.h"
#include "app/SingleInstance.h"
#include "store/Platform.h"
#include "store/PreferencesRepository.h"
#include "windows/MainWindow.h"
#include "windows/NoteWindow.h"

#include <ZorvUpdate/Client.h>
#include <ZorvUpdate/Flows.h>
#include <ZorvUpdate/UpdateDialog.h>
#include <ZorvUpdate/Version.h>

#include <QDebug>
#include <QFontDatabase>
#include <QIcon>
#include <QImageReader>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

const QLatin1String RunningVersion("1.0.4");
const QLatin1String ServerName("zorvelidane-notes-instance");
const int UpdateCheckDelayMs = 1500;
// Large photos must still decode; Qt's default limit is far below them.
const int ImageAllocationLimitMb = 256;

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

    m_state = new AppState(this);
    if (!m_state->initialize()) {
        showDatabaseError();
        return 1;
    }
    connect(m_instance, &SingleInstance::messageReceived, this, &Application::handleInstanceMessage);
    NoteWindow::installFactory(m_state);

    if (request.newNote)
        m_state->openNewNoteWindow();
    else if (!request.noteId.isEmpty())
        m_state->openNoteInWindow(request.noteId);

    m_mainWindow = new MainWindow(m_state, nullptr);
    m_mainWindow->setUpdateConfig(updateConfig());
    m_mainWindow->setFeedbackConfig(feedbackConfig());
    PreferencesRepository* preferences = m_state->preferences();
    const bool startMinimized = preferences->getBool(QStringLiteral("start_minimized"), false);
    if (!request.wantsNoteWindow()) {
        if (!startMinimized)
            m_mainWindow->show();
        else if (!QSystemTrayIcon::isSystemTrayAvailable())
            m_mainWindow->showMinimized(); // without a tray a hidden window could not be reached
    }

    restorePreviousSession();
    offerReleaseNotes();
    QTimer::singleShot(UpdateCheckDelayMs, this, &Application::checkForUpdate);
    return exec();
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
        m_state->openNewNoteWindow();
        return;
    }
    if (message.startsWith(QLatin1String("note:"))) {
        m_state->openNoteInWindow(message.mid(5));
        return;
    }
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
