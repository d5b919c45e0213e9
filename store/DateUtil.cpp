/*
 * Converts times to and from the text form the store holds, and formats the relative dates note
 * lists show. toIso writes UTC with milliseconds and a "Z". fromIso and fromIsoUtf8 first try
 * readCanonical, a quick reader for exactly that form, and fall back to Qt's ISO parser, giving
 * UTC either way. formatListDate works in local time and picks the coarsest step that fits the gap
 * between the time and now.
 */
#include "store/DateUtil.h"

#include <QCoreApplication>
#include <QDate>
#include <QLocale>

#include <optional>
#include <type_traits>

namespace {

constexpr qint64 SecondsPerMinute = 60;
constexpr qint64 SecondsPerHour = 3600;
constexpr qint64 SecondsPerDay = 86400;
constexpr int DaysShownByWeekday = 7;

QString monthAndDay(const QDate& date, const QDate& today)
{
    // The year is left out for dates in the current year.
    return date.year() == today.year() ? date.toString(QStringLiteral("MMM d"))
                                       : date.toString(QStringLiteral("MMM d, yyyy"));
}

// The form toIso writes: 'd' stands for a digit, every other character for itself.
constexpr char CanonicalPattern[] = "dddd-dd-ddTdd:dd:dd.dddZ";
// 24 characters: the pattern without its terminating null.
constexpr qsizetype CanonicalLength = sizeof(CanonicalPattern) - 1;

// Reads text in exactly the form toIso writes, which is what the store holds,
// without the general ISO parser: lists of many notes read three times per
// note. Anything else, out-of-range fields included, is left to the parser.
template <typename Char> std::optional<QDateTime> readCanonical(const Char* text, qsizetype size)
{
    if (size != CanonicalLength)
        return std::nullopt;
    // The pattern has 17 'd' places, so once the length matches, count never passes 17.
    int digits[17];
    int count = 0;
    for (qsizetype i = 0; i < CanonicalLength; ++i) {
        // The cast goes through the unsigned type so a UTF-8 byte above 127 never turns negative;
        // such a byte matches neither a digit nor a separator.
        const auto c = char16_t(static_cast<std::make_unsigned_t<Char>>(text[i]));
        if (CanonicalPattern[i] != 'd') {
            if (c != char16_t(CanonicalPattern[i]))
                return std::nullopt;
        } else if (c >= u'0' && c <= u'9') {
            digits[count++] = c - u'0';
        } else {
            return std::nullopt;
        }
    }
    // Reads a run of digits as a decimal; for example, a millisecond field of "045" gives
    // number(14, 3) = 45.
    const auto number = [&digits](int first, int length) {
        int value = 0;
        for (int i = first; i < first + length; ++i)
            value = value * 10 + digits[i];
        return value;
    };
    const QDate date(number(0, 4), number(4, 2), number(6, 2));
    const QTime time(number(8, 2), number(10, 2), number(12, 2), number(14, 3));
    // Fields shaped like digits but out of range, such as month 13 or hour 24, fail here and go on
    // to the general parser.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

} // namespace

namespace DateUtil {

QString toIso(const QDateTime& time)
{
    if (!time.isValid())
        return {};
    // For a UTC time this writes the form that CanonicalPattern describes, so readCanonical can
    // read back what is written here.
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QDateTime fromIso(const QString& text)
{
    if (const std::optional<QDateTime> canonical = readCanonical(text.utf16(), text.size()))
        return *canonical;
    // The fallback takes other ISO forms, such as text without milliseconds or with an offset.
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return {};
    return parsed.toUTC();
}

QDateTime fromIsoUtf8(QByteArrayView text)
{
    if (const std::optional<QDateTime> canonical = readCanonical(text.data(), text.size()))
        return *canonical;
    // Decoded text goes through fromIso, which runs readCanonical again before it parses.
    return fromIso(QString::fromUtf8(text));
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

    // A time ahead of now, as from a clock set ahead, shows a plain date and never a negative age.
    if (seconds < 0)
        return monthAndDay(date, today);
    if (seconds < SecondsPerMinute)
        return QCoreApplication::translate("DateUtil", "just now");
    if (seconds < SecondsPerHour)
        // Not "%1m": lists show the time in capitals, where "2M" reads as months.
        return QCoreApplication::translate("DateUtil", "%n min ago", nullptr, int(seconds / SecondsPerMinute));
    // Integer division rounds down: 5400 seconds gives "1h ago".
    if (seconds < SecondsPerDay)
        return QCoreApplication::translate("DateUtil", "%1h ago").arg(seconds / SecondsPerHour);
    // This is reached only after a full day, so a time 23 hours back shows "23h ago" even when it
    // fell yesterday.
    if (date == today.addDays(-1))
        return QCoreApplication::translate("DateUtil", "Yesterday");
    // Older dates within the last six days show the weekday name; dates seven or more days back
    // get month and day.
    if (date > today.addDays(-DaysShownByWeekday))
        return QLocale().dayName(date.dayOfWeek(), QLocale::LongFormat);
    return monthAndDay(date, today);
}

} // namespace DateUtil
