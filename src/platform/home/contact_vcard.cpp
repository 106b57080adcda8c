#include "platform/home/contact_vcard.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/charset.h"
#include "text/text.h"

namespace tembro::vcard {
namespace {

char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool startsWithAscii(std::string_view s, std::string_view upperPrefix) {
  return s.size() >= upperPrefix.size() && equalsAscii(s.substr(0, upperPrefix.size()), upperPrefix);
}

bool containsAscii(std::string_view s, std::string_view upperNeedle) {
  if (upperNeedle.empty()) return true;
  const char first = upperNeedle.front();
  for (std::size_t i = 0; i + upperNeedle.size() <= s.size(); ++i) {
    if (asciiUpper(s[i]) == first && startsWithAscii(s.substr(i), upperNeedle)) return true;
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

// The parameter text before the value separator of a logical line.
std::string_view head(std::string_view line) {
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ':' && !quoted) return line.substr(0, i);
  }
  return line;
}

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

// Encoded values carry line breaks as written on the system that wrote
// them (2.1 exports from Windows: =0D=0A); one line feed stands for each.
std::string normalizeLineBreaks(std::string s) {
  if (s.find('\r') == std::string::npos) return s;
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\r') {
      out.push_back(s[i]);
    } else {
      out.push_back('\n');
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    }
  }
  return out;
}

std::optional<std::string> convertCharset(std::string_view s, const std::string& charset) {
  return charset::toUtf8(s, charset.c_str());
}

}  // namespace

bool equalsAscii(std::string_view a, std::string_view upper) {
  if (a.size() != upper.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiUpper(a[i]) != upper[i]) return false;
  }
  return true;
}

Lines File::card(std::size_t i) const {
  const Card& c = cards[i];
  const std::size_t end = i + 1 < cards.size() ? cards[i + 1].offset : text.size();
  return Lines(std::string_view(text).substr(c.offset, end - c.offset), c.lineCount);
}

void Lines::iterator::measure() {
  const void* lf = at_ < end_ ? std::memchr(at_, '\n', static_cast<std::size_t>(end_ - at_)) : nullptr;
  length_ = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - at_) : static_cast<std::size_t>(end_ - at_);
}

std::string_view Lines::at(std::uint32_t offset) const {
  std::string_view rest = text_.substr(std::min<std::size_t>(offset, text_.size()));
  return rest.substr(0, rest.find('\n'));
}

