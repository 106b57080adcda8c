// The text services must answer exactly as ICU does on the whole text:
// grapheme clusters from ICU's break iterator, folding and lower-casing as
// ICU's normalizer and case mappings give them, character properties as
// ICU has them, UTF-8 validity as ICU's decoder sees it. ICU is the
// reference here only; the services themselves use utf8proc's tables.
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "text/fold.h"
#include "text/text.h"
#include "text/words.h"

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
    // Letters that stand alone next to ones that join: Cyrillic, CJK, kana
    // with a voicing mark, Hangul syllables after jamo, Thai vowels.
    "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\xD0\xB9\xCC\x88 \xE4\xBD\xA0\xE5\xA5\xBD\xE3\x81\x8B\xE3\x82\x99",
    "\xE1\x84\x80\xEA\xB0\x80\xEA\xB0\x81\xE1\x85\xA1\xE0\xB8\x81\xE0\xB8\xB3\xE0\xB8\x81\xE0\xB8\xB1",
    "\xD8\xA7\xD9\x84\xD9\x8E\xD8\xB9\xD8\xB1\xD9\x8E\xD8\xA8\xD9\x90\xD9\x8A\xD9\x91\xD8\xA9 \xD8\x80\xD9\xA1",  // harakat, prepend
};

// Cluster boundaries of the whole text, by ICU.
std::vector<std::size_t> referenceBoundaries(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> iter(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  UText* text = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
  iter->setText(text, status);
  std::vector<std::size_t> out;
  for (int32_t b = iter->next(); b != icu::BreakIterator::DONE; b = iter->next()) out.push_back(static_cast<std::size_t>(b));
  utext_close(text);
  EXPECT_TRUE(U_SUCCESS(status));
  return out;
}

void expectClustersAsIcu(const std::string& t) {
  const std::vector<std::size_t> reference = referenceBoundaries(t);
  EXPECT_EQ(graphemeCount(t), reference.size()) << t;
  for (std::size_t n = 0; n <= reference.size() + 1; ++n) {
    const std::size_t expected = std::min(n, reference.size()) == 0 ? 0 : reference[std::min(n, reference.size()) - 1];
    ASSERT_EQ(graphemePrefix(t, n).size(), expected) << t << " n=" << n;
    if (isValidUtf8(t)) {
      ASSERT_EQ(graphemePrefixBytes(t, n), expected) << t << " n=" << n;
    }
  }
}

TEST(Clusters, AgreeWithIcuOnWholeTexts) {
  for (const std::string& t : kTexts) expectClustersAsIcu(t);
  // Every pair of neighbouring code points of Unicode, in chunks.
  for (UChar32 first = 0x80; first <= 0x10FFFF; first += 48) {
    std::string chunk;
    for (UChar32 c = first; c < first + 48 && c <= 0x10FFFF; ++c) {
      if (U_IS_SURROGATE(c)) continue;
      char buf[4];
      int32_t n = 0;
      U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(buf), n, c);
      chunk.append(buf, static_cast<std::size_t>(n));
    }
    ASSERT_EQ(graphemeCount(chunk), referenceBoundaries(chunk).size()) << "from U+" << std::hex << first;
  }
  // Pieces of many kinds in random order, ill-formed bytes among them.
  const std::vector<std::string> pieces = {
      "a", " ", "\r", "\n", "\r\n", "\xCC\x81", "\xE2\x80\x8D", "\xEF\xB8\x8F", "\xF0\x9F\x91\x8D", "\xF0\x9F\x8F\xBD",
      "\xF0\x9F\x87\xA9", "\xE1\x84\x80", "\xE1\x85\xA1", "\xE1\x86\xA8", "\xEA\xB0\x80", "\xE0\xA4\x95", "\xE0\xA5\x8D",
      "\xE0\xA4\xB7", "\xE0\xA4\xBF", "\xD8\x80", "\xE0\xB8\xB3", "\xD0\xB6", "\xE4\xBD\xA0", "\xE3\x82\x99", "\xFF", "\x80",
      "\t", "\x7F", "\xD6\xB0", "\xE0\xA4\x82", "\xE2\x9D\xA4", "\xF3\xA0\x80\xA0", "\xF0\x9F\x87\xAA"};
  std::mt19937 rng(7);
  for (int round = 0; round < 1500; ++round) {
    std::string t;
    for (int k = 0, n = 1 + static_cast<int>(rng() % 24); k < n; ++k) t += pieces[rng() % pieces.size()];
    expectClustersAsIcu(t);
  }
}

