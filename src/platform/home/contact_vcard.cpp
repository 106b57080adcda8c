#include "platform/home/contact_vcard.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <utility>

#include "text/text.h"

namespace tembro::vcard {
namespace {

char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool startsWithAscii(std::string_view s, std::string_view upperPrefix) {
  return s.size() >= upperPrefix.size() && equalsAscii(s.substr(0, upperPrefix.size()), upperPrefix);
}

bool containsAscii(std::string_view s, std::string_view upperNeedle) {
  for (std::size_t i = 0; i + upperNeedle.size() <= s.size(); ++i) {
    if (startsWithAscii(s.substr(i), upperNeedle)) return true;
  }
  return false;
}

std::string_view trimAscii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string_view unquote(std::string_view s) {
  s = trimAscii(s);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

// Text in UTF-8: the file's own bytes, or UTF-16 decoded when a byte-order
// mark says so.
std::string toUtf8(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::string(bytes.substr(3));
  if (bytes.size() >= 2 && (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF")) {
    std::string units(bytes.substr(2));
    units.resize(units.size() & ~std::size_t{1});
    if (bytes[0] == '\xFE') {
      for (std::size_t i = 0; i + 1 < units.size(); i += 2) std::swap(units[i], units[i + 1]);
    }
    if (auto decoded = text::decodeUtf16LE(units)) return std::move(*decoded);
    return {};
  }
  return std::string(bytes);
}

// The parameter text before the value separator of a logical line.
std::string_view head(std::string_view line) {
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ':' && !quoted) return line.substr(0, i);
  }
  return line;
}

bool quotedPrintable(std::string_view head) { return containsAscii(head, "QUOTED-PRINTABLE"); }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = asciiUpper(c);
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decodeQuotedPrintable(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '=' && i + 2 < s.size()) {
      int hi = hexValue(s[i + 1]);
      int lo = hexValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    if (s[i] == '=' && i + 1 == s.size()) break;  // a soft break at the very end
    out.push_back(s[i]);
  }
  return out;
}

std::optional<std::string> convertCharset(std::string_view s, const std::string& charset) {
  UErrorCode status = U_ZERO_ERROR;
  const auto length = static_cast<int32_t>(s.size());
  int32_t needed = ucnv_convert("UTF-8", charset.c_str(), nullptr, 0, s.data(), length, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  std::string out(static_cast<std::size_t>(needed), '\0');
  status = U_ZERO_ERROR;
  ucnv_convert("UTF-8", charset.c_str(), out.data(), needed, s.data(), length, &status);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

}  // namespace

bool equalsAscii(std::string_view a, std::string_view upper) {
  if (a.size() != upper.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiUpper(a[i]) != upper[i]) return false;
  }
  return true;
}

File readFile(std::string_view bytes) {
  File file;
  std::string wide;
  std::string_view source = bytes;
  if (source.starts_with("\xEF\xBB\xBF")) {
    source.remove_prefix(3);
  } else if (source.starts_with("\xFF\xFE") || source.starts_with("\xFE\xFF")) {
    wide = toUtf8(bytes);
    source = wide;
  }
  std::string& out = file.text;
  out.reserve(source.size());

  // Logical lines as offsets into `out` while it still grows.
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  bool open = false;
  std::size_t start = 0;
  auto finish = [&] {
    if (open) spans.emplace_back(start, out.size());
    open = false;
  };
  const char* data = source.data();
  const std::size_t size = source.size();
  std::size_t pos = 0;
  while (pos < size) {
    std::size_t end = pos;
    while (end < size && data[end] != '\n' && data[end] != '\r') ++end;
    std::string_view physical(data + pos, end - pos);
    pos = end;
    if (pos < size && data[pos] == '\r') ++pos;
    if (pos < size && data[pos] == '\n') ++pos;

    if (open) {
      std::string_view current(out.data() + start, out.size() - start);
      if (!current.empty() && current.back() == '=' && quotedPrintable(head(current))) {
        out.pop_back();  // a quoted-printable soft line break
        out.append(physical);
        continue;
      }
      if (!physical.empty() && (physical.front() == ' ' || physical.front() == '\t')) {
        out.append(physical.substr(1));
        continue;
      }
    }
    finish();
    if (trimAscii(physical).empty()) continue;
    start = out.size();
    out.append(physical);
    open = true;
  }
  finish();

  // `out` no longer changes: the spans can become views.
  int depth = 0;
  for (const auto& [b, e] : spans) {
    std::string_view line(out.data() + b, e - b);
    std::string_view bare = trimAscii(line);
    if (equalsAscii(bare, "BEGIN:VCARD")) {
      if (++depth == 1) file.cards.push_back({file.lines.size(), 0});
      continue;
    }
    if (equalsAscii(bare, "END:VCARD")) {
      if (depth > 0) --depth;
      continue;
    }
    if (depth == 1) {
      file.lines.push_back(line);
      ++file.cards.back().lineCount;
    }
  }
  return file;
}

std::optional<Property> parseLine(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] != ';' && line[i] != ':') ++i;
  if (i == line.size() || i == 0) return std::nullopt;
  Property p;
  std::string_view fullName = trimAscii(line.substr(0, i));
  if (std::size_t dot = fullName.rfind('.'); dot != std::string_view::npos) {
    p.group = fullName.substr(0, dot);
    p.name = fullName.substr(dot + 1);
  } else {
    p.name = fullName;
  }
  if (p.name.empty()) return std::nullopt;
  if (line[i] == ':') {
    p.value = line.substr(i + 1);
    return p;
  }
  std::string_view rest = line.substr(i + 1);
  std::string_view params = head(rest);
  if (params.size() == rest.size()) return std::nullopt;  // no value separator
  p.parameters = params;
  p.value = rest.substr(params.size() + 1);
  return p;
}