namespace {

bool isCardBoundary(std::string_view bare) {
  return equalsAscii(bare, "BEGIN:VCARD") || equalsAscii(bare, "END:VCARD");
}

// The property name at the start of a line, group removed; empty when the
// first physical line does not reach the end of the name.
std::string_view leadingName(std::string_view line) {
  // Not find_first_of: it calls memchr on its set once per byte.
  std::size_t end = 0;
  while (end < line.size() && line[end] != ';' && line[end] != ':') ++end;
  if (end == line.size()) return {};
  std::string_view name = trimAscii(line.substr(0, end));
  if (std::size_t dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
  return name;
}

// Inline binary data: nothing here reads it, and a photo alone can be
// larger than all the text of an address book.
bool isBinary(std::string_view name) {
  return equalsAscii(name, "PHOTO") || equalsAscii(name, "LOGO") || equalsAscii(name, "SOUND") ||
         equalsAscii(name, "KEY");
}

// 2.1 writes an agent's card on the lines after an AGENT property whose
// value is empty; 3.0 escapes it into the value instead.
bool isEmptyAgent(std::string_view bare, std::string_view name) {
  if (!equalsAscii(name, "AGENT")) return false;
  return !bare.empty() && bare.back() == ':' && head(bare).size() + 1 == bare.size();
}

// Undoes folding and quoted-printable soft breaks and groups the logical
// lines into cards, fed one physical line at a time. Each byte is looked at
// a bounded number of times: the parameter text of a line is scanned once,
// as it arrives, to learn whether the line is quoted-printable.
class CardSplitter {
 public:
  explicit CardSplitter(File& file) : file_(file) {}

  void physicalLine(std::string_view p) {
    if (mode_ == Mode::keep && qp_ && file_.text.back() == '=' && !isCardBoundary(trimAscii(p))) {
      file_.text.pop_back();  // a soft line break
      append(p);
      return;
    }
    if (mode_ != Mode::none && !p.empty() && (p.front() == ' ' || p.front() == '\t')) {
      if (mode_ == Mode::keep) append(p.substr(1));
      return;
    }
    endLine();
    if (!trimAscii(p).empty()) startLine(p);
  }

  void finish() {
    endLine();
    inCard_ = false;
  }

 private:
  enum class Mode { none, keep, skip };

  void startLine(std::string_view p) {
    std::string_view bare = trimAscii(p);
    bool afterAgent = agentPending_;
    agentPending_ = false;
    mode_ = Mode::skip;
    if (equalsAscii(bare, "BEGIN:VCARD")) {
      if (inCard_ && afterAgent) {
        ++agentDepth_;
      } else {
        inCard_ = true;
        agentDepth_ = 0;
        oversize_ = false;
        cardText_ = file_.text.size();
        file_.cards.push_back({file_.text.size(), 0});
      }
      return;
    }
    if (equalsAscii(bare, "END:VCARD")) {
      if (agentDepth_ > 0) {
        --agentDepth_;
      } else {
        inCard_ = false;
      }
      return;
    }
    if (!inCard_) return;
    const std::string_view name = leadingName(bare);
    agentPending_ = isEmptyAgent(bare, name);
    if (agentDepth_ > 0 || oversize_ || isBinary(name)) return;
    mode_ = Mode::keep;
    start_ = scanned_ = file_.text.size();
    quoted_ = headerDone_ = qp_ = false;
    append(p);
  }

  void endLine() {
    if (mode_ == Mode::keep) {
      file_.text.push_back('\n');  // append() left room for it
      if (++file_.cards.back().lineCount > kMaxCardLines) dropCard();
    }
    mode_ = Mode::none;
  }

  void append(std::string_view s) {
    KeptString& text = file_.text;
    // Each card is checked against its limit as it grows (its line feeds
    // not counted), and the text as a whole against kMaxTextBytes, before
    // the bytes are kept.
    const std::size_t cardBytes = text.size() - cardText_ - file_.cards.back().lineCount;
    if (cardBytes + s.size() > kMaxCardBytes || s.size() >= kMaxTextBytes - text.size()) return dropCard();
    text.append(s);
    if (headerDone_) return;
    const char* data = text.data();
    const std::size_t size = text.size();
    std::size_t i = scanned_;
    bool quoted = quoted_;
    for (; i < size; ++i) {
      if (data[i] == '"') quoted = !quoted;
      if (data[i] == ':' && !quoted) {
        headerDone_ = true;
        qp_ = containsAscii(std::string_view(data + start_, i - start_), "QUOTED-PRINTABLE");
        ++i;
        break;
      }
    }
    scanned_ = i;
    quoted_ = quoted;
  }

  // Gives up the card being read; the rest of it is skipped up to its end.
  void dropCard() {
    file_.text.resize(cardText_);
    file_.cards.pop_back();
    oversize_ = true;
    mode_ = Mode::skip;
  }

  File& file_;
  Mode mode_ = Mode::none;
  bool inCard_ = false;
  bool oversize_ = false;
  bool agentPending_ = false;
  std::size_t agentDepth_ = 0;
  std::size_t cardText_ = 0;  // where the current card's text begins
  // The logical line being kept: where it begins, how far its parameters
  // have been scanned, and what they said.
  std::size_t start_ = 0;
  std::size_t scanned_ = 0;
  bool quoted_ = false;
  bool headerDone_ = false;
  bool qp_ = false;
};

// UTF-16 text (after its byte-order mark) as UTF-8. ICU's converters put
// U+FFFD for a unit that is not a character (a lone surrogate, an odd last
// byte), so one bad unit costs one character, not the file.
std::string utf16ToUtf8(std::string_view units, const char* charset) {
  if (units.size() > static_cast<std::size_t>(INT32_MAX / 2)) return {};
  return charset::toUtf8(units, charset).value_or(std::string());
}

}  // namespace

struct Reader::State {
  enum class Encoding { undecided, utf8, utf16le, utf16be };
  static constexpr std::size_t kMaxPhysicalLine = kMaxCardBytes + 1;

  File file;
  CardSplitter splitter{file};
  Encoding encoding = Encoding::undecided;
  std::string undecided;  // the first bytes, until the byte-order mark is known
  std::string wide;       // a UTF-16 file, converted whole at the end
  std::string carry;      // a physical line cut by the end of a piece
  bool overlong = false;  // the carried line passed kMaxPhysicalLine
  bool afterCR = false;   // the last piece ended with a CR

