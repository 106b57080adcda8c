#include "cli/json_text.h"

#include <cstdint>
#include <cstring>

#include "cli/json.h"

namespace tembro {
namespace {

// The length of the well-formed UTF-8 sequence (RFC 3629: no overlong forms,
// no surrogates, nothing above U+10FFFF) that starts at s[i] with a byte of
// 0x80 or above; 0 when there is none.
std::size_t sequenceLength(std::string_view s, std::size_t i) {
  auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t b = at(i);
  std::size_t n;
  std::uint8_t lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (s.size() - i < n || at(i + 1) < lo || at(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k) {
    if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
  }
  return n;
}

// How many leading bytes of `text` are ASCII that JSON takes as it is (no
// control character, quote or backslash): eight at a time, as most text
// is that and nothing else.
std::size_t plainAsciiPrefix(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
  auto hasZeroByte = [](std::uint64_t w) { return (w - kOnes) & ~w & kHigh; };
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    // A byte below 0x20 minus 0x20 borrows into its high bit, as does a
    // byte equal to '"' or '\\' after the exclusive or; bytes of 0x80 and
    // above have theirs set already.
    const std::uint64_t special = (w | ((w - 0x2020202020202020u) & ~w)) & kHigh;
    if (special | hasZeroByte(w ^ (kOnes * '"')) | hasZeroByte(w ^ (kOnes * '\\'))) break;
  }
  while (i < text.size()) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\') break;
    ++i;
  }
  return i;
}

}  // namespace

void appendJsonString(LargeString& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::size_t start = out.size();
  std::size_t i = plainAsciiPrefix(text);
  if (i == text.size()) {
    out.reserve(start + text.size() + 2);
    out.push_back('"');
    out.append(text.data(), text.size());
    out.push_back('"');
    return;
  }
  out += '"';
  std::size_t plain = 0;  // start of the run of bytes copied as they are
  while (i < text.size()) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    if (b >= 0x80) {
      std::size_t n = sequenceLength(text, i);
      if (n == 0) {
        // Repairs follow rules of their own (how many bytes one U+FFFD
        // stands for); the envelope writer's own repair is taken whole so
        // that both agree byte for byte. Such text is rare.
        out.resize(start);
        const std::string repaired = Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
        out.append(repaired.data(), repaired.size());
        return;
      }
      i += n;
      continue;
    }
    if (b >= 0x20 && b != '"' && b != '\\') {
      ++i;
      continue;
    }
    out.append(text.data() + plain, i - plain);
    out += '\\';
    switch (b) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '\b': out += 'b'; break;
      case '\t': out += 't'; break;
      case '\n': out += 'n'; break;
      case '\f': out += 'f'; break;
      case '\r': out += 'r'; break;
      default:
        out += "u00";
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
    plain = ++i;
  }
  out.append(text.data() + plain, text.size() - plain);
  out += '"';
}

}  // namespace tembro
