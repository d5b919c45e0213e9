/*
 * At start-up, settle() first lets AttachmentStage settle abandoned staged files, when an
 * attachment repository exists. It then deletes every folder in the temporary directory that
 * WorkFolder::isLeftOver() accepts. Before each deletion it makes the folder's subfolders writable
 * by their owner, so removeRecursively() can remove their contents.
 */
#include "services/InterruptedWork.h"

#include "services/WorkFolder.h"
#include "store/AttachmentRepository.h"
#include "store/AttachmentStage.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace {

// An archive could give its folders modes that keep their files.
void makeRemovable(const QString& folder)
{
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QFileInfoList children
        = QDir(folder).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& child : children) {
        // The walk skips symbolic links and folders owned by another user, so permissions change
        // only inside this user's own folders and never through a link.
        if (!child.isSymLink() && child.ownerId() == ::getuid())
            makeRemovable(child.filePath());
    }
}

void removeLeftOverWorkFolders()
{
    const QFileInfoList entries
        = QDir(QDir::tempPath()).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (!WorkFolder::isLeftOver(entry.filePath()))
            continue;
        makeRemovable(entry.filePath());
        QDir(entry.filePath()).removeRecursively();
    }
}

} // namespace

namespace InterruptedWork {

void settle(const Repositories& repositories)
{
    if (repositories.attachments)
        AttachmentStage::settleAbandoned(*repositories.attachments);
    removeLeftOverWorkFolders();
}

} // namespace InterruptedWork
