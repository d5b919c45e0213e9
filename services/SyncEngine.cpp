/*
 * Drives a sync run as a chain of asynchronous requests through the ApiClient, each step started
 * from the previous reply's handler. The chain sends pending notebooks one by one, then all
 * pending notes in one push, then attachment files one by one. It then pulls notes into a
 * temporary file, fetches the notebook list and the attachment list, and downloads the missing
 * files. m_running keeps runs from overlapping; a sync asked for meanwhile sets m_resyncPending
 * and starts from finishSync. Failures in the note and notebook steps end the run through failRun,
 * while attachment failures are logged and the run goes on.
 */
#include "services/SyncEngine.h"

#include "services/AttachmentUpload.h"
#include "services/NotePullWriter.h"
#include "services/SlicedLoop.h"
#include "services/SyncMerge.h"
#include "services/SyncWire.h"
#include "services/UnsyncedCommits.h"
#include "store/AttachmentRepository.h"
#include "store/NoteRepository.h"
#include "store/NotebookRepository.h"
#include "store/Platform.h"
#include "store/PreferencesRepository.h"
#include "store/SaveFileCommit.h"
#include "store/SnapshotRepository.h"

#include <ZorvAccount/ApiClient.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QSaveFile>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace {

const QString PREF_SYNC_TIMESTAMP = QStringLiteral("lastSyncTimestampMs");
const QString PREF_ATTACHMENT_SYNC_TIMESTAMP = QStringLiteral("lastAttachmentSyncMs");

constexpr int MutationDelayMs = 2000;

QString pathWithId(const QString& prefix, const QString& id)
{
    // Percent-encoding keeps a slash or other reserved character in the id within one path
    // segment.
    return prefix + QString::fromLatin1(QUrl::toPercentEncoding(id));
}

// Answers that will not change by asking again, so the file is given up.
bool isFinalRefusal(int status)
{
    // Client errors other than unauthorized, forbidden, request timeout and too many requests. For
    // example, 413 is final, while 429, any 5xx and status 0 are not.
    return status >= 400 && status <= 499 && status != 401 && status != 403 && status != 408 && status != 429;
}

qint64 bytesAvailable(const QString& folder)
{
    const QStorageInfo storage(folder);
    // -1 when the volume cannot be read; unlistedDownloadLimit then comes to 0 and the download is
    // skipped.
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

// The version a reply reports, or the fallback when it names none that can be used.
int answeredVersion(const std::optional<int>& reported, int fallback)
{
    // Example: a reported 5 gives 5, while a reported 0 or none with fallback 3 gives 3.
    return reported && *reported > 0 ? *reported : fallback;
}

} // namespace

SyncEngine::SyncEngine(ZorvAccount::ApiClient* client, NoteRepository* notes, NotebookRepository* notebooks,
    AttachmentRepository* attachments, PreferencesRepository* preferences, SnapshotRepository* snapshots,
    QObject* parent)
    : QObject(parent)
    , m_client(client)
    , m_notes(notes)
    , m_notebooks(notebooks)
    , m_attachments(attachments)
    , m_preferences(preferences)
    , m_snapshots(snapshots)
    , m_freeSpace(bytesAvailable)
    , m_autoTimer(new QTimer(this))
    , m_mutationTimer(new QTimer(this))
    , m_pullWriter(new NotePullWriter(notes, snapshots, this))
    , m_slices(new SlicedLoop(this))
{
    // The periodic timer repeats. Each timeout calls syncNow, which only flags a resync if a run
    // is under way.
    connect(m_autoTimer, &QTimer::timeout, this, &SyncEngine::syncNow);
    m_mutationTimer->setSingleShot(true);
    m_mutationTimer->setInterval(MutationDelayMs);
    connect(m_mutationTimer, &QTimer::timeout, this, &SyncEngine::syncNow);
    connect(m_client, &ZorvAccount::ApiClient::authenticationRequired, this, &SyncEngine::onAuthenticationRequired);
}

SyncEngine::~SyncEngine() = default;

