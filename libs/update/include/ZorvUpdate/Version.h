#pragma once

#include <ZorvUpdate/update_export.h>

#include <QString>

namespace ZorvUpdate {

// A release number major.minor.patch; 0.0.0 also stands for "not a version".
struct ZORVUPDATE_EXPORT Version
{
    static Version parse(const QString& text);

    QString toString() const;
    bool operator==(const Version& other) const;
    bool operator<(const Version& other) const;

    qint32 major = 0;
    qint32 minor = 0;
    qint32 patch = 0;
};

} // namespace ZorvUpdate
