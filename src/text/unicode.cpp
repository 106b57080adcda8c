#include "text/unicode.h"

#include <utf8proc.h>

#include <algorithm>
#include <iterator>
#include <utility>

namespace tembro::text::unicode {
namespace {

using Range = std::pair<char32_t, char32_t>;

template <std::size_t N>
bool inRanges(const Range (&ranges)[N], char32_t c) {
  const auto* it = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                                    [](char32_t v, const Range& r) { return v < r.first; });
  return it != std::begin(ranges) && c <= (it - 1)->second;
}

// Properties utf8proc does not carry, from the Unicode 15.0 data files;
// tests/text hold each to ICU's answer for every code point.
constexpr Range kWhiteSpace[] = {
    {0x0009, 0x000D}, {0x0020, 0x0020}, {0x0085, 0x0085}, {0x00A0, 0x00A0}, {0x1680, 0x1680},
    {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000}};
constexpr Range kDash[] = {
    {0x002D, 0x002D}, {0x058A, 0x058A}, {0x05BE, 0x05BE}, {0x1400, 0x1400}, {0x1806, 0x1806},
    {0x2010, 0x2015}, {0x2053, 0x2053}, {0x207B, 0x207B}, {0x208B, 0x208B}, {0x2212, 0x2212},
    {0x2E17, 0x2E17}, {0x2E1A, 0x2E1A}, {0x2E3A, 0x2E3B}, {0x2E40, 0x2E40}, {0x2E5D, 0x2E5D},
    {0x301C, 0x301C}, {0x3030, 0x3030}, {0x30A0, 0x30A0}, {0xFE31, 0xFE32}, {0xFE58, 0xFE58},
    {0xFE63, 0xFE63}, {0xFF0D, 0xFF0D}, {0x10EAD, 0x10EAD}};
// Cased letters that are not Lu, Ll or Lt (Other_Lowercase, Other_Uppercase).
constexpr Range kOtherCased[] = {
    {0x00AA, 0x00AA}, {0x00BA, 0x00BA}, {0x02B0, 0x02B8}, {0x02C0, 0x02C1}, {0x02E0, 0x02E4},
    {0x0345, 0x0345}, {0x037A, 0x037A}, {0x10FC, 0x10FC}, {0x1D2C, 0x1D6A}, {0x1D78, 0x1D78},
    {0x1D9B, 0x1DBF}, {0x2071, 0x2071}, {0x207F, 0x207F}, {0x2090, 0x209C}, {0x2160, 0x217F},
    {0x24B6, 0x24E9}, {0x2C7C, 0x2C7D}, {0xA69C, 0xA69D}, {0xA770, 0xA770}, {0xA7F2, 0xA7F4},
    {0xA7F8, 0xA7F9}, {0xAB5C, 0xAB5F}, {0xAB69, 0xAB69}, {0x10780, 0x10780}, {0x10783, 0x10785},
    {0x10787, 0x107B0}, {0x107B2, 0x107BA}, {0x1E030, 0x1E06D}, {0x1F130, 0x1F149}, {0x1F150, 0x1F169},
    {0x1F170, 0x1F189}};
// Case_Ignorable beyond the categories Mn, Me, Cf, Lm and Sk: the word
// breaking classes MidLetter, MidNumLet and Single_Quote.
constexpr Range kOtherCaseIgnorable[] = {
    {0x0027, 0x0027}, {0x002E, 0x002E}, {0x003A, 0x003A}, {0x00B7, 0x00B7}, {0x0387, 0x0387},
    {0x055F, 0x055F}, {0x05F4, 0x05F4}, {0x2018, 0x2019}, {0x2024, 0x2024}, {0x2027, 0x2027},
    {0xFE13, 0xFE13}, {0xFE52, 0xFE52}, {0xFE55, 0xFE55}, {0xFF07, 0xFF07}, {0xFF0E, 0xFF0E},
    {0xFF1A, 0xFF1A}};
// Numeric values outside the number categories: ideographs used as numerals.
constexpr Range kNumericIdeographs[] = {
    {0x3405, 0x3405}, {0x3483, 0x3483}, {0x382A, 0x382A}, {0x3B4D, 0x3B4D}, {0x4E00, 0x4E00},
    {0x4E03, 0x4E03}, {0x4E07, 0x4E07}, {0x4E09, 0x4E09}, {0x4E5D, 0x4E5D}, {0x4E8C, 0x4E8C},
    {0x4E94, 0x4E94}, {0x4E96, 0x4E96}, {0x4EBF, 0x4EC0}, {0x4EDF, 0x4EDF}, {0x4EE8, 0x4EE8},
    {0x4F0D, 0x4F0D}, {0x4F70, 0x4F70}, {0x5104, 0x5104}, {0x5146, 0x5146}, {0x5169, 0x5169},
    {0x516B, 0x516B}, {0x516D, 0x516D}, {0x5341, 0x5341}, {0x5343, 0x5345}, {0x534C, 0x534C},
    {0x53C1, 0x53C4}, {0x56DB, 0x56DB}, {0x58F1, 0x58F1}, {0x58F9, 0x58F9}, {0x5E7A, 0x5E7A},
    {0x5EFE, 0x5EFF}, {0x5F0C, 0x5F0E}, {0x5F10, 0x5F10}, {0x62FE, 0x62FE}, {0x634C, 0x634C},
    {0x67D2, 0x67D2}, {0x6F06, 0x6F06}, {0x7396, 0x7396}, {0x767E, 0x767E}, {0x8086, 0x8086},
    {0x842C, 0x842C}, {0x8CAE, 0x8CAE}, {0x8CB3, 0x8CB3}, {0x8D30, 0x8D30}, {0x9621, 0x9621},
    {0x9646, 0x9646}, {0x964C, 0x964C}, {0x9678, 0x9678}, {0x96F6, 0x96F6}, {0xF96B, 0xF96B},
    {0xF973, 0xF973}, {0xF978, 0xF978}, {0xF9B2, 0xF9B2}, {0xF9D1, 0xF9D1}, {0xF9D3, 0xF9D3},
    {0xF9FD, 0xF9FD}, {0x20001, 0x20001}, {0x20064, 0x20064}, {0x200E2, 0x200E2}, {0x20121, 0x20121},
    {0x2092A, 0x2092A}, {0x20983, 0x20983}, {0x2098C, 0x2098C}, {0x2099C, 0x2099C}, {0x20AEA, 0x20AEA},
    {0x20AFD, 0x20AFD}, {0x20B19, 0x20B19}, {0x22390, 0x22390}, {0x22998, 0x22998}, {0x23B1B, 0x23B1B},
    {0x2626D, 0x2626D}, {0x2F890, 0x2F890}};
// ICU's conjunct rule: Indic_Syllabic_Category Virama and Consonant in
// Devanagari, Bengali, Gujarati, Oriya, Telugu and Malayalam.
constexpr Range kViramas[] = {{0x094D, 0x094D}, {0x09CD, 0x09CD}, {0x0ACD, 0x0ACD},
                              {0x0B4D, 0x0B4D}, {0x0C4D, 0x0C4D}, {0x0D4D, 0x0D4D}};
constexpr Range kLinkingConsonants[] = {
    {0x0915, 0x0939}, {0x0958, 0x095F}, {0x0978, 0x097F}, {0x0995, 0x09A8}, {0x09AA, 0x09B0},
    {0x09B2, 0x09B2}, {0x09B6, 0x09B9}, {0x09DC, 0x09DD}, {0x09DF, 0x09DF}, {0x09F0, 0x09F1},
    {0x0A95, 0x0AA8}, {0x0AAA, 0x0AB0}, {0x0AB2, 0x0AB3}, {0x0AB5, 0x0AB9}, {0x0AF9, 0x0AF9},
    {0x0B15, 0x0B28}, {0x0B2A, 0x0B30}, {0x0B32, 0x0B33}, {0x0B35, 0x0B39}, {0x0B5C, 0x0B5D},
    {0x0B5F, 0x0B5F}, {0x0B71, 0x0B71}, {0x0C15, 0x0C28}, {0x0C2A, 0x0C39}, {0x0C58, 0x0C5A},
    {0x0D15, 0x0D3A}};

// utf8proc gives unassigned code points the class Other, where the break
// property file gives some of them a class of their own: these are
// Control, and these Extended_Pictographic.
constexpr Range kUnassignedControls[] = {{0x2065, 0x2065},   {0xFFF0, 0xFFF8},   {0xE0000, 0xE0000},
                                         {0xE0002, 0xE001F}, {0xE0080, 0xE00FF}, {0xE01F0, 0xE0FFF}};
constexpr Range kUnassignedPictographs[] = {
    {0x1F02C, 0x1F02F}, {0x1F094, 0x1F09F}, {0x1F0AF, 0x1F0B0}, {0x1F0C0, 0x1F0C0}, {0x1F0D0, 0x1F0D0},
    {0x1F0F6, 0x1F0FF}, {0x1F1AE, 0x1F1E5}, {0x1F203, 0x1F20F}, {0x1F23C, 0x1F23F}, {0x1F249, 0x1F24F},
    {0x1F252, 0x1F25F}, {0x1F266, 0x1F2FF}, {0x1F6D8, 0x1F6DB}, {0x1F6ED, 0x1F6EF}, {0x1F6FD, 0x1F6FF},
    {0x1F777, 0x1F77A}, {0x1F7DA, 0x1F7DF}, {0x1F7EC, 0x1F7EF}, {0x1F7F1, 0x1F7FF}, {0x1F80C, 0x1F80F},
    {0x1F848, 0x1F84F}, {0x1F85A, 0x1F85F}, {0x1F888, 0x1F88F}, {0x1F8AE, 0x1F8AF}, {0x1F8B2, 0x1F8FF},
    {0x1FA54, 0x1FA5F}, {0x1FA6E, 0x1FA6F}, {0x1FA7D, 0x1FA7F}, {0x1FA89, 0x1FA8F}, {0x1FABE, 0x1FABE},
    {0x1FAC6, 0x1FACD}, {0x1FADC, 0x1FADF}, {0x1FAE9, 0x1FAEF}, {0x1FAF9, 0x1FAFF}, {0x1FC00, 0x1FFFD}};

const utf8proc_property_t& property(char32_t c) { return *utf8proc_get_property(static_cast<utf8proc_int32_t>(c)); }

int category(char32_t c) { return property(c).category; }

bool isCased(char32_t c) {
  const int k = category(c);
  return k == UTF8PROC_CATEGORY_LU || k == UTF8PROC_CATEGORY_LL || k == UTF8PROC_CATEGORY_LT ||
         inRanges(kOtherCased, c);
}

bool isCaseIgnorable(char32_t c) {
  const int k = category(c);
  return k == UTF8PROC_CATEGORY_MN || k == UTF8PROC_CATEGORY_ME || k == UTF8PROC_CATEGORY_CF ||
         k == UTF8PROC_CATEGORY_LM || k == UTF8PROC_CATEGORY_SK || inRanges(kOtherCaseIgnorable, c);
}

// Whether the sigma at cps[at] ends a word: a cased letter before it and
// none after it, case-ignorable code points passed over on both sides. A
// code point that is both (U+02B0, say) is passed over, as ICU does.
bool endsWord(const std::u32string& cps, std::size_t at) {
  const auto casedNext = [&](std::size_t j, int step) {
    for (; j < cps.size(); j += static_cast<std::size_t>(step)) {
      if (isCaseIgnorable(cps[j])) continue;
      return isCased(cps[j]);
    }
    return false;
  };
  // Below index 0, j wraps past the end, which ends the walk.
  return casedNext(at - 1, -1) && !casedNext(at + 1, 1);
}

std::u32string decodeAll(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const char32_t c = next(s, i);
    out.push_back(c == kIllFormed ? kReplacementCharacter : c);
  }
  return out;
}