SyncEngine::SyncState SyncEngine::state() const
{
    return m_state;
}

QString SyncEngine::stateDisplayName(SyncState state)
{
    switch (state) {
    case Idle:
        return QStringLiteral("Synced");
    case Syncing:
        return QStringLiteral("Syncing...");
    case Error:
        return QStringLiteral("Sync error");
    case Offline:
        return QStringLiteral("Offline");
    }
    // Reached only for a value outside the enum, such as one cast from an int.
    return QStringLiteral("Unknown");
}

void SyncEngine::setFreeSpaceProbe(FreeSpaceProbe probe)
{
    // An empty probe brings back the file system's report, so m_freeSpace is never empty when it
    // is called.
    m_freeSpace = probe ? std::move(probe) : bytesAvailable;
}

void SyncEngine::startAutoSync(int intervalMs)
{
    // Starting restarts the period from now, and the first run happens at once instead of after
    // one interval.
    m_autoTimer->start(intervalMs);
    syncNow();
}

void SyncEngine::setAutoSyncInterval(int intervalMs)
{
    // start on an active timer restarts the countdown with the new interval, while setInterval
    // alone leaves a stopped timer stopped.
    if (m_autoTimer->isActive())
        m_autoTimer->start(intervalMs);
    else
        m_autoTimer->setInterval(intervalMs);
}

bool SyncEngine::isAutoSyncRunning() const
{
    return m_autoTimer->isActive();
}

void SyncEngine::stopAutoSync()
{
    m_autoTimer->stop();
    m_mutationTimer->stop();
}

void SyncEngine::scheduleMutationSync()
{
    // Each call restarts the single-shot timer, so a burst of edits gives one sync,
    // MutationDelayMs after the last change.
    m_mutationTimer->start();
}

void SyncEngine::syncNow()
{
    // A run is a chain of replies, not one call, so a second chain would overlap it. One flag is
    // enough, since the later run reads every pending item afresh.
    if (m_running) {
        m_resyncPending = true;
        return;
    }
    m_running = true;
    setState(Syncing);
    // Collected over the whole run; it decides whether finishSync emits dataChanged.
    m_changed = false;
    pushPendingNotebooks();
}

int SyncEngine::forceResync()
{
    // Remembered so the schedule is restarted below with the same interval, which also runs a sync
    // at once.
    const bool periodic = m_autoTimer->isActive();
    m_autoTimer->stop();
    // Replies already asked for compare the epoch they captured with this one and then store no
    // timestamp. If a run is under way, syncNow below only flags a resync.
    ++m_timestampEpoch;
    // Covers a download phase already under way, whose list timestamp was taken before the epoch
    // changed: with this false, that timestamp is not stored at its end.
    m_downloadsComplete = false;
    m_preferences->remove(PREF_SYNC_TIMESTAMP);
    m_preferences->remove(PREF_ATTACHMENT_SYNC_TIMESTAMP);
    const int marked = m_notes->forceResync();
    m_notebooks->resetSyncStatus();
    if (periodic)
        startAutoSync(m_autoTimer->interval());
    else
        syncNow();
    return marked;
}

