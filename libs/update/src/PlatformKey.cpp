/*
 * Maps the running processor architecture to the manifest's platform key.
 */
#include <ZorvUpdate/PlatformKey.h>

#include "PlatformKeyRules.h"

#include <QSysInfo>

namespace ZorvUpdate {

namespace Internal {

QString platformKeyFor(const QString& cpuArchitecture)
{
    if (cpuArchitecture == QLatin1String("x86_64"))
        return QStringLiteral("linux-x64");
    // Every other architecture gives an empty key, which the client treats as an unknown platform.
    return QString();
}

} // namespace Internal

QString platformKey()
{
    return Internal::platformKeyFor(QSysInfo::currentCpuArchitecture());
}

} // namespace ZorvUpdate
