#include "text/text.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>

#include "text/fold.h"

namespace tembro::text {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct UTextCloser {
  void operator()(UText* t) const { utext_close(t); }
};

// A character break iterator over UTF-8 text without converting it. ICU
// builds the iterator from its rule data on first use only.
class GraphemeWalker {
 public:
  explicit GraphemeWalker(std::string_view s) {
    UErrorCode status = U_ZERO_ERROR;
    text_.reset(utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status));
    iter_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !text_ || !iter_) {
      iter_.reset();
      return;
    }
    iter_->setText(text_.get(), status);
    if (U_FAILURE(status)) iter_.reset();
  }
  bool ok() const { return iter_ != nullptr; }
  // Byte offset of the next boundary, or -1 at the end.
  int32_t next() { return iter_->next(); }

 private:
  std::unique_ptr<UText, UTextCloser> text_;
  std::unique_ptr<icu::BreakIterator> iter_;
};

bool ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;

std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// For a word of ASCII bytes: whether one of them is CR.
bool hasCarriageReturn(std::uint64_t w) {
  const std::uint64_t x = w ^ (kOnes * '\r');
  return ((x - kOnes) & ~x & kHighBits) != 0;
}

// UTF-8 validation as a table-driven automaton over bytes: no branch that
// depends on the text but the state test, so mixed scripts run as fast as
// one. The states and their byte ranges are the well-formed sequences of
// the Unicode Standard, Table 3-7.
enum : std::uint8_t {
  kAccept,      // between code points
  kReject,
  kTail1,       // one continuation byte (80..BF) to go
  kTail2,       // two to go
  kTail3,       // three to go
  kAfterE0,     // A0..BF, then one more
  kAfterED,     // 80..9F, then one more
  kAfterF0,     // 90..BF, then two more
  kAfterF4,     // 80..8F, then two more
  kUtf8States
};

constexpr std::uint8_t utf8Next(std::uint8_t state, std::uint8_t b) {
  const bool tail = b >= 0x80 && b <= 0xBF;
  switch (state) {
    case kAccept:
      if (b < 0x80) return kAccept;
      if (b >= 0xC2 && b <= 0xDF) return kTail1;
      if (b == 0xE0) return kAfterE0;
      if (b == 0xED) return kAfterED;
      if (b >= 0xE1 && b <= 0xEF) return kTail2;
      if (b == 0xF0) return kAfterF0;
      if (b >= 0xF1 && b <= 0xF3) return kTail3;
      if (b == 0xF4) return kAfterF4;
      return kReject;
    case kTail1: return tail ? kAccept : kReject;
    case kTail2: return tail ? kTail1 : kReject;
    case kTail3: return tail ? kTail2 : kReject;
    case kAfterE0: return b >= 0xA0 && b <= 0xBF ? kTail1 : kReject;
    case kAfterED: return b >= 0x80 && b <= 0x9F ? kTail1 : kReject;
    case kAfterF0: return b >= 0x90 && b <= 0xBF ? kTail2 : kReject;
    case kAfterF4: return b >= 0x80 && b <= 0x8F ? kTail2 : kReject;
    default: return kReject;
  }
}

struct Utf8Table {
  std::uint8_t next[kUtf8States][256];
  constexpr Utf8Table() : next{} {
    for (int state = 0; state < kUtf8States; ++state) {
      for (int b = 0; b < 256; ++b) next[state][b] = utf8Next(static_cast<std::uint8_t>(state), static_cast<std::uint8_t>(b));
    }
  }
};
constexpr Utf8Table kUtf8;

