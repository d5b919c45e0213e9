/*
 * Reads the group id and role from the custom.zvk object of an access token's JWT payload, without
 * checking any signature; a malformed token yields default claims.
 */
#include <ZorvAccount/ZvkClaims.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace ZorvAccount {

ZvkClaims ZvkClaims::fromAccessToken(const QString& accessToken)
{
    const QStringList parts = accessToken.split(QLatin1Char('.'));
    if (parts.size() < 2)
        return {};

    const QByteArray payload
        = QByteArray::fromBase64(parts.at(1).toUtf8(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    const QJsonDocument document = QJsonDocument::fromJson(payload);
    if (!document.isObject())
        return {};

    const QJsonObject zvk
        = document.object().value(QLatin1String("custom")).toObject().value(QLatin1String("zvk")).toObject();
    // An absent or non-object zvk also gives default claims.
    if (zvk.isEmpty())
        return {};

    ZvkClaims claims;
    claims.groupId = zvk.value(QLatin1String("group_id")).toString();
    claims.role = zvk.value(QLatin1String("role")).toString();
    return claims;
}

// The comparison is exact and case-sensitive, so a role of "Owner" is not an owner.
bool ZvkClaims::isOwner() const
{
    return role == QLatin1String("owner");
}

} // namespace ZorvAccount
