#pragma once

#include <ZorvUpdate/update_export.h>

#include <QString>
#include <QUrl>

namespace ZorvUpdate {

// Where to look for releases and which version is running.
struct ZORVUPDATE_EXPORT Config
{
    QString appId;
    QString channel = QStringLiteral("stable");
    QUrl manifestBaseUrl;
    QString currentVersion;
};

} // namespace ZorvUpdate
