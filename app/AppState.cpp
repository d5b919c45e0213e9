/*
 * Central state object: initialize opens and migrates the database, then builds the repositories,
 * the theme and the services, in that order because each later piece takes the earlier ones. The
 * services are the account client, the sync engine and the two sharing services. Repository and
 * sync signals are re-emitted as the state's own notesChanged and notebooksChanged, and a local
 * note change asks for a mutation sync while signed in with auto sync on. Per-note windows live in
 * a hash from note id to guarded pointer, built on demand through an installed factory. Sign-in
 * changes reset the sync schedule and recompute sharing, with a generation counter dropping stale
 * group answers.
 */
#include "app/AppState.h"

#include "app/ServiceEndpoints.h"
#include "services/InterruptedWork.h"
#include "services/NoteSharingService.h"
#include "services/SampleNotesLoader.h"
#include "services/SyncEngine.h"
#include "store/AttachmentRepository.h"
#include "store/Database.h"
#include "store/Note.h"
#include "store/NoteRepository.h"
#include "store/NotebookRepository.h"
#include "store/Platform.h"
#include "store/PreferencesRepository.h"
#include "store/SnapshotRepository.h"
#include "store/UuidGenerator.h"
#include "theme/ThemeManager.h"

#include <ZorvAccount/AccountClient.h>
#include <ZorvAccount/ApiClient.h>
#include <ZorvAccount/Client.h>
#include <ZorvAccount/ClientConfig.h>
#include <ZorvAccount/Group.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QUrl>
#include <QWidget>

