// The search's text services must answer exactly as the general ones.
#include <gtest/gtest.h>

#include "text/fold.h"
#include "text/scan.h"
#include "text/text.h"

namespace tembro::text {
namespace {

const std::vector<std::string> kTexts = {
    "",
    "plain ascii, CR LF\r\nand a lone \r and \n",
    "e\xCC\x81t\xC3\xA9 caf\xC3\xA9 na\xC3\xAFve",                      // combining and precomposed
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 family",  // ZWJ sequence
    "flags \xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7x",          // regional indicators
    "\xE2\x9D\xA4\xEF\xB8\x8F\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD ok",                       // VS16, skin tone
    "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7 \xE0\xA4\xA8\xE0\xA4\xBF",                     // Devanagari
    "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB",         // Hangul, jamo
    "STRASSE stra\xC3\x9F" "e \xE1\xBA\x9E \xEF\xAC\x81le \xE2\x84\xAA" "elvin \xC4\xB0stanbul",
    "a\xCC\x81\xE1\xB7\x8E\xCC\xB8 mixed marks \xF0\x9D\x85\x9F\xF0\x9D\x85\xA5 music",  // Mc with ccc
    "x\r\n\xCC\x81y",
    // Long ASCII runs go eight bytes at a time: put CR LF and marks on and
    // around the word edges.
    "abcdefg\r\nhijklmnopqrstuvw\rxyz0123456789",
    "abcdefgh\xCC\x81ijklmnopq\r\n",
    std::string(20, 'a') + "\r\n" + std::string(13, 'b') + "e\xCC\x81" + std::string(7, 'c') + "\xF0\x9F\x98\x82",
};

TEST(GraphemePrefixBytes, AgreesWithTheGeneralService) {
  for (const std::string& t : kTexts) {
    for (std::size_t n = 0; n <= graphemeCount(t) + 1; ++n) {
      EXPECT_EQ(graphemePrefixBytes(t, n), graphemePrefix(t, n).size()) << t << " n=" << n;
    }
  }
}

TEST(IsValidUtf8Fast, ChecksPastTheAsciiRun) {
  for (const std::string& t : kTexts) EXPECT_TRUE(isValidUtf8Fast(t)) << t;
  EXPECT_FALSE(isValidUtf8Fast("abcdefghij\xC3"));
  EXPECT_FALSE(isValidUtf8Fast("abcdefgh\x80"));
  EXPECT_EQ(asciiPrefixLength("abcdefghijk\xC3\xA9"), 11u);
}

TEST(FoldedSearcher, AgreesWithFoldedMatcher) {
  const std::vector<std::string> needles = {"cafe", "CAF\xC3\x89", "ete", "strasse", "ss", "fi", "k", "istanbul",
                                            "\xCC\x81", "\xE0\xA4\xB7", "\xF0\x9F\x91\x8D", "music", "e y", "\xC3\x9F",
                                            "\xED\x95\x9C"};
  for (const std::string& needle : needles) {
    FoldedSearcher searcher(needle);  // one searcher over all texts, as the search uses it
    FoldedMatcher matcher(needle);
    for (const std::string& t : kTexts) {
      EXPECT_EQ(searcher.foundIn(t), matcher.foundIn(t)) << needle << " in " << t;
    }
  }
  EXPECT_TRUE(FoldedSearcher("stra\xC3\x9F" "e").foundIn("STRASSE"));
  EXPECT_TRUE(FoldedSearcher("cafe").foundIn("CAFE\xCC\x81 noir"));
  EXPECT_FALSE(FoldedSearcher("cafe").foundIn("caf noir"));
}

}  // namespace
}  // namespace tembro::text
