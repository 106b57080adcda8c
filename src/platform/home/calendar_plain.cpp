// Reminders read straight from the text of items written the way task
// programs write them. Building libical's tree for a small to-do costs some
// ten times more than the few lines a reminder reads; anything this reader
// does not know to be plain is left to libical (collectReminders), so what
// it answers is what libical would have made of the same text.
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "calendar/local_time.h"
#include "platform/home/calendar_home.h"

namespace tembro::home {
namespace {

// Names are ASCII and compared without case.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != b[i]) return false;
  }
  return true;
}

constexpr std::array<bool, 256> kNameChars = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[static_cast<std::size_t>(c)] =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  }
  return table;
}();
bool isNameChar(char c) { return kNameChars[static_cast<unsigned char>(c)]; }

// Eight bytes of printable ASCII (0x20 to 0x7E): no high bit; each byte
// plus 0x60 reaches the high bit (at least 0x20), plus one does not (not
// 0x7F). Without high bits no sum carries into the next byte.
bool printableAscii(std::uint64_t w) {
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  return (w & kHigh) == 0 && ((w + 0x60 * kOnes) & kHigh) == kHigh && ((w + kOnes) & kHigh) == 0;
}

// A line (its break left out) in well-formed UTF-8 without control
// characters other than tab: libical copies bytes as they come, and what
// it would do with the rest is not worth copying here.
bool plainLine(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    std::uint64_t w;
    if (end - p >= 8) {
      std::memcpy(&w, p, 8);
      if (printableAscii(w)) {
        p += 8;
        continue;
      }
    } else if (s.size() >= 8) {
      // The last eight bytes, some of them seen already: the rest of the
      // line is among them.
      std::memcpy(&w, end - 8, 8);
      if (printableAscii(w)) return true;
    }
    unsigned char c = *p;
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
      ++p;
      continue;
    }
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    if (c < 0xC2 || c > 0xF4 || end - p <= extra) return false;
    unsigned int cp = c & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    p += extra + 1;
  }
  return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A TEXT value with the escapes of RFC 5545 undone; nullopt for an empty
// value, one that begins with a blank (libical drops it) or any other
// backslash sequence.
std::optional<std::string> textValue(std::string_view v) {
  if (v.empty() || isBlank(v.front())) return std::nullopt;
  std::string out;
  out.reserve(v.size());
  for (std::size_t i = 0;;) {
    std::size_t slash = v.find('\\', i);
    out.append(v.substr(i, slash - i));
    if (slash == std::string_view::npos) break;
    if (slash + 1 == v.size()) return std::nullopt;
    switch (v[slash + 1]) {
      case '\\': case ';': case ',': out += v[slash + 1]; break;
      case 'n': case 'N': out += '\n'; break;
      default: return std::nullopt;
    }
    i = slash + 2;
  }
  return out;
}

