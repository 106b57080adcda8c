#include "text/fold.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "text/text.h"

namespace tembro::text {
namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::u16string fold(std::string_view s) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_SUCCESS(status)) {
    icu::UnicodeString decomposed = nfd->normalize(u, status);
    if (U_SUCCESS(status)) u = decomposed;
  }
  // Case folding can itself produce marks (U+0130), so fold before dropping.
  u.foldCase(U_FOLD_CASE_DEFAULT);
  std::u16string out;
  out.reserve(static_cast<std::size_t>(u.length()));
  for (int32_t i = 0; i < u.length();) {
    UChar32 c = u.char32At(i);
    int32_t width = U16_LENGTH(c);
    if (u_charType(c) != U_NON_SPACING_MARK) {
      for (int32_t k = 0; k < width; ++k) out.push_back(u.charAt(i + k));
    }
    i += width;
  }
  return out;
}

FoldedMatcher::FoldedMatcher(std::string_view needle) {
  needleIsAscii_ = isAscii(needle);
  if (needleIsAscii_) {
    asciiNeedle_.resize(needle.size());
    std::transform(needle.begin(), needle.end(), asciiNeedle_.begin(), asciiLower);
  }
  foldedNeedle_ = fold(needle);
}

bool FoldedMatcher::foundIn(std::string_view haystack) const {
  if (needleIsAscii_ && isAscii(haystack)) {
    auto it = std::search(haystack.begin(), haystack.end(), asciiNeedle_.begin(), asciiNeedle_.end(),
                          [](char a, char b) { return asciiLower(a) == b; });
    return it != haystack.end() || asciiNeedle_.empty();
  }
  if (foldedNeedle_.empty()) return true;
  std::u16string folded = fold(haystack);
  return folded.find(foldedNeedle_) != std::u16string::npos;
}

}  // namespace tembro::text
