#pragma once
// Code points and their properties for the text services: utf8proc's
// tables (Unicode 15.0, as ICU 72 has it) and the few properties it lacks.
// Its tables hold no pointers, so nothing of them is relocated at start.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tembro::text::unicode {

constexpr char32_t kReplacementCharacter = 0xFFFD;
// What next() answers for an ill-formed sequence.
constexpr char32_t kIllFormed = 0xFFFFFFFF;

// The code point at s[i], moving i past it; for an ill-formed sequence,
// kIllFormed, with i moved past its maximal subpart (at least one byte),
// as the Unicode Standard recommends for substitution (section 3.9).
char32_t next(std::string_view s, std::size_t& i);
// The code point that ends just before s[end], moving end to its start;
// kIllFormed, end unchanged, when the bytes there are not one.
char32_t previous(std::string_view s, std::size_t& end);
void appendUtf8(std::string& out, char32_t c);
void appendUtf16(std::u16string& out, char32_t c);

bool isWhiteSpace(char32_t c);  // White_Space
bool isDash(char32_t c);        // Dash
bool isNonspacingMark(char32_t c);
int combiningClass(char32_t c);
// The value of a decimal digit (general category Nd), else -1.
int decimalDigitValue(char32_t c);
// Whether the code point has a numeric value (Numeric_Type is not None).
bool isNumeric(char32_t c);

// Canonical decomposition (NFD) of the code points of `s`, in canonical
// order; ill-formed sequences become U+FFFD.
std::u32string canonicalDecomposition(std::string_view s);
// Full case folding (the default, not Turkic) of one code point, appended.
void appendCaseFolding(std::u32string& out, char32_t c);
// Full lower-casing without a language: the simple mappings, İ to i and a
// dot above, and Σ to ς where it ends a word (Final_Sigma).
std::string toLower(std::string_view s);

// Extended grapheme clusters (UAX #29) as ICU 72 draws them: the rules of
// Unicode 15.0 and ICU's own for Indic conjuncts (a linking consonant, a
// virama and a linking consonant stay together).
class ClusterScanner {
 public:
  explicit ClusterScanner(std::string_view s) : s_(s) {}
  // The byte offset where the next cluster ends; npos after the last.
  std::size_t next();

 private:
  std::string_view s_;
  std::size_t i_ = 0;
  bool started_ = false;
  bool finished_ = false;
  char32_t previous_ = 0;
  std::int32_t state_ = 0;  // utf8proc's, for emoji and regional indicators
  int conjunct_ = 0;         // 1 after a linking consonant, 2 after its virama
};

}  // namespace tembro::text::unicode
