#include "messages/body.h"

#include <cstdint>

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

// The archived string's bytes of a typed-stream body, not yet validated;
// nullopt when the header, the marker or the length prefix is unusable.
std::optional<std::string_view> typedStreamText(std::string_view data) {
  if (data.size() < 13 || data[0] != '\x04' || data[1] != '\x0B') return std::nullopt;
  const std::string_view signature = data.substr(2, 11);
  bool littleEndian;
  if (signature == "streamtyped") {
    littleEndian = true;
  } else if (signature == "typedstream") {
    littleEndian = false;
  } else {
    return std::nullopt;
  }
  if (data.size() < 15) return std::nullopt;
  // Only the first marker counts: later ones belong to other objects.
  const std::size_t marker = data.find("\x01\x2B", 13);
  if (marker == std::string_view::npos) return std::nullopt;
  return typedStringBytes(data, marker + 2, littleEndian);
}

// The archived text as a view into `data`, or into `scratch` for UTF-16,
// and its number of code points; "" when nothing can be read.
std::string_view attributedBodyView(std::string_view data, std::string& scratch, std::size_t& codePoints) {
  codePoints = 0;
  if (data.size() >= 2 && data[0] == '\xFF' && data[1] == '\xFE') {
    auto decoded = text::decodeUtf16LE(data.substr(2));
    if (!decoded) return {};
    scratch = std::move(*decoded);
    codePoints = text::codePointCount(scratch);
    return scratch;
  }
  auto bytes = typedStreamText(data);
  if (!bytes || !text::isValidUtf8(*bytes, &codePoints)) return {};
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
  std::size_t codePoints;
  return std::string(attributedBodyView(data, scratch, codePoints));
}

std::string_view BodyReader::read(sqlite3_stmt* stmt, int textCol, int bodyCol) {
  std::string_view s;
  // Counted while validating: cleaning only removes code points, so a text
  // of no more than the cap needs no cluster counting at all.
  std::size_t codePoints = 0;
  if (const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, textCol))) {
    s = std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, textCol)));
  }
  if (!s.empty()) {
    if (!text::isValidUtf8(s, &codePoints)) {
      decoded_ = text::repairUtf8(s);
      s = decoded_;
      codePoints = text::codePointCount(s);
    }
  } else if (const void* blob = sqlite3_column_blob(stmt, bodyCol)) {
    std::string_view data(static_cast<const char*>(blob), static_cast<std::size_t>(sqlite3_column_bytes(stmt, bodyCol)));
    s = attributedBodyView(data, decoded_, codePoints);
  }
  if (s.find(kObjectReplacement) != std::string_view::npos) {
    cleaned_ = text::removeCodePoint(s, 0xFFFC);
    s = cleaned_;
  }
  // Trimming needs Unicode's white space only when an end is not plain ASCII.
  if (!s.empty()) {
    const auto front = static_cast<unsigned char>(s.front()), back = static_cast<unsigned char>(s.back());
    if (front >= 0x80 || back >= 0x80 || isAsciiSpace(s.front()) || isAsciiSpace(s.back())) s = text::trimmedView(s);
  }
  if (codePoints > kMaxTextCharacters) {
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

BodyReader::Scanned BodyReader::readForScan(sqlite3_stmt* stmt, int textCol, int bodyCol) {
  if (sqlite3_column_bytes(stmt, textCol) > 0) return {read(stmt, textCol, bodyCol)};
  const void* blob = sqlite3_column_blob(stmt, bodyCol);
  if (blob == nullptr) return {read(stmt, textCol, bodyCol)};
  std::string_view data(static_cast<const char*>(blob), static_cast<std::size_t>(sqlite3_column_bytes(stmt, bodyCol)));
  auto bytes = typedStreamText(data);
  // Removing U+FFFC could join the bytes around it into a valid sequence,
  // so such a text is checked first.
  if (!bytes || bytes->find(kObjectReplacement) != std::string_view::npos) return {read(stmt, textCol, bodyCol)};
  // Trimming takes whole code points from the ends, which leaves a text
  // valid or not as it was.
  const std::string_view s = text::trimmedView(*bytes);
  // A cluster holds at least one code point and a code point one to four
  // bytes, so most texts are settled by their size.
  const bool overCap = s.size() > kMaxTextCharacters &&
                       (s.size() > 4 * kMaxTextCharacters || text::codePointCount(s) > kMaxTextCharacters);
  return {s, false, overCap};
}

std::string_view BodyReader::capped(std::string_view text) {
  const std::size_t end = text::graphemePrefixBytes(text, kMaxTextCharacters);
  if (end >= text.size()) return text;
  std::string out(text.substr(0, end));
  out.append(kEllipsis);
  cleaned_ = std::move(out);  // `text` may view the old contents
  return cleaned_;
}

std::string bodyText(sqlite3_stmt* stmt, int textCol, int bodyCol) {
  BodyReader reader;
  return std::string(reader.read(stmt, textCol, bodyCol));
}

}  // namespace tembro::messages