void SyncEngine::setState(SyncState state)
{
    // Emits only on a real change, so a repeated Syncing or Error sends nothing.
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

void SyncEngine::onAuthenticationRequired()
{
    m_lastError = QStringLiteral("Authentication required");
    // m_running is left as it is. The chain still reaches failRun or finishSync, and finishSync
    // sets Idle again.
    setState(Error);
    Q_EMIT syncFailed(m_lastError);
}

void SyncEngine::failRun(const QString& message)
{
    // Clears m_running so the next syncNow starts a run. A pending resync flag stays set until a
    // later finishSync.
    m_running = false;
    m_lastError = message;
    setState(Error);
    Q_EMIT syncFailed(m_lastError);
}

template <typename Body> SyncEngine::Reply<Body> SyncEngine::awaitReply(Reply<Body> handler)
{
    // The QPointer turns null when the engine is destroyed, so the handler, which captures this,
    // is never called on a deleted engine.
    return [self = QPointer<SyncEngine>(this), handler](bool ok, int status, const Body& body) {
        if (self)
            handler(ok, status, body);
    };
}

void SyncEngine::pushPendingNotebooks()
{
    // Live and trashed notebooks are both queued; trashed ones go out as deletes.
    m_notebookQueue.clear();
    const QList<Notebook> live = m_notebooks->getAll();
    for (const Notebook& notebook : live) {
        if (notebook.syncStatus == SyncStatus::Pending)
            m_notebookQueue.append(notebook);
    }
    const QList<Notebook> trashed = m_notebooks->getDeleted();
    for (const Notebook& notebook : trashed) {
        if (notebook.syncStatus == SyncStatus::Pending)
            m_notebookQueue.append(notebook);
    }
    // With an empty queue no progress is shown and pushNextNotebook goes straight on to notes.
    if (!m_notebookQueue.isEmpty())
        Q_EMIT syncProgress(tr("Uploading notebooks"), 0, int(m_notebookQueue.size()));
    pushNextNotebook();
}

void SyncEngine::pushNextNotebook()
{
    if (m_notebookQueue.isEmpty()) {
        pushNotes();
        return;
    }
    // Taken by value so the handlers keep their own copy after it leaves the queue.
    const Notebook notebook = m_notebookQueue.takeFirst();
    const QString path = pathWithId(QStringLiteral("/notebooks/"), notebook.id);

    if (notebook.isDeleted()) {
        m_client->del(path, awaitReply<QJsonObject>([this, notebook](bool ok, int status, const QJsonObject&) {
            // A 404 means the notebook is already gone on the service, so the delete counts as
            // done. Other failures leave it pending for a later run, and the queue goes on.
            if (ok || status == 404)
                markNotebookSynced(notebook.id, notebook.version, notebook.version);
            else
                qWarning() << "notebook delete failed" << notebook.id << status;
            pushNextNotebook();
        }));
        return;
    }

    // The local version goes in the body and is also the sent version that markNotebookSynced
    // compares against.
    const QJsonObject body {{QLatin1String("name"), notebook.name}, {QLatin1String("version"), notebook.version}};
    m_client->put(path, body, awaitReply<QJsonObject>([this, notebook](bool ok, int status, const QJsonObject& reply) {
        if (ok) {
            markNotebookSynced(
                notebook.id, notebook.version, answeredVersion(SyncWire::versionOf(reply), notebook.version));
            m_changed = true;
        } else if (status == 404) {
            createNotebookOnServer(notebook);
            return;
        } else {
            qWarning() << "notebook put failed" << notebook.id << status;
        }
        pushNextNotebook();
    }));
}

void SyncEngine::createNotebookOnServer(const Notebook& notebook)
{
    const QJsonObject body {{QLatin1String("id"), notebook.id}, {QLatin1String("name"), notebook.name}};
    m_client->post(QStringLiteral("/notebooks"), body,
        awaitReply<QJsonObject>([this, notebook](bool ok, int status, const QJsonObject& reply) {
            if (ok) {
                // A newly created notebook falls back to version 1 when the reply names none.
                markNotebookSynced(notebook.id, notebook.version, answeredVersion(SyncWire::versionOf(reply), 1));
                m_changed = true;
            } else {
                qWarning() << "notebook post failed" << notebook.id << status;
            }
            pushNextNotebook();
        }));
}

void SyncEngine::markNotebookSynced(const QString& id, int sentVersion, int answeredVersion)
{
    // A notebook changed while its request was out keeps its newer version and stays pending.
    if (m_notebooks->markSynced(id, sentVersion, answeredVersion))
        m_notebooks->emitNotebooksChanged();
}

void SyncEngine::pushNotes()
{
    const QList<Note> pending = m_notes->getPending();
    // With no pending notes, both the push request and the marking are skipped and the run goes on
    // to attachments.
    if (pending.isEmpty()) {
        pushPendingAttachments();
        return;
    }
    Q_EMIT syncProgress(tr("Uploading notes"), 0, int(pending.size()));

    // Written out a slice at a time: many pending notes must not hold the window.
    auto request = std::make_shared<SyncWire::PushRequestText>();
    m_slices->run(
        pending.size(),
        [pending, request](qsizetype first, qsizetype end) {
            for (qsizetype i = first; i < end; ++i)
                request->add(pending.at(i));
        },
        [this, pending, request] { sendPush(pending, request->finish()); });
}

void SyncEngine::sendPush(const QList<Note>& pending, const QByteArray& request)
{
    // What was sent decides what may be marked synced: a note saved again
    // during the push holds a newer version and stays pending.
    QHash<QString, int> sentVersions;
    sentVersions.reserve(pending.size());
    for (const Note& note : pending)
        sentVersions.insert(note.id, note.version);

    m_client->postJson(QStringLiteral("/sync/push"), request,
        awaitReply<QJsonObject>([this, sentVersions](bool ok, int status, const QJsonObject& reply) {
            if (!ok) {
                // A failed push ends the run before attachments and the pull, so nothing is marked
                // and the notes go out again next run.
                failRun(QStringLiteral("Note push failed (HTTP %1)").arg(status));
                return;
            }
            const std::optional<QList<SyncWire::PushResult>> results = SyncWire::readPushResults(reply);
            if (!results) {
                failRun(QStringLiteral("Note push failed (invalid reply)"));
                return;
            }
            QList<NoteRepository::SyncAnswer> answers;
            for (const SyncWire::PushResult& result : *results) {
                // Conflicts and every other non-Ok result are skipped, which leaves those notes
                // pending.
                if (result.status == SyncWire::PushResult::Status::Conflict) {
                    qWarning() << "note conflict" << result.entityId << result.message;
                    continue;
                }
                if (result.status != SyncWire::PushResult::Status::Ok)
                    continue;
                const auto sent = sentVersions.constFind(result.entityId);
                // An id that was not in this push has no sent version to compare with, so it is
                // not marked.
                if (sent == sentVersions.cend()) {
                    qWarning() << "note push answered for a note not sent" << result.entityId;
                    continue;
                }
                // Example: a note sent at version 4 and answered without a version is marked with
                // 4 as both sent and answered.
                answers.append({result.entityId, *sent, answeredVersion(result.version, *sent)});
                m_changed = true;
            }
            markSynced(answers);
        }));
}

void SyncEngine::markSynced(const QList<NoteRepository::SyncAnswer>& answers)
{
    // In slices between events: many answered notes must not hold the window.
    m_slices->run(
        answers.size(),
        [this, answers](qsizetype first, qsizetype end) {
            // Lost on a power cut, a mark only makes the note go out again,
            // which the service answers as a conflict with the same text.
            const UnsyncedCommits unsynced(*m_notes->database());
            // Each slice marks its own range in one batch; mid(first, end - first) takes the
            // answers from first up to end.
            if (!m_notes->markSyncedBatch(answers.mid(first, end - first)))
                qWarning() << "notes pushed but not marked synced:" << end - first;
        },
        [this] { pushPendingAttachments(); });
}

void SyncEngine::pushPendingAttachments()
{
    // A snapshot of the attachments pending now; the totals drive the progress counts.
    m_uploadQueue = m_attachments->getPending();
    m_uploadTotal = int(m_uploadQueue.size());
    m_uploadDone = 0;
    if (m_uploadTotal > 0)
        Q_EMIT syncProgress(tr("Uploading attachments"), 0, m_uploadTotal);
    pushNextAttachment();
}

void SyncEngine::pushNextAttachment()
{
    // A loop, so unreadable files are passed over without a request. Each request comes back here
    // through its handler, and the loop ends in pullNotes.
    while (!m_uploadQueue.isEmpty()) {
        const Attachment attachment = m_uploadQueue.takeFirst();
        const QString path = AttachmentRepository::filePath(attachment.id);
        QFile file(path);
        if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
            qWarning() << "attachment upload skipped, file missing:" << path;
            // Marked synced so a file that cannot be read is not tried again on every run.
            m_attachments->markSynced(attachment.id);
            ++m_uploadDone;
            Q_EMIT syncProgress(tr("Uploading attachments"), m_uploadDone, m_uploadTotal);
            continue;
        }
        // The whole file is read into memory to build the multipart body.
        const QByteArray bytes = file.readAll();
        file.close();

        const QString id = attachment.id;
        m_client->postMultipart(QStringLiteral("/attachments"), AttachmentUpload::build(attachment, bytes),
            awaitReply<QJsonObject>([this, id](bool ok, int status, const QJsonObject&) {
                ++m_uploadDone;
                Q_EMIT syncProgress(tr("Uploading attachments"), m_uploadDone, m_uploadTotal);
                // Final refusals are marked synced too, so the same file is not sent again. Other
                // failures, status 0 among them, stay pending for a later run.
                if (ok) {
                    m_attachments->markSynced(id);
                    m_changed = true;
                } else if (isFinalRefusal(status)) {
                    qWarning() << "attachment upload failed, marking synced to stop retry" << id << status;
                    m_attachments->markSynced(id);
                } else {
                    qWarning() << "attachment upload failed" << id << status;
                }
                pushNextAttachment();
            }));
        return;
    }
    pullNotes();
}

