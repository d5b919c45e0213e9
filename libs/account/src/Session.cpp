/*
 * Fills a Session from one server JSON object; a missing string field becomes empty and a missing
 * is_current becomes false.
 */
#include <ZorvAccount/Session.h>

#include "JsonFields.h"

namespace ZorvAccount {

Session Session::fromJson(const QJsonObject& json)
{
    Session session;
    session.id = json.value(QLatin1String("id")).toString();
    session.userAgent = json.value(QLatin1String("user_agent")).toString();
    session.ipAddress = json.value(QLatin1String("ip_address")).toString();
    // Both times go through JsonFields::dateTime; RelativeAge shows an invalid one as Unknown.
    session.createdAt = JsonFields::dateTime(json, QStringLiteral("created_at"));
    session.lastActiveAt = JsonFields::dateTime(json, QStringLiteral("last_active_at"));
    session.isCurrent = json.value(QLatin1String("is_current")).toBool();
    return session;
}

} // namespace ZorvAccount
