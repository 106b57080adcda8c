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
  // For a scan that tests every text before it keeps one: the text as read()
  // makes it, but not yet checked and not yet cut where that is the only
  // work left. `validated` false: the caller checks the text, which read()
  // gives as "" when it is not UTF-8. `overCap`: the text is valid or
  // nothing, and read() gives capped(text).
  struct Scanned {
    std::string_view text;
    bool validated = true;
    bool overCap = false;
  };
  Scanned readForScan(sqlite3_stmt* stmt, int textCol, int bodyCol);
  // Valid text cut to kMaxTextCharacters plus "…" when it is longer.
  std::string_view capped(std::string_view text);

 private:
  std::string decoded_, cleaned_;
};

}  // namespace tembro::messages