// Runs of 32 or more code points whose Grapheme_Cluster_Break is Other, LV
// or LVT (Unicode 15.0, as ICU 72 has it). Every rule that keeps two code
// points in one cluster needs a CR LF pair, or an Extend, ZWJ, SpacingMark,
// Prepend, L, V, T or Regional_Indicator code point on one side; so between
// two of these, or one of these and ASCII, a cluster always ends, whatever
// comes before. Most letters of most scripts, CJK, Hangul syllables and the
// emoji that take no modifier are here.
constexpr std::pair<char32_t, char32_t> kLoneClusterRanges[] = {
    {0x00AE, 0x02FF}, {0x0370, 0x0482}, {0x048A, 0x0590}, {0x05C8, 0x05FF}, {0x061D, 0x064A}, {0x0671, 0x06D5},
    {0x06EE, 0x070E}, {0x074B, 0x07A5}, {0x07B1, 0x07EA}, {0x082E, 0x0858}, {0x085C, 0x088F}, {0x08A0, 0x08C9},
    {0x0904, 0x0939}, {0x0984, 0x09BB}, {0x0A04, 0x0A3B}, {0x0A84, 0x0ABB}, {0x0B04, 0x0B3B}, {0x0B83, 0x0BBD},
    {0x0BD8, 0x0BFF}, {0x0C05, 0x0C3B}, {0x0C84, 0x0CBB}, {0x0D04, 0x0D3A}, {0x0D84, 0x0DC9}, {0x0DF4, 0x0E30},
    {0x0E4F, 0x0EB0}, {0x0ECF, 0x0F17}, {0x0F40, 0x0F70}, {0x0FC7, 0x102C}, {0x109E, 0x10FF}, {0x1200, 0x135C},
    {0x1360, 0x1711}, {0x1774, 0x17B3}, {0x17DE, 0x180A}, {0x1810, 0x1884}, {0x1887, 0x18A8}, {0x18AA, 0x191F},
    {0x193C, 0x1A16}, {0x1A1C, 0x1A54}, {0x1A80, 0x1AAF}, {0x1ACF, 0x1AFF}, {0x1B05, 0x1B33}, {0x1B45, 0x1B6A},
    {0x1BAE, 0x1BE5}, {0x1BF4, 0x1C23}, {0x1C38, 0x1CCF}, {0x1CFA, 0x1DBF}, {0x1E00, 0x200A}, {0x202F, 0x205F},
    {0x2070, 0x20CF}, {0x20F1, 0x2CEE}, {0x2CF2, 0x2D7E}, {0x2D80, 0x2DDF}, {0x2E00, 0x3029}, {0x3030, 0x3098},
    {0x309B, 0xA66E}, {0xA67E, 0xA69D}, {0xA6A0, 0xA6EF}, {0xA6F2, 0xA801}, {0xA82D, 0xA87F}, {0xA882, 0xA8B3},
    {0xA900, 0xA925}, {0xA984, 0xA9B2}, {0xA9C1, 0xA9E4}, {0xA9E6, 0xAA28}, {0xAA4E, 0xAA7B}, {0xAA7D, 0xAAAF},
    {0xAAC2, 0xAAEA}, {0xAAF7, 0xABE2}, {0xABEE, 0xD7AF}, {0xD7FC, 0xFB1D}, {0xFB1F, 0xFDFF}, {0xFE30, 0xFEFE},
    {0xFF00, 0xFF9D}, {0xFFA0, 0xFFEF}, {0xFFFC, 0x101FC}, {0x101FE, 0x102DF}, {0x102E1, 0x10375},
    {0x1037B, 0x10A00}, {0x10A10, 0x10A37}, {0x10A40, 0x10AE4}, {0x10AE7, 0x10D23}, {0x10D28, 0x10EAA},
    {0x10EAD, 0x10EFC}, {0x10F00, 0x10F45}, {0x10F51, 0x10F81}, {0x10F86, 0x10FFF}, {0x11003, 0x11037},
    {0x11047, 0x1106F}, {0x11083, 0x110AF}, {0x110CE, 0x110FF}, {0x11103, 0x11126}, {0x11147, 0x11172},
    {0x11183, 0x111B2}, {0x111D0, 0x1122B}, {0x11242, 0x112DE}, {0x11304, 0x1133A}, {0x11375, 0x11434},
    {0x1145F, 0x114AF}, {0x114C4, 0x115AE}, {0x115DE, 0x1162F}, {0x11641, 0x116AA}, {0x116B8, 0x1171C},
    {0x1172C, 0x1182B}, {0x1183B, 0x1192F}, {0x11944, 0x119D0}, {0x11A0B, 0x11A32}, {0x11A5C, 0x11A83},
    {0x11A9A, 0x11C2E}, {0x11C40, 0x11C91}, {0x11CB7, 0x11D30}, {0x11D48, 0x11D89}, {0x11D98, 0x11EF2},
    {0x11F04, 0x11F33}, {0x11F43, 0x1342F}, {0x13456, 0x16AEF}, {0x16AF5, 0x16B2F}, {0x16B37, 0x16F4E},
    {0x16F93, 0x16FE3}, {0x16FF2, 0x1BC9C}, {0x1BCA4, 0x1CEFF}, {0x1CF47, 0x1D164}, {0x1D1AE, 0x1D241},
    {0x1D245, 0x1D9FF}, {0x1DAB0, 0x1DFFF}, {0x1E02B, 0x1E08E}, {0x1E090, 0x1E12F}, {0x1E137, 0x1E2AD},
    {0x1E2AF, 0x1E2EB}, {0x1E2F0, 0x1E4EB}, {0x1E4F0, 0x1E8CF}, {0x1E8D7, 0x1E943}, {0x1E94B, 0x1F1E5},
    {0x1F200, 0x1F3FA}, {0x1F400, 0xDFFFF}, {0xE1000, 0x10FFFF}
};

