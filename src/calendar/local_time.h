#pragma once
// The user's current calendar: conversions between instants and calendar
// components in the C library's local time zone (TZ or the system setting).
#include <optional>

#include "calendar/store.h"

namespace tembro {

// The components of an instant (seconds since the epoch) in local time: year
// to minute, or year to day when `withTime` is false. Seconds and smaller
// parts are dropped.
DueComponents localComponents(double instant, bool withTime);

// The instant of local components; a day without time is its local start.
// nullopt when the components name no instant.
std::optional<double> localInstant(const DueComponents& components);

// Local midnight starting the given day; the day may be out of range for
// the month (day 32 is the first of the next month).
std::optional<double> localMidnight(int year, int month, int day);

}  // namespace tembro
