#pragma once

#include <ZorvUpdate/Artifact.h>
#include <ZorvUpdate/update_export.h>

#include <QByteArray>
#include <QHash>
#include <QString>

namespace ZorvUpdate {

// The release manifest "latest.json" of one channel.
struct ZORVUPDATE_EXPORT Manifest
{
    // Reads as much as it can; error (may be null) receives the first problem found.
    static Manifest fromJson(const QByteArray& data, QString* error);

    bool isValid() const;
    // Exact, case-sensitive lookup; the pointer lives as long as the manifest.
    const Artifact* artifactFor(const QString& platformKey) const;

    qint32 schema = 0;
    QString app;
    QString channel;
    QHash<QString, Artifact> artifacts;
};

} // namespace ZorvUpdate
