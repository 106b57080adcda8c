#pragma once
// Text services for loops over many texts (the message search): the same
// answers as graphemePrefix and FoldedMatcher, with ASCII runs handled byte
// by byte and ICU called only where a text needs it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tembro::text {

// Length of the leading run of ASCII bytes, read eight at a time.
std::size_t asciiPrefixLength(std::string_view s);
// isValidUtf8, skipping a leading ASCII run quickly.
bool isValidUtf8Fast(std::string_view s);

// Byte length of the first `n` grapheme clusters of valid UTF-8 text.
std::size_t graphemePrefixBytes(std::string_view s, std::size_t n);

// Case- and diacritic-insensitive containment, answering as FoldedMatcher
// does. Folds each distinct code point once and reuses its buffer, so a
// search over many texts allocates almost nothing.
class FoldedSearcher {
 public:
  explicit FoldedSearcher(std::string_view needle);
  bool foundIn(std::string_view haystack);

 private:
  const std::u16string* foldedCodePoint(char32_t cp);

  std::string asciiNeedle_;  // lower-cased, when the needle is ASCII
  bool needleIsAscii_ = false;
  std::u16string needle_;  // folded
  std::u16string buffer_;
  std::string lowered_;
  // nullopt: the code point's decomposition holds a combining character that
  // is not a nonspacing mark, so canonical reordering could move it and only
  // folding the whole text is exact.
  std::unordered_map<char32_t, std::optional<std::u16string>> cache_;
};

}  // namespace tembro::text
