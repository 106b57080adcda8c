#pragma once
// The user's current calendar: conversions between instants and calendar
// components in the C library's local time zone (TZ or the system setting).
#include <algorithm>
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

// The instant of a wall-clock time, given as the seconds timegm gives for
// its fields, in a zone whose offset east of UTC at an instant `offsetAt`
// answers. As RFC 5545 reads such times: one that occurs twice (the hour
// repeated when clocks go back) is its first occurrence, and one that never
// occurs (in the gap when clocks go forward) is read with the offset in
// force before the gap. Assumes at most one offset change within a day.
template <typename OffsetAt>
long long wallToInstant(long long wall, OffsetAt offsetAt) {
  constexpr long long kDay = 86400;
  long long before = offsetAt(wall - kDay);
  long long after = offsetAt(wall + kDay);
  // The same offset on both sides: both readings are one, whether it holds
  // or not (as in a gap), so the checks below would answer it.
  if (before == after) return wall - before;
  long long byBefore = wall - before;
  long long byAfter = wall - after;
  bool beforeHolds = offsetAt(byBefore) == before;
  bool afterHolds = offsetAt(byAfter) == after;
  if (beforeHolds && afterHolds) return std::min(byBefore, byAfter);
  if (afterHolds) return byAfter;
  return byBefore;  // it holds, or the time is in a gap
}

// Local midnight starting the given day; the day may be out of range for
// the month (day 32 is the first of the next month).
std::optional<double> localMidnight(int year, int month, int day);

}  // namespace tembro
