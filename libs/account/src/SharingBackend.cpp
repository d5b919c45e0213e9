/*
 * Implements the sharing backend as a plain QObject; by default a group member is identified by
 * its account id.
 */
#include <ZorvAccount/SharingBackend.h>

namespace ZorvAccount {

SharingBackend::SharingBackend(QObject* parent)
    : QObject(parent)
{ }

SharingBackend::~SharingBackend() = default;

QString SharingBackend::memberIdFor(const GroupMember& member) const
{
    return member.accountId;
}

} // namespace ZorvAccount