// Writes a utf8proc mapping of c into out; no mapping of Unicode 15.0 is
// longer than the buffer.
void appendMapped(std::u32string& out, char32_t c, utf8proc_option_t options) {
  utf8proc_int32_t buffer[32];
  const utf8proc_ssize_t n = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(c), buffer, 32, options, nullptr);
  if (n < 0 || n > 32) {
    out.push_back(c);
    return;
  }
  for (utf8proc_ssize_t k = 0; k < n; ++k) out.push_back(static_cast<char32_t>(buffer[k]));
}

}  // namespace

char32_t next(std::string_view s, std::size_t& i) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const std::size_t n = s.size();
  const std::uint8_t b = p[i];
  if (b < 0x80) {
    ++i;
    return b;
  }
  // The well-formed sequences of Table 3-7: the second byte's range
  // depends on the lead, every later one is 80..BF.
  std::size_t tails;
  char32_t c;
  std::uint8_t low = 0x80, high = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    tails = 1;
    c = b & 0x1Fu;
  } else if (b >= 0xE0 && b <= 0xEF) {
    tails = 2;
    c = b & 0x0Fu;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    tails = 3;
    c = b & 0x07u;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    ++i;
    return kIllFormed;
  }
  for (std::size_t k = 1; k <= tails; ++k) {
    if (i + k >= n || p[i + k] < low || p[i + k] > high) {
      i += k;
      return kIllFormed;
    }
    c = (c << 6) | (p[i + k] & 0x3Fu);
    low = 0x80;
    high = 0xBF;
  }
  i += tails + 1;
  return c;
}

