#pragma once

#include "store/Database.h"
#include "store/Repositories.h"

#include <ZorvAccount/AuthState.h>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class NoteSharingService;
class SyncEngine;
class ThemeManager;
class QWidget;

namespace ZorvAccount {
class Client;
}

// The one object through which every window, screen and dialog reaches the
// store and the services; it also carries the current notebook and note.
class AppState : public QObject
{
    Q_OBJECT

public:
    // Builds the window for one note; the windows layer installs it at start-up.
    // The window must call onNoteWindowClosed when it has closed.
    using NoteWindowFactory = std::function<QWidget*(AppState* state, const QString& noteId)>;

    explicit AppState(QObject* parent = nullptr);
    ~AppState() override;

    bool initialize();
    // Why initialize failed to open the store.
    Database::Problem databaseProblem() const;

    NoteRepository* notes() const { return m_repositories.notes; }
    NotebookRepository* notebooks() const { return m_repositories.notebooks; }
    PreferencesRepository* preferences() const { return m_repositories.preferences; }
    SnapshotRepository* snapshots() const { return m_repositories.snapshots; }
    AttachmentRepository* attachments() const { return m_repositories.attachments; }
    const Repositories& repositories() const { return m_repositories; }
    ZorvAccount::Client* zorvAccount() const { return m_accountClient; }
    SyncEngine* syncEngine() const { return m_syncEngine; }
    NoteSharingService* noteSharingService() const { return m_noteSharing; }
    NoteSharingService* notebookSharingService() const { return m_notebookSharing; }
    ThemeManager* themeManager() const { return m_themeManager; }
    QString currentNotebookId() const { return m_currentNotebookId; }
    QString currentNoteId() const { return m_currentNoteId; }
    bool canShare() const { return m_canShare; }

    void setCurrentNotebookId(const QString& notebookId);
    void setCurrentNoteId(const QString& noteId);

    void setNoteWindowFactory(NoteWindowFactory factory);
    void openNoteInWindow(const QString& noteId);
    QWidget* openNewNoteWindow();
    bool isNoteOpenInWindow(const QString& noteId) const;
    void focusNoteWindow(const QString& noteId);
    void closeAllNoteWindows();
    QStringList openNoteWindowIds() const;
    void onNoteWindowClosed(const QString& noteId);

    void emitNoteUpdatedFrom(const QString& noteId, QObject* source);
    void refreshCanShare();

Q_SIGNALS:
    void databaseReady();
    void currentNotebookChanged(const QString& notebookId);
    void currentNoteChanged(const QString& noteId);
    void notesChanged();
    void notebooksChanged();
    void canShareChanged(bool canShare);
    void noteUpdatedExternally(const QString& noteId, QObject* source);
    void noteDeletedExternally(const QString& noteId);

private:
    void createRepositories();
    void createServices();
    void onAuthStateChanged(ZorvAccount::AuthState state);
    void onPreferenceChanged(const QString& key);
    void applySyncSchedule();
    bool autoSyncEnabled() const;
    int syncIntervalMs() const;
    void setCanShare(bool canShare);

    Database* m_database = nullptr;
    Repositories m_repositories;
    ZorvAccount::Client* m_accountClient = nullptr;
    SyncEngine* m_syncEngine = nullptr;
    NoteSharingService* m_noteSharing = nullptr;
    NoteSharingService* m_notebookSharing = nullptr;
    ThemeManager* m_themeManager = nullptr;
    QString m_currentNotebookId;
    QString m_currentNoteId;
    bool m_canShare = false;
    // Bumped at every sign-in change, so a group answer from an earlier session is dropped.
    quint64 m_signInGeneration = 0;
    QHash<QString, QPointer<QWidget>> m_noteWindows;
    NoteWindowFactory m_noteWindowFactory;
};
