/*
 * Turns a timestamp into a short age label by falling through thresholds from under a minute to
 * over a week.
 */
#include "RelativeAge.h"

namespace ZorvAccount::RelativeAge {

QString describe(const QDateTime& time)
{
    if (!time.isValid())
        return QStringLiteral("Unknown");
    // A future time gives a negative count and so reads Active now; the divisions truncate, so
    // 7199 seconds reads 1h ago.
    const qint64 seconds = time.secsTo(QDateTime::currentDateTimeUtc());
    if (seconds < 60)
        return QStringLiteral("Active now");
    if (seconds < 3600)
        return QStringLiteral("%1m ago").arg(seconds / 60);
    if (seconds < 86400)
        return QStringLiteral("%1h ago").arg(seconds / 3600);
    if (seconds < 604800)
        return QStringLiteral("%1d ago").arg(seconds / 86400);
    return time.toLocalTime().toString(QStringLiteral("MMM d, yyyy"));
}

} // namespace ZorvAccount::RelativeAge
