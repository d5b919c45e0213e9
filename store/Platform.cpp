#include "store/Platform.h"

#include "store/SaveFileCommit.h"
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
    QString error;
    if (file.write(id.toUtf8()) < 0 || !commitSaveFile(file, &error))
        qWarning().noquote() << "Failed to store client id:" << (error.isEmpty() ? file.errorString() : error);
}

// The notes are the user's alone: a folder the program makes is 0700. One
// that exists keeps its mode: it may be the user's home or a shared folder,
// and one they made read-only is refused as it is. The parents are made as
// the system makes folders.
QString ensureDir(const QString& path)
{
    const QString cleanPath = QDir::cleanPath(path);
    const QFileInfo info(cleanPath);
    if (!info.exists()) {
        QDir().mkpath(info.absolutePath());
        QDir().mkdir(cleanPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return path;
}

// The id in the name of the one store in the folder; empty when there is
// none, or more than one to choose from.
QString soleStoreId(const QString& dataDir)
{
    static const QRegularExpression storeName(QStringLiteral("^zorvelidane_notes_(.*)\\.db$"));
    QStringList ids;
    for (const QString& name : QDir(dataDir).entryList({QStringLiteral("zorvelidane_notes_*.db")}, QDir::Files)) {
        const QString id = storeName.match(name).captured(1);
        if (isValidClientId(id))
            ids.append(id);
    }
    return ids.size() == 1 ? ids.first() : QString();
}

} // namespace

namespace Platform {

QString dataDir()
{
    const QString fromEnvironment = QString::fromUtf8(qgetenv("NOTES_DATA_DIR"));
    if (!fromEnvironment.isEmpty())
        return ensureDir(fromEnvironment);
    return ensureDir(
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/zorvelidane/notes"));
}

QString clientIdPath()
{
    return dataDir() + QLatin1String("/client_id");
}

QString clientId()
{
    const QString path = clientIdPath();
    // An empty file was never written (a full disk at the first start): no id yet.
    const QFileInfo info(path);
    if (info.exists() && !(info.isFile() && info.size() == 0)) {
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
    // The id was never written, or lost: a store already in the folder is the user's.
    QString id = soleStoreId(QFileInfo(path).path());
    if (id.isEmpty())
        id = UuidGenerator::create();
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
    return ensureDir(dataDir() + QLatin1String("/attachments"));
}

} // namespace Platform