char32_t previous(std::string_view s, std::size_t& end) {
  if (end == 0) return kIllFormed;
  std::size_t start = end - 1;
  const auto tail = [&](std::size_t k) { return (static_cast<std::uint8_t>(s[k]) & 0xC0u) == 0x80u; };
  while (start > 0 && end - start < 4 && tail(start)) --start;
  std::size_t i = start;
  const char32_t c = next(s, i);
  if (c == kIllFormed || i != end) return kIllFormed;
  end = start;
  return c;
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void appendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
  }
}

bool isWhiteSpace(char32_t c) { return inRanges(kWhiteSpace, c); }
bool isDash(char32_t c) { return inRanges(kDash, c); }
bool isNonspacingMark(char32_t c) { return category(c) == UTF8PROC_CATEGORY_MN; }
int combiningClass(char32_t c) { return property(c).combining_class; }

int decimalDigitValue(char32_t c) {
  if (category(c) != UTF8PROC_CATEGORY_ND) return -1;
  // Decimal digits come in unbroken runs of ten, zero first, and runs
  // that touch each other start at multiples of ten from the first one.
  // The longest such stretch is fifty code points (U+1D7CE to U+1D7FF).
  char32_t first = c;
  while (first > 0 && c - first < 64 && category(first - 1) == UTF8PROC_CATEGORY_ND) --first;
  return static_cast<int>((c - first) % 10);
}

