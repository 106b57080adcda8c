/*
 * Pins the exact bytes of the answer written for a result map. The ok member comes first, the
 * others keep their insertion order, and whatever cannot be written as a valid object is replaced
 * whole by one fixed fallback.
 */
#include "cli/envelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tembro {
namespace {

TEST(Envelope, EmptyResultIsOkTrue) { EXPECT_EQ(envelopeBytes(Json::object()), R"({"ok":true})"); }

TEST(Envelope, FailureHasExactlyThreeMembers) {
  EXPECT_EQ(envelopeBytes(failure("invalid", "text is required")),
            R"({"ok":false,"code":"invalid","message":"text is required"})");
}

TEST(Envelope, OkLeadsAndExistingOkIsKept) {
  Json r = Json::object();
  r["b"] = 1;
  // Set last but written first, and its value survives instead of being overwritten with true.
  r["ok"] = "kept";
  EXPECT_EQ(envelopeBytes(r), R"({"ok":"kept","b":1})");
}

TEST(Envelope, NonFiniteNumbersGiveTheFallback) {
  for (double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
    Json r = Json::object();
    // The bad number sits inside an array inside the result, so a check of the top-level members
    // alone would miss it.
    r["nested"] = Json::array({Json{{"x", bad}}});
    std::string bytes = envelopeBytes(r);
    EXPECT_EQ(bytes, kFallbackEnvelope);
    EXPECT_EQ(bytes.size(), 53u);
  }
}

TEST(Envelope, WholeNumbersHaveNoFraction) {
  Json r = Json::object();
  // Whole doubles are written without ".0", while 1e300 below keeps its exponent form.
  r["instant"] = 1700000000123.0;
  r["negative"] = -978307200000.0;
  r["half"] = 2.5;
  r["huge"] = 1e300;
  r["count"] = 3;
  EXPECT_EQ(envelopeBytes(r),
            R"({"ok":true,"instant":1700000000123,"negative":-978307200000,"half":2.5,"huge":1e+300,"count":3})");
}

TEST(Envelope, TextIsUtf8AndInvalidBytesAreRepaired) {
  Json r = Json::object();
  r["message"] = "\xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x86\x92 line\nbreak";
  // The literal is split because a hex escape would otherwise take the b as another digit.
  r["broken"] = std::string("a\xFF" "b");
  EXPECT_EQ(envelopeBytes(r), "{\"ok\":true,\"message\":\"\xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x86\x92 line\\nbreak\","
                              "\"broken\":\"a\xEF\xBF\xBD" "b\"}");
}

TEST(Envelope, NonObjectResultGivesTheFallback) { EXPECT_EQ(envelopeBytes(Json::array()), kFallbackEnvelope); }

}  // namespace
}  // namespace tembro
