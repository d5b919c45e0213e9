/*
 * Builds a partial profile update: only the fields that are set appear in the JSON, so the others
 * are left out.
 */
#include <ZorvAccount/UpdateProfileRequest.h>

namespace ZorvAccount {

QJsonObject UpdateProfileRequest::toJson() const
{
    QJsonObject json;
    if (displayName)
        json.insert(QLatin1String("display_name"), *displayName);
    if (language)
        json.insert(QLatin1String("language"), *language);
    if (timezone)
        json.insert(QLatin1String("timezone"), *timezone);
    return json;
}

} // namespace ZorvAccount
