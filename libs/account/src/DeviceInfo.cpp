/*
 * Describes the running machine for device registration: its host name, a fixed "Linux" platform
 * name, and a fingerprint derived from the machine id file or, failing that, the host name.
 */
#include <ZorvAccount/DeviceInfo.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QSysInfo>

#include <algorithm>

namespace ZorvAccount {

namespace {

QString runningApplicationId()
{
    // Reverses the organization domain and appends the lower-cased application name. For example,
    // domain example.org with app Notes gives org.example.notes.
    QStringList parts = QCoreApplication::organizationDomain().split(QLatin1Char('.'), Qt::SkipEmptyParts);
    std::reverse(parts.begin(), parts.end());
    parts.append(QCoreApplication::applicationName().toLower());
    return parts.join(QLatin1Char('.'));
}

} // namespace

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
    // With a readable, non-empty machine id, the result is HMAC-SHA256 of the app id, keyed by the
    // machine id, as 64 hex characters, so each app on a machine gets its own value. Otherwise it
    // is the first 32 hex characters of SHA-256 of the host name, which is the same for every app.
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

QString DeviceInfo::fingerprint()
{
    return fingerprint(runningApplicationId());
}

} // namespace ZorvAccount
