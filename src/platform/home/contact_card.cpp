#include "platform/home/contact_card.h"

#include <algorithm>

#include "text/text.h"

namespace tembro::vcard {
namespace {

std::string_view trimView(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string trimmed(std::string s) {
  if (text::isAscii(s)) {
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    std::size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
  }
  return text::trimWhitespace(s);
}

// trimmed(p.text()) as a view of the line itself for a plain ASCII value,
// the common case: such a value is its own text.
std::optional<std::string_view> trimmedPlain(const Property& p) {
  if (auto plain = p.plainValue(); plain && text::isAscii(*plain)) return trimView(*plain);
  return std::nullopt;
}

std::string trimmedText(const Property& p) {
  if (auto plain = trimmedPlain(p)) return std::string(*plain);
  return trimmed(p.text());
}

bool blankText(const Property& p) {
  if (auto plain = trimmedPlain(p)) return plain->empty();
  return trimmed(p.text()).empty();
}

std::string component(const std::vector<std::string>& parts, std::size_t i) {
  return i < parts.size() ? trimmed(parts[i]) : std::string();
}

// A TEL value written as a URI ("tel:+1-555-0100") holds the number after
// the scheme.
std::string phoneText(const Property& tel) {
  auto withoutScheme = [](std::string_view v) {
    if (v.size() > 4 && equalsAscii(v.substr(0, 4), "TEL:")) v.remove_prefix(4);
    return v;
  };
  if (auto plain = trimmedPlain(tel)) return std::string(withoutScheme(*plain));
  const std::string value = trimmed(tel.text());
  return std::string(withoutScheme(value));
}

// The properties the contact is made of, told apart once per line.
enum class Field { other, uid, fn, n, nickname, org, title, email, tel, adr, bday, label };

Field fieldOf(const Property& p) {
  switch (p.name.size()) {
    case 1: return p.is("N") ? Field::n : Field::other;
    case 2: return p.is("FN") ? Field::fn : Field::other;
    case 3:
      if (p.is("TEL")) return Field::tel;
      if (p.is("UID")) return Field::uid;
      if (p.is("ORG")) return Field::org;
      if (p.is("ADR")) return Field::adr;
      return Field::other;
    case 4: return p.is("BDAY") ? Field::bday : Field::other;
    case 5:
      if (p.is("EMAIL")) return Field::email;
      if (p.is("TITLE")) return Field::title;
      return Field::other;
    case 8: return p.is("NICKNAME") ? Field::nickname : Field::other;
    case 9: return p.is("X-ABLABEL") ? Field::label : Field::other;
    default: return Field::other;
  }
}

bool allDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return !s.empty();
}

int number(std::string_view digits) {
  int n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return n;
}

}  // namespace

std::optional<Birthday> parseBirthday(const Property& bday) {
  std::string value = trimmed(bday.text());
  std::string_view v = value;
  if (std::size_t t = v.find_first_of("Tt"); t != std::string_view::npos) v = v.substr(0, t);
  std::string_view year, month, day;
  if (v.size() == 8 && allDigits(v)) {
    year = v.substr(0, 4), month = v.substr(4, 2), day = v.substr(6, 2);
  } else if (v.size() == 10 && v[4] == '-' && v[7] == '-') {
    year = v.substr(0, 4), month = v.substr(5, 2), day = v.substr(8, 2);
  } else if (v.size() == 6 && v.starts_with("--")) {
    month = v.substr(2, 2), day = v.substr(4, 2);
  } else if (v.size() == 7 && v.starts_with("--") && v[4] == '-') {
    month = v.substr(2, 2), day = v.substr(5, 2);
  } else {
    return std::nullopt;
  }
  if ((!year.empty() && !allDigits(year)) || !allDigits(month) || !allDigits(day)) return std::nullopt;
  Birthday b;
  b.month = number(month);
  b.day = number(day);
  if (*b.month < 1 || *b.month > 12 || *b.day < 1 || *b.day > 31) return std::nullopt;
  // Address books that cannot store a date without a year write 1604.
  if (!year.empty() && number(year) != 1604 && !bday.hasParameter("X-APPLE-OMIT-YEAR")) b.year = number(year);
  return b;
}

namespace {

// Groups compare without regard to ASCII case.
std::uint32_t groupHash(std::string_view group) {
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (char c : group) {
    h ^= static_cast<unsigned char>(upperAscii(c));
    h *= 16777619u;
  }
  return h;
}

bool sameGroup(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upperAscii(a[i]) != upperAscii(b[i])) return false;
  }
  return true;
}

}  // namespace

