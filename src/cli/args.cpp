/*
 * Reads typed values from the JSON arguments, giving nullopt or false for a missing key, a value
 * of the wrong type or arguments that are no object. Lookups go through member, and point and
 * wholeNumber add their checks on top of num. Only point turns a bad value into an error itself;
 * elsewhere the caller decides what absence means.
 */
#include "cli/args.h"

#include "cli/error.h"

namespace tembro {
namespace {

// The pointer refers into `args` and holds only as long as that value is unchanged.
const Json* member(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::string> str(const Json& args, std::string_view key) {
  const Json* v = member(args, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<double> num(const Json& args, std::string_view key) {
  const Json* v = member(args, key);
  if (v == nullptr) return std::nullopt;
  // A boolean counts as 1 or 0, so wholeNumber accepts true as 1 as well.
  if (v->is_boolean()) return v->get<bool>() ? 1.0 : 0.0;
  if (v->is_number()) return v->get<double>();
  return std::nullopt;
}

bool flag(const Json& args, std::string_view key) {
  const Json* v = member(args, key);
  // Nothing is converted: the number 1 and the text "true" both give false.
  return v != nullptr && v->is_boolean() && v->get<bool>();
}

Point point(const Json& args) {
  auto x = num(args, "x");
  auto y = num(args, "y");
  if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y)) {
    throw HelperError{"invalid", "x and y are required"};
  }
  return {*x, *y};
}

std::optional<double> wholeNumber(const Json& args, std::string_view key) {
  auto v = num(args, key);
  // 2.0 passes and 2.5 does not; NaN and the infinities are refused first.
  if (!v || !std::isfinite(*v) || *v != std::trunc(*v)) return std::nullopt;
  return v;
}

std::optional<std::int64_t> identifier(const Json& args, std::string_view key) {
  const Json* v = member(args, key);
  if (v == nullptr) return std::nullopt;
  if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
  // Tested before the signed case, because is_number_integer holds for unsigned values too and
  // reading one above INT64_MAX as signed would wrap to a negative number. Such values become
  // INT64_MAX.
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  if (v->is_number_float()) return truncClamp<std::int64_t>(v->get<double>());
  return std::nullopt;
}

}  // namespace tembro
