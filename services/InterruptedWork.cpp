#include "services/InterruptedWork.h"

#include "store/AttachmentRepository.h"
#include "store/AttachmentStage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <unistd.h>

namespace {

// What such a folder held: the staged backup and its archive, or the
// unpacked tree and the link to the archive.
bool holdsOnlyWorkOfEarlierVersions(const QDir& folder)
{
    static const QList<QSet<QString>> layouts {
        {QStringLiteral("backup"), QStringLiteral("backup.zip")},
        {QStringLiteral("tree"), QStringLiteral("source.zip")},
    };
    const QStringList names = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (names.isEmpty())
        return false;
    const QSet<QString> present(names.cbegin(), names.cend());
    return std::any_of(
        layouts.cbegin(), layouts.cend(), [&](const QSet<QString>& layout) { return layout.contains(present); });
}

// An archive could give its folders modes that keep their files.
void makeRemovable(const QString& folder)
{
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QFileInfoList children
        = QDir(folder).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& child : children) {
        if (!child.isSymLink() && child.ownerId() == ::getuid())
            makeRemovable(child.filePath());
    }
}

void removeEarlierWorkFolders()
{
    const QRegularExpression name(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(QCoreApplication::applicationName()) + QStringLiteral("-[A-Za-z0-9]{6}")));
    const QFileInfoList entries
        = QDir(QDir::tempPath()).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() || entry.ownerId() != ::getuid() || !name.match(entry.fileName()).hasMatch()
            || !holdsOnlyWorkOfEarlierVersions(QDir(entry.filePath())))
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
    removeEarlierWorkFolders();
}

} // namespace InterruptedWork
