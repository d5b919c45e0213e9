/*
 * Builds an OAuthProvider from one JSON object; the slug, display name and icon URL each read as
 * empty strings when absent.
 */
#include <ZorvAccount/OAuthProvider.h>

namespace ZorvAccount {

OAuthProvider OAuthProvider::fromJson(const QJsonObject& json)
{
    OAuthProvider provider;
    provider.slug = json.value(QLatin1String("slug")).toString();
    provider.displayName = json.value(QLatin1String("display_name")).toString();
    provider.iconUrl = json.value(QLatin1String("icon_url")).toString();
    return provider;
}

} // namespace ZorvAccount
