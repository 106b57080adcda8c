#pragma once
// Unicode text services over UTF-8 strings: utf8proc's tables underneath
// (text/unicode.h), ASCII fast paths on top. "Characters" are extended grapheme clusters (UAX #29).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tembro::text {

bool isAscii(std::string_view s);
// Length of the leading run of ASCII bytes.
std::size_t asciiPrefixLength(std::string_view s);
bool isValidUtf8(std::string_view s);
// The same, telling the number of code points of a valid text.
bool isValidUtf8(std::string_view s, std::size_t* codePoints);
// Number of code points of valid UTF-8 text.
std::size_t codePointCount(std::string_view s);
// Invalid sequences become U+FFFD (one per maximal invalid subpart).
std::string repairUtf8(std::string_view s);

// Number of grapheme clusters, counting no further than `stopAfter`.
std::size_t graphemeCount(std::string_view s, std::size_t stopAfter = static_cast<std::size_t>(-1));
// The first `n` grapheme clusters (the whole text when it has fewer).
std::string graphemePrefix(std::string_view s, std::size_t n);
// The byte length of graphemePrefix(s, n), for valid UTF-8 text (any other
// text gets some length within it).
std::size_t graphemePrefixBytes(std::string_view s, std::size_t n);
// The text cut to `n` grapheme clusters, with `suffix` appended only when
// something was cut.
std::string truncateGraphemes(std::string_view s, std::size_t n, std::string_view suffix = {});
// The grapheme clusters in order.
std::vector<std::string> graphemes(std::string_view s);

// Full Unicode lower-casing with the root locale.
std::string toLower(std::string_view s);
// Whether `haystack` contains `needle`, ignoring case and diacritics, with no
// locale. The empty needle is contained in every text.
bool containsFolded(std::string_view haystack, std::string_view needle);
// Case-insensitive equality (full case folding).
bool equalsIgnoringCase(std::string_view a, std::string_view b);
// A text that two texts share exactly when equalsIgnoringCase holds for
// them: the key of a look-up by that equality.
std::string caseFoldKey(std::string_view s);

// Removes white space and line breaks (Unicode White_Space) from both ends.
std::string trimWhitespace(std::string_view s);
// The same as a view into `s`.
std::string_view trimmedView(std::string_view s);
// Removes every occurrence of one code point.
std::string removeCodePoint(std::string_view s, char32_t cp);

// UTF-16LE bytes to UTF-8; nullopt for an odd length or a lone surrogate.
std::optional<std::string> decodeUtf16LE(std::string_view bytes);
// UTF-8 to UTF-16 code units (invalid input is repaired first).
std::u16string toUtf16(std::string_view s);
// UTF-16 to code points; a lone surrogate stays as it is.
std::u32string codePoints(std::u16string_view s);

}  // namespace tembro::text