void SyncEngine::pullNotes()
{
    // The note count is unknown until the reply has arrived, so the total is 0.
    Q_EMIT syncProgress(tr("Downloading notes"), 0, 0);
    QUrlQuery query;
    const QString since = m_preferences->get(PREF_SYNC_TIMESTAMP, QString());
    // Without a stored timestamp the since parameter is left out; forceResync removes the
    // timestamp to reach this case.
    if (!since.isEmpty())
        query.addQueryItem(QStringLiteral("since"), since);
    // Captured now, so a forceResync while the pull is out stops this reply from storing its
    // timestamp.
    const int epoch = m_timestampEpoch;

    // The reply can hold every note of the account: it goes to a file as it
    // arrives and is written into the store a slice at a time.
    auto file = std::make_unique<QTemporaryFile>(QDir::temp().filePath(QStringLiteral("notes-pull-XXXXXX")));
    if (!file->open()) {
        failRun(QStringLiteral("Pull failed (no temporary file)"));
        return;
    }
    // Kept in a member because download writes into it until the reply handler takes it back.
    m_pullReply = std::move(file);
    m_client->download(QStringLiteral("/sync/pull"), m_pullReply.get(), -1,
        awaitReply<qint64>([this, epoch](bool ok, int status, const qint64&) {
            // Taken out of the member at once, so on failure the temporary file is destroyed when
            // this handler returns.
            std::unique_ptr<QFile> reply = std::move(m_pullReply);
            if (!ok) {
                failRun(QStringLiteral("Pull failed (HTTP %1)").arg(status));
                return;
            }
            m_pullWriter->start(std::move(reply), [this, epoch](const SyncMerge::Outcome& outcome, qint64 timestamp) {
                if (!outcome.readable) {
                    failRun(QStringLiteral("Pull failed (invalid reply)"));
                    return;
                }
                if (outcome.written > 0)
                    m_changed = true;
                // A reply that was not written whole must come again.
                if (timestamp > 0 && outcome.complete && epoch == m_timestampEpoch)
                    m_preferences->set(PREF_SYNC_TIMESTAMP, QString::number(timestamp));
                pullNotebooks();
            });
        }),
        query);
}

