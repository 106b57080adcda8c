// Archived bodies and the cleaning of message text.
#include <gtest/gtest.h>

#include "fixtures/chatdb.h"
#include "messages/body.h"
#include "text/text.h"

namespace tembro::test {
namespace {

using fixtures::ByteOrder;
using namespace std::string_literals;
using messages::decodeAttributedBody;
using messages::decodeTypedString;

const std::string kLittle = "\x04\x0Bstreamtyped"s;
const std::string kBig = "\x04\x0Btypedstream"s;

struct BodyCase {
  const char* name;
  std::string data;
  std::string expected;
  friend void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }
};

class DecodeBody : public ::testing::TestWithParam<BodyCase> {};

TEST_P(DecodeBody, Decodes) { EXPECT_EQ(decodeAttributedBody(GetParam().data), GetParam().expected); }

const std::string k300(300, 'x');
const std::string k70000(70000, 'y');

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeBody,
    ::testing::Values(
        BodyCase{"Empty", "", ""},
        BodyCase{"MinimalHello", kLittle + "\x01\x2B\x05Hello", "Hello"},
        BodyCase{"HeaderOnly", kLittle, ""},
        BodyCase{"HeaderAndOneByte", kLittle + "\x01", ""},
        BodyCase{"OtherSignature", "\x04\x0Bstreamtypex\x01\x2B\x02hi"s, ""},
        BodyCase{"NoMarker", kLittle + "\x84\x84NSString\x05Hello", ""},
        BodyCase{"RealLittleEndian", fixtures::archivedBody("Hej d\xC3\xA5!", ByteOrder::little), "Hej d\xC3\xA5!"},
        BodyCase{"RealBigEndian", fixtures::archivedBody("Hej d\xC3\xA5!", ByteOrder::big), "Hej d\xC3\xA5!"},
        BodyCase{"Prefix81Little", kLittle + "\x01\x2B\x81\x2C\x01"s + k300, k300},
        BodyCase{"Prefix81Big", kBig + "\x01\x2B\x81\x01\x2C"s + k300, k300},
        BodyCase{"Prefix82Little", fixtures::archivedBody(k70000, ByteOrder::little), k70000},
        BodyCase{"Prefix82Big", fixtures::archivedBody(k70000, ByteOrder::big), k70000},
        // Read in the wrong order, 0x012C would be 0x2C01 bytes: too long.
        BodyCase{"Prefix81WrongOrder", kBig + "\x01\x2B\x81\x2C\x01"s + k300, ""},
        BodyCase{"LeadByte9CIsALength", kLittle + "\x01\x2B\x9C"s + std::string(156, 'z') + "tail", std::string(156, 'z')},
        BodyCase{"Prefix81Truncated", kLittle + "\x01\x2B\x81\x05"s, ""},
        BodyCase{"Prefix82Truncated", kLittle + "\x01\x2B\x82\x05\x00\x00"s, ""},
        BodyCase{"LengthOneTooLong", kLittle + "\x01\x2B\x06Hello", ""},
        BodyCase{"InvalidUtf8", kLittle + "\x01\x2B\x03\x61\xC3\x28"s, ""},
        // Only the first marker is tried, even when a later one would read.
        BodyCase{"FirstMarkerOnly", kLittle + "\x84\x01\x2B\x80\x00\x84\x01\x2B\x05Hello"s, ""},
        BodyCase{"ReservedLead83", kLittle + "\x01\x2B\x83\x05Hello"s, ""},
        BodyCase{"Utf16", "\xFF\xFE"s + "H\0i\0\x3D\xD8\x00\xDE"s, "Hi\xF0\x9F\x98\x80"},
        BodyCase{"Utf16Fixture", fixtures::utf16Body(u"Gr\u00FC\u00DFe"), "Gr\xC3\xBC\xC3\x9F" "e"},
        BodyCase{"Utf16OddLength", "\xFF\xFE" "H\0i"s, ""},
        BodyCase{"Utf16LoneSurrogate", "\xFF\xFE" "\x3D\xD8"s, ""},
        BodyCase{"Unknown", "plain text", ""}));

TEST(DecodeTypedString, ReadsAtTheGivenPosition) {
  const std::string data = "ab\x03xyz"s;
  EXPECT_EQ(decodeTypedString(data, 2, true), "xyz");
  EXPECT_EQ(decodeTypedString(data, 6, true), std::nullopt);  // past the end
  EXPECT_EQ(decodeTypedString("\x80"s, 0, true), std::nullopt);
  EXPECT_EQ(decodeTypedString("\x91"s, 0, true), std::nullopt);
  EXPECT_EQ(decodeTypedString("\x00"s, 0, true), "");
}

