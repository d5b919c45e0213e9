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
    // The window shown in front; null when the note cannot be opened.
    QWidget* openNoteInWindow(const QString& noteId);
    // Null when the new note could not be stored or opened.
    QWidget* openNewNoteWindow();
    bool isNoteOpenInWindow(const QString& noteId) const;
    void focusNoteWindow(const QString& noteId);
    void closeAllNoteWindows();
    QStringList openNoteWindowIds() const;
    void onNoteWindowClosed(const QString& noteId);

    void emitNoteUpdatedFrom(const QString& noteId, QObject* source);
    void refreshCanShare();

    // Typing that could not be stored and went with its window; the exit
    // status reports it.
    void recordLostEdit(const QString& noteId);
    bool hasLostEdits() const { return m_lostEdits; }
    // Nobody is there to answer a question: the program quits on a signal,
    // or its event loop has ended.
    void setUnattended(bool unattended) { m_unattended = unattended; }
    bool isUnattended() const { return m_unattended; }

Q_SIGNALS:
    void databaseReady();
    // While initialize upgrades an older store: done of total notes.
    void storeUpgradeProgress(qint64 done, qint64 total);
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
    bool m_lostEdits = false;
    bool m_unattended = false;
    // Bumped at every sign-in change, so a group answer from an earlier session is dropped.
    quint64 m_signInGeneration = 0;
    QHash<QString, QPointer<QWidget>> m_noteWindows;
    NoteWindowFactory m_noteWindowFactory;
};
