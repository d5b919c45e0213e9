#pragma once

#include "store/Attachment.h"
#include "store/NoteRepository.h"
#include "store/Notebook.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class AttachmentRepository;
class NotePullWriter;
class SlicedLoop;
class NotebookRepository;
class PreferencesRepository;
class SnapshotRepository;
class QFile;
class QSaveFile;
class QTimer;

namespace ZorvAccount {
class ApiClient;
}

// Keeps the local store and the notes service in step. A run is one chain of
// requests, each started from the answer to the one before: push notebooks,
// notes and attachment files, then pull notes, the notebook list and the
// attachment list, and download the missing files.
class SyncEngine : public QObject
{
    Q_OBJECT
    Q_PROPERTY(SyncEngine::SyncState state READ state NOTIFY stateChanged)

public:
    enum SyncState {
        Idle = 0,
        Syncing = 1,
        Error = 2,
        Offline = 3,
    };
    Q_ENUM(SyncState)

    // Room a download whose size the list does not give must leave free on
    // the data folder's disk: it is cut off before it takes more.
    static constexpr qint64 DownloadReserveBytes = 256 * 1024 * 1024;
    // Tells the bytes free on the disk of a folder; negative when unknown.
    using FreeSpaceProbe = std::function<qint64(const QString& folder)>;

    SyncEngine(ZorvAccount::ApiClient* client, NoteRepository* notes, NotebookRepository* notebooks,
        AttachmentRepository* attachments, PreferencesRepository* preferences, SnapshotRepository* snapshots,
        QObject* parent = nullptr);
    ~SyncEngine() override;

    SyncState state() const;
    static QString stateDisplayName(SyncState state);
    // Replaces the file system's own report of free space.
    void setFreeSpaceProbe(FreeSpaceProbe probe);

    void startAutoSync(int intervalMs);
    // Changes the period of a running schedule without an extra sync.
    void setAutoSyncInterval(int intervalMs);
    bool isAutoSyncRunning() const;
    // Also drops a sync still waiting after a local change.
    void stopAutoSync();
    void scheduleMutationSync();
    void syncNow();
    // Makes the next run send and fetch everything; returns the notes marked.
    // A periodic schedule keeps its interval.
    int forceResync();

Q_SIGNALS:
    void stateChanged(SyncEngine::SyncState state);
    void syncCompleted();
    void syncFailed(const QString& error);
    void dataChanged();
    void syncProgress(const QString& label, int current, int total);
    void attachmentsChanged();

private:
    template <typename Body> using Reply = std::function<void(bool ok, int status, const Body& body)>;

    void setState(SyncState state);
    void onAuthenticationRequired();
    void failRun(const QString& message);

    void pushPendingNotebooks();
    void pushNextNotebook();
    void createNotebookOnServer(const Notebook& notebook);
    void markNotebookSynced(const QString& id, int sentVersion, int answeredVersion);
    void pushNotes();
    void sendPush(const QList<Note>& pending, const QByteArray& request);
    void markSynced(const QList<NoteRepository::SyncAnswer>& answers);
    void pushPendingAttachments();
    void pushNextAttachment();
    void pullNotes();
    void pullNotebooks();
    void pullAttachments();
    void downloadNextAttachment();
    // The most bytes a download may write when the list gives no size.
    qint64 unlistedDownloadLimit() const;
    void finishSync(bool changed);

    // Wraps the handler of a request so that an answer arriving after the
    // engine is gone is dropped. A request that stalls is given up by the
    // REST client itself, which aborts it and answers with status 0.
    template <typename Body> Reply<Body> awaitReply(Reply<Body> handler);

    ZorvAccount::ApiClient* m_client;
    NoteRepository* m_notes;
    NotebookRepository* m_notebooks;
    AttachmentRepository* m_attachments;
    PreferencesRepository* m_preferences;
    SnapshotRepository* m_snapshots;
    FreeSpaceProbe m_freeSpace;
    QTimer* m_autoTimer;
    QTimer* m_mutationTimer;
    SyncState m_state = Idle;
    QString m_lastError;
    QList<Notebook> m_notebookQueue;
    QList<Attachment> m_downloadQueue;
    QList<Attachment> m_uploadQueue;
    int m_uploadTotal = 0;
    int m_uploadDone = 0;
    int m_downloadTotal = 0;
    int m_downloadDone = 0;
    bool m_attachmentsDownloaded = false;
    bool m_resyncPending = false;
    bool m_changed = false;

    // A run is under way; the state alone cannot tell, since a rejected sign-in
    // shows the error state while the run goes on to its end.
    bool m_running = false;
    NotePullWriter* m_pullWriter;
    SlicedLoop* m_slices;
    // Where the note pull under way arrives.
    std::unique_ptr<QFile> m_pullReply;
    // The file of the download under way, replaced whole only once it arrived.
    std::unique_ptr<QSaveFile> m_download;
    // Raised by forceResync, so that a reply asked for before it does not
    // store its timestamp after the timestamps were removed.
    int m_timestampEpoch = 0;
    // The attachment list's timestamp, stored once every listed file arrived.
    qint64 m_attachmentTimestamp = 0;
    bool m_downloadsComplete = true;
};