bool digits(std::string_view s, std::size_t from, std::size_t count, int& value) {
  value = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int year, int month) {
  static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leapYear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// A date (YYYYMMDD) or date-time (YYYYMMDDTHHMMSS, Z for UTC) of a real
// day and clock time in the years a calendar file holds.
struct Stamp {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool isDate = false;
  bool utc = false;
};

std::optional<Stamp> stampValue(std::string_view v) {
  Stamp s;
  if (v.size() != 8 && v.size() != 15 && v.size() != 16) return std::nullopt;
  if (!digits(v, 0, 4, s.year) || !digits(v, 4, 2, s.month) || !digits(v, 6, 2, s.day)) return std::nullopt;
  if (s.year < 1000 || s.year > 2999 || s.month < 1 || s.month > 12 || s.day < 1 ||
      s.day > daysInMonth(s.year, s.month)) {
    return std::nullopt;
  }
  s.isDate = v.size() == 8;
  if (s.isDate) return s;
  if (v[8] != 'T' || !digits(v, 9, 2, s.hour) || !digits(v, 11, 2, s.minute) || !digits(v, 13, 2, s.second)) {
    return std::nullopt;
  }
  if (s.hour > 23 || s.minute > 59 || s.second > 59) return std::nullopt;
  if (v.size() == 16) {
    if (v[15] != 'Z') return std::nullopt;
    s.utc = true;
  }
  return s;
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian), by
// arithmetic: timegm takes the C library's zone lock, which the workers
// would queue on.
long long daysFromCivil(long long y, int m, int d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yearOfEra = y - era * 400;
  const long long dayOfYear = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// The one to-do being read.
struct Todo {
  std::optional<std::string> summary;
  std::optional<std::string> description;
  std::optional<Stamp> due;
  bool sawSummary = false, sawDescription = false, sawStatus = false, sawPriority = false, sawDue = false;
  bool completed = false;
  int priority = 0;
};

enum class Line { fine, notPlain };

// One property line of a to-do (folds undone); notPlain when libical
// might read it otherwise than this reader would. Only the first of each
// property counts, as libical's first-property look-up gives it.
Line readProperty(std::string_view name, std::string_view rest, Todo& todo) {
  const bool bare = !rest.empty() && rest.front() == ':';
  std::string_view value = bare ? rest.substr(1) : std::string_view();
  if (sameName(name, "SUMMARY") || sameName(name, "DESCRIPTION")) {
    const bool summary = sameName(name, "SUMMARY");
    bool& saw = summary ? todo.sawSummary : todo.sawDescription;
    if (saw) return Line::fine;
    saw = true;
    if (!bare) return Line::notPlain;
    std::optional<std::string> text = textValue(value);
    if (!text) return Line::notPlain;
    (summary ? todo.summary : todo.description) = std::move(text);
    return Line::fine;
  }
  if (sameName(name, "STATUS")) {
    if (todo.sawStatus) return Line::fine;
    todo.sawStatus = true;
    if (!bare) return Line::notPlain;
    if (value == "COMPLETED" || value == "CANCELLED") {
      todo.completed = true;
    } else if (value != "NEEDS-ACTION" && value != "IN-PROCESS") {
      return Line::notPlain;
    }
    return Line::fine;
  }
  if (sameName(name, "COMPLETED")) {
    // Its presence is what counts, when libical can read its value.
    if (!bare) return Line::notPlain;
    std::optional<Stamp> at = stampValue(value);
    if (!at || at->isDate) return Line::notPlain;
    todo.completed = true;
    return Line::fine;
  }
  if (sameName(name, "PRIORITY")) {
    if (todo.sawPriority) return Line::fine;
    todo.sawPriority = true;
    int priority = 0;
    if (!bare || value.empty() || value.size() > 3 || !digits(value, 0, value.size(), priority)) return Line::notPlain;
    todo.priority = priority;
    return Line::fine;
  }
  if (sameName(name, "DUE")) {
    if (todo.sawDue) return Line::fine;
    todo.sawDue = true;
    // A zone named by TZID is libical's to look up.
    bool date = false;
    if (rest.starts_with(";VALUE=DATE:")) {
      date = true;
      value = rest.substr(12);
    } else if (rest.starts_with(";VALUE=DATE-TIME:")) {
      value = rest.substr(17);
    } else if (!bare) {
      return Line::notPlain;
    }
    std::optional<Stamp> due = stampValue(value);
    if (!due || due->isDate != date) return Line::notPlain;
    todo.due = due;
    return Line::fine;
  }
  // An override of one instance of a repeating to-do is no reminder of its
  // own; libical decides whether its value makes it one.
  if (sameName(name, "RECURRENCE-ID")) return Line::notPlain;
  return Line::fine;
}

Reminder reminderOf(Todo& todo, const std::string& listTitle) {
  Reminder r;
  r.title = todo.summary.value_or("");
  r.list = listTitle;
  r.isCompleted = todo.completed;
  r.notes = std::move(todo.description);
  r.priority = todo.priority;
  if (todo.due) {
    const Stamp& t = *todo.due;
    if (t.isDate) {
      r.due = DueComponents{t.year, t.month, t.day, std::nullopt, std::nullopt};
    } else if (!t.utc) {
      r.due = DueComponents{t.year, t.month, t.day, t.hour, t.minute};
    } else {
      long long instant = daysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
      r.due = localComponents(static_cast<double>(instant), true);
    }
  }
  return r;
}

// Appends the reminders of a plain item; false, part way through, when it
// is not one.
bool readTodos(std::string_view ics, const std::string& listTitle, bool includeCompleted, std::vector<Reminder>& out) {
  // What is nested in what: only to-dos (with alarms) in one calendar.
  enum class Depth { before, calendar, todo, alarm, after };
  Depth depth = Depth::before;
  Todo todo;
  std::string unfolded;
  std::size_t at = 0;
  while (at < ics.size()) {
    // One line, with the lines folded into it (each begins with a blank,
    // which goes with the line break before it).
    std::size_t eol = ics.find('\n', at);
    std::string_view line = ics.substr(at, eol == std::string_view::npos ? std::string_view::npos : eol - at);
    at = eol == std::string_view::npos ? ics.size() : eol + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!plainLine(line)) return false;
    // libical drops blanks at the ends of lines, before or after undoing
    // folds: such text is left to it.
    if (!line.empty() && isBlank(line.back())) return false;
    if (line.empty()) {
      if (depth == Depth::after && (at == ics.size() || !isBlank(ics[at]))) continue;
      return false;
    }
    bool folded = false;
    while (at < ics.size() && isBlank(ics[at])) {
      if (!folded) unfolded.assign(line);
      folded = true;
      std::size_t next = ics.find('\n', at);
      std::string_view more = ics.substr(at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1);
      at = next == std::string_view::npos ? ics.size() : next + 1;
      if (!more.empty() && more.back() == '\r') more.remove_suffix(1);
      if (!plainLine(more) || (!more.empty() && isBlank(more.back()))) return false;
      unfolded.append(more);
    }
    if (folded) line = unfolded;
    std::size_t nameEnd = 0;
    while (nameEnd < line.size() && isNameChar(line[nameEnd])) ++nameEnd;
    if (nameEnd == 0 || nameEnd == line.size() || (line[nameEnd] != ':' && line[nameEnd] != ';')) return false;
    std::string_view name = line.substr(0, nameEnd);
    std::string_view rest = line.substr(nameEnd);
    const bool begin = sameName(name, "BEGIN");
    if (begin || sameName(name, "END")) {
      if (rest.front() != ':') return false;
      std::string_view component = rest.substr(1);
      if (begin) {
        if (depth == Depth::before && component == "VCALENDAR") depth = Depth::calendar;
        else if (depth == Depth::calendar && component == "VTODO") depth = Depth::todo;
        else if (depth == Depth::todo && component == "VALARM") depth = Depth::alarm;
        else return false;
      } else if (depth == Depth::alarm && component == "VALARM") {
        depth = Depth::todo;
      } else if (depth == Depth::todo && component == "VTODO") {
        if (includeCompleted || !todo.completed) out.push_back(reminderOf(todo, listTitle));
        todo = Todo{};
        depth = Depth::calendar;
      } else if (depth == Depth::calendar && component == "VCALENDAR") {
        depth = Depth::after;
      } else {
        return false;
      }
      continue;
    }
    if (depth == Depth::before || depth == Depth::after) return false;
    if (depth == Depth::todo && readProperty(name, rest, todo) == Line::notPlain) return false;
  }
  return depth == Depth::after;
}

}  // namespace

bool readPlainReminders(std::string_view ics, const std::string& listTitle, bool includeCompleted,
                        std::vector<Reminder>& out) {
  const std::size_t before = out.size();
  if (readTodos(ics, listTitle, includeCompleted, out)) return true;
  out.erase(out.begin() + static_cast<std::ptrdiff_t>(before), out.end());
  return false;
}

}  // namespace tembro::home
