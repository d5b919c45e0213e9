#pragma once

#include <ZorvUpdate/update_export.h>

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QUrl>

namespace ZorvUpdate {

// One downloadable build listed in the release manifest.
struct ZORVUPDATE_EXPORT Artifact
{
    Artifact();
    Artifact(const Artifact& other);
    Artifact(Artifact&& other) noexcept;
    Artifact& operator=(const Artifact& other);
    Artifact& operator=(Artifact&& other) noexcept;
    ~Artifact();

    // Complete, and both addresses are https (plain http only on loopback hosts).
    bool isValid() const;

    QString version;
    QDateTime releasedAt;
    QUrl url;
    qint64 size = 0;
    QString sha256;
    bool mandatory = false;
    QString minUpgradableFrom;
    QUrl releaseNotesUrl;
};

} // namespace ZorvUpdate

Q_DECLARE_METATYPE(ZorvUpdate::Artifact)
