/*
 * Builds the meta text for a note's header bar from its update time and word count, leaving the
 * word count out when it is zero or less.
 */
#include "windows/HeaderMeta.h"

#include "store/DateUtil.h"

#include <QCoreApplication>

QString noteHeaderMeta(const QDateTime& updatedAt, int words)
{
    const QString date = DateUtil::formatListDate(updatedAt);
    if (words <= 0)
        return QCoreApplication::translate("NoteHeaderMeta", "Updated %1").arg(date);
    // The words argument fills %n and picks the plural form, so a count of 1 reads "1 word".
    return QCoreApplication::translate("NoteHeaderMeta", "Updated %1 \u00B7 %n word(s)", nullptr, words).arg(date);
}
