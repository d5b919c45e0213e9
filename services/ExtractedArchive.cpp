/*
 * Unpacks a ZIP with the external unzip into a "tree" folder inside its own temporary directory,
 * and serves reads from that tree only. extract must succeed before readMember or filesIn can
 * return any data. Both check names and canonical paths against the canonical root, so links and
 * entries that resolve outside are refused rather than read. The destructor makes every folder
 * writable again so that the temporary directory can delete it.
 */
#include "services/ExtractedArchive.h"

#include "services/ExternalTool.h"

#include <QDir>
#include <QFile>

bool ExtractedArchive::isPlainName(const QString& name)
{
    // "a/b", "a\b", "." and ".." fail, while "notes.json" passes.
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && name != QLatin1String(".")
        && name != QLatin1String("..");
}

ExtractedArchive::ExtractedArchive() = default;

ExtractedArchive::~ExtractedArchive()
{
    // This runs before the QTemporaryDir member is destroyed, because members outlive the
    // destructor body.
    if (!m_root.isEmpty())
        makeRemovable(m_root);
}

// unzip gives folders the modes the archive asks for; a folder without write
// access would keep its files when the temporary folder is removed.
void ExtractedArchive::makeRemovable(const QString& folder)
{
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QFileInfoList children
        = QDir(folder).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& child : children) {
        // Links are not followed, so no mode outside the tree is changed.
        if (child.isDir() && !child.isSymLink())
            makeRemovable(child.filePath());
    }
}

ExtractedArchive::Status ExtractedArchive::extract(const QString& archivePath, int timeoutMs)
{
    if (!m_temporaryDirectory.isValid())
        return Status::NoTemporaryDirectory;
    const QDir work(m_temporaryDirectory.path());
    m_root = work.absoluteFilePath(QStringLiteral("tree"));
    // mkdir fails when "tree" already exists, so a second extract on the same object fails here.
    if (!work.mkdir(QStringLiteral("tree")))
        return Status::NoTemporaryDirectory;
    // Resolved once, so later prefix checks compare real paths even when the temporary location
    // itself goes through a link.
    m_canonicalRoot = QFileInfo(m_root).canonicalFilePath();

    // unzip reads its archive argument as a wildcard pattern, so it gets the
    // archive under a fixed name instead of the user's file name.
    const QString source = work.absoluteFilePath(QStringLiteral("source.zip"));
    const QString absoluteArchive = QFileInfo(archivePath).absoluteFilePath();
    if (!QFile::link(absoluteArchive, source) && !QFile::copy(absoluteArchive, source))
        return Status::NoTemporaryDirectory;

    const ToolRun run = ExternalTool::run(
        QStringLiteral("unzip"), {QStringLiteral("-o"), source, QStringLiteral("-d"), m_root}, work.path(), timeoutMs);
    if (!run.succeeded) {
        m_toolError = run.errorText;
        return Status::ExtractionFailed;
    }
    return Status::Extracted;
}

bool ExtractedArchive::isInside(const QFileInfo& file) const
{
    // Before extraction the canonical root is empty, so nothing counts as inside.
    if (m_canonicalRoot.isEmpty() || file.isSymLink() || !file.isFile())
        return false;
    // The trailing separator keeps a sibling such as "tree2" from matching "tree".
    return file.canonicalFilePath().startsWith(m_canonicalRoot + QLatin1Char('/'));
}

ExtractedArchive::Member ExtractedArchive::readMember(const QString& name) const
{
    Member member;
    if (name.isEmpty())
        return member;
    if (!isPlainName(name)) {
        member.refused = true;
        return member;
    }
    const QFileInfo info(m_root + QLatin1Char('/') + name);
    // A dangling link does not exist but still reaches isInside below, which refuses it.
    if (!info.exists() && !info.isSymLink())
        return member;
    if (!isInside(info)) {
        member.refused = true;
        return member;
    }
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return member;
    member.exists = true;
    member.data = file.readAll();
    return member;
}

ExtractedArchive::Listing ExtractedArchive::filesIn(const QString& folder, const QString& nameFilter) const
{
    Listing listing;
    const QFileInfo folderInfo(m_root + QLatin1Char('/') + folder);
    if (!folderInfo.exists() && !folderInfo.isSymLink())
        return listing;
    // The folder itself may be a link planted by the archive.
    if (folderInfo.isSymLink() || !folderInfo.isDir()
        || !folderInfo.canonicalFilePath().startsWith(m_canonicalRoot + QLatin1Char('/'))) {
        ++listing.refused;
        return listing;
    }
    const QStringList filters = nameFilter.isEmpty() ? QStringList() : QStringList {nameFilter};
    const QFileInfoList entries
        = QDir(folderInfo.filePath())
              .entryInfoList(
                  filters, QDir::Files | QDir::Dirs | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // Real subfolders are skipped silently, while a link to a folder falls through and is
        // counted as refused.
        if (entry.isDir() && !entry.isSymLink())
            continue;
        // Hidden plain files are skipped without being counted, but a hidden link is still counted
        // as refused.
        if (entry.fileName().startsWith(QLatin1Char('.')) && !entry.isSymLink())
            continue;
        if (isInside(entry))
            listing.files.append(entry);
        else
            ++listing.refused;
    }
    return listing;
}
