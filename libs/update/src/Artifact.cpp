/*
 * Default copy and move for Artifact, plus the check that decides whether a download entry from a
 * manifest is usable.
 */
#include <ZorvUpdate/Artifact.h>

#include "SecureUrl.h"

namespace ZorvUpdate {

Artifact::Artifact() = default;
Artifact::Artifact(const Artifact& other) = default;
Artifact::Artifact(Artifact&& other) noexcept = default;
Artifact& Artifact::operator=(const Artifact& other) = default;
Artifact& Artifact::operator=(Artifact&& other) noexcept = default;
Artifact::~Artifact() = default;

bool Artifact::isValid() const
{
    // An absent notes address is allowed, but a given one must pass the same address test as the
    // download.
    const bool notesAddressOk = releaseNotesUrl.isEmpty() || Internal::isSecureOrLoopback(releaseNotesUrl);
    return !version.isEmpty() && releasedAt.isValid() && Internal::isSecureOrLoopback(url) && size > 0
        && sha256.size() == 64 && notesAddressOk;
}

} // namespace ZorvUpdate
