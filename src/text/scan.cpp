/*
 * Scans UTF-8 text with quick paths for ASCII, leaving the rest to ICU and fold(). The length of
 * the ASCII prefix decides how much the validity check must still decode and whether a search can
 * stay on bytes. A searcher folds its needle once, then reuses its buffers and code point cache
 * from call to call, so one object must not serve two threads at once.
 */
#include "text/scan.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "text/fold.h"
#include "text/text.h"

namespace tembro::text {
namespace {

bool ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Between two ASCII characters there is always a cluster boundary, except
// inside CR LF: nothing ASCII extends a cluster or is prepended to one.
bool boundaryBetween(std::string_view s, std::size_t i) {
  // Needs 0 < i < s.size(), since both neighbours are read.
  return ascii(s[i - 1]) && ascii(s[i]) && !(s[i - 1] == '\r' && s[i] == '\n');
}

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;

std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// For a word of ASCII bytes: whether one of them is CR.
bool hasCarriageReturn(std::uint64_t w) {
  // XOR turns a CR into 0, and subtracting 1 then sets its bit 7; 'a' (0x61) gives 0x6C, then
  // 0x6B, and stays clear. A borrow can only mark a wrong byte above a real CR, so the yes or no
  // holds.
  const std::uint64_t x = w ^ (kOnes * '\r');
  return ((x - kOnes) & ~x & kHighBits) != 0;
}

struct UTextCloser {
  void operator()(UText* t) const { utext_close(t); }
};

}  // namespace

std::size_t asciiPrefixLength(std::string_view s) {
  // Whole words first; the byte loop then finishes a short tail or finds the exact spot in the
  // word that failed.
  std::size_t i = 0;
  while (i + 8 <= s.size() && (load8(s.data() + i) & kHighBits) == 0) i += 8;
  while (i < s.size() && ascii(s[i])) ++i;
  return i;
}

// The prefix ends on a character boundary, so the rest can be judged alone: for "abcé" only the
// last two bytes are.
bool isValidUtf8Fast(std::string_view s) {
  const std::size_t k = asciiPrefixLength(s);
  return k == s.size() || isValidUtf8(s.substr(k));
}

// Gives s.size() when there are fewer than n clusters. Each round starts with i on a cluster
// boundary.
std::size_t graphemePrefixBytes(std::string_view s, std::size_t n) {
  std::unique_ptr<icu::BreakIterator> iter;
  std::unique_ptr<UText, UTextCloser> text;
  std::size_t i = 0, count = 0;
  while (i < s.size() && count < n) {
    // Eight ASCII bytes without CR, followed by ASCII or the end: eight
    // clusters.
    if (n - count >= 8 && i + 8 <= s.size() && (i + 8 == s.size() || ascii(s[i + 8]))) {
      const std::uint64_t w = load8(s.data() + i);
      // CR LF is one cluster: "ab\r\ncdef" holds seven, not eight.
      if ((w & kHighBits) == 0 && !hasCarriageReturn(w)) {
        i += 8;
        count += 8;
        continue;
      }
    }
    if (ascii(s[i]) && (i + 1 == s.size() || ascii(s[i + 1]))) {
      i += (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
      ++count;
      continue;
    }
    // A stretch that starts and ends on a sure boundary: ICU segments it
    // alone, with the same result as in the whole text.
    std::size_t end = i + 1;
    while (end < s.size() && !boundaryBetween(s, end)) ++end;
    UErrorCode status = U_ZERO_ERROR;
    if (!iter) iter.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    text.reset(utext_openUTF8(text.release(), s.data() + i, static_cast<int64_t>(end - i), &status));
    if (U_FAILURE(status) || !iter || !text) return graphemePrefix(s, n).size();
    iter->setText(text.get(), status);
    if (U_FAILURE(status)) return graphemePrefix(s, n).size();
    // Boundaries are byte offsets from i. For e, U+0301, x, y the stretch stops before y, with
    // boundaries at 3 and 4; n = 1 returns 3.
    for (int32_t b = iter->next(); b != icu::BreakIterator::DONE; b = iter->next()) {
      if (++count == n) return i + static_cast<std::size_t>(b);
    }
    i = end;
  }
  return i;
}

FoldedSearcher::FoldedSearcher(std::string_view needle) {
  // Judged before folding, so "élan" is searched in UTF-16 although it folds to ASCII.
  needleIsAscii_ = isAscii(needle);
  if (needleIsAscii_) {
    asciiNeedle_.resize(needle.size());
    std::transform(needle.begin(), needle.end(), asciiNeedle_.begin(), asciiLower);
  }
  needle_ = fold(needle);
}

const std::u16string* FoldedSearcher::foldedCodePoint(char32_t cp) {
  auto [it, inserted] = cache_.try_emplace(cp);
  if (inserted) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString decomposition;
    if (U_FAILURE(status)) return nullptr;
    if (!nfd->getDecomposition(static_cast<UChar32>(cp), decomposition)) decomposition = static_cast<UChar32>(cp);
    for (int32_t k = 0; k < decomposition.length(); k = decomposition.moveIndex32(k, 1)) {
      UChar32 c = decomposition.char32At(k);
      // The entry stays without a value, so later calls for cp return nullptr at once.
      if (u_getCombiningClass(c) != 0 && u_charType(c) != U_NON_SPACING_MARK) return nullptr;
    }
    char utf8[4];
    int32_t len = 0;
    U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(utf8), len, static_cast<UChar32>(cp));
    it->second = fold(std::string_view(utf8, static_cast<std::size_t>(len)));
  }
  return it->second ? &*it->second : nullptr;
}

bool FoldedSearcher::foundIn(std::string_view haystack) {
  // Also true of a needle made only of nonspacing marks, which fold() drops.
  if (needle_.empty()) return true;
  if (needleIsAscii_ && asciiPrefixLength(haystack) == haystack.size()) {
    lowered_.resize(haystack.size());
    std::transform(haystack.begin(), haystack.end(), lowered_.begin(), asciiLower);
    return lowered_.find(asciiNeedle_) != std::string::npos;
  }
  buffer_.clear();
  buffer_.reserve(haystack.size());
  const auto* p = reinterpret_cast<const uint8_t*>(haystack.data());
  const int32_t length = static_cast<int32_t>(std::min<std::size_t>(haystack.size(), INT32_MAX));
  for (int32_t i = 0; i < length;) {
    if (p[i] < 0x80) {
      buffer_.push_back(static_cast<char16_t>(asciiLower(static_cast<char>(p[i++]))));
      continue;
    }
    UChar32 c;
    U8_NEXT(p, i, length, c);
    const std::u16string* folded = c < 0 ? nullptr : foldedCodePoint(static_cast<char32_t>(c));
    // Ill-formed bytes or a mark that reordering could move: the partly built buffer is abandoned
    // and the whole text folded.
    if (folded == nullptr) return fold(haystack).find(needle_) != std::u16string::npos;
    buffer_.append(*folded);
  }
  return buffer_.find(needle_) != std::u16string::npos;
}

}  // namespace tembro::text
