#include "messages/body.h"

#include <cstdint>

#include "text/scan.h"
#include "text/text.h"

namespace tembro::messages {
namespace {

constexpr std::string_view kObjectReplacement = "\xEF\xBF\xBC";  // U+FFFC
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// Where the archived string's bytes lie inside `data`; nullopt when the
// prefix is unusable or runs past the end. Validation is left to callers.
std::optional<std::string_view> typedStringBytes(std::string_view data, std::size_t from, bool littleEndian) {
  const std::size_t n = data.size();
  if (from >= n) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(data[i]); };
  const std::uint8_t lead = byte(from);
  std::size_t start = from + 1;
  std::uint64_t length = lead;
  if (lead == 0x81 || lead == 0x82) {
    const std::size_t k = lead == 0x81 ? 2 : 4;
    if (n - start < k) return std::nullopt;
    length = 0;
    for (std::size_t i = 0; i < k; ++i) {
      const std::size_t at = littleEndian ? start + k - 1 - i : start + i;
      length = (length << 8) | byte(at);
    }
    start += k;
  } else if (lead >= 0x80 && lead <= 0x91) {
    return std::nullopt;  // 0x80 and 0x83-0x91 announce other kinds of value
  }
  if (n - start < length) return std::nullopt;
  return data.substr(start, static_cast<std::size_t>(length));
}

// The archived text as a view into `data`, or into `scratch` for UTF-16;
// "" when nothing can be read.
std::string_view attributedBodyView(std::string_view data, std::string& scratch) {
  if (data.size() >= 2 && data[0] == '\xFF' && data[1] == '\xFE') {
    auto decoded = text::decodeUtf16LE(data.substr(2));
    if (!decoded) return {};
    scratch = std::move(*decoded);
    return scratch;
  }
  if (data.size() < 13 || data[0] != '\x04' || data[1] != '\x0B') return {};
  const std::string_view signature = data.substr(2, 11);
  bool littleEndian;
  if (signature == "streamtyped") {
    littleEndian = true;
  } else if (signature == "typedstream") {
    littleEndian = false;
  } else {
    return {};
  }
  if (data.size() < 15) return {};
  // Only the first marker counts: later ones belong to other objects.
  const std::size_t marker = data.find("\x01\x2B", 13);
  if (marker == std::string_view::npos) return {};
  auto bytes = typedStringBytes(data, marker + 2, littleEndian);
  if (!bytes || !text::isValidUtf8Fast(*bytes)) return {};
  return *bytes;
}

bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::optional<std::string> decodeTypedString(std::string_view data, std::size_t from, bool littleEndian) {
  auto bytes = typedStringBytes(data, from, littleEndian);
  if (!bytes || !text::isValidUtf8(*bytes)) return std::nullopt;
  return std::string(*bytes);
}

std::string decodeAttributedBody(std::string_view data) {
  std::string scratch;
  return std::string(attributedBodyView(data, scratch));
}

std::string_view BodyReader::read(sqlite3_stmt* stmt, int textCol, int bodyCol) {
  std::string_view s;
  if (const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, textCol))) {
    s = std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, textCol)));
  }
  if (!s.empty()) {
    if (!text::isValidUtf8Fast(s)) {
      decoded_ = text::repairUtf8(s);
      s = decoded_;
    }
  } else if (const void* blob = sqlite3_column_blob(stmt, bodyCol)) {
    std::string_view data(static_cast<const char*>(blob), static_cast<std::size_t>(sqlite3_column_bytes(stmt, bodyCol)));
    s = attributedBodyView(data, decoded_);
  }
  if (s.find(kObjectReplacement) != std::string_view::npos) {
    cleaned_ = text::removeCodePoint(s, 0xFFFC);
    s = cleaned_;
  }
  // Trimming needs Unicode's white space only when an end is not plain ASCII.
  if (!s.empty()) {
    const auto front = static_cast<unsigned char>(s.front()), back = static_cast<unsigned char>(s.back());
    if (front >= 0x80 || back >= 0x80 || isAsciiSpace(s.front()) || isAsciiSpace(s.back())) {
      std::string trimmed = text::trimWhitespace(s);
      cleaned_ = std::move(trimmed);
      s = cleaned_;
    }
  }
  // Fewer bytes than the cap means fewer characters: count only when needed.
  if (s.size() > kMaxTextCharacters) {
    const std::size_t end = text::graphemePrefixBytes(s, kMaxTextCharacters);
    if (end < s.size()) {
      std::string capped(s.substr(0, end));
      capped.append(kEllipsis);
      cleaned_ = std::move(capped);
      s = cleaned_;
    }
  }
  return s;
}

std::string bodyText(sqlite3_stmt* stmt, int textCol, int bodyCol) {
  BodyReader reader;
  return std::string(reader.read(stmt, textCol, bodyCol));
}

}  // namespace tembro::messages
