#pragma once

#include <ZorvAccount/account_export.h>

#include <QString>

namespace ZorvAccount {

// Description of this computer sent with a device registration.
class ZORVACCOUNT_EXPORT DeviceInfo
{
public:
    static QString deviceName();
    static QString platform();
    // Stable per machine and application; the machine id itself is only used
    // as a key and never sent.
    static QString fingerprint(const QString& appId, const QString& machineIdPath = QStringLiteral("/etc/machine-id"));
    // The fingerprint for the running application, whose id is its organisation
    // domain reversed followed by its name in lower case ("example.zorvelidane.notes").
    static QString fingerprint();
};

} // namespace ZorvAccount
