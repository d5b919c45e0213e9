#include <ZorvAccount/ShareMember.h>

namespace ZorvAccount {

// A share is the owner's only when its permission is exactly owner, case-sensitive.
bool ShareMember::isOwner() const
{
    return permission == QLatin1String("owner");
}

} // namespace ZorvAccount