void GroupLabels::add(std::uint32_t line, const Property& p) {
  // Entries are counted in 32 bits: a card has at most kMaxCardLines.
  static_assert(kMaxCardLines < UINT32_MAX);
  if (p.group.empty() || !p.is("X-ABLABEL") || blankText(p)) return;
  // Room for one label a line, taken once: only what is used is touched.
  if (entries_.empty()) entries_.reserve(card_.size());
  entries_.push_back({groupHash(p.group), line, kNone});
}

void GroupLabels::index() {
  if (entries_.empty()) return;
  std::size_t size = 1;
  while (size < entries_.size()) size *= 2;
  buckets_.assign(size, kNone);
  // Pushed from the last entry back, so that each bucket lists its
  // entries in line order.
  for (std::size_t i = entries_.size(); i-- > 0;) {
    std::uint32_t& head = buckets_[entries_[i].hash & (size - 1)];
    entries_[i].next = head;
    head = static_cast<std::uint32_t>(i);
  }
}

std::optional<std::string> GroupLabels::find(std::string_view group) const {
  if (group.empty() || buckets_.empty()) return std::nullopt;
  const std::uint32_t hash = groupHash(group);
  // The first label of the group is the first entry of its bucket, in line
  // order, whose group is really the same.
  for (std::uint32_t i = buckets_[hash & (buckets_.size() - 1)]; i != kNone; i = entries_[i].next) {
    if (entries_[i].hash != hash) continue;
    auto p = parseLine(card_.at(entries_[i].line));
    if (sameGroup(p->group, group)) return trimmedText(*p);
  }
  return std::nullopt;
}

std::optional<std::string> rawLabel(const Property& property, const GroupLabels& groups) {
  if (auto name = groups.find(property.group)) return name;
  bool home = false, work = false, other = false, fax = false, cell = false, iPhone = false, pager = false,
       main = false;
  for (std::string_view t : property.types()) {
    home |= equalsAscii(t, "HOME");
    work |= equalsAscii(t, "WORK");
    other |= equalsAscii(t, "OTHER");
    fax |= equalsAscii(t, "FAX");
    cell |= equalsAscii(t, "CELL");
    iPhone |= equalsAscii(t, "IPHONE");
    pager |= equalsAscii(t, "PAGER");
    main |= equalsAscii(t, "MAIN");
  }
  if (property.is("TEL")) {
    if (fax) return home ? label::homeFax : work ? label::workFax : label::otherFax;
    if (iPhone) return label::iPhone;
    if (cell) return label::mobile;
    if (pager) return label::pager;
    if (main) return label::main;
  }
  if (home) return label::home;
  if (work) return label::work;
  if (other) return label::other;
  return std::nullopt;
}

namespace {

// What one pass over a card learns: the contact without its lists, the
// label index, how long each list is and, when asked for, where each list
// entry's line starts (the field in the upper half, the place in the lower).
struct CardScan {
  explicit CardScan(Lines lines) : groups(lines) {}
  Contact head;
  GroupLabels groups;
  std::size_t emails = 0, phones = 0, addresses = 0;
  ScratchVector<std::uint64_t> entries;
};

void scanCard(Lines lines, const std::string& fallbackIdentifier, CardScan& scan, bool keepEntries) {
  Contact& c = scan.head;
  for (std::string_view line : lines) {
    auto p = parseLine(line);
    if (!p) continue;
    const Field f = fieldOf(*p);
    switch (f) {
      case Field::uid:
        if (c.identifier.empty()) c.identifier = trimmedText(*p);
        break;
      case Field::fn:
        if (c.formattedName.empty()) c.formattedName = trimmedText(*p);
        break;
      case Field::n: {
        auto parts = p->components();
        c.familyName = component(parts, 0);
        c.givenName = component(parts, 1);
        c.middleName = component(parts, 2);
        c.namePrefix = component(parts, 3);
        c.nameSuffix = component(parts, 4);
        break;
      }
      case Field::nickname:
        if (c.nickname.empty()) c.nickname = trimmedText(*p);
        break;
      case Field::org:
        if (c.organizationName.empty()) c.organizationName = component(p->components(), 0);
        break;
      case Field::title:
        if (c.jobTitle.empty()) c.jobTitle = trimmedText(*p);
        break;
      case Field::bday:
        if (!c.birthday) c.birthday = parseBirthday(*p);
        break;
      case Field::label: scan.groups.add(lines.offsetOf(line), *p); break;
      case Field::email:
      case Field::tel:
      case Field::adr:
        scan.emails += f == Field::email;
        scan.phones += f == Field::tel;
        scan.addresses += f == Field::adr;
        if (keepEntries) {
          // One entry a line at most, room taken once: only what is used
          // is touched.
          if (scan.entries.empty()) scan.entries.reserve(lines.size());
          scan.entries.push_back(static_cast<std::uint64_t>(f) << 32 | lines.offsetOf(line));
        }
        break;
      case Field::other: break;
    }
  }
  scan.groups.index();
  if (c.identifier.empty()) c.identifier = fallbackIdentifier;
}

std::optional<LabeledValue<std::string>> emailEntry(const Property& p, const GroupLabels& groups) {
  std::string value = trimmedText(p);
  if (value.empty()) return std::nullopt;
  return LabeledValue<std::string>{rawLabel(p, groups), std::move(value)};
}

std::optional<LabeledValue<std::string>> phoneEntry(const Property& p, const GroupLabels& groups) {
  std::string value = phoneText(p);
  if (value.empty()) return std::nullopt;
  return LabeledValue<std::string>{rawLabel(p, groups), std::move(value)};
}

std::optional<LabeledValue<PostalAddress>> addressEntry(const Property& p, const GroupLabels& groups) {
  auto parts = p.components();
  PostalAddress a;
  for (std::size_t i : {2, 1, 0}) {  // street, extended address, post office box
    std::string part = component(parts, i);
    if (part.empty()) continue;
    if (!a.street.empty()) a.street += '\n';
    a.street += part;
  }
  a.city = component(parts, 3);
  a.state = component(parts, 4);
  a.postalCode = component(parts, 5);
  a.country = component(parts, 6);
  if (a.street.empty() && a.city.empty() && a.state.empty() && a.postalCode.empty() && a.country.empty()) {
    return std::nullopt;
  }
  return LabeledValue<PostalAddress>{rawLabel(p, groups), std::move(a)};
}

}  // namespace

