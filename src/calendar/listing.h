#pragma once
// Pieces the two listing commands share.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "calendar/store.h"
#include "cli/args.h"
#include "cli/json.h"

namespace tembro {

// Milliseconds, whole, halves away from zero.
inline double millis(double seconds) { return std::round(seconds * 1000.0); }

// "limit": a whole number, 100 when absent or of another kind.
inline long long limitArgument(const Json& args) {
  std::optional<double> limit = wholeNumber(args, "limit");
  return limit ? truncClamp<long long>(*limit) : 100;
}

// How many of `count` items a limit takes; a negative limit takes none.
inline std::size_t taken(std::size_t count, long long limit) {
  if (limit <= 0) return 0;
  return std::min(count, static_cast<std::size_t>(limit));
}

// Calendar titles ascending by character code (byte order of UTF-8 is code
// point order).
inline Json sortedTitles(const std::vector<Calendar>& calendars) {
  std::vector<std::string> titles;
  for (const Calendar& c : calendars) titles.push_back(c.title);
  std::sort(titles.begin(), titles.end());
  return titles;
}

}  // namespace tembro