TEST(Utf8, ValidAsIcuDecodesIt) {
  auto reference = [](std::string_view s) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    int32_t i = 0, n = static_cast<int32_t>(s.size());
    while (i < n) {
      UChar32 c;
      U8_NEXT(p, i, n, c);
      if (c < 0) return false;
    }
    return true;
  };
  // Every lead byte with every second and third byte, behind an ASCII run
  // (the word-at-a-time path) and at the start.
  for (int a = 0x80; a <= 0xFF; ++a) {
    for (int b = 0; b <= 0xFF; ++b) {
      for (int c : {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF}) {
        std::string s{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), '\x80'};
        ASSERT_EQ(isValidUtf8(s), reference(s)) << std::hex << a << ' ' << b << ' ' << c;
        ASSERT_EQ(isValidUtf8("abcdefghi" + s), reference(s));
      }
    }
  }
  for (const std::string& t : kTexts) {
    EXPECT_TRUE(isValidUtf8(t)) << t;
    EXPECT_EQ(codePointCount(t), static_cast<std::size_t>(icu::UnicodeString::fromUTF8(t).countChar32())) << t;
  }
  EXPECT_FALSE(isValidUtf8("abcdefghij\xC3"));
  EXPECT_FALSE(isValidUtf8("abcdefgh\x80"));
  EXPECT_EQ(asciiPrefixLength("abcdefghijk\xC3\xA9"), 11u);
}

TEST(FoldedMatcher, AgreesWithFoldingBothTexts) {
  const std::vector<std::string> needles = {"cafe", "CAF\xC3\x89", "ete", "strasse", "ss", "fi", "k", "istanbul",
                                            "\xCC\x81", "\xE0\xA4\xB7", "\xF0\x9F\x91\x8D", "music", "e y", "\xC3\x9F",
                                            "\xED\x95\x9C", "kelvin", "i", "x", "\xD0\xBF\xD1\x80\xD0\xB8",
                                            "@a", "z[", "`a", "z{", "?@ab",
                                            "\xE6\x85\x82"};  // U+6142: its bytes straddle two units below
  std::vector<std::string> texts = kTexts;
  texts.push_back("\xCE\x90 \xEF\xAC\x81 \xC5\xBF \xE2\x84\xAA");  // folds that grow or turn ASCII
  texts.push_back("caf\xFF" "e");                                  // ill-formed
  texts.push_back("\xE4\x88\x80" "a");                             // U+4200 U+0061
  std::string printable;  // the letters' neighbours in ASCII, eight at a time
  for (char c = ' '; c <= '~'; ++c) printable += c;
  texts.push_back(printable);
  for (const std::string& needle : needles) {
    FoldedMatcher matcher(needle);  // one matcher over all texts, as the search uses it
    for (const std::string& t : texts) {
      const bool expected = fold(needle).empty() || fold(t).find(fold(needle)) != std::u16string::npos;
      EXPECT_EQ(matcher.foundIn(t), expected) << needle << " in " << t;
      const std::optional<bool> checked = matcher.foundInIfValid(t);
      EXPECT_EQ(checked, isValidUtf8(t) ? std::optional<bool>(expected) : std::nullopt) << needle << " in " << t;
    }
  }
  EXPECT_TRUE(FoldedMatcher("stra\xC3\x9F" "e").foundIn("STRASSE"));
  EXPECT_TRUE(FoldedMatcher("cafe").foundIn("CAFE\xCC\x81 noir"));
  EXPECT_FALSE(FoldedMatcher("cafe").foundIn("caf noir"));
  EXPECT_TRUE(FoldedMatcher("file").foundIn("\xEF\xAC\x81le")) << "the fi ligature folds to ASCII";
  EXPECT_FALSE(FoldedMatcher("ab").foundIn("a\xD0\xB6" "b")) << "a letter that stays non-ASCII separates";
}

