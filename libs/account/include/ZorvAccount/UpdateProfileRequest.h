#pragma once

#include <ZorvAccount/account_export.h>

#include <QJsonObject>
#include <QString>

#include <optional>

namespace ZorvAccount {

// Body of a profile update: only the members that hold a value are sent.
struct ZORVACCOUNT_EXPORT UpdateProfileRequest
{
    std::optional<QString> displayName;
    std::optional<QString> language;
    std::optional<QString> timezone;

    QJsonObject toJson() const;
};

} // namespace ZorvAccount