void SyncEngine::pullNotebooks()
{
    Q_EMIT syncProgress(tr("Downloading notebooks"), 0, 0);
    m_client->get(
        QStringLiteral("/notebooks"), awaitReply<QJsonObject>([this](bool ok, int status, const QJsonObject& reply) {
            if (!ok) {
                failRun(QStringLiteral("Notebook list failed (HTTP %1)").arg(status));
                return;
            }
            const std::optional<QJsonArray> list = SyncWire::arrayOf(reply, QLatin1String("notebooks"));
            // A reply without a notebooks array counts as unreadable, the same as a list the merge
            // cannot read.
            const SyncMerge::Outcome outcome = list
                ? SyncMerge::mergeNotebooks(*list, *m_notebooks, *m_notes->database())
                : SyncMerge::Outcome {false, 0, false, 0};
            if (!outcome.readable) {
                failRun(QStringLiteral("Notebook list failed (invalid reply)"));
                return;
            }
            // Refused notebooks are only logged; they do not fail the run.
            if (outcome.refused > 0)
                qWarning() << "notebook list refused" << outcome.refused << "notebooks whose ids cannot be stored";
            if (outcome.written > 0)
                m_changed = true;
            pullAttachments();
        }));
}

void SyncEngine::pullAttachments()
{
    Q_EMIT syncProgress(tr("Checking attachments"), 0, 0);
    QUrlQuery query;
    const QString since = m_preferences->get(PREF_ATTACHMENT_SYNC_TIMESTAMP, QString());
    if (!since.isEmpty())
        query.addQueryItem(QStringLiteral("since"), since);
    const int epoch = m_timestampEpoch;

    m_client->get(QStringLiteral("/attachments"),
        awaitReply<QJsonObject>([this, epoch](bool ok, int status, const QJsonObject& reply) {
            // From here, failures end the run through finishSync, since notes and notebooks are
            // already synced. The attachment timestamp is not stored, so the list comes again next
            // run.
            if (!ok) {
                qWarning() << "attachment list failed" << status;
                finishSync(m_changed);
                return;
            }
            const std::optional<QJsonArray> list = SyncWire::arrayOf(reply, QLatin1String("attachments"));
            const std::optional<qint64> timestamp = SyncWire::timestampOf(reply);
            QList<Attachment> queue;
            // Both the array and the timestamp are needed. One unreadable entry makes the whole
            // reply unreadable and stops the loop.
            bool readable = list && timestamp;
            int refused = 0;
            for (qsizetype i = 0; readable && i < list->size(); ++i) {
                const SyncWire::ReadResult<Attachment> read = SyncWire::readAttachment(list->at(i));
                readable = read.status != SyncWire::ReadStatus::Unreadable;
                if (read.status == SyncWire::ReadStatus::Refused)
                    ++refused;
                if (read.status != SyncWire::ReadStatus::Read)
                    continue;
                const Attachment& listed = read.record;
                // Already stored with its file, so there is nothing to fetch; a row whose file is
                // missing is fetched again.
                if (m_attachments->getById(listed.id) && QFile::exists(AttachmentRepository::filePath(listed.id)))
                    continue;
                // Its row could not be stored without the note.
                if (!m_notes->getById(listed.noteId))
                    continue;
                queue.append(listed);
            }
            if (!readable) {
                qWarning() << "attachment list failed, unreadable reply" << status;
                finishSync(m_changed);
                return;
            }
            if (refused > 0)
                qWarning() << "attachment list refused" << refused << "attachments whose ids cannot be stored";
            m_downloadQueue = queue;
            // 0 when forceResync ran meanwhile, which downloadNextAttachment reads as nothing to
            // store.
            m_attachmentTimestamp = epoch == m_timestampEpoch ? *timestamp : 0;
            // Reset for this list. Any failed download below clears it, which keeps the timestamp
            // from being stored.
            m_downloadsComplete = true;
            m_downloadTotal = int(m_downloadQueue.size());
            m_downloadDone = 0;
            // Set by the first stored file, so attachmentsChanged is emitted once at the end.
            m_attachmentsDownloaded = false;
            if (m_downloadTotal > 0)
                Q_EMIT syncProgress(tr("Downloading attachments"), 0, m_downloadTotal);
            downloadNextAttachment();
        }),
        query);
}

