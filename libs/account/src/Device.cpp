#include <ZorvAccount/Device.h>

#include "JsonFields.h"

namespace ZorvAccount {

// Builds a Device from a server JSON object. Each string field maps to its snake_case key, with a
// missing key giving an empty string, and last_sync_at and created_at are parsed through
// JsonFields::dateTime.
Device Device::fromJson(const QJsonObject& json)
{
    Device device;
    device.id = json.value(QLatin1String("id")).toString();
    device.deviceName = json.value(QLatin1String("device_name")).toString();
    device.platform = json.value(QLatin1String("platform")).toString();
    device.appId = json.value(QLatin1String("app_id")).toString();
    device.appVersion = json.value(QLatin1String("app_version")).toString();
    device.lastSyncAt = JsonFields::dateTime(json, QStringLiteral("last_sync_at"));
    device.deviceFingerprint = json.value(QLatin1String("device_fingerprint")).toString();
    device.createdAt = JsonFields::dateTime(json, QStringLiteral("created_at"));
    return device;
}

} // namespace ZorvAccount
