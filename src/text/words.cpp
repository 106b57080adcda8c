#include "text/words.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "text/fold.h"
#include "text/text.h"

namespace tembro::text {
namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool asciiSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '-'; }

bool separator(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DASH); }

}  // namespace

WordPrefixMatcher::WordPrefixMatcher(std::string_view needle) {
  needleIsAscii_ = isAscii(needle);
  if (needleIsAscii_) {
    asciiNeedle_.reserve(needle.size());
    for (char c : needle) asciiNeedle_.push_back(asciiLower(c));
  }
  foldedNeedle_ = fold(needle);
}

bool WordPrefixMatcher::foundIn(std::string_view text) const {
  if (needleIsAscii_ && isAscii(text)) {
    const std::size_t n = asciiNeedle_.size();
    for (std::size_t i = 0; i + n <= text.size(); ++i) {
      if (i > 0 && !asciiSeparator(text[i - 1])) continue;
      std::size_t k = 0;
      while (k < n && asciiLower(text[i + k]) == asciiNeedle_[k]) ++k;
      if (k == n) return true;
    }
    return false;
  }
  // A needle of nothing but marks folds to nothing, and nothing is no word.
  if (foldedNeedle_.empty()) return false;
  std::u16string folded = fold(text);
  const std::size_t n = foldedNeedle_.size();
  for (std::size_t i = 0; i + n <= folded.size();) {
    bool wordStart = true;
    if (i > 0) {
      // The code point before i, which may be a surrogate pair.
      char32_t prev = folded[i - 1];
      if (U16_IS_TRAIL(prev) && i >= 2 && U16_IS_LEAD(folded[i - 2])) {
        prev = U16_GET_SUPPLEMENTARY(folded[i - 2], folded[i - 1]);
      }
      wordStart = separator(prev);
    }
    if (wordStart && folded.compare(i, n, foldedNeedle_) == 0) return true;
    i += U16_IS_LEAD(folded[i]) && i + 1 < folded.size() ? 2 : 1;
  }
  return false;
}

std::vector<std::string> splitWhitespace(std::string_view s) {
  std::vector<std::string> words;
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  const auto length = static_cast<int32_t>(s.size());
  int32_t wordStart = -1;
  for (int32_t i = 0; i < length;) {
    int32_t at = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    bool blank = c >= 0 && u_isUWhiteSpace(c);
    if (blank && wordStart >= 0) {
      words.emplace_back(s.substr(static_cast<std::size_t>(wordStart), static_cast<std::size_t>(at - wordStart)));
      wordStart = -1;
    } else if (!blank && wordStart < 0) {
      wordStart = at;
    }
  }
  if (wordStart >= 0) words.emplace_back(s.substr(static_cast<std::size_t>(wordStart)));
  return words;
}

std::string decimalDigits(std::string_view s) {
  std::string out;
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  const auto length = static_cast<int32_t>(s.size());
  for (int32_t i = 0; i < length;) {
    if (bytes[i] < 0x80) {
      if (bytes[i] >= '0' && bytes[i] <= '9') out.push_back(static_cast<char>(bytes[i]));
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && u_charType(c) == U_DECIMAL_DIGIT_NUMBER) {
      int32_t value = u_charDigitValue(c);
      if (value >= 0 && value <= 9) out.push_back(static_cast<char>('0' + value));
    }
  }
  return out;
}

std::size_t numberCharacterCount(std::string_view s) {
  auto isNumber = [](UChar32 c) { return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE; };
  std::size_t count = 0;
  if (isAscii(s)) {
    for (char c : s) count += (c >= '0' && c <= '9') ? 1 : 0;
    return count;
  }
  for (const std::string& g : graphemes(s)) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(g.data());
    int32_t i = 0;
    UChar32 c;
    U8_NEXT(bytes, i, static_cast<int32_t>(g.size()), c);
    if (c >= 0 && isNumber(c)) ++count;
  }
  return count;
}

}  // namespace tembro::text
