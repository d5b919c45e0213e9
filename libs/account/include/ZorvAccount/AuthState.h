#pragma once

#include <QMetaType>

namespace ZorvAccount {

// The sign-in state the whole program follows.
enum class AuthState : int {
    Unknown = 0, // before initialize(), while the stored tokens are read, and while the start-up refresh runs
    Unauthenticated = 1,
    MfaRequired = 2, // a password sign-in waits for its second factor
    Authenticated = 3,
};

} // namespace ZorvAccount

Q_DECLARE_METATYPE(ZorvAccount::AuthState)
