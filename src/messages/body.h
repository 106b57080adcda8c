#pragma once
// Message text: the `text` column, or the archived body (a typed-stream
// NSAttributedString, or UTF-16LE behind a byte-order mark) when it is empty.
#include <sqlite3.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tembro::messages {

// Longest message text returned, in grapheme clusters, before "…".
inline constexpr std::size_t kMaxTextCharacters = 4000;

// The text of the first archived string in `data`; "" when none can be read.
std::string decodeAttributedBody(std::string_view data);
// The length-prefixed UTF-8 string whose prefix starts at `from`; nullopt
// when the prefix or the bytes cannot be read.
std::optional<std::string> decodeTypedString(std::string_view data, std::size_t from, bool littleEndian);

// The row's message text, cleaned (U+FFFC removed, white space trimmed) and
// capped at kMaxTextCharacters plus "…".
std::string bodyText(sqlite3_stmt* stmt, int textCol, int bodyCol);

// bodyText for loops over many rows: the result views the row or one of the
// buffers, which are reused from row to row, so most rows allocate nothing.
// Valid until the next step or the next call.
class BodyReader {
 public:
  std::string_view read(sqlite3_stmt* stmt, int textCol, int bodyCol);
  // For a scan that decodes every text anyway: read() without its own
  // UTF-8 check where that is the only work left. When *validated comes back
  // false the caller checks the text; if it is not UTF-8, read() gives "".
  std::string_view readUnvalidated(sqlite3_stmt* stmt, int textCol, int bodyCol, bool* validated);

 private:
  std::string decoded_, cleaned_;
};

}  // namespace tembro::messages
