#include "store/Platform.h"

#include "store/UuidGenerator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtGlobal>

namespace {

bool isValidClientId(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return pattern.match(text).hasMatch();
}

// Written whole or not at all, so an interrupted write never leaves a
// truncated id behind.
void storeClientId(const QString& path, const QString& id)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        qWarning().noquote() << "Failed to store client id:" << file.errorString();
        return;
    }
    file.write(id.toUtf8());
    if (!file.commit())
        qWarning().noquote() << "Failed to store client id:" << file.errorString();
}

// The notes are the user's alone: a folder of theirs is made 0700, and one
// that others can read or write is closed to them. Any other mode the user
// chose stays; the parents are made as the system makes folders.
QString ensurePrivateDir(const QString& path)
{
    const QString cleanPath = QDir::cleanPath(path);
    const QFileInfo info(cleanPath);
    constexpr QFile::Permissions OwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    if (!info.exists()) {
        QDir().mkpath(info.absolutePath());
        QDir().mkdir(cleanPath, OwnerOnly);
    } else if (info.isDir() && (info.permissions() & (QFile::ReadOther | QFile::WriteOther))) {
        QFile::setPermissions(cleanPath, OwnerOnly);
    }
    return path;
}

} // namespace

namespace Platform {

QString dataDir()
{
    const QString fromEnvironment = QString::fromUtf8(qgetenv("NOTES_DATA_DIR"));
    if (!fromEnvironment.isEmpty())
        return ensurePrivateDir(fromEnvironment);
    return ensurePrivateDir(
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/zorvelidane/notes"));
}

QString clientIdPath()
{
    return dataDir() + QLatin1String("/client_id");
}

QString clientId()
{
    const QString path = clientIdPath();
    if (QFileInfo::exists(path)) {
        // An existing id names the user's database: never replace it.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            qCritical().noquote() << "Cannot read client id file:" << path << file.errorString();
            return {};
        }
        const QString id = QString::fromUtf8(file.readAll()).trimmed();
        if (!isValidClientId(id)) {
            qCritical().noquote() << "Client id file holds no valid id:" << path;
            return {};
        }
        return id;
    }
    const QString id = UuidGenerator::create();
    storeClientId(path, id);
    return id;
}

QString databasePath()
{
    const QString id = clientId();
    if (id.isEmpty())
        return {};
    return dataDir() + QStringLiteral("/zorvelidane_notes_%1.db").arg(id);
}

QString attachmentsDir()
{
    return ensurePrivateDir(dataDir() + QLatin1String("/attachments"));
}

} // namespace Platform