// Whether a cluster boundary lies on both sides of `c` whenever its
// neighbours are such code points too (CR LF aside). -1 stands for an
// ill-formed sequence.
bool standsAlone(UChar32 c) {
  if (c < 0x80) return c >= 0;
  // The first runs answer the letters of Latin, Greek and Cyrillic text
  // without a search.
  if (c <= 0x0482) return c >= 0x0370 || (c >= 0x00AE && c <= 0x02FF);
  const auto* end = std::end(kLoneClusterRanges);
  const auto* it = std::upper_bound(std::begin(kLoneClusterRanges), end, static_cast<char32_t>(c),
                                    [](char32_t v, const auto& r) { return v < r.first; });
  return it != std::begin(kLoneClusterRanges) && static_cast<char32_t>(c) <= (it - 1)->second;
}

bool sureBoundary(UChar32 a, UChar32 b) { return standsAlone(a) && standsAlone(b) && !(a == '\r' && b == '\n'); }

// The code point at byte `i` and its length; -1 and the length ICU skips
// for an ill-formed sequence.
UChar32 codePointAt(std::string_view s, std::size_t i, std::size_t* length) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data() + i);
  const int32_t n = static_cast<int32_t>(std::min<std::size_t>(s.size() - i, 4));
  int32_t k = 0;
  UChar32 c;
  U8_NEXT(p, k, n, c);
  *length = static_cast<std::size_t>(k);
  return c;
}

