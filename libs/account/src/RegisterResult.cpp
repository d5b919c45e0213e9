/*
 * Builds a registration result from server JSON: reads the verification flag here, then passes the
 * same object to SignInReply::read.
 */
#include <ZorvAccount/RegisterResult.h>

#include "SignInReply.h"

namespace ZorvAccount {

RegisterResult RegisterResult::fromJson(const QJsonObject& json)
{
    RegisterResult result;
    result.requireVerification = json.value(QLatin1String("require_verification")).toBool();
    SignInReply::read(json, result);
    return result;
}

} // namespace ZorvAccount