bool isNumeric(char32_t c) {
  const int k = category(c);
  return k == UTF8PROC_CATEGORY_ND || k == UTF8PROC_CATEGORY_NL || k == UTF8PROC_CATEGORY_NO ||
         inRanges(kNumericIdeographs, c);
}

std::u32string canonicalDecomposition(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const char32_t c = next(s, i);
    if (c < 0x80) {
      out.push_back(c);
    } else {
      appendMapped(out, c == kIllFormed ? kReplacementCharacter : c, UTF8PROC_DECOMPOSE);
    }
  }
  // Canonical ordering: each run of non-starters sorted, stably, by class.
  for (std::size_t i = 0; i < out.size();) {
    if (out[i] < 0x300 || combiningClass(out[i]) == 0) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < out.size() && out[end] >= 0x300 && combiningClass(out[end]) != 0) ++end;
    if (end - i > 1) {
      std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(i), out.begin() + static_cast<std::ptrdiff_t>(end),
                       [](char32_t a, char32_t b) { return combiningClass(a) < combiningClass(b); });
    }
    i = end;
  }
  return out;
}

void appendCaseFolding(std::u32string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return;
  }
  appendMapped(out, c, UTF8PROC_CASEFOLD);
}

std::string toLower(std::string_view s) {
  const std::u32string cps = decodeAll(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t c = cps[i];
    if (c == 0x0130) {
      out.append("i\xCC\x87");
    } else if (c == 0x03A3) {
      appendUtf8(out, endsWord(cps, i) ? 0x03C2 : 0x03C3);
    } else {
      appendUtf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
    }
  }
  return out;
}

std::size_t ClusterScanner::next() {
  if (finished_ || s_.empty()) return std::string_view::npos;
  const auto decode = [this]() {
    const char32_t c = unicode::next(s_, i_);
    return c == kIllFormed ? kReplacementCharacter : c;
  };
  // An assigned code point of the same class stands in where utf8proc's
  // class of an unassigned one differs.
  const auto breakClass = [](char32_t c) -> char32_t {
    if (c < 0x2065 || category(c) != UTF8PROC_CATEGORY_CN) return c;
    if (inRanges(kUnassignedControls, c)) return 0xE0001;      // LANGUAGE TAG
    if (inRanges(kUnassignedPictographs, c)) return 0x1F600;  // GRINNING FACE
    return c;
  };
  // ICU's extension of rule 9: LinkingConsonant ExtCccZwj* Virama
  // ExtCccZwj* × LinkingConsonant, where ExtCccZwj is an Extend code point
  // of a combining class other than 0, or the zero-width joiner.
  const auto joinsConjunct = [this](char32_t c) {
    if (inRanges(kLinkingConsonants, c)) {
      const bool joins = conjunct_ == 2;
      conjunct_ = 1;
      return joins;
    }
    if (inRanges(kViramas, c)) {
      conjunct_ = conjunct_ != 0 ? 2 : 0;
    } else if (!(c == 0x200D || (property(c).boundclass == UTF8PROC_BOUNDCLASS_EXTEND && combiningClass(c) != 0))) {
      conjunct_ = 0;
    }
    return false;
  };
  if (!started_) {
    const char32_t c = decode();
    joinsConjunct(c);
    previous_ = breakClass(c);
    started_ = true;
  }
  while (i_ < s_.size()) {
    const std::size_t at = i_;
    const char32_t c = decode();
    const char32_t stand = breakClass(c);
    bool breaks = utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(previous_),
                                                   static_cast<utf8proc_int32_t>(stand), &state_);
    if (joinsConjunct(c)) breaks = false;
    previous_ = stand;
    if (breaks) return at;
  }
  finished_ = true;
  return s_.size();
}

}  // namespace tembro::text::unicode
