#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tembro::text {

// Case- and diacritic-insensitive containment of one needle in many texts,
// with no locale: whether fold(haystack) contains fold(needle). The needle
// is folded once; ASCII texts take a byte path, and each distinct code point
// of the others is folded once and remembered, so a search over many texts
// allocates almost nothing.
class FoldedMatcher {
 public:
  explicit FoldedMatcher(std::string_view needle);
  bool foundIn(std::string_view haystack);
  // The same for text not yet known to be UTF-8, checked in the same pass;
  // nullopt when it is not.
  std::optional<bool> foundInIfValid(std::string_view haystack);

 private:
  enum class Answer { found, missing, invalid };
  Answer search(std::string_view haystack, bool checkValid);
  // A code point's fold, and the same with every run of non-ASCII units
  // replaced by one byte 0x80: an ASCII needle matches the projected text
  // exactly where it matches the folded one.
  struct Folded {
    std::u16string wide;
    std::string narrow;
  };
  const Folded* foldedCodePoint(char32_t cp);

  std::u16string needle_;  // folded
  std::string asciiNeedle_;  // the same, when it is ASCII
  bool needleIsAscii_ = false;
  std::u16string buffer_;
  std::string narrow_;
  // nullopt: the code point's decomposition holds a combining character that
  // is not a nonspacing mark, so canonical reordering could move it and only
  // folding the whole text is exact.
  std::unordered_map<char32_t, std::optional<Folded>> folded_;
  // The last code points looked up, by their low bits: texts keep to a few
  // blocks, so most look-ups end here. Made on the first look-up; 4096
  // entries hold the everyday ideographs of a conversation.
  struct Recent {
    char32_t cp = 0;  // 0 is ASCII, never looked up
    const Folded* folded = nullptr;
    // A copy of folded->narrow when it fits, which it nearly always does.
    std::uint8_t narrowLength = 0xFF;
    char narrow[8] = {};
  };
  static constexpr std::size_t kRecentSize = 4096;
  std::vector<Recent> recent_;
};

// Decomposes, drops combining marks and folds case: two texts that differ
// only in case and diacritics fold to the same UTF-16 text.
std::u16string fold(std::string_view s);

}  // namespace tembro::text
