/*
 * Parses manifests through ManifestReader, checks whether they are valid and looks up one
 * platform's artifact.
 */
#include <ZorvUpdate/Manifest.h>

#include "ManifestReader.h"

namespace ZorvUpdate {

Manifest Manifest::fromJson(const QByteArray& data, QString* error)
{
    QString scratch;
    Internal::ManifestReader reader(error ? *error : scratch);
    return reader.read(data);
}

bool Manifest::isValid() const
{
    return schema == 1 && !app.isEmpty() && !channel.isEmpty() && !artifacts.isEmpty();
}

const Artifact* Manifest::artifactFor(const QString& platformKey) const
{
    const auto it = artifacts.constFind(platformKey);
    // The returned pointer points into artifacts, so it is only usable while this manifest lives
    // unchanged.
    return it == artifacts.constEnd() ? nullptr : &it.value();
}

} // namespace ZorvUpdate
