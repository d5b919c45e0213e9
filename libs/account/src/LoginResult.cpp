/*
 * Reads the MFA fields of a sign-in reply, then lets SignInReply::read fill in the rest of the
 * result.
 */
#include <ZorvAccount/LoginResult.h>

#include "SignInReply.h"

namespace ZorvAccount {

LoginResult LoginResult::fromJson(const QJsonObject& json)
{
    LoginResult result;
    result.requiresMfa = json.value(QLatin1String("requires_mfa")).toBool();
    result.mfaToken = json.value(QLatin1String("mfa_token")).toString();
    SignInReply::read(json, result);
    return result;
}

} // namespace ZorvAccount
