#pragma once
// A tolerant vCard reader (versions 2.1, 3.0 and 4.0) for the address-book
// folders. It reads what real exports write rather than what the standards
// allow: CRLF or LF, folded lines, `item1.TEL` groups, lower-case and
// repeated parameters, bare 2.1 parameters, quoted-printable with soft line
// breaks, foreign character sets, several cards per file. Malformed lines are
// skipped, never fatal.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tembro::vcard {

// The logical lines (folding undone) of one file, grouped into cards.
struct File {
  struct Card {
    std::size_t firstLine = 0;  // index into `lines`
    std::size_t lineCount = 0;
  };
  std::string text;  // the logical lines, which `lines` point into
  std::vector<std::string_view> lines;
  std::vector<Card> cards;
};

// Splits a file into cards. Lines outside BEGIN:VCARD/END:VCARD are
// dropped, a card nested in another (a 2.1 AGENT) is skipped, and a card cut
// off by the end of the file keeps what it has. A byte-order mark selects
// UTF-16 (either order) or is dropped for UTF-8.
File readFile(std::string_view bytes);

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
  // set undone; escapes are left for text() and components().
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
