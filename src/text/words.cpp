/*
 * Matches a needle against the starts of words, splits text into words, and extracts or counts
 * digits. WordPrefixMatcher prepares its needle once, in the constructor, and foundIn changes
 * nothing, so one matcher serves many texts. An ASCII needle and an ASCII text are compared byte
 * by byte; otherwise both are compared as UTF-16 from fold(). The free functions keep no state and
 * read UTF-8 with unicode::next, which moves past ill-formed bytes too, so their loops end.
 */
#include "text/words.h"

#include "text/fold.h"
#include "text/text.h"
#include "text/unicode.h"

namespace tembro::text {
namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The ASCII members of White_Space and Dash, so both paths of foundIn begin words after the same
// characters.
bool asciiSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '-'; }

bool separator(char32_t c) { return unicode::isWhiteSpace(c) || unicode::isDash(c); }

bool leadSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool trailSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

WordPrefixMatcher::WordPrefixMatcher(std::string_view needle) {
  needleIsAscii_ = isAscii(needle);
  if (needleIsAscii_) {
    asciiNeedle_.reserve(needle.size());
    for (char c : needle) asciiNeedle_.push_back(asciiLower(c));
  }
  // Needed for an ASCII needle too: a text with a single non-ASCII byte is compared folded.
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
      if (trailSurrogate(prev) && i >= 2 && leadSurrogate(folded[i - 2])) {
        // U+10EAD, a dash outside the BMP, is D803 DEAD: 0x10000 + (3 << 10) + 0x2AD. Its trail
        // half alone would be no separator.
        prev = 0x10000 + ((char32_t{folded[i - 2]} - 0xD800) << 10) + (prev - 0xDC00);
      }
      wordStart = separator(prev);
    }
    if (wordStart && folded.compare(i, n, foldedNeedle_) == 0) return true;
    i += leadSurrogate(folded[i]) && i + 1 < folded.size() ? 2 : 1;
  }
  return false;
}

std::vector<std::string> splitWhitespace(std::string_view s) {
  std::vector<std::string> words;
  std::size_t wordStart = std::string_view::npos;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t at = i;
    const char32_t c = unicode::next(s, i);
    const bool blank = c != unicode::kIllFormed && unicode::isWhiteSpace(c);
    if (blank && wordStart != std::string_view::npos) {
      // The word ends at `at`, where the blank began; i is already past the blank.
      words.emplace_back(s.substr(wordStart, at - wordStart));
      wordStart = std::string_view::npos;
    } else if (!blank && wordStart == std::string_view::npos) {
      wordStart = at;
    }
  }
  if (wordStart != std::string_view::npos) words.emplace_back(s.substr(wordStart));
  return words;
}

std::string decimalDigits(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (b >= '0' && b <= '9') out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    const char32_t c = unicode::next(s, i);
    if (c == unicode::kIllFormed) continue;
    const int value = unicode::decimalDigitValue(c);
    // U+0663, for instance, has the value 3 and comes out as '3'.
    if (value >= 0) out.push_back(static_cast<char>('0' + value));
  }
  return out;
}

std::size_t numberCharacterCount(std::string_view s) {
  std::size_t count = 0;
  // ASCII clusters are single bytes except CR LF, which holds no digit, so counting bytes gives
  // the same answer.
  if (isAscii(s)) {
    for (char c : s) count += (c >= '0' && c <= '9') ? 1 : 0;
    return count;
  }
  for (const std::string& g : graphemes(s)) {
    std::size_t i = 0;
    const char32_t c = unicode::next(g, i);
    if (c != unicode::kIllFormed && unicode::isNumeric(c)) ++count;
  }
  return count;
}

}  // namespace tembro::text
