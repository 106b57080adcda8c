// The direct JSON writer against the envelope writer: the same bytes for the
// same text, whatever the text holds.
#include "cli/json_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "cli/envelope.h"
#include "cli/json.h"
#include "contacts/search.h"
#include "fakes/fake_platform.h"

namespace tembro {
namespace {

std::string viaTree(const std::string& text) { return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string viaText(std::string_view text) {
  LargeString out = "prefix";
  appendJsonString(out, text);
  return std::string(std::string_view(out).substr(6));  // appended to, not replacing, what is there
}

TEST(JsonText, StringsAsTheEnvelopeWritesThem) {
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
  const std::string cases[] = {
      "",
      "plain text, 1234",
      "quote \" and backslash \\ and solidus /",
      controls,
      std::string("nul \0 inside", 12),
      "\x7F delete is not escaped",
      "line\xE2\x80\xA8separator\xE2\x80\xA9paragraph",  // U+2028, U+2029 stay raw
      "\xC3\xBC \xE2\x86\x92 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF",  // two, three and four bytes; U+10FFFF
      "\x80",                           // a lone continuation byte
      "a\xC0\x80z",                     // an overlong NUL
      "\xED\xA0\x80",                   // a surrogate
      "\xF4\x90\x80\x80",               // above U+10FFFF
      "\xF5\xFF\xFE",                   // bytes that never start a character
      "cut at the end \xE2\x82",        // a sequence cut short by the end
      "\xE2\x82(",                      // ... and by an ASCII byte, which is kept
      "\xF0\x9F\x98",                   // four-byte start, one short
      "\"\xFF\n\xC3\xBC\\",             // escapes around a repair
      "\xE0\x9F\xBF",                   // overlong three-byte form
  };
  for (const std::string& s : cases) {
    SCOPED_TRACE(testing::PrintToString(s));
    EXPECT_EQ(viaText(s), viaTree(s));
  }
}

TEST(JsonText, RandomBytesAsTheEnvelopeWritesThem) {
  // Bytes drawn mostly from the edges of the UTF-8 ranges, where writers
  // disagree if they disagree anywhere.
  const unsigned char alphabet[] = {0x00, 0x09, 0x0A, 0x1F, 0x20, 0x22, 0x41, 0x5C, 0x7F, 0x80, 0x8F, 0x90,
                                    0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                    0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFE, 0xFF};
  std::mt19937 random(13);
  std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1), length(0, 10);
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    for (std::size_t n = length(random); n > 0; --n) s += static_cast<char>(alphabet[pick(random)]);
    ASSERT_EQ(viaText(s), viaTree(s)) << testing::PrintToString(s);
  }
}

TEST(JsonText, StructureAsTheEnvelopeWritesIt) {
  LargeString out;
  JsonText json(out);
  json.beginObject();
  json.key("ok");
  json.value(true);
  json.key("empty");
  json.beginArray();
  json.endArray();
  json.key("list");
  json.beginArray();
  json.beginObject();
  json.member("label", "");
  json.member("value", "a\tb");
  json.endObject();
  json.beginObject();
  json.endObject();
  json.value("last");
  json.value(false);
  json.endArray();
  json.key("k\xFF");
  json.beginObject();
  json.endObject();
  json.endObject();
  Json tree = Json::object();
  tree["ok"] = true;
  tree["empty"] = Json::array();
  tree["list"] = Json::array({Json{{"label", ""}, {"value", "a\tb"}}, Json::object(), "last", false});
  tree["k\xFF"] = Json::object();
  EXPECT_EQ(std::string_view(out), envelopeBytes(tree));
}

// The bytes the front end writes for contacts-search are those of the map
// that in-process callers get, through the envelope writer.
TEST(JsonText, ContactsAnswerMatchesItsMap) {
  test::FakePlatform p;
  Contact odd;
  odd.identifier = "odd";
  odd.formattedName = "Tab\there \"quoted\" \xE2\x80\xA8 \xFF";
  odd.organizationName = "Ctrl \x01\x1F";
  odd.jobTitle = "\\";
  odd.emailAddresses = {{"Custom \xC3\xBC", "odd@example.com"}};
  odd.phoneNumbers = {{label::homeFax, "+1 555 0100"}, {std::nullopt, "\xED\xA0\x80"}};
  odd.postalAddresses = {{label::home, {"Line 1\nLine \"2\"", "City", "", "", "\xE2\x82"}}};
  odd.birthday = Birthday{1985, 3, 7};
  Contact bare;
  bare.identifier = "bare";
  bare.organizationName = "Tab";
  p.fakeContacts.contacts = {odd, bare};
  const std::vector<std::string> argv = {"tembro-helper", "contacts-search", R"({"query":"Tab"})"};
  const std::string bytes(runToEnvelope(p, argv));
  EXPECT_EQ(bytes, envelopeBytes(run(p, argv)));
  EXPECT_NE(bytes.find("\"name\":\"Tab\\there \\\"quoted\\\" \xE2\x80\xA8 \xEF\xBF\xBD\""), std::string::npos);
  EXPECT_NE(bytes.find("{\"name\":\"\",\"organization\":\"Tab\",\"emails\":[],\"phones\":[],\"addresses\":[]}"),
            std::string::npos);
  // A failure is a map either way.
  const std::vector<std::string> noQuery = {"tembro-helper", "contacts-search", "{}"};
  EXPECT_EQ(std::string_view(runToEnvelope(p, noQuery)), R"({"ok":false,"code":"invalid","message":"query is required"})");
}

}  // namespace
}  // namespace tembro
