#include <ZorvAccount/DataExport.h>

#include "JsonFields.h"

namespace ZorvAccount {

// Builds a DataExport from a server JSON object. String fields are read directly, with a missing
// key giving an empty string, and the three timestamps are parsed through JsonFields::dateTime.
DataExport DataExport::fromJson(const QJsonObject& json)
{
    DataExport dataExport;
    dataExport.id = json.value(QLatin1String("id")).toString();
    dataExport.status = json.value(QLatin1String("status")).toString();
    dataExport.requestedAt = JsonFields::dateTime(json, QStringLiteral("requested_at"));
    dataExport.completedAt = JsonFields::dateTime(json, QStringLiteral("completed_at"));
    dataExport.expiresAt = JsonFields::dateTime(json, QStringLiteral("expires_at"));
    dataExport.downloadUrl = json.value(QLatin1String("download_url")).toString();
    return dataExport;
}

} // namespace ZorvAccount
