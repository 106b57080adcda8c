/*
 * Pins how single members of a parsed JSON argument object become typed values, and how
 * out-of-range numbers are brought into range. A wrong type or a missing key reads as no value or
 * as false, while a boolean counts as 1 or 0 where a number is asked for. Only the point reader
 * throws, because both coordinates must be there.
 */
#include "cli/args.h"

#include <gtest/gtest.h>

#include <cmath>

#include "cli/error.h"

namespace tembro {
namespace {

TEST(Readers, TableOfCases) {
  Json a = Json::parse(R"({"s":"","b":" ","t":true,"f":false,"n":3.5,"ns":"3","ft":"true","l":[1],"m":{},"z":null})");
  EXPECT_EQ(str(a, "s"), "");
  EXPECT_EQ(str(a, "b"), " ");
  EXPECT_EQ(str(a, "n"), std::nullopt);
  EXPECT_EQ(str(a, "missing"), std::nullopt);
  EXPECT_EQ(num(a, "t"), 1.0);
  EXPECT_EQ(num(a, "f"), 0.0);
  EXPECT_EQ(num(a, "n"), 3.5);
  EXPECT_EQ(num(a, "ns"), std::nullopt);
  EXPECT_EQ(num(a, "l"), std::nullopt);
  EXPECT_EQ(num(a, "m"), std::nullopt);
  EXPECT_EQ(num(a, "z"), std::nullopt);
  EXPECT_TRUE(flag(a, "t"));
  EXPECT_FALSE(flag(a, "f"));
  // Text is not coerced: "true" in quotes reads as false, just as "3" in quotes gives no number
  // above.
  EXPECT_FALSE(flag(a, "ft"));
  EXPECT_FALSE(flag(a, "n"));
  EXPECT_FALSE(flag(a, "missing"));
  EXPECT_EQ(str(a, "S"), std::nullopt) << "keys are case-sensitive";
}

TEST(Readers, PointTakesFiniteNumbersUnchanged) {
  Point p = point(Json::parse(R"({"x":10,"y":20.5})"));
  EXPECT_EQ(p.x, 10);
  EXPECT_EQ(p.y, 20.5);
  Point q = point(Json::parse(R"({"x":true,"y":-3})"));
  EXPECT_EQ(q.x, 1);
  EXPECT_EQ(q.y, -3);
}

TEST(Readers, PointFailures) {
  Json inf = Json::object();
  inf["x"] = 1;
  // JSON text has no spelling for infinity, so this case is put into the tree directly instead of
  // being parsed.
  inf["y"] = std::numeric_limits<double>::infinity();
  for (const Json& a : {Json::parse(R"({"x":"10","y":20})"), Json::parse(R"({"x":10})"), Json::parse("{}"),
                        Json::parse(R"({"x":null,"y":1})"), inf}) {
    try {
      point(a);
      ADD_FAILURE() << a.dump();
    } catch (const HelperError& e) {
      EXPECT_EQ(e.code, "invalid");
      EXPECT_EQ(e.message, "x and y are required");
    }
  }
}

TEST(Readers, WholeNumber) {
  Json a = Json::parse(R"({"w":7,"f":7.5,"t":true,"s":"7","big":1e300})");
  EXPECT_EQ(wholeNumber(a, "w"), 7.0);
  EXPECT_EQ(wholeNumber(a, "f"), std::nullopt);
  EXPECT_EQ(wholeNumber(a, "t"), 1.0);
  EXPECT_EQ(wholeNumber(a, "s"), std::nullopt);
  // 1e300 has no fractional part, so it counts as whole although no integer type could hold it.
  EXPECT_EQ(wholeNumber(a, "big"), 1e300);
}

TEST(Readers, IdentifierIsExactOverTheWholeRange) {
  Json a = Json::parse(
      R"({"odd":9007199254740993,"max":9223372036854775807,"min":-9223372036854775808,)"
      R"("over":18446744073709551615,"under":-9223372036854775809,"frac":-3.9,"t":true,"f":false,)"
      R"("big":1e300,"s":"5","z":null,"l":[1]})");
  // This is 2^53 + 1, which a double cannot hold: a detour through double would give
  // 9007199254740992.
  EXPECT_EQ(identifier(a, "odd"), 9007199254740993);
  EXPECT_EQ(identifier(a, "max"), INT64_MAX);
  EXPECT_EQ(identifier(a, "min"), INT64_MIN);
  EXPECT_EQ(identifier(a, "over"), INT64_MAX);
  EXPECT_EQ(identifier(a, "under"), INT64_MIN);  // beyond 64 bits the reader gives a double
  EXPECT_EQ(identifier(a, "frac"), -3);
  EXPECT_EQ(identifier(a, "t"), 1);
  EXPECT_EQ(identifier(a, "f"), 0);
  EXPECT_EQ(identifier(a, "big"), INT64_MAX);
  for (const char* absent : {"s", "z", "l", "missing"}) EXPECT_EQ(identifier(a, absent), std::nullopt) << absent;
}

TEST(TruncClamp, TruncatesTowardZeroAndClamps) {
  EXPECT_EQ(truncClamp<int>(2.7, 1, 3), 2);
  // Truncation comes first: -0.9 becomes 0, which the lower bound then raises to 1.
  EXPECT_EQ(truncClamp<int>(-0.9, 1, 3), 1);
  EXPECT_EQ(truncClamp<int>(10, 1, 3), 3);
  EXPECT_EQ(truncClamp<std::int32_t>(-7.9), -7);
  EXPECT_EQ(truncClamp<std::int32_t>(1e12), INT32_MAX);
  EXPECT_EQ(truncClamp<std::int32_t>(-1e12), INT32_MIN);
  EXPECT_EQ(truncClamp<std::int64_t>(1e300), INT64_MAX);
  EXPECT_EQ(truncClamp<std::int64_t>(-1e300), INT64_MIN);
  // The literal rounds up to 2^63, one above INT64_MAX, so a plain cast would be undefined
  // behaviour.
  EXPECT_EQ(truncClamp<std::int64_t>(9223372036854775807.0), INT64_MAX);
  // NaN compares false with both bounds, so it needs an answer of its own, and that is 0.
  EXPECT_EQ(truncClamp<std::int64_t>(std::nan("")), 0);
  EXPECT_EQ(truncClamp<std::uint16_t>(70000.0), 65535);
  EXPECT_EQ(truncClamp<std::uint16_t>(-5.0), 0);
  EXPECT_EQ(truncClamp<std::int64_t>(HUGE_VAL), INT64_MAX);
}

}  // namespace
}  // namespace tembro