// An ASCII needle is matched on a projection of the text in which most
// code points are looked up in a table generated from ICU: every code point
// must project as it folds, between ASCII letters ("ab" in "a", c, "b")
// and where its fold holds ASCII (each ASCII letter of the fold in c alone).
TEST(FoldedMatcher, EveryCodePointProjectsAsItFolds) {
  FoldedMatcher between("ab");
  std::vector<std::unique_ptr<FoldedMatcher>> single(0x80);
  for (UChar32 c = 0x80; c <= 0x10FFFF; ++c) {
    if (U_IS_SURROGATE(c)) continue;
    char utf8[4];
    int32_t n = 0;
    U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(utf8), n, c);
    const std::string cp(utf8, static_cast<std::size_t>(n));
    const std::string text = "a" + cp + "b";
    const bool expected = fold(text).find(u"ab") != std::u16string::npos;
    ASSERT_EQ(between.foundIn(text), expected) << "U+" << std::hex << c;
    for (char16_t u : fold(cp)) {
      if (u >= 0x80) continue;
      auto& m = single[u];
      if (!m) m = std::make_unique<FoldedMatcher>(std::string(1, static_cast<char>(u)));
      ASSERT_TRUE(m->foundIn(cp)) << "U+" << std::hex << c << " folds to hold " << static_cast<char>(u);
    }
  }
}

// The matcher decodes as it goes and must find every ill-formed sequence
// that the UTF-8 check finds: every lead byte, every second byte, and
// continuation bytes and their neighbours after, inside a text and at its end.
TEST(FoldedMatcher, JudgesValidityAsTheUtf8Check) {
  FoldedMatcher ascii("x"), wide("\xD0\xB6");
  const unsigned char tails[] = {0x7F, 0x80, 0xBF, 0xC0};
  for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
    for (unsigned second = 0; second <= 0xFF; ++second) {
      for (unsigned char third : tails) {
        for (unsigned char fourth : tails) {
          std::string t = {'x', static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third),
                           static_cast<char>(fourth)};
          for (int cut : {0, 1, 2}) {
            const std::string text = t.substr(0, t.size() - static_cast<std::size_t>(cut));
            const bool valid = isValidUtf8(text);
            ASSERT_EQ(ascii.foundInIfValid(text).has_value(), valid) << std::hex << lead << " " << second;
            ASSERT_EQ(wide.foundInIfValid(text).has_value(), valid) << std::hex << lead << " " << second;
          }
        }
      }
    }
  }
}

TEST(Trim, TakesWhatIcuCallsWhiteSpaceFromBothEnds) {
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (U_IS_SURROGATE(c)) continue;
    char utf8[4];
    int32_t n = 0;
    U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(utf8), n, c);
    const std::string cp(utf8, static_cast<std::size_t>(n));
    const std::string padded = cp + "x" + cp;
    ASSERT_EQ(trimmedView(padded), u_isUWhiteSpace(c) ? "x" : padded) << "U+" << std::hex << c;
  }
}

std::string utf8Of(UChar32 c) {
  char utf8[4];
  int32_t n = 0;
  U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(utf8), n, c);
  return std::string(utf8, static_cast<std::size_t>(n));
}

// What fold() promises, computed by ICU: NFD, full case folding, then every
// nonspacing mark dropped.
std::u16string icuFold(std::string_view s) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  UErrorCode status = U_ZERO_ERROR;
  u = icu::Normalizer2::getNFDInstance(status)->normalize(u, status);
  EXPECT_TRUE(U_SUCCESS(status));
  u.foldCase(U_FOLD_CASE_DEFAULT);
  std::u16string out;
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
    const UChar32 c = u.char32At(i);
    if (u_charType(c) == U_NON_SPACING_MARK) continue;
    for (int32_t k = 0; k < U16_LENGTH(c); ++k) out.push_back(u.charAt(i + k));
  }
  return out;
}

