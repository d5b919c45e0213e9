#include <ZorvAccount/DeviceInfo.h>

#include <QCryptographicHash>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QSysInfo>

namespace ZorvAccount {

QString DeviceInfo::deviceName()
{
    return QSysInfo::machineHostName();
}

QString DeviceInfo::platform()
{
    return QStringLiteral("Linux");
}

QString DeviceInfo::fingerprint(const QString& appId, const QString& machineIdPath)
{
    QFile file(machineIdPath);
    if (file.open(QIODevice::ReadOnly)) {
        const QString machineId = QString::fromUtf8(file.readAll()).trimmed();
        if (!machineId.isEmpty()) {
            return QString::fromLatin1(
                QMessageAuthenticationCode::hash(appId.toUtf8(), machineId.toUtf8(), QCryptographicHash::Sha256)
                    .toHex());
        }
    }
    const QByteArray digest = QCryptographicHash::hash(deviceName().toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(32));
}

} // namespace ZorvAccount
