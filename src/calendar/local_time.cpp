#include "calendar/local_time.h"

#include <cerrno>
#include <cmath>
#include <ctime>

#include "cli/args.h"

namespace tembro {

DueComponents localComponents(double instant, bool withTime) {
  // Floor, not truncate: an instant before the epoch belongs to the minute
  // that started before it.
  constexpr std::time_t kSpan = 1'000'000'000'000;  // some 31,000 years either way
  std::time_t t = truncClamp<std::time_t>(std::floor(instant), -kSpan, kSpan);
  std::tm tm{};
  DueComponents c;
  if (localtime_r(&t, &tm) == nullptr) return c;
  c.year = tm.tm_year + 1900;
  c.month = tm.tm_mon + 1;
  c.day = tm.tm_mday;
  if (withTime) {
    c.hour = tm.tm_hour;
    c.minute = tm.tm_min;
  }
  return c;
}

std::optional<double> localInstant(const DueComponents& c) {
  std::tm tm{};
  tm.tm_year = c.year - 1900;
  tm.tm_mon = c.month - 1;
  tm.tm_mday = c.day;  // timegm carries a day past the month's end over
  tm.tm_hour = c.hour.value_or(0);
  tm.tm_min = c.minute.value_or(0);
  errno = 0;
  std::time_t wall = timegm(&tm);
  if (wall == static_cast<std::time_t>(-1) && errno != 0) return std::nullopt;
  bool failed = false;
  long long instant = wallToInstant(static_cast<long long>(wall), [&](long long at) -> long long {
    std::time_t t = static_cast<std::time_t>(at);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) {
      failed = true;
      return 0;
    }
    return local.tm_gmtoff;
  });
  if (failed) return std::nullopt;
  return static_cast<double>(instant);
}

std::optional<double> localMidnight(int year, int month, int day) {
  return localInstant(DueComponents{year, month, day, std::nullopt, std::nullopt});
}

}  // namespace tembro