std::string icuLower(const std::string& s) {
  std::string out;
  icu::UnicodeString::fromUTF8(s).toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

TEST(Fold, EveryCodePointAndTextFoldsAsIcu) {
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (U_IS_SURROGATE(c)) continue;
    const std::string cp = utf8Of(c);
    ASSERT_EQ(fold(cp), icuFold(cp)) << "U+" << std::hex << c;
  }
  std::vector<std::string> texts = kTexts;
  // Marks that canonical ordering moves, folds that make marks or lose
  // them, and ill-formed bytes (each maximal subpart one U+FFFD).
  texts.push_back("\xCE\xB1\xCD\x85\xCC\x81 \xE1\xBE\xB3\xCC\x81 a\xCC\x95\xCC\x81\xD6\xB0 I\xCC\x87\xC4\xB0");
  texts.push_back("\xF0\x9D\x85\xA0\xF0\x9D\x85\xA5\xF0\x9D\x85\xAE\xCC\x81 \xE0\xBD\xB3\xE0\xBD\xB1");
  texts.push_back("caf\xFF" "e \xE2\x82 \xF0\x9F\x98 \xED\xA0\x80 \xC0\xAF");
  for (const std::string& t : texts) EXPECT_EQ(fold(t), icuFold(t)) << t;
}

// Full lower-casing, as ICU's root locale does it: every code point alone,
// and the capital sigma after and before each code point, where the rule
// for a sigma that ends a word looks across case-ignorable ones.
TEST(Case, LowerAsIcuForEveryCodePointAndSigmaContext) {
  const std::string sigma = "\xCE\xA3";
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (U_IS_SURROGATE(c)) continue;
    const std::string cp = utf8Of(c);
    for (const std::string& t : {cp, cp + sigma, "A" + cp + sigma, "A" + sigma + cp + "a", "A" + sigma + cp}) {
      ASSERT_EQ(toLower(t), icuLower(t)) << "U+" << std::hex << c;
    }
    const std::string upper = [&] {
      std::string out;
      icu::UnicodeString::fromUTF8(cp).toUpper(icu::Locale::getRoot()).toUTF8String(out);
      return out;
    }();
    ASSERT_EQ(equalsIgnoringCase(cp, upper),
              icu::UnicodeString::fromUTF8(cp).foldCase() == icu::UnicodeString::fromUTF8(upper).foldCase())
        << "U+" << std::hex << c;
  }
  EXPECT_EQ(toLower("\xCE\x91\xCE\xA3\xE2\x80\x99 \xCE\xA3\xCE\x91 A\xCE\xA3." "\xCE\x91"),
            icuLower("\xCE\x91\xCE\xA3\xE2\x80\x99 \xCE\xA3\xCE\x91 A\xCE\xA3." "\xCE\x91"));
}

// The properties the address-book matching reads: Unicode decimal digits
// and their values, numeric characters, and the white space and dashes
// that start a word.
TEST(Properties, AsIcuForEveryCodePoint) {
  WordPrefixMatcher b("b");
  for (UChar32 c = 0x80; c <= 0x10FFFF; ++c) {
    if (U_IS_SURROGATE(c)) continue;
    const std::string cp = utf8Of(c);
    const std::string digit = u_charType(c) == U_DECIMAL_DIGIT_NUMBER && u_charDigitValue(c) >= 0
                                  ? std::string(1, static_cast<char>('0' + u_charDigitValue(c)))
                                  : "";
    ASSERT_EQ(decimalDigits(cp), digit) << "U+" << std::hex << c;
    const bool numeric = u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
    ASSERT_EQ(numberCharacterCount(cp + "x"), numeric ? 1u : 0u) << "U+" << std::hex << c;
    ASSERT_EQ(splitWhitespace("a" + cp + "b").size(), u_isUWhiteSpace(c) ? 2u : 1u) << "U+" << std::hex << c;
    // A word starts after the last code point of the code point's fold.
    const std::u16string folded = icuFold(cp);
    bool separates = false;
    if (!folded.empty()) {
      const UChar32 last = icu::UnicodeString(folded.data(), static_cast<int32_t>(folded.size())).char32At(
          static_cast<int32_t>(folded.size()) - 1);
      separates = u_isUWhiteSpace(last) || u_hasBinaryProperty(last, UCHAR_DASH);
    }
    ASSERT_EQ(b.foundIn("\xC3\xA9" + cp + "b"), separates) << "U+" << std::hex << c;
  }
}

}  // namespace
}  // namespace tembro::text
