/*
 * Turns empty text and unset times into NULL column values and back, leaving the formatting and
 * parsing of times to DateUtil.
 */
#include "store/SqlValues.h"

#include "store/DateUtil.h"

namespace SqlValues {

QVariant textOrNull(const QString& text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

QVariant timeOrNull(const std::optional<QDateTime>& time)
{
    return time ? QVariant(DateUtil::toIso(*time)) : QVariant();
}

// A NULL column read as a QString is empty too, so NULL and empty both give nullopt.
std::optional<QDateTime> optionalTime(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    return DateUtil::fromIso(text);
}

std::optional<QDateTime> optionalTimeUtf8(QByteArrayView text)
{
    if (text.isEmpty())
        return std::nullopt;
    return DateUtil::fromIsoUtf8(text);
}

} // namespace SqlValues