Contact toContact(Lines lines, const std::string& fallbackIdentifier) {
  // One pass for everything but the lists, the label index and the
  // lengths of the lists, so that each list is laid out once.
  CardScan scan(lines);
  scanCard(lines, fallbackIdentifier, scan, false);
  Contact c = std::move(scan.head);
  c.emailAddresses.reserve(scan.emails);
  c.phoneNumbers.reserve(scan.phones);
  c.postalAddresses.reserve(scan.addresses);
  for (std::string_view line : lines) {
    auto p = parseLine(line);
    if (!p) continue;
    switch (fieldOf(*p)) {
      case Field::email:
        if (auto e = emailEntry(*p, scan.groups)) c.emailAddresses.push_back(std::move(*e));
        break;
      case Field::tel:
        if (auto e = phoneEntry(*p, scan.groups)) c.phoneNumbers.push_back(std::move(*e));
        break;
      case Field::adr:
        if (auto e = addressEntry(*p, scan.groups)) c.postalAddresses.push_back(std::move(*e));
        break;
      default: break;
    }
  }
  return c;
}

void handOverCard(Lines lines, const std::string& fallbackIdentifier, ContactSink& sink) {
  CardScan scan(lines);
  scanCard(lines, fallbackIdentifier, scan, true);
  constexpr std::size_t kEntry = 48;  // a record's own text around each entry, and more
  const std::size_t listBytes = lines.bytes() + kEntry * scan.entries.size();
  if (!sink.begin(scan.head, listBytes)) return;
  // Each list whole in card order, then the next: each entry is made,
  // handed over and let go, so the strings of a large card never pile up.
  for (Field list : {Field::email, Field::tel, Field::adr}) {
    for (std::uint64_t entry : scan.entries) {
      if (static_cast<Field>(entry >> 32) != list) continue;
      auto p = parseLine(lines.at(static_cast<std::uint32_t>(entry)));
      if (!p) continue;
      if (list == Field::email) {
        if (auto e = emailEntry(*p, scan.groups)) sink.email(*e);
      } else if (list == Field::tel) {
        if (auto e = phoneEntry(*p, scan.groups)) sink.phone(*e);
      } else if (auto e = addressEntry(*p, scan.groups)) {
        sink.address(*e);
      }
    }
  }
  sink.end();
}

CardMatcher::CardMatcher(const ContactPredicate& predicate) : kind_(predicate.kind), text_(predicate.text) {
  switch (kind_) {
    case ContactPredicate::Kind::name:
      for (const std::string& word : text::splitWhitespace(text_)) words_.emplace_back(word);
      break;
    case ContactPredicate::Kind::emailAddress: break;
    case ContactPredicate::Kind::phoneNumber: digits_ = text::decimalDigits(text_); break;
  }
}