  void decide(std::string_view first) {
    if (first.starts_with("\xFF\xFE") || first.starts_with("\xFE\xFF")) {
      encoding = first[0] == '\xFF' ? Encoding::utf16le : Encoding::utf16be;
      wide.append(first.substr(2));
      return;
    }
    encoding = Encoding::utf8;
    if (first.starts_with("\xEF\xBB\xBF")) first.remove_prefix(3);
    split(first);
  }

  void carryOn(std::string_view piece) {
    if (overlong) return;
    std::size_t take = std::min(piece.size(), kMaxPhysicalLine - carry.size());
    carry.append(piece.substr(0, take));
    overlong = take < piece.size();
  }

  // Feeds the complete physical lines of a piece to the splitter and
  // carries the cut one over. Lines end at CR LF, CR or LF.
  void split(std::string_view piece) {
    const char* data = piece.data();
    const std::size_t size = piece.size();
    std::size_t pos = 0;
    if (afterCR && size > 0 && data[0] == '\n') pos = 1;
    afterCR = false;
    std::size_t lf = 0;  // the next LF at or after pos, found once per LF
    bool lfKnown = false;
    while (pos < size) {
      if (!lfKnown || lf < pos) {
        const void* found = std::memchr(data + pos, '\n', size - pos);
        lf = found ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : size;
        lfKnown = true;
      }
      const void* cr = std::memchr(data + pos, '\r', lf - pos);
      std::size_t end = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - data) : lf;
      if (end == size) {
        carryOn(piece.substr(pos));
        return;
      }
      std::string_view line(data + pos, end - pos);
      if (carry.empty() && !overlong) {
        splitter.physicalLine(line.substr(0, kMaxPhysicalLine));
      } else {
        carryOn(line);
        splitter.physicalLine(carry);
        carry.clear();
        overlong = false;
      }
      pos = end + 1;
      if (data[end] == '\r') {
        if (pos == size) afterCR = true;
        else if (data[pos] == '\n') ++pos;
      }
    }
  }
};

Reader::Reader(std::size_t sizeHint) : state_(std::make_unique<State>()) {
  // Most of a file is kept; what is not (photos) is never touched, so the
  // reservation costs address space only.
  state_->file.text.reserve(std::min(sizeHint, kMaxFileBytes));
}
Reader::~Reader() = default;

void Reader::feed(std::string_view bytes) {
  State& s = *state_;
  switch (s.encoding) {
    case State::Encoding::undecided:
      // The first piece is almost always long enough to decide on: it is
      // held back only while shorter than a byte-order mark.
      if (s.undecided.empty() && bytes.size() >= 3) return s.decide(bytes);
      s.undecided.append(bytes);
      if (s.undecided.size() >= 3) {
        s.decide(s.undecided);
        s.undecided = std::string();
      }
      return;
    case State::Encoding::utf8: return s.split(bytes);
    case State::Encoding::utf16le:
    case State::Encoding::utf16be: s.wide.append(bytes); return;
  }
}

File Reader::finish() {
  State& s = *state_;
  if (s.encoding == State::Encoding::undecided) s.decide(s.undecided);
  if (s.encoding != State::Encoding::utf8) {
    const std::string text = utf16ToUtf8(s.wide, s.encoding == State::Encoding::utf16le ? "UTF-16LE" : "UTF-16BE");
    s.wide = std::string();
    s.encoding = State::Encoding::utf8;
    s.split(text);
  }
  if (!s.carry.empty() || s.overlong) s.splitter.physicalLine(s.carry);
  s.splitter.finish();
  return std::move(s.file);
}

File readFile(std::string_view bytes) {
  Reader reader(bytes.size());
  reader.feed(bytes);
  return reader.finish();
}

std::optional<Property> parseLine(std::string_view line) {
  // One pass up to the end of the name, noting its last dot: every line of
  // every card comes through here, several times.
  const char* const s = line.data();
  const std::size_t n = line.size();
  std::size_t i = 0;
  std::size_t dot = std::string_view::npos;
  for (; i < n; ++i) {
    const char c = s[i];
    if (c == ';' || c == ':') break;
    if (c == '.') dot = i;
  }
  if (i == n || i == 0) return std::nullopt;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t b = 0, e = i;  // the name with its group, blanks around it left out
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  Property p;
  if (dot != std::string_view::npos) {  // a dot is not blank: b <= dot < e
    p.group = line.substr(b, dot - b);
    p.name = line.substr(dot + 1, e - dot - 1);
  } else {
    p.name = line.substr(b, e - b);
  }
  if (p.name.empty()) return std::nullopt;
  if (s[i] == ':') {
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
  return normalizeLineBreaks(std::move(out));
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
