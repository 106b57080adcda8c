#pragma once
// Readers of single argument members. A member of the wrong JSON type reads
// as absent; each caller decides what absence means.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "cli/json.h"

namespace tembro {

struct Point {
  double x = 0;
  double y = 0;
};

// A JSON string, unchanged (the empty string included).
std::optional<std::string> str(const Json& args, std::string_view key);
// A JSON number; a boolean reads as 1 or 0.
std::optional<double> num(const Json& args, std::string_view key);
// True only for the JSON boolean true.
bool flag(const Json& args, std::string_view key);
// "x" and "y", both numbers and finite; else HelperError "invalid"
// "x and y are required".
Point point(const Json& args);
// A JSON number (booleans as 1 and 0) whose value is whole; a fraction, a
// non-finite value or another type reads as absent.
std::optional<double> wholeNumber(const Json& args, std::string_view key);
// A JSON number as a signed 64-bit identifier (booleans as 1 and 0). An
// integer is taken exactly, never through a double, which would turn
// 2^53 + 1 into 2^53; a fraction is truncated toward zero; values beyond the
// range are clamped into it. Another type reads as absent.
std::optional<std::int64_t> identifier(const Json& args, std::string_view key);

// The one way a number becomes an integer: truncated toward zero, then
// clamped into [lo, hi]; NaN gives 0 clamped into the range. No input can
// reach the undefined behaviour of an out-of-range conversion.
template <typename T>
T truncClamp(double value, T lo = std::numeric_limits<T>::min(),
             T hi = std::numeric_limits<T>::max()) {
  static_assert(std::is_integral_v<T>);
  if (std::isnan(value)) value = 0;
  value = std::trunc(value);
  // Compare in double: lo and hi convert exactly for 32-bit types; for
  // 64-bit ones hi rounds up to 2^63, which `>=` handles.
  if (value <= static_cast<double>(lo)) return lo;
  if (value >= static_cast<double>(hi)) return hi;
  return static_cast<T>(value);
}

}  // namespace tembro
