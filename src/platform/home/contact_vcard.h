#pragma once
// A tolerant vCard reader (versions 2.1, 3.0 and 4.0) for the address-book
// folders. It reads what real exports write rather than what the standards
// allow: CRLF, CR or LF, folded lines, `item1.TEL` groups, lower-case and
// repeated parameters, bare 2.1 parameters, quoted-printable with soft line
// breaks, foreign character sets, UTF-16, several cards per file. Malformed
// lines are skipped, never fatal, and one broken card costs only itself.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/large_buffer.h"

namespace tembro::vcard {

// Limits on what one file may cost. A file larger than kMaxFileBytes is not
// read at all; a card whose kept text passes kMaxCardBytes or whose lines
// pass kMaxCardLines is dropped whole, and the cards around it are read as
// usual. Inline binary properties (PHOTO, LOGO, SOUND, KEY) are never kept,
// so a card with a large photo stays far below the card limit.
inline constexpr std::size_t kMaxFileBytes = std::size_t{256} << 20;
inline constexpr std::size_t kMaxCardBytes = std::size_t{4} << 20;
inline constexpr std::size_t kMaxCardLines = 100'000;

// The kept text of one file stops short of this many bytes: cards past it
// are dropped. Far above what a file of kMaxFileBytes can give (UTF-16
// grows by at most half on its way to UTF-8); it lets a place in the text
// be held in 32 bits.
inline constexpr std::size_t kMaxTextBytes = UINT32_MAX;

// The logical lines of one card, read as string views: its text, where
// each line ends with a line feed (a logical line never holds one; the
// reader splits physical lines at every CR and LF). A view over a File:
// valid while that File lives and is not moved from.
class Lines {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;
    iterator() = default;
    iterator(const char* at, const char* end) : at_(at), end_(end) { measure(); }
    std::string_view operator*() const { return {at_, length_}; }
    iterator& operator++() {
      at_ += length_ + 1;
      measure();
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator& other) const { return at_ == other.at_; }

   private:
    void measure();
    const char* at_ = nullptr;
    const char* end_ = nullptr;
    std::size_t length_ = 0;
  };

  Lines() = default;
  Lines(std::string_view text, std::size_t count) : text_(text), count_(count) {}
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The bytes of its text, line feeds included.
  std::size_t bytes() const { return text_.size(); }
  iterator begin() const { return {text_.data(), text_.data() + text_.size()}; }
  iterator end() const { return {text_.data() + text_.size(), text_.data() + text_.size()}; }
  // Where a line of this card starts in its text, and the line that starts
  // there: a place that fits in 32 bits (kMaxTextBytes).
  std::uint32_t offsetOf(std::string_view line) const { return static_cast<std::uint32_t>(line.data() - text_.data()); }
  std::string_view at(std::uint32_t offset) const;

 private:
  std::string_view text_;
  std::size_t count_ = 0;
};

// The logical lines (folding undone) of one file, grouped into cards. Each
// line is kept in `text` with a line feed after it, one byte a line where
// a table of places would take eight; cards are kept as places in it, so a
// File can be moved and stored freely. The text of a large file is a large
// buffer (platform/large_buffer.h).
struct File {
  struct Card {
    std::size_t offset = 0;  // where its text begins in `text`
    std::size_t lineCount = 0;
  };
  KeptString text;
  std::vector<Card> cards;

  // The lines of cards[i].
  Lines card(std::size_t i) const;
};

// Splits a file into cards, in one pass over its bytes. Lines outside
// BEGIN:VCARD/END:VCARD are dropped. A BEGIN:VCARD line always starts a new
// card, closing one left open, except right after an empty AGENT property,
// where 2.1 puts the agent's own card; that nested card is skipped. A card
// cut off by the end of the file keeps what it has. A quoted-printable soft
// break never joins a BEGIN:VCARD or END:VCARD line to a value. A byte-order
// mark selects UTF-16 (either order; a unit that is not a character becomes
// U+FFFD) or is dropped for UTF-8.
File readFile(std::string_view bytes);

// readFile in pieces: the bytes of a file fed in pieces of any size give
// the same File as readFile on the whole, while memory grows with the text
// kept rather than with the file (a UTF-16 file is held whole until
// finish()). A physical line longer than a card may be is looked at only up
// to that length: its card is dropped either way.
class Reader {
 public:
  // `sizeHint`: the file's size, when known, to reserve room for its text.
  explicit Reader(std::size_t sizeHint = 0);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  void feed(std::string_view bytes);
  // The cards read; call once, after the last feed().
  File finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

struct Parameter {
  std::string_view name;   // as written; empty for a bare 2.1 parameter
  std::string_view value;  // as written, surrounding quotes removed
};

// One content line: [group.]name[;parameters]:value.
struct Property {
  std::string_view group;
  std::string_view name;
  std::string_view parameters;  // raw, without the leading ';'
  std::string_view value;       // raw: escapes and encodings intact

  // Case-insensitive comparison of the name.
  bool is(std::string_view upperName) const;
  std::vector<Parameter> parameterList() const;
  // Whether some parameter has that name (case-insensitive).
  bool hasParameter(std::string_view upperName) const;
  // Every TYPE value (bare 2.1 parameters included), comma lists split.
  std::vector<std::string_view> types() const;
  // The value with its transfer encoding (quoted-printable) and character
  // set undone and its line breaks (CR LF, CR) made line feeds; escapes are
  // left for text() and components().
  std::string decoded() const;
  // The value itself when it needs no decoding and has no escapes: the
  // common case, read without copying.
  std::optional<std::string_view> plainValue() const;
  // The value as text, escapes undone.
  std::string text() const;
  // A structured value (N, ADR, ORG) split at unescaped semicolons, each
  // component's escapes undone.
  std::vector<std::string> components() const;
};

// Splits one logical line; nullopt when it has no name or no colon.
std::optional<Property> parseLine(std::string_view line);

// Undoes \n \N \, \; \: and \\; any other backslash stays as written.
std::string unescape(std::string_view s);
// ASCII case-insensitive equality, for names and parameters.
bool equalsAscii(std::string_view a, std::string_view upper);

}  // namespace tembro::vcard