bool Property::is(std::string_view upperName) const { return equalsAscii(name, upperName); }

std::vector<Parameter> Property::parameterList() const {
  std::vector<Parameter> list;
  std::size_t begin = 0;
  bool quoted = false;
  for (std::size_t i = 0; i <= parameters.size(); ++i) {
    if (i < parameters.size()) {
      if (parameters[i] == '"') quoted = !quoted;
      if (parameters[i] != ';' || quoted) continue;
    }
    std::string_view piece = trimAscii(parameters.substr(begin, i - begin));
    begin = i + 1;
    if (piece.empty()) continue;
    if (std::size_t eq = piece.find('='); eq != std::string_view::npos) {
      list.push_back({trimAscii(piece.substr(0, eq)), unquote(piece.substr(eq + 1))});
    } else {
      list.push_back({{}, unquote(piece)});
    }
  }
  return list;
}

bool Property::hasParameter(std::string_view upperName) const {
  for (const Parameter& p : parameterList()) {
    if (equalsAscii(p.name, upperName)) return true;
  }
  return false;
}

std::vector<std::string_view> Property::types() const {
  std::vector<std::string_view> out;
  for (const Parameter& p : parameterList()) {
    if (!p.name.empty() && !equalsAscii(p.name, "TYPE")) continue;
    std::string_view v = p.value;
    while (!v.empty()) {
      std::size_t comma = v.find(',');
      std::string_view one = unquote(v.substr(0, comma));
      if (!one.empty()) out.push_back(one);
      if (comma == std::string_view::npos) break;
      v.remove_prefix(comma + 1);
    }
  }
  return out;
}

std::string Property::decoded() const {
  if (parameters.empty()) return std::string(value);
  bool qp = false;
  std::string charset;
  for (const Parameter& p : parameterList()) {
    if ((p.name.empty() || equalsAscii(p.name, "ENCODING")) && equalsAscii(p.value, "QUOTED-PRINTABLE")) qp = true;
    if (equalsAscii(p.name, "CHARSET")) charset = std::string(p.value);
  }
  std::string out = qp ? decodeQuotedPrintable(value) : std::string(value);
  if (!charset.empty() && !equalsAscii(charset, "UTF-8") && !text::isAscii(out)) {
    if (auto converted = convertCharset(out, charset)) out = std::move(*converted);
  }
  return out;
}

std::optional<std::string_view> Property::plainValue() const {
  if (value.find('\\') != std::string_view::npos) return std::nullopt;
  if (!parameters.empty() && (containsAscii(parameters, "QUOTED-PRINTABLE") || containsAscii(parameters, "CHARSET"))) {
    return std::nullopt;
  }
  return value;
}

std::string Property::text() const { return unescape(decoded()); }

std::vector<std::string> Property::components() const {
  std::string raw = decoded();
  std::vector<std::string> out;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\') {
      ++i;  // the escaped character never splits
    } else if (raw[i] == ';') {
      out.push_back(unescape(std::string_view(raw).substr(begin, i - begin)));
      begin = i + 1;
    }
  }
  out.push_back(unescape(std::string_view(raw).substr(std::min(begin, raw.size()))));
  return out;
}

std::string unescape(std::string_view s) {
  if (s.find('\\') == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out.push_back(s[i]);
      continue;
    }
    char next = s[i + 1];
    switch (next) {
      case 'n':
      case 'N': out.push_back('\n'); break;
      case ',':
      case ';':
      case ':':
      case '\\': out.push_back(next); break;
      default:
        out.push_back('\\');
        out.push_back(next);
    }
    ++i;
  }
  return out;
}

}  // namespace tembro::vcard