// Byte offset after `n` clusters, and how many were counted. ASCII and
// code points that stand alone are counted here; ICU's break iterator sees
// only the stretches between two sure boundaries that hold anything else,
// and segments them as it would the whole text.
std::size_t prefixEnd(std::string_view s, std::size_t n, std::size_t* counted) {
  std::unique_ptr<icu::BreakIterator> iter;
  std::unique_ptr<UText, UTextCloser> text;
  std::size_t i = 0, count = 0;
  const std::size_t size = s.size();
  while (i < size && count < n) {
    // Eight ASCII bytes without CR, followed by ASCII or the end: eight
    // clusters.
    if (n - count >= 8 && i + 8 <= size && (i + 8 == size || ascii(s[i + 8]))) {
      const std::uint64_t w = load8(s.data() + i);
      if ((w & kHighBits) == 0 && !hasCarriageReturn(w)) {
        i += 8;
        count += 8;
        continue;
      }
    }
    std::size_t length;
    const UChar32 a = codePointAt(s, i, &length);
    if (standsAlone(a)) {
      if (i + length == size) {
        i = size;
        ++count;
        break;
      }
      std::size_t nextLength;
      const UChar32 b = codePointAt(s, i + length, &nextLength);
      if (a == '\r' && b == '\n') {
        i += 2;
        ++count;
        continue;
      }
      if (standsAlone(b)) {
        i += length;
        ++count;
        continue;
      }
    }
    std::size_t end = i + length;
    for (UChar32 previous = a; end < size;) {
      const UChar32 c = codePointAt(s, end, &length);
      if (sureBoundary(previous, c)) break;
      previous = c;
      end += length;
    }
    UErrorCode status = U_ZERO_ERROR;
    if (!iter) iter.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    text.reset(utext_openUTF8(text.release(), s.data() + i, static_cast<int64_t>(end - i), &status));
    if (U_FAILURE(status) || !iter || !text) break;
    iter->setText(text.get(), status);
    if (U_FAILURE(status)) break;
    for (int32_t b = iter->next(); b != icu::BreakIterator::DONE; b = iter->next()) {
      if (++count == n) {
        if (counted) *counted = count;
        return i + static_cast<std::size_t>(b);
      }
    }
    i = end;
  }
  if (counted) *counted = count;
  return i;
}

icu::UnicodeString fromUtf8(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string toUtf8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace

bool isAscii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

bool isValidUtf8(std::string_view s) { return isValidUtf8(s, nullptr); }

bool isValidUtf8(std::string_view s, std::size_t* codePoints) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0, count = 0;
  std::uint8_t state = kAccept;
  while (i < n) {
    if (state == kAccept && i + 8 <= n && (load8(s.data() + i) & kHighBits) == 0) {
      i += 8;
      count += 8;
      continue;
    }
    state = kUtf8.next[state][p[i++]];
    if (state == kReject) return false;
    count += state == kAccept;
  }
  if (state != kAccept) return false;
  if (codePoints) *codePoints = count;
  return true;
}

