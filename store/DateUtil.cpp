#include "store/DateUtil.h"

#include <QCoreApplication>
#include <QDate>
#include <QLocale>

namespace {

constexpr qint64 SecondsPerMinute = 60;
constexpr qint64 SecondsPerHour = 3600;
constexpr qint64 SecondsPerDay = 86400;
constexpr int DaysShownByWeekday = 7;

QString monthAndDay(const QDate& date, const QDate& today)
{
    return date.year() == today.year() ? date.toString(QStringLiteral("MMM d"))
                                       : date.toString(QStringLiteral("MMM d, yyyy"));
}

} // namespace

namespace DateUtil {

QString toIso(const QDateTime& time)
{
    if (!time.isValid())
        return {};
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QDateTime fromIso(const QString& text)
{
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return {};
    return parsed.toUTC();
}

QString formatListDate(const QDateTime& time)
{
    return formatListDate(time, QDateTime::currentDateTime());
}

QString formatListDate(const QDateTime& time, const QDateTime& now)
{
    if (!time.isValid())
        return {};
    const QDateTime local = time.toLocalTime();
    const QDateTime localNow = now.toLocalTime();
    const QDate date = local.date();
    const QDate today = localNow.date();
    const qint64 seconds = local.secsTo(localNow);

    if (seconds < 0)
        return monthAndDay(date, today);
    if (seconds < SecondsPerMinute)
        return QCoreApplication::translate("DateUtil", "just now");
    if (seconds < SecondsPerHour)
        return QCoreApplication::translate("DateUtil", "%1m ago").arg(seconds / SecondsPerMinute);
    if (seconds < SecondsPerDay)
        return QCoreApplication::translate("DateUtil", "%1h ago").arg(seconds / SecondsPerHour);
    if (date == today.addDays(-1))
        return QCoreApplication::translate("DateUtil", "Yesterday");
    if (date > today.addDays(-DaysShownByWeekday))
        return QLocale().dayName(date.dayOfWeek(), QLocale::LongFormat);
    return monthAndDay(date, today);
}

} // namespace DateUtil
