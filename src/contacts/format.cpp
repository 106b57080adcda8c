/*
 * Turns a contact into what an answer shows: name, label and address text, and the ordered calls
 * that feed a sink. The default fetch gets whole contacts from the store and passes each one
 * through the hand-over, so a store that only returns vectors still serves sinks. The text
 * functions keep no state and can be called in any order.
 */
#include "contacts/store.h"

#include <string_view>
#include <utility>

namespace tembro {

// A false from begin() ends the contact there: no entries and no end() follow, so a sink must not
// open anything before it refuses.
void handOver(const Contact& contact, ContactSink& sink) {
  constexpr std::size_t kEntry = 32;  // {"label":"","value":""}, and room for a display label
  std::size_t listBytes = 0;
  for (const auto& e : contact.emailAddresses) listBytes += kEntry + e.value.size() + (e.label ? e.label->size() : 0);
  for (const auto& p : contact.phoneNumbers) listBytes += kEntry + p.value.size() + (p.label ? p.label->size() : 0);
  for (const auto& a : contact.postalAddresses) {
    const PostalAddress& v = a.value;
    // The street counts twice because a sink may write each of its line feeds as two characters,
    // ", ".
    listBytes += kEntry + 16 + v.street.size() * 2 + v.city.size() + v.state.size() + v.postalCode.size() +
                 v.country.size() + (a.label ? a.label->size() : 0);
  }
  if (!sink.begin(contact, listBytes)) return;
  for (const auto& e : contact.emailAddresses) sink.email(e);
  for (const auto& p : contact.phoneNumbers) sink.phone(p);
  for (const auto& a : contact.postalAddresses) sink.address(a);
  sink.end();
}

bool ContactStore::eachContactMatching(const ContactPredicate& predicate, const std::vector<ContactKey>& keys,
                                       ContactSink& sink) {
  auto contacts = unifiedContactsMatching(predicate, keys);
  // A failed fetch returns before the sink has seen anything; a fetch that matched nothing returns
  // true.
  if (!contacts) return false;
  for (const Contact& c : *contacts) handOver(c, sink);
  return true;
}

const std::vector<ContactKey>& contactMatchKeys() {
  static const std::vector<ContactKey> keys = {
      ContactKey::fullName, ContactKey::phoneNumbers, ContactKey::emailAddresses};
  return keys;
}

std::optional<std::string> formatFullName(const Contact& contact) {
  if (!contact.formattedName.empty()) return contact.formattedName;
  std::string name;
  for (const std::string* part : {&contact.namePrefix, &contact.givenName, &contact.middleName,
                                  &contact.familyName, &contact.nameSuffix}) {
    if (part->empty()) continue;
    if (!name.empty()) name += ' ';
    name += *part;
  }
  if (name.empty()) return std::nullopt;
  return name;
}

std::string localizedLabel(const std::string& rawLabel) {
  static const std::pair<std::string_view, std::string_view> kBuiltIn[] = {
      {label::home, "home"},     {label::work, "work"},         {label::other, "other"},
      {label::mobile, "mobile"}, {label::main, "main"},         {label::pager, "pager"},
      {label::homeFax, "home fax"}, {label::workFax, "work fax"}, {label::otherFax, "other fax"},
  };
  for (const auto& [raw, shown] : kBuiltIn) {
    if (rawLabel == raw) return std::string(shown);
  }
  // Another built-in kind this table does not know: its bare name reads
  // better than the markers around it.
  constexpr std::string_view open = "_$!<", close = ">!$_";
  std::string_view s = rawLabel;
  // Strictly longer, so bare markers with nothing between them come back unchanged.
  // "_$!<School>!$_" gives "School", its case kept.
  if (s.size() > open.size() + close.size() && s.starts_with(open) && s.ends_with(close)) {
    return std::string(s.substr(open.size(), s.size() - open.size() - close.size()));
  }
  return rawLabel;
}

std::string formatPostalAddress(const PostalAddress& address) {
  std::string out;
  auto addLine = [&out](std::string_view line) {
    if (line.empty()) return;
    if (!out.empty()) out += '\n';
    out += line;
  };
  std::string_view street = address.street;
  while (!street.empty()) {
    std::size_t end = street.find('\n');
    addLine(street.substr(0, end));
    // The last line has no line feed. Without this break, npos + 1 wraps to 0, nothing is removed
    // and the loop never ends.
    if (end == std::string_view::npos) break;
    street.remove_prefix(end + 1);
  }
  // Each part brings its own separator: ", " before the state, " " before
  // the postal code.
  std::string locality = address.city;
  // With no city, state "CA" and postal code "94000" give "CA 94000", without a leading comma.
  if (!address.state.empty()) locality += (locality.empty() ? "" : ", ") + address.state;
  if (!address.postalCode.empty()) locality += (locality.empty() ? "" : " ") + address.postalCode;
  addLine(locality);
  addLine(address.country);
  return out;
}

}  // namespace tembro
