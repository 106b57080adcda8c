// The front end through the built binary: exact bytes, exit status 0,
// nothing on standard error.
#include <gtest/gtest.h>

#include "support/process.h"
#include "support/temp_dir.h"

namespace tembro::test {
namespace {

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::string expected;  // the whole standard output
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class FrontEnd : public ::testing::TestWithParam<Case> {};

TEST_P(FrontEnd, WritesExactlyOneEnvelope) {
  TempDir home;
  const Case& c = GetParam();
  ProcessResult r = runHelper(c.args, {.env = {{"HOME", home.path()}, {"DISPLAY", std::nullopt}}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, c.expected);
  EXPECT_EQ(r.err, "");
}

const std::string kNotObject = "{\"ok\":false,\"code\":\"invalid\",\"message\":\"arguments must be a JSON object\"}\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, FrontEnd,
    ::testing::Values(
        Case{"NoCommand", {}, "{\"ok\":false,\"code\":\"invalid\",\"message\":\"usage: tembro-helper <command> [json]\"}\n"},
        Case{"Array", {"info", "[]"}, kNotObject},
        Case{"EmptyText", {"info", ""}, kNotObject},
        Case{"Null", {"info", "null"}, kNotObject},
        Case{"NumberTop", {"info", "5"}, kNotObject},
        Case{"StringTop", {"info", "\"x\""}, kNotObject},
        Case{"Comment", {"info", "{/*c*/}"}, kNotObject},
        Case{"LineComment", {"info", "{}//c"}, kNotObject},
        Case{"TrailingComma", {"info", "{\"a\":1,}"}, kNotObject},
        Case{"SingleQuotes", {"info", "{'a':1}"}, kNotObject},
        Case{"Unquoted", {"info", "{a:1}"}, kNotObject},
        Case{"TwoValues", {"info", "{}{}"}, kNotObject},
        Case{"NaN", {"info", "{\"a\":NaN}"}, kNotObject},
        Case{"InvalidUtf8InString", {"info", "{\"a\":\"\xC3\x28\"}"}, kNotObject},
        Case{"InvalidUtf8Outside", {"info", "{\"a\":1}\xFF"}, kNotObject},
        Case{"Overlong", {"info", "{\"a\":\"\xC0\xAF\"}"}, kNotObject},
        Case{"BadJsonBeatsUnknownWord", {"nosuch", "{"}, kNotObject},
        Case{"UnknownWord", {"nosuch", "{}"}, "{\"ok\":false,\"code\":\"invalid\",\"message\":\"unknown command nosuch\"}\n"},
        Case{"CapitalWord", {"Info"}, "{\"ok\":false,\"code\":\"invalid\",\"message\":\"unknown command Info\"}\n"},
        Case{"EmptyWord", {"", "{}"}, "{\"ok\":false,\"code\":\"invalid\",\"message\":\"unknown command \"}\n"},
        Case{"WordWithUnicode", {"caf\xC3\xA9\xE2\x86\x92"},
             "{\"ok\":false,\"code\":\"invalid\",\"message\":\"unknown command caf\xC3\xA9\xE2\x86\x92\"}\n"},
        Case{"InvalidUtf8WordRepaired", {"a\xFFz"},
             "{\"ok\":false,\"code\":\"invalid\",\"message\":\"unknown command a\xEF\xBF\xBDz\"}\n"},
        Case{"FourthArgumentIgnored", {"nosuch", "{}", "[not json"},
             "{\"ok\":false,\"code\":\"invalid\",\"message\":\"unknown command nosuch\"}\n"},
        Case{"PermRequestNoKind", {"perm-request"},
             "{\"ok\":false,\"code\":\"invalid\",\"message\":\"unknown permission \"}\n"},
        Case{"PermRequestNumberKind", {"perm-request", "{\"kind\":5}"},
             "{\"ok\":false,\"code\":\"invalid\",\"message\":\"unknown permission \"}\n"},
        Case{"PermRequestCaseSensitive", {"perm-request", "{\"kind\":\"Calendar\"}"},
             "{\"ok\":false,\"code\":\"invalid\",\"message\":\"unknown permission Calendar\"}\n"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(FrontEndWords, EveryCommandWordIsKnown) {
  TempDir home;
  for (const char* word : {"info", "apps", "hit", "activate", "resolve", "open", "click", "scroll", "type", "key",
                           "perm-status", "perm-request", "calendar-list", "calendar-create", "reminders-list",
                           "reminders-create", "contacts-search", "messages-chats", "messages-history",
                           "messages-search", "messages-target"}) {
    ProcessResult r = runHelper({word, "{}"}, {.env = {{"HOME", home.path()}, {"DISPLAY", std::nullopt}}});
    EXPECT_EQ(r.status, 0) << word;
    EXPECT_EQ(r.out.find("unknown command"), std::string::npos) << word << ": " << r.out;
    ASSERT_FALSE(r.out.empty()) << word;
    EXPECT_EQ(r.out.back(), '\n') << word;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << word;
    EXPECT_EQ(r.err, "") << word;
  }
}

}  // namespace
}  // namespace tembro::test
