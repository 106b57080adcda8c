/*
 * Pins down the text helpers on input where bytes, code points, UTF-16 units and user-visible
 * characters give different counts. The three shared constants are clusters of several code
 * points, joined without separators so that the cluster breaks must come from the text itself.
 * Later cases cover case and accent folding, trimming, UTF-8 checks and repair, and UTF-16
 * decoding. Each test stands alone, and expected values are written as raw bytes, so a change in
 * normalisation shows up as a failure.
 */
#include "text/text.h"

#include <gtest/gtest.h>

#include "text/fold.h"

namespace tembro::text {
namespace {

// Multi-code-point clusters, so that counting bytes or code units fails.
const std::string kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // ZWJ sequence
const std::string kFlag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";                                            // regional pair
const std::string kCombined = "e\xCC\x81";                                                              // e + acute

TEST(Graphemes, CountsClustersNotBytes) {
  EXPECT_EQ(graphemeCount(""), 0u);
  EXPECT_EQ(graphemeCount("abc"), 3u);
  EXPECT_EQ(graphemeCount("a\r\nb"), 3u) << "CR LF is one cluster";
  // Only CR followed by LF joins; in the reverse order each stands alone, giving a, LF, CR, b.
  EXPECT_EQ(graphemeCount("a\n\rb"), 4u);
  EXPECT_EQ(graphemeCount(kFamily + kFlag + kCombined + "x"), 4u);
  // The second argument caps the count: three clusters are present, but the answer is 2.
  EXPECT_EQ(graphemeCount(kFamily + kFamily + kFamily, 2), 2u) << "stops early";
}

TEST(Graphemes, PrefixAndTruncate) {
  std::string s = kFamily + "a" + kCombined + kFlag;
  EXPECT_EQ(graphemePrefix(s, 2), kFamily + "a");
  EXPECT_EQ(graphemePrefix(s, 3), kFamily + "a" + kCombined);
  EXPECT_EQ(graphemePrefix(s, 10), s);
  EXPECT_EQ(graphemePrefix("a\r\nb", 2), "a\r\n");
  // s holds exactly four clusters, so a limit of 4 cuts nothing. With a limit of 3 the suffix
  // comes on top of the limit, and the result has four clusters.
  EXPECT_EQ(truncateGraphemes(s, 4, "\xE2\x80\xA6"), s) << "nothing cut, no suffix";
  EXPECT_EQ(truncateGraphemes(s, 3, "\xE2\x80\xA6"), kFamily + "a" + kCombined + "\xE2\x80\xA6");
  EXPECT_EQ(truncateGraphemes(std::string(4001, 'x'), 4000, "!"), std::string(4000, 'x') + "!");
  EXPECT_EQ(truncateGraphemes(std::string(4000, 'x'), 4000, "!"), std::string(4000, 'x'));
}

TEST(Graphemes, Split) {
  EXPECT_EQ(graphemes("a\r\nb\t"), (std::vector<std::string>{"a", "\r\n", "b", "\t"}));
  EXPECT_EQ(graphemes(kCombined + kFamily + "\r"), (std::vector<std::string>{kCombined, kFamily, "\r"}));
  EXPECT_TRUE(graphemes("").empty());
}

TEST(Case, LowerAndEquality) {
  EXPECT_EQ(toLower("ABC def"), "abc def");
  EXPECT_EQ(toLower("\xC3\x89TAT \xCE\xA3"), "\xC3\xA9tat \xCF\x83") << "É, final sigma in isolation";
  EXPECT_EQ(toLower("\xC4\xB0"), "i\xCC\x87") << "full lower-casing of İ is two code points";
  EXPECT_TRUE(equalsIgnoringCase("Work", "wORK"));
  // Lower-casing alone would not match these, since ß stays one letter; full case folding turns it
  // into "ss".
  EXPECT_TRUE(equalsIgnoringCase("Stra\xC3\x9F" "e", "STRASSE"));
  EXPECT_FALSE(equalsIgnoringCase("Work", "Works"));
  EXPECT_FALSE(equalsIgnoringCase("caf\xC3\xA9", "cafe")) << "case only, not diacritics";
}

TEST(Fold, ContainsIgnoringCaseAndDiacritics) {
  struct {
    std::string haystack, needle;
    bool found;
  } cases[] = {
      {"Hello World", "WORLD", true},
      {"Caf\xC3\xA9 au lait", "cafe", true},
      {"cafe", "CAF\xC3\x89", true},
      {"Cafe\xCC\x81", "caf\xC3\xA9", true},
      {"\xC3\x85ngstr\xC3\xB6m", "angstrom", true},
      {"STRASSE", "stra\xC3\x9F" "e", true},
      {"hello", "world", false},
      {"abc", "", true},
      {"", "a", false},
      {"100%", "0%", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(containsFolded(c.haystack, c.needle), c.found) << c.haystack << " / " << c.needle;
  }
  // One matcher serves several haystacks, so a call must not affect the next one's answer.
  FoldedMatcher m("resume");
  EXPECT_TRUE(m.foundIn("My R\xC3\xA9sum\xC3\xA9"));
  EXPECT_TRUE(m.foundIn("RESUME"));
  EXPECT_FALSE(m.foundIn("resum"));
}

TEST(Trim, UnicodeWhiteSpaceAndLineBreaks) {
  EXPECT_EQ(trimWhitespace("  \t\n a b \r\n"), "a b");
  EXPECT_EQ(trimWhitespace("\xC2\xA0\xE2\x80\xA8x\xE3\x80\x80"), "x") << "NBSP, line separator, ideographic space";
  EXPECT_EQ(trimWhitespace("a\n\nb"), "a\n\nb");
  EXPECT_EQ(trimWhitespace(" \n "), "");
  EXPECT_EQ(trimWhitespace("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx") << "zero-width space is not white space";
}

TEST(Utf8, ValidateAndRepair) {
  EXPECT_TRUE(isValidUtf8("plain \xC3\xA9 " + kFamily));
  // In order: a byte UTF-8 never uses, a lead byte alone, an overlong slash, an encoded surrogate,
  // a value above U+10FFFF, and a three-byte sequence cut short.
  for (std::string bad : {"\xFF", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xE2\x82"}) {
    EXPECT_FALSE(isValidUtf8(bad)) << bad;
  }
  EXPECT_EQ(repairUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(repairUtf8("\xC3\xA9"), "\xC3\xA9");
  // The two bytes of the cut-off sequence become one U+FFFD together, not one each.
  EXPECT_EQ(repairUtf8("x\xE2\x82"), "x\xEF\xBF\xBD");
}

TEST(Utf16, DecodeLittleEndian) {
  // The explicit length keeps the embedded zero bytes; without it the string would end after "H".
  EXPECT_EQ(decodeUtf16LE(std::string("H\0i\0", 4)), "Hi");
  // The bytes read as D83D DE00, which combine to U+1F600.
  EXPECT_EQ(decodeUtf16LE(std::string("\x3D\xD8\x00\xDE", 4)), "\xF0\x9F\x98\x80") << "surrogate pair";
  EXPECT_EQ(decodeUtf16LE(""), "");
  EXPECT_EQ(decodeUtf16LE(std::string("H\0i", 3)), std::nullopt) << "odd length";
  EXPECT_EQ(decodeUtf16LE(std::string("\x3D\xD8", 2)), std::nullopt) << "lone surrogate";
  // One unit for "a" plus a surrogate pair for each of the flag's two code points: 1 + 2 + 2.
  EXPECT_EQ(toUtf16("a" + kFlag).size(), 5u);
}

TEST(Remove, EveryOccurrenceOfOneCodePoint) {
  // U+FFFC is EF BF BC in UTF-8, placed here at the start, middle and end. The literals are split
  // because "a" and "b" would otherwise be read as further hex digits.
  EXPECT_EQ(removeCodePoint("\xEF\xBF\xBC" "a\xEF\xBF\xBC" "b\xEF\xBF\xBC", 0xFFFC), "ab");
  EXPECT_EQ(removeCodePoint("abc", 0xFFFC), "abc");
}

}  // namespace
}  // namespace tembro::text
