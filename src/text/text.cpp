#include "text/text.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <memory>

#include "text/fold.h"

namespace tembro::text {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct UTextCloser {
  void operator()(UText* t) const { utext_close(t); }
};

// A character break iterator over UTF-8 text without converting it. ICU
// builds the iterator from its rule data on first use only.
class GraphemeWalker {
 public:
  explicit GraphemeWalker(std::string_view s) {
    UErrorCode status = U_ZERO_ERROR;
    text_.reset(utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status));
    iter_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !text_ || !iter_) {
      iter_.reset();
      return;
    }
    iter_->setText(text_.get(), status);
    if (U_FAILURE(status)) iter_.reset();
  }
  bool ok() const { return iter_ != nullptr; }
  // Byte offset of the next boundary, or -1 at the end.
  int32_t next() { return iter_->next(); }

 private:
  std::unique_ptr<UText, UTextCloser> text_;
  std::unique_ptr<icu::BreakIterator> iter_;
};

// Byte offset after `n` clusters of ASCII text: each byte is one cluster
// except CR LF, which is one.
std::size_t asciiPrefixEnd(std::string_view s, std::size_t n, std::size_t* counted) {
  std::size_t i = 0, count = 0;
  while (i < s.size() && count < n) {
    i += (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
    ++count;
  }
  if (counted) *counted = count;
  return i;
}

// Byte offset after `n` clusters, and how many were counted.
std::size_t prefixEnd(std::string_view s, std::size_t n, std::size_t* counted) {
  if (isAscii(s)) return asciiPrefixEnd(s, n, counted);
  std::size_t count = 0;
  std::size_t end = 0;
  GraphemeWalker walker(s);
  if (walker.ok()) {
    while (count < n) {
      int32_t b = walker.next();
      if (b == icu::BreakIterator::DONE) break;
      end = static_cast<std::size_t>(b);
      ++count;
    }
  }
  if (counted) *counted = count;
  return end;
}

icu::UnicodeString fromUtf8(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string toUtf8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace

bool isAscii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

bool isValidUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t length = static_cast<int32_t>(s.size());
  if (s.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  int32_t i = 0;
  while (i < length) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(p, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string repairUtf8(std::string_view s) {
  if (isValidUtf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  // Work in slices that fit ICU's 32-bit offsets.
  std::size_t base = 0;
  while (base < s.size()) {
    int32_t length = static_cast<int32_t>(std::min<std::size_t>(s.size() - base, 1 << 30));
    const uint8_t* q = p + base;
    int32_t i = 0;
    while (i < length) {
      int32_t start = i;
      UChar32 c;
      U8_NEXT(q, i, length, c);
      if (c < 0) {
        out.append(kReplacement);
      } else {
        out.append(reinterpret_cast<const char*>(q + start), static_cast<std::size_t>(i - start));
      }
    }
    base += static_cast<std::size_t>(length);
  }
  return out;
}

std::size_t graphemeCount(std::string_view s, std::size_t stopAfter) {
  std::size_t counted = 0;
  prefixEnd(s, stopAfter, &counted);
  return counted;
}

std::string graphemePrefix(std::string_view s, std::size_t n) {
  return std::string(s.substr(0, prefixEnd(s, n, nullptr)));
}

std::string truncateGraphemes(std::string_view s, std::size_t n, std::string_view suffix) {
  // A text of at most n bytes has at most n clusters.
  if (s.size() <= n) return std::string(s);
  std::size_t end = prefixEnd(s, n, nullptr);
  if (end >= s.size()) return std::string(s);
  std::string out(s.substr(0, end));
  out.append(suffix);
  return out;
}

std::vector<std::string> graphemes(std::string_view s) {
  std::vector<std::string> out;
  if (isAscii(s)) {
    std::size_t i = 0;
    while (i < s.size()) {
      std::size_t len = (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
      out.emplace_back(s.substr(i, len));
      i += len;
    }
    return out;
  }
  GraphemeWalker walker(s);
  if (!walker.ok()) return out;
  std::size_t start = 0;
  for (int32_t b = walker.next(); b != icu::BreakIterator::DONE; b = walker.next()) {
    out.emplace_back(s.substr(start, static_cast<std::size_t>(b) - start));
    start = static_cast<std::size_t>(b);
  }
  return out;
}

std::string toLower(std::string_view s) {
  if (isAscii(s)) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  icu::UnicodeString u = fromUtf8(s);
  u.toLower(icu::Locale::getRoot());
  return toUtf8(u);
}

bool containsFolded(std::string_view haystack, std::string_view needle) {
  return FoldedMatcher(needle).foundIn(haystack);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (isAscii(a) && isAscii(b)) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      char x = a[i], y = b[i];
      if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
      if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
      if (x != y) return false;
    }
    return true;
  }
  return fromUtf8(a).foldCase(U_FOLD_CASE_DEFAULT) == fromUtf8(b).foldCase(U_FOLD_CASE_DEFAULT);
}

std::string trimWhitespace(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t length = static_cast<int32_t>(std::min<std::size_t>(s.size(), INT32_MAX));
  int32_t start = 0;
  while (start < length) {
    int32_t i = start;
    UChar32 c;
    U8_NEXT(p, i, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    start = i;
  }
  int32_t end = length;
  while (end > start) {
    int32_t i = end;
    UChar32 c;
    U8_PREV(p, 0, i, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = i;
  }
  return std::string(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

std::string removeCodePoint(std::string_view s, char32_t cp) {
  char encoded[4];
  int32_t n = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<uint8_t*>(encoded), n, 4, static_cast<UChar32>(cp), error);
  std::string_view needle(encoded, static_cast<std::size_t>(n));
  if (error || s.find(needle) == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  for (std::size_t hit; (hit = s.find(needle, i)) != std::string_view::npos; i = hit + needle.size()) {
    out.append(s.substr(i, hit - i));
  }
  out.append(s.substr(i));
  return out;
}

std::optional<std::string> decodeUtf16LE(std::string_view bytes) {
  if (bytes.size() % 2 != 0 || bytes.size() / 2 > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                     (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  }
  std::string out;
  out.reserve(units.size());
  int32_t length = static_cast<int32_t>(units.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U16_NEXT(units.data(), i, length, c);
    if (U_IS_SURROGATE(c)) return std::nullopt;
    char buf[4];
    int32_t n = 0;
    U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(buf), n, c);
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

std::u16string toUtf16(std::string_view s) {
  std::string valid = repairUtf8(s);
  icu::UnicodeString u = fromUtf8(valid);
  return std::u16string(u.getBuffer(), static_cast<std::size_t>(u.length()));
}

}  // namespace tembro::text
