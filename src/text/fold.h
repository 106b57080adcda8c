#pragma once
#include <string>
#include <string_view>

namespace tembro::text {

// Case- and diacritic-insensitive containment of one needle in many texts,
// with no locale. The needle is folded once; ASCII texts take a byte path.
class FoldedMatcher {
 public:
  explicit FoldedMatcher(std::string_view needle);
  bool foundIn(std::string_view haystack) const;

 private:
  std::string asciiNeedle_;   // lower-cased, when the needle folds to ASCII
  bool needleIsAscii_ = false;
  std::u16string foldedNeedle_;
};

// Decomposes, drops combining marks and folds case: two texts that differ
// only in case and diacritics fold to the same UTF-16 text.
std::u16string fold(std::string_view s);

}  // namespace tembro::text