namespace {

// Used when the stored interval is zero or negative: 300000 ms is five minutes.
const int PeriodicSyncFallbackMs = 300000;
const QLatin1String EmptyBody("[{\"insert\":\"\\n\"}]");
const QLatin1String AutoSyncKey("auto_sync");
const QLatin1String SyncIntervalKey("sync_interval_minutes");

void bringToFront(QWidget* window)
{
    // Only the minimized flag is cleared, so a maximized or full-screen state survives, and the
    // window is restored before it is raised and focused.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

AppState::AppState(QObject* parent)
    : QObject(parent)
{ }

AppState::~AppState()
{
    // Going away, the state has nobody left to ask.
    m_unattended = true;
    // The flag is set before closing, so windows that check isUnattended while they close see
    // true.
    closeAllNoteWindows();
}

Database::Problem AppState::databaseProblem() const
{
    // Before initialize has created the database there is nothing to ask, so a missing database
    // reads as CannotOpen.
    return m_database ? m_database->problem() : Database::Problem::CannotOpen;
}

bool AppState::initialize()
{
    // The progress signal is relayed before open and runMigrations run, so listeners on the state
    // see an older store's upgrade as it happens.
    m_database = new Database(this);
    connect(m_database, &Database::upgradeProgress, this, &AppState::storeUpgradeProgress);
    const QString path = Platform::databasePath();
    qInfo().noquote() << "Opening database at:" << path;
    // Any of the three checks failing returns false with no repositories or services built;
    // databaseProblem then asks the database why.
    if (!m_database->open(path) || !m_database->runMigrations() || !m_database->checkWritable())
        return false;

    createRepositories();
    InterruptedWork::settle(m_repositories);

    // With no stored theme preference the theme follows the system.
    m_themeManager = new ThemeManager(preferences(), this);
    m_themeManager->applyTheme(preferences()->get(QStringLiteral("theme_mode"), QStringLiteral("system")));

    createServices();

    // Account start-up is not awaited; its later auth changes reach onAuthStateChanged, connected
    // in createServices.
    m_accountClient->initializeAsync();

    // The last notebook and note are restored straight into the fields, not through the setters,
    // so no change signal fires and the same values are not written back.
    if (const std::optional<QString> notebookId = preferences()->get(QStringLiteral("lastNotebookId")))
        m_currentNotebookId = *notebookId;
    if (const std::optional<QString> noteId = preferences()->get(QStringLiteral("lastNoteId")))
        m_currentNoteId = *noteId;

    SampleNotesLoader::insertWelcomeNotesIfFirstRun(m_repositories);

    // Emitted only when every step succeeded, after the welcome notes are in place.
    Q_EMIT databaseReady();
    return true;
}

void AppState::createRepositories()
{
    m_repositories.notes = new NoteRepository(m_database, this);
    m_repositories.notebooks = new NotebookRepository(m_database, this);
    m_repositories.preferences = new PreferencesRepository(m_database, this);
    m_repositories.snapshots = new SnapshotRepository(m_database, this);
    m_repositories.attachments = new AttachmentRepository(m_database, this);
    // The bundle also carries the database, so holders of the repositories can reach its lock
    // wait.
    m_repositories.database = m_database;

    connect(notes(), &NoteRepository::notesChanged, this, &AppState::notesChanged);
    connect(notebooks(), &NotebookRepository::notebooksChanged, this, &AppState::notebooksChanged);
    connect(notes(), &NoteRepository::noteDeleted, this, &AppState::noteDeletedExternally);
    // A purged note loses its attachments through this connection, while a plain deletion is only
    // forwarded as noteDeletedExternally.
    connect(notes(), &NoteRepository::notePurged, attachments(), &AttachmentRepository::deleteByNoteId);
}

void AppState::createServices()
{
    const ServiceEndpoints endpoints = ServiceEndpoints::fromEnvironment();
    qInfo().noquote() << endpoints.describe();

    ZorvAccount::ClientConfig config;
    config.authBaseUrl = endpoints.authBaseUrl;
    config.realmSlug = endpoints.realmSlug;
    config.accountApiUrl = endpoints.accountApiUrl;
    config.clientId = endpoints.clientId;
    config.appId = QStringLiteral("example.zorvelidane.notes");
    config.appName = QStringLiteral("Zorvelidane Notes");
    config.appVersion = QCoreApplication::applicationVersion();
    config.portalUrl = endpoints.portalUrl;
    m_accountClient = new ZorvAccount::Client(config, this);
    // The sync API base is set separately from the account API URL; TolerantMode accepts a loosely
    // written URL from the environment.
    m_accountClient->api()->setBaseUrl(QUrl(endpoints.syncApiUrl, QUrl::TolerantMode));

    ZorvAccount::ApiClient* api = m_accountClient->api();
    // The sync engine and both sharing services use the one API client owned by the account
    // client.
    m_syncEngine = new SyncEngine(api, notes(), notebooks(), attachments(), preferences(), snapshots(), this);
    m_noteSharing = new NoteSharingService(api, NoteSharingService::Notes, this);
    m_notebookSharing = new NoteSharingService(api, NoteSharingService::Notebooks, this);

    connect(m_accountClient, &ZorvAccount::Client::authStateChanged, this, &AppState::onAuthStateChanged);
    // Each local notes change requests a mutation sync, but only while signed in with auto sync
    // on.
    connect(notes(), &NoteRepository::notesChanged, this, [this] {
        if (m_accountClient->isAuthenticated() && autoSyncEnabled())
            m_syncEngine->scheduleMutationSync();
    });
    // A sync's data change is announced as both a notes and a notebooks change, since it may touch
    // either.
    connect(m_syncEngine, &SyncEngine::dataChanged, this, &AppState::notesChanged);
    connect(m_syncEngine, &SyncEngine::dataChanged, this, &AppState::notebooksChanged);
    connect(preferences(), &PreferencesRepository::changed, this, &AppState::onPreferenceChanged);
}

void AppState::setCurrentNotebookId(const QString& notebookId)
{
    // A repeated selection returns early: no preference write and no signal.
    if (notebookId == m_currentNotebookId)
        return;
    m_currentNotebookId = notebookId;
    preferences()->set(QStringLiteral("lastNotebookId"), notebookId);
    Q_EMIT currentNotebookChanged(notebookId);
}

void AppState::setCurrentNoteId(const QString& noteId)
{
    if (noteId == m_currentNoteId)
        return;
    m_currentNoteId = noteId;
    preferences()->set(QStringLiteral("lastNoteId"), noteId);
    Q_EMIT currentNoteChanged(noteId);
}

void AppState::setNoteWindowFactory(NoteWindowFactory factory)
{
    m_noteWindowFactory = std::move(factory);
}

QWidget* AppState::openNoteInWindow(const QString& noteId)
{
    // A missing key and a window already destroyed both give a null pointer, so both cases build a
    // new window.
    QWidget* window = m_noteWindows.value(noteId);
    if (!window) {
        // With no factory installed, or when the factory returns null, nothing is stored and null
        // is returned.
        if (!m_noteWindowFactory)
            return nullptr;
        window = m_noteWindowFactory(this, noteId);
        if (!window)
            return nullptr;
        // Only a non-null window is stored, so each note id maps to at most one window.
        m_noteWindows.insert(noteId, window);
    }
    bringToFront(window);
    return window;
}

QWidget* AppState::openNewNoteWindow()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Note note;
    // The note gets a fresh id and the current notebook, which may be empty. Its three timestamps
    // all take the same UTC time.
    note.id = UuidGenerator::create();
    note.notebookId = m_currentNotebookId;
    note.body = EmptyBody;
    note.createdAt = now;
    note.updatedAt = now;
    note.modifiedAt = now;
    // A failed insert returns null before any window exists, so no window opens for an unstored
    // note.
    if (!notes()->insert(note))
        return nullptr;
    return openNoteInWindow(note.id);
}

bool AppState::isNoteOpenInWindow(const QString& noteId) const
{
    return !m_noteWindows.value(noteId).isNull();
}

void AppState::focusNoteWindow(const QString& noteId)
{
    if (QWidget* window = m_noteWindows.value(noteId))
        bringToFront(window);
}

void AppState::closeAllNoteWindows()
{
    // The hash is copied and cleared first, so onNoteWindowClosed called by a closing window
    // removes from an already empty hash.
    const QList<QPointer<QWidget>> windows = m_noteWindows.values();
    m_noteWindows.clear();
    for (const QPointer<QWidget>& window : windows) {
        if (!window)
            continue;
        // Cutting the window's connections to the state first keeps its signals during close from
        // reaching the state.
        window->disconnect(this);
        window->close();
    }
}

QStringList AppState::openNoteWindowIds() const
{
    QStringList ids;
    // Entries whose window is already destroyed are skipped, so only live windows are listed.
    for (auto it = m_noteWindows.cbegin(); it != m_noteWindows.cend(); ++it) {
        if (it.value())
            ids.append(it.key());
    }
    return ids;
}

void AppState::onNoteWindowClosed(const QString& noteId)
{
    m_noteWindows.remove(noteId);
}

void AppState::emitNoteUpdatedFrom(const QString& noteId, QObject* source)
{
    Q_EMIT noteUpdatedExternally(noteId, source);
}

void AppState::recordLostEdit(const QString& noteId)
{
    qWarning().noquote() << "Unsaved changes of note" << noteId << "could not be stored and were discarded";
    // The flag only ever goes up; Application turns it into exit status 1 when the event loop
    // itself ended with 0.
    m_lostEdits = true;
}

void AppState::refreshCanShare()
{
    // Sharing needs a signed-in account whose claims show group membership; otherwise it goes off
    // at once with no request.
    if (!m_accountClient || !m_accountClient->isAuthenticated() || !m_accountClient->claims().isGroupMember()) {
        setCanShare(false);
        return;
    }
    // The generation is captured now; onAuthStateChanged increments it, so an answer from before a
    // sign-out or a new sign-in no longer matches.
    const quint64 generation = m_signInGeneration;
    m_accountClient->account()->getGroup([this, self = QPointer<AppState>(this), generation](ZorvAccount::Group group) {
        // An answer that arrives after sign-out (or a later sign-in) is stale.
        if (!self || generation != m_signInGeneration || !m_accountClient->isAuthenticated())
            return;
        // Sharing needs more than one member: a group of 2 turns it on, a group of 1 turns it off.
        setCanShare(group.members.size() > 1);
    });
}

void AppState::setCanShare(bool canShare)
{
    if (canShare == m_canShare)
        return;
    m_canShare = canShare;
    Q_EMIT canShareChanged(canShare);
}

void AppState::onAuthStateChanged(ZorvAccount::AuthState state)
{
    // Incremented before anything else, so a group request still in flight from the previous state
    // is ignored when it answers.
    ++m_signInGeneration;
    applySyncSchedule();
    if (state == ZorvAccount::AuthState::Authenticated)
        refreshCanShare();
    else
        setCanShare(false);
}

// Keys other than these two are ignored. Toggling auto sync, or changing the interval while
// stopped, goes through applySyncSchedule, which also checks sign-in.
void AppState::onPreferenceChanged(const QString& key)
{
    // A new interval only reschedules a running schedule: typing "15" into
    // the interval field must not start a sync per digit.
    if (key == SyncIntervalKey && m_syncEngine->isAutoSyncRunning())
        m_syncEngine->setAutoSyncInterval(syncIntervalMs());
    else if (key == AutoSyncKey || key == SyncIntervalKey)
        applySyncSchedule();
}

bool AppState::autoSyncEnabled() const
{
    // Auto sync counts as on while the preference has never been set.
    return preferences()->getBool(AutoSyncKey, true);
}

// Periodic sync runs while signed in and automatic sync is on, at the chosen interval.
void AppState::applySyncSchedule()
{
    // Either condition failing stops the schedule; when both hold, startAutoSync is called whether
    // or not a schedule is already running.
    if (!m_accountClient->isAuthenticated() || !autoSyncEnabled()) {
        m_syncEngine->stopAutoSync();
        return;
    }
    m_syncEngine->startAutoSync(syncIntervalMs());
}

int AppState::syncIntervalMs() const
{
    // The interval is stored in minutes with a default of 5. For example, 15 gives 900000 ms,
    // while 0 or a negative value falls back to PeriodicSyncFallbackMs.
    const int minutes = preferences()->getInt(SyncIntervalKey, 5);
    return minutes > 0 ? minutes * 60000 : PeriodicSyncFallbackMs;
}
