#pragma once

#include <QDateTime>
#include <QString>

namespace ZorvAccount::RelativeAge {

// How long ago a time was, in a few characters: "Active now", "5m ago",
// "3h ago", "2d ago", and a date beyond a week.
QString describe(const QDateTime& time);

} // namespace ZorvAccount::RelativeAge
