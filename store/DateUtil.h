#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

namespace DateUtil {

// UTC ISO 8601 with milliseconds and "Z"; empty for an invalid time.
QString toIso(const QDateTime& time);
// Parses ISO 8601 (milliseconds optional; no zone means local time) into UTC.
QDateTime fromIso(const QString& text);
// The same for UTF-8 text, as the store's columns hold it.
QDateTime fromIsoUtf8(QByteArrayView text);
// A relative date read again this often stays right: its finest step is a minute.
inline constexpr int ListDateRefreshMs = 60 * 1000;

// The relative date shown in note lists, measured against the current time.
QString formatListDate(const QDateTime& time);
// The same, measured against the given time instead of the clock.
QString formatListDate(const QDateTime& time, const QDateTime& now);

} // namespace DateUtil
