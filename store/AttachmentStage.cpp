#include "store/AttachmentStage.h"

#include "store/AttachmentRepository.h"
#include "store/Platform.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThreadPool>

#include <atomic>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QLatin1String kStagePrefix(".staging-");
// Each sync waits for the disk to empty its cache; a few at once overlap those waits.
constexpr int kSyncThreads = 4;

// The name QSaveFile and QTemporaryFile give the file they write beside an
// attachment's file; left behind only when that write never finished.
bool isUnfinishedWrite(const QString& name)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{1,64}\\.[A-Za-z0-9]{6}")));
    return pattern.match(name).hasMatch();
}

bool isOwnLeftover(const QFileInfo& info)
{
    return !info.isSymLink() && info.ownerId() == ::getuid();
}

bool syncFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && ::fdatasync(file.handle()) == 0;
}

// Makes the names in a folder survive a power cut, as they were at this moment.
bool syncFolder(const QString& path)
{
    const int folder = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    const bool synced = ::fsync(folder) == 0;
    ::close(folder);
    return synced;
}

bool moveInto(const QString& from, const QString& to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

void settleStage(const QString& folder, const AttachmentRepository& attachments)
{
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& file : files) {
        const QString id = file.fileName();
        // Its row was committed: the run ended between the commit and the move.
        const bool committed = !file.isSymLink() && AttachmentRepository::isValidId(id) && attachments.getById(id)
            && !QFileInfo::exists(AttachmentRepository::filePath(id));
        if (committed && moveInto(file.filePath(), AttachmentRepository::filePath(id)))
            continue;
        QFile::remove(file.filePath());
    }
    QDir(folder).removeRecursively();
}

} // namespace

AttachmentStage::AttachmentStage() = default;

AttachmentStage::~AttachmentStage() = default;

QString AttachmentStage::pathOf(const QString& id) const
{
    return m_folder->filePath(id);
}

bool AttachmentStage::add(const QString& id, const std::function<bool(QFileDevice& file)>& write)
{
    if (!AttachmentRepository::isValidId(id)) {
        qWarning().nospace() << "AttachmentStage refused id: " << id;
        return false;
    }
    if (!m_folder) {
        m_folder = std::make_unique<QTemporaryDir>(
            Platform::attachmentsDir() + QLatin1Char('/') + kStagePrefix + QLatin1String("XXXXXX"));
        if (!m_folder->isValid()) {
            qWarning() << "AttachmentStage cannot create its folder:" << m_folder->errorString();
            m_folder.reset();
            return false;
        }
    }
    QFile file(pathOf(id));
    // The user's alone, as every attachment file is.
    if (!file.open(QIODevice::WriteOnly, QFile::ReadOwner | QFile::WriteOwner) || !write(file) || !file.flush()) {
        qWarning() << "AttachmentStage cannot write" << id << file.errorString();
        file.close();
        QFile::remove(file.fileName());
        return false;
    }
    // The disk starts on the bytes now, so that the sync before the commit
    // finds them written; only a hint, its failure changes nothing.
    ::sync_file_range(file.handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
    m_ids.insert(id);
    return true;
}

bool AttachmentStage::add(const QString& id, const QByteArray& data)
{
    return add(id, [&data](QFileDevice& file) { return file.write(data) == data.size(); });
}

void AttachmentStage::discard(const QString& id)
{
    if (m_ids.remove(id))
        QFile::remove(pathOf(id));
}

bool AttachmentStage::sync()
{
    if (m_ids.isEmpty())
        return true;
    // Written first, synced afterwards: by now most of the data is on the disk.
    std::atomic<bool> synced = true;
    QThreadPool pool;
    pool.setMaxThreadCount(kSyncThreads);
    for (const QString& id : std::as_const(m_ids)) {
        pool.start([path = pathOf(id), id, &synced] {
            if (!syncFile(path)) {
                qWarning() << "AttachmentStage cannot sync" << id;
                synced = false;
            }
        });
    }
    pool.waitForDone();
    return synced && syncFolder(m_folder->path());
}

void AttachmentStage::publish()
{
    if (m_ids.isEmpty())
        return;
    for (const QString& id : std::as_const(m_ids)) {
        const QString destination = AttachmentRepository::filePath(id);
        if (QFileInfo::exists(destination))
            QFile::remove(pathOf(id));
        else if (!moveInto(pathOf(id), destination))
            qWarning() << "AttachmentStage cannot move" << id << "into place";
    }
    m_ids.clear();
    syncFolder(Platform::attachmentsDir());
}

void AttachmentStage::settleAbandoned(const AttachmentRepository& attachments)
{
    const QFileInfoList entries
        = QDir(Platform::attachmentsDir())
              .entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (!isOwnLeftover(entry))
            continue;
        if (entry.isDir() && entry.fileName().startsWith(kStagePrefix))
            settleStage(entry.filePath(), attachments);
        else if (entry.isFile() && isUnfinishedWrite(entry.fileName()))
            QFile::remove(entry.filePath());
    }
}