namespace {

// Calls `f` with the first `limit` components of a structured value, each
// further split at `extra` (0 for none). Plain values are split in place;
// only encoded or escaped ones are decoded into copies.
template <typename F>
void eachComponent(const Property& p, std::size_t limit, char extra, F&& f) {
  auto split = [&](std::string_view component) {
    if (extra == 0) return f(component);
    while (true) {
      std::size_t cut = component.find(extra);
      f(component.substr(0, cut));
      if (cut == std::string_view::npos) return;
      component.remove_prefix(cut + 1);
    }
  };
  if (auto plain = p.plainValue()) {
    std::string_view v = *plain;
    for (std::size_t i = 0; i < limit; ++i) {
      std::size_t cut = v.find(';');
      split(v.substr(0, cut));
      if (cut == std::string_view::npos) return;
      v.remove_prefix(cut + 1);
    }
    return;
  }
  std::vector<std::string> parts = p.components();
  for (std::size_t i = 0; i < parts.size() && i < limit; ++i) split(parts[i]);
}

// What the e-mail and phone predicates compare of a line, shared by the
// matcher and the keys of its index so that the two cannot drift apart.
template <typename F>
auto withEmailValue(const Property& p, F&& f) {
  if (auto plain = p.plainValue()) return f(trimView(*plain));
  return f(std::string_view(trimmed(p.text())));
}

std::string phoneDigits(const Property& p) {
  auto plain = p.plainValue();
  return text::decimalDigits(plain ? *plain : std::string_view(p.text()));
}

// Numbers match when equal, or when the shorter, of at least 7 digits,
// ends the longer: either way they share their last 7 digits, or all of
// them when shorter.
std::string phoneKey(const std::string& digits) {
  return digits.size() >= 7 ? digits.substr(digits.size() - 7) : digits;
}

}  // namespace

std::optional<std::string> CardMatcher::key() const {
  switch (kind_) {
    case ContactPredicate::Kind::emailAddress: return text::caseFoldKey(text_);
    case ContactPredicate::Kind::phoneNumber:
      if (digits_.empty()) return std::nullopt;
      return phoneKey(digits_);
    case ContactPredicate::Kind::name: break;
  }
  return std::nullopt;
}

void matchKeys(Lines card, ContactPredicate::Kind kind, std::vector<std::string>& out) {
  if (kind == ContactPredicate::Kind::name) return;
  for (std::string_view line : card) {
    auto p = parseLine(line);
    if (!p) continue;
    if (kind == ContactPredicate::Kind::emailAddress && p->is("EMAIL")) {
      out.push_back(withEmailValue(*p, text::caseFoldKey));
    } else if (kind == ContactPredicate::Kind::phoneNumber && p->is("TEL")) {
      std::string digits = phoneDigits(*p);
      if (!digits.empty()) out.push_back(phoneKey(digits));
    }
  }
}

bool CardMatcher::matches(Lines card) const {
  switch (kind_) {
    case ContactPredicate::Kind::name: {
      if (words_.empty()) return false;
      std::vector<char> found(words_.size(), 0);
      std::size_t missing = words_.size();
      auto consider = [&](std::string_view field) {
        if (trimView(field).empty()) return;
        for (std::size_t i = 0; i < words_.size(); ++i) {
          if (!found[i] && words_[i].foundIn(field)) {
            found[i] = 1;
            --missing;
          }
        }
      };
      bool hasName = false;
      std::optional<Property> formattedName;
      for (std::string_view line : card) {
        auto p = parseLine(line);
        if (!p) continue;
        if (p->is("N")) {
          // Family, given and middle name; not the prefix or suffix.
          eachComponent(*p, 3, 0, [&](std::string_view part) {
            if (!trimView(part).empty()) hasName = true;
            consider(part);
          });
        } else if (p->is("NICKNAME")) {
          eachComponent(*p, 1, ',', consider);  // a list of nicknames
        } else if (p->is("ORG")) {
          eachComponent(*p, 1, 0, consider);  // the organization, not its units
        } else if (p->is("FN") && !formattedName) {
          formattedName = *p;
        }
        if (missing == 0) return true;
      }
      // A card without name components (vCard 4.0 makes N optional) is
      // found by its formatted name.
      if (!hasName && formattedName) consider(formattedName->text());
      return missing == 0;
    }
    case ContactPredicate::Kind::emailAddress:
      for (std::string_view line : card) {
        auto p = parseLine(line);
        if (!p || !p->is("EMAIL")) continue;
        if (withEmailValue(*p, [&](std::string_view v) { return text::equalsIgnoringCase(v, text_); })) return true;
      }
      return false;
    case ContactPredicate::Kind::phoneNumber:
      if (digits_.empty()) return false;
      for (std::string_view line : card) {
        auto p = parseLine(line);
        if (!p || !p->is("TEL")) continue;
        std::string digits = phoneDigits(*p);
        if (digits.empty()) continue;
        const std::string& shorter = digits.size() < digits_.size() ? digits : digits_;
        const std::string& longer = digits.size() < digits_.size() ? digits_ : digits;
        if (shorter == longer || (shorter.size() >= 7 && longer.ends_with(shorter))) return true;
      }
      return false;
  }
  return false;
}

}  // namespace tembro::vcard
