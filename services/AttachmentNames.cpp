/*
 * Reduces a proposed file name to one plain segment, emptying "." and "..", and falls back to a
 * second name cleaned the same way.
 */
#include "services/AttachmentNames.h"

#include <algorithm>

namespace {

QString plainSegment(const QString& name)
{
    // Whichever separator comes last wins; with neither, the index is -1 and mid(0) keeps the
    // whole name.
    const qsizetype separator = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    QString segment = name.mid(separator + 1);
    segment.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    segment = segment.trimmed();
    if (segment == QLatin1String(".") || segment == QLatin1String(".."))
        return {};
    return segment;
}

} // namespace

namespace AttachmentNames {

QString fileName(const QString& proposed, const QString& fallback)
{
    const QString name = plainSegment(proposed);
    return name.isEmpty() ? plainSegment(fallback) : name;
}

} // namespace AttachmentNames
