#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

// Conversions between record fields and column values shared by the repositories.
namespace SqlValues {

// Empty text is stored as NULL.
QVariant textOrNull(const QString& text);

// An unset time is stored as NULL.
QVariant timeOrNull(const std::optional<QDateTime>& time);

// NULL and empty text read as unset.
std::optional<QDateTime> optionalTime(const QString& text);
// The same for the UTF-8 text of a column.
std::optional<QDateTime> optionalTimeUtf8(QByteArrayView text);

inline int flag(bool value)
{
    return value ? 1 : 0;
}

// The version a row keeps once the service accepted a push: the one it
// answered, or the one that was sent when the answer carries none (0).
inline int syncedVersion(int sentVersion, int answeredVersion)
{
    return answeredVersion > 0 ? answeredVersion : sentVersion;
}

} // namespace SqlValues
