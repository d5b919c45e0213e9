#pragma once

#include <ZorvAccount/account_export.h>

#include <QLoggingCategory>

namespace ZorvAccount {

// "zorvaccount"
ZORVACCOUNT_EXPORT const QLoggingCategory& lcZorvAccount();

} // namespace ZorvAccount
