#pragma once
// Word-prefix matching and digit extraction for address-book lookups.
#include <string>
#include <string_view>
#include <vector>

namespace tembro::text {

// Whether `needle` starts at the beginning of some word of a text, ignoring
// case and diacritics. A word begins the text or follows white space or a
// hyphen, so "web" finds "Jonas Weber" and "lena" finds "Anna-Lena". ASCII
// texts take a byte path; others are folded with fold().
class WordPrefixMatcher {
 public:
  explicit WordPrefixMatcher(std::string_view needle);
  bool foundIn(std::string_view text) const;

 private:
  std::string asciiNeedle_;  // lower-cased, when the needle is ASCII
  bool needleIsAscii_ = false;
  std::u16string foldedNeedle_;
};

// The words of a text split at Unicode white space; none for a text of
// blanks.
std::vector<std::string> splitWhitespace(std::string_view s);

// The decimal digits of a text as ASCII digits: every Unicode decimal digit
// (general category Nd) counts as its value, everything else is dropped.
std::string decimalDigits(std::string_view s);

// The number of characters (grapheme clusters) that are numbers: those whose
// first code point has a Unicode numeric type (digits, fractions, numerals).
std::size_t numberCharacterCount(std::string_view s);

}  // namespace tembro::text