void SyncEngine::downloadNextAttachment()
{
    if (m_downloadQueue.isEmpty()) {
        // Stored only now: a file that did not arrive is listed again next time.
        if (m_downloadsComplete && m_attachmentTimestamp > 0)
            m_preferences->set(PREF_ATTACHMENT_SYNC_TIMESTAMP, QString::number(m_attachmentTimestamp));
        if (m_attachmentsDownloaded) {
            Q_EMIT attachmentsChanged();
            m_changed = true;
        }
        finishSync(m_changed);
        return;
    }
    const Attachment attachment = m_downloadQueue.takeFirst();
    // Written to the file as it arrives; more than the list named, or than
    // the disk can spare when it names no size, is refused as it comes
    // instead of stored.
    const qint64 limit = attachment.sizeBytes > 0 ? attachment.sizeBytes : unlistedDownloadLimit();
    // With a limit of 0 no file is opened, and the attachment is skipped below as too little
    // space.
    if (limit > 0)
        m_download = AttachmentRepository::openFileWriter(attachment.id);
    if (!m_download) {
        ++m_downloadDone;
        Q_EMIT syncProgress(tr("Downloading attachments"), m_downloadDone, m_downloadTotal);
        if (limit > 0)
            qWarning() << "attachment save failed" << attachment.id;
        else
            qWarning() << "attachment download skipped, too little free space" << attachment.id;
        m_downloadsComplete = false;
        // The next item comes on a zero timer instead of a direct call, so a long run of skipped
        // items returns to the event loop instead of recursing.
        QTimer::singleShot(0, this, &SyncEngine::downloadNextAttachment);
        return;
    }
    m_client->download(pathWithId(QStringLiteral("/attachments/"), attachment.id), m_download.get(), limit,
        awaitReply<qint64>([this, attachment](bool ok, int status, const qint64& bytes) {
            ++m_downloadDone;
            Q_EMIT syncProgress(tr("Downloading attachments"), m_downloadDone, m_downloadTotal);
            // Taken out of the member so the file is released here on every path; a QSaveFile that
            // is not committed leaves the target untouched.
            const std::unique_ptr<QSaveFile> file = std::move(m_download);
            // Zero bytes counts as failed. It keeps the timestamp back except for a listed empty
            // file answered ok, or a final refusal, which asking again would not change.
            if (!ok || bytes == 0) {
                qWarning() << "attachment download failed" << attachment.id << status;
                const bool emptyFile = ok && attachment.sizeBytes == 0;
                if (!emptyFile && !isFinalRefusal(status))
                    m_downloadsComplete = false;
            } else if (attachment.sizeBytes > 0 && bytes != attachment.sizeBytes) {
                qWarning() << "attachment download failed, size differs from the list" << attachment.id << status;
                m_downloadsComplete = false;
            } else if (QString error; !commitSaveFile(*file, &error)) {
                qWarning() << "attachment save failed" << attachment.id << error;
                m_downloadsComplete = false;
            } else {
                // The row is inserted only if it is missing. A failed insert keeps the timestamp
                // back, so the attachment is listed again.
                if (!m_attachments->getById(attachment.id) && !m_attachments->insert(attachment))
                    m_downloadsComplete = false;
                m_attachmentsDownloaded = true;
            }
            downloadNextAttachment();
        }));
}

qint64 SyncEngine::unlistedDownloadLimit() const
{
    // Example: 300 MiB free gives 44 MiB, while 200 MiB free, or an unknown -1, gives 0 and the
    // download is skipped.
    return std::max<qint64>(m_freeSpace(Platform::dataDir()) - DownloadReserveBytes, 0);
}

void SyncEngine::finishSync(bool changed)
{
    // Attachment failures still end here as Idle; only failRun leaves a run in the error state.
    m_running = false;
    setState(Idle);
    Q_EMIT syncCompleted();
    if (changed)
        Q_EMIT dataChanged();
    // A sync asked for during the run starts now, with fresh lists of pending items.
    if (m_resyncPending) {
        m_resyncPending = false;
        syncNow();
    }
}