std::string repairUtf8(std::string_view s) {
  if (isValidUtf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  // Work in slices that fit ICU's 32-bit offsets.
  std::size_t base = 0;
  while (base < s.size()) {
    int32_t length = static_cast<int32_t>(std::min<std::size_t>(s.size() - base, 1 << 30));
    const uint8_t* q = p + base;
    int32_t i = 0;
    while (i < length) {
      int32_t start = i;
      UChar32 c;
      U8_NEXT(q, i, length, c);
      if (c < 0) {
        out.append(kReplacement);
      } else {
        out.append(reinterpret_cast<const char*>(q + start), static_cast<std::size_t>(i - start));
      }
    }
    base += static_cast<std::size_t>(length);
  }
  return out;
}

std::size_t graphemeCount(std::string_view s, std::size_t stopAfter) {
  std::size_t counted = 0;
  prefixEnd(s, stopAfter, &counted);
  return counted;
}

std::string graphemePrefix(std::string_view s, std::size_t n) {
  return std::string(s.substr(0, prefixEnd(s, n, nullptr)));
}

std::size_t graphemePrefixBytes(std::string_view s, std::size_t n) {
  // A cluster holds at least one code point, so a text of no more code
  // points than n needs no segmenting at all.
  if (codePointCount(s) <= n) return s.size();
  return prefixEnd(s, n, nullptr);
}

std::size_t asciiPrefixLength(std::string_view s) {
  std::size_t i = 0;
  while (i + 8 <= s.size() && (load8(s.data() + i) & kHighBits) == 0) i += 8;
  while (i < s.size() && ascii(s[i])) ++i;
  return i;
}

std::size_t codePointCount(std::string_view s) {
  std::size_t count = 0, i = 0;
  // Continuation bytes are 10xxxxxx: count the bytes that are not.
  for (; i + 8 <= s.size(); i += 8) {
    const std::uint64_t w = load8(s.data() + i);
    count += 8 - static_cast<std::size_t>(__builtin_popcountll(w & ~(w << 1) & kHighBits));
  }
  for (; i < s.size(); ++i) count += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
  return count;
}

std::string truncateGraphemes(std::string_view s, std::size_t n, std::string_view suffix) {
  // A text of at most n bytes has at most n clusters.
  if (s.size() <= n) return std::string(s);
  std::size_t end = prefixEnd(s, n, nullptr);
  if (end >= s.size()) return std::string(s);
  std::string out(s.substr(0, end));
  out.append(suffix);
  return out;
}

std::vector<std::string> graphemes(std::string_view s) {
  std::vector<std::string> out;
  if (isAscii(s)) {
    std::size_t i = 0;
    while (i < s.size()) {
      std::size_t len = (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
      out.emplace_back(s.substr(i, len));
      i += len;
    }
    return out;
  }
  GraphemeWalker walker(s);
  if (!walker.ok()) return out;
  std::size_t start = 0;
  for (int32_t b = walker.next(); b != icu::BreakIterator::DONE; b = walker.next()) {
    out.emplace_back(s.substr(start, static_cast<std::size_t>(b) - start));
    start = static_cast<std::size_t>(b);
  }
  return out;
}

std::string toLower(std::string_view s) {
  if (isAscii(s)) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  icu::UnicodeString u = fromUtf8(s);
  u.toLower(icu::Locale::getRoot());
  return toUtf8(u);
}

bool containsFolded(std::string_view haystack, std::string_view needle) {
  return FoldedMatcher(needle).foundIn(haystack);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (isAscii(a) && isAscii(b)) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      char x = a[i], y = b[i];
      if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
      if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
      if (x != y) return false;
    }
    return true;
  }
  return fromUtf8(a).foldCase(U_FOLD_CASE_DEFAULT) == fromUtf8(b).foldCase(U_FOLD_CASE_DEFAULT);
}

std::string trimWhitespace(std::string_view s) { return std::string(trimmedView(s)); }

std::string_view trimmedView(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t length = static_cast<int32_t>(std::min<std::size_t>(s.size(), INT32_MAX));
  int32_t start = 0;
  while (start < length) {
    int32_t i = start;
    UChar32 c;
    U8_NEXT(p, i, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    start = i;
  }
  int32_t end = length;
  while (end > start) {
    int32_t i = end;
    UChar32 c;
    U8_PREV(p, 0, i, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = i;
  }
  return s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::string removeCodePoint(std::string_view s, char32_t cp) {
  char encoded[4];
  int32_t n = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<uint8_t*>(encoded), n, 4, static_cast<UChar32>(cp), error);
  std::string_view needle(encoded, static_cast<std::size_t>(n));
  if (error || s.find(needle) == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  for (std::size_t hit; (hit = s.find(needle, i)) != std::string_view::npos; i = hit + needle.size()) {
    out.append(s.substr(i, hit - i));
  }
  out.append(s.substr(i));
  return out;
}

std::optional<std::string> decodeUtf16LE(std::string_view bytes) {
  if (bytes.size() % 2 != 0 || bytes.size() / 2 > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                     (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  }
  std::string out;
  out.reserve(units.size());
  int32_t length = static_cast<int32_t>(units.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U16_NEXT(units.data(), i, length, c);
    if (U_IS_SURROGATE(c)) return std::nullopt;
    char buf[4];
    int32_t n = 0;
    U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(buf), n, c);
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

std::u16string toUtf16(std::string_view s) {
  std::string valid = repairUtf8(s);
  icu::UnicodeString u = fromUtf8(valid);
  return std::u16string(u.getBuffer(), static_cast<std::size_t>(u.length()));
}

}  // namespace tembro::text
