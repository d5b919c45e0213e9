#pragma once

#include <QString>
#include <QUrl>

namespace ZorvAccount {

// An id or user text placed into a URL path as exactly one segment.
class PathSegment
{
public:
    static QString encode(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }
};

} // namespace ZorvAccount