// bodyText reads a real row, so SQLite's own NULL and blob handling is part
// of what is tested.
class BodyText : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(sqlite3_open(":memory:", &raw_), SQLITE_OK); db_.reset(raw_); }

  std::string run(const std::optional<std::string>& text, const std::optional<std::string>& body) {
    sqlite3_stmt* raw = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_.get(), "SELECT ?, ?", -1, &raw, nullptr), SQLITE_OK);
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> s(raw, sqlite3_finalize);
    if (text) sqlite3_bind_text(s.get(), 1, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
    if (body) sqlite3_bind_blob(s.get(), 2, body->data(), static_cast<int>(body->size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(s.get()), SQLITE_ROW);
    std::string viaFunction = messages::bodyText(s.get(), 0, 1);
    // The reader used by the search must agree, also with stale buffers.
    EXPECT_EQ(std::string(reader_.read(s.get(), 0, 1)), viaFunction);
    // So must the search's read, once the caller has checked and cut it.
    const auto scanned = reader_.readForScan(s.get(), 0, 1);
    std::string unchecked(scanned.text);
    if (!scanned.validated && !text::isValidUtf8(unchecked)) {
      unchecked.clear();
    } else if (scanned.overCap) {
      unchecked = reader_.capped(unchecked);
    }
    EXPECT_EQ(unchecked, viaFunction);
    return viaFunction;
  }

 private:
  sqlite3* raw_ = nullptr;
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db_{nullptr, sqlite3_close};
  messages::BodyReader reader_;
};

TEST_F(BodyText, PicksTheSourceAndCleans) {
  const std::string body = fixtures::archivedBody("from the body");
  EXPECT_EQ(run(std::nullopt, std::nullopt), "");
  EXPECT_EQ(run("", std::nullopt), "");
  EXPECT_EQ(run(std::nullopt, body), "from the body");
  EXPECT_EQ(run("", body), "from the body");
  EXPECT_EQ(run("column", body), "column");
  // A text of placeholders is still a text: the body is not looked at.
  EXPECT_EQ(run("\xEF\xBF\xBC ", body), "");
  EXPECT_EQ(run(" \n\t line one\nline two \r\n", std::nullopt), "line one\nline two");
  EXPECT_EQ(run("\xE2\x80\x83\xC2\xA0wide\xE3\x80\x80", std::nullopt), "wide");  // Unicode spaces
  EXPECT_EQ(run(std::nullopt, fixtures::archivedBody("\xEF\xBF\xBC photo \xEF\xBF\xBC")), "photo");
  EXPECT_EQ(run("a\xEF\xBF\xBC" "b", std::nullopt), "ab");
  // A bad byte in the column is repaired, not dropped or passed on.
  EXPECT_EQ(run("caf\xE9!", std::nullopt), "caf\xEF\xBF\xBD!");
  // A body that is not UTF-8 is nothing, also when trimming would leave a
  // bad byte at an end or removing U+FFFC would join the bytes around it.
  EXPECT_EQ(run(std::nullopt, fixtures::archivedBody("caf\xE9!")), "");
  EXPECT_EQ(run(std::nullopt, fixtures::archivedBody(" ok \xC3 ")), "");
  EXPECT_EQ(run(std::nullopt, fixtures::archivedBody("\xE2\xEF\xBF\xBC\x82\xAC")), "");
  // Before or after the cut of a long text.
  EXPECT_EQ(run(std::nullopt, fixtures::archivedBody("\xE9" + std::string(4001, 'a'))), "");
  EXPECT_EQ(run(std::nullopt, fixtures::archivedBody(std::string(4001, 'a') + "\xE9")), "");
}

TEST_F(BodyText, CapsAtFourThousandCharacters) {
  // Family emoji: one character of 25 bytes and 7 code points, so counting
  // bytes or code units cuts in the wrong place.
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6";
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  EXPECT_EQ(run(repeat(family, 4000), std::nullopt), repeat(family, 4000));
  EXPECT_EQ(run(repeat(family, 4001), std::nullopt), repeat(family, 4000) + "\xE2\x80\xA6");
  EXPECT_EQ(run(std::nullopt, fixtures::archivedBody(repeat("e\xCC\x81", 4001))), repeat("e\xCC\x81", 4000) + "\xE2\x80\xA6");
  EXPECT_EQ(run(std::nullopt, fixtures::archivedBody(repeat(family, 4000))), repeat(family, 4000));
  EXPECT_EQ(run(std::nullopt, fixtures::archivedBody(" " + repeat(family, 4001))), repeat(family, 4000) + "\xE2\x80\xA6");
  EXPECT_EQ(run(std::string(4000, 'a'), std::nullopt), std::string(4000, 'a'));
  EXPECT_EQ(run(std::string(4001, 'a'), std::nullopt), std::string(4000, 'a') + "\xE2\x80\xA6");
  // CR LF is one character.
  EXPECT_EQ(run("x" + repeat("\r\n", 4000) + "y", std::nullopt), "x" + repeat("\r\n", 3999) + "\xE2\x80\xA6");
}

}  // namespace
}  // namespace tembro::test
