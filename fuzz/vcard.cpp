// The vCard reader and the contact matching over what it read, through the
// address book as the commands use it: the input is a .vcf file in a home
// of its own. Input: a query line (its first byte the kind: 'n' name,
// 'e' e-mail, 'p' phone; the rest its text) and a line feed, then the file.
// Without a query line, the file's first FN, EMAIL and TEL values are the
// queries. Check: every contact a phone query finds has a number whose
// digits match by the store's rule, and the contacts handed over a part at
// a time are the whole contacts the same fetch gives.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "contacts/store.h"
#include "fakes/fake_system.h"
#include "finding.h"
#include "text/words.h"

namespace {

using tembro::ContactPredicate;
using Kind = ContactPredicate::Kind;

const std::string& home() {
  static const std::string path = [] {
    char pattern[] = "/tmp/tembro-fuzz-vcard-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir == nullptr) tembro::fuzz::finding("no temporary folder");
    std::string h(dir);
    for (const char* sub : {"/Library", "/Library/Contacts"}) ::mkdir((h + sub).c_str(), 0755);
    return h;
  }();
  return path;
}

// The value of the first line that starts with `name`, up to 64 bytes.
std::string firstValue(std::string_view file, std::string_view name) {
  std::size_t at = file.find(name);
  if (at == std::string_view::npos) return {};
  std::size_t colon = file.find(':', at);
  if (colon == std::string_view::npos) return {};
  std::size_t end = file.find_first_of("\r\n", colon);
  return std::string(file.substr(colon + 1, std::min<std::size_t>(64, end == std::string_view::npos ? 64 : end - colon - 1)));
}

// The store's phone rule: equal digit strings, or the longer ending with
// the shorter of at least 7 digits.
bool phoneMatches(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  const std::string& shorter = a.size() <= b.size() ? a : b;
  const std::string& longer = a.size() <= b.size() ? b : a;
  if (shorter == longer) return true;
  return shorter.size() >= 7 && longer.compare(longer.size() - shorter.size(), shorter.size(), shorter) == 0;
}

// A contact as text, every field and entry in order, to compare two.
std::string describe(const tembro::Contact& c) {
  std::string out;
  auto add = [&](std::string_view s) {
    out += std::to_string(s.size());
    out += ':';
    out += s;
  };
  for (const std::string* f : {&c.identifier, &c.formattedName, &c.namePrefix, &c.givenName, &c.middleName,
                               &c.familyName, &c.nameSuffix, &c.nickname, &c.organizationName, &c.jobTitle}) {
    add(*f);
  }
  auto label = [&](const std::optional<std::string>& l) { add(l ? "+" + *l : "-"); };
  for (const auto& e : c.emailAddresses) label(e.label), add(e.value);
  out += '|';
  for (const auto& p : c.phoneNumbers) label(p.label), add(p.value);
  out += '|';
  for (const auto& a : c.postalAddresses) label(a.label), add(tembro::formatPostalAddress(a.value));
  if (c.birthday) {
    for (const auto& part : {c.birthday->year, c.birthday->month, c.birthday->day}) add(part ? std::to_string(*part) : "-");
  }
  return out;
}

// Gathers what a store hands over back into whole contacts.
class Gather final : public tembro::ContactSink {
 public:
  bool begin(const tembro::Contact& head, std::size_t) override {
    tembro::Contact c;
    c.identifier = head.identifier;
    c.formattedName = head.formattedName;
    c.namePrefix = head.namePrefix;
    c.givenName = head.givenName;
    c.middleName = head.middleName;
    c.familyName = head.familyName;
    c.nameSuffix = head.nameSuffix;
    c.nickname = head.nickname;
    c.organizationName = head.organizationName;
    c.jobTitle = head.jobTitle;
    c.birthday = head.birthday;
    contacts.push_back(std::move(c));
    return true;
  }
  void email(const tembro::LabeledValue<std::string>& e) override { contacts.back().emailAddresses.push_back(e); }
  void phone(const tembro::LabeledValue<std::string>& p) override { contacts.back().phoneNumbers.push_back(p); }
  void address(const tembro::LabeledValue<tembro::PostalAddress>& a) override {
    contacts.back().postalAddresses.push_back(a);
  }
  void end() override {}
  std::vector<tembro::Contact> contacts;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<ContactPredicate> queries;
  if (!input.empty() && (input[0] == 'n' || input[0] == 'e' || input[0] == 'p')) {
    auto newline = input.find('\n');
    if (newline != std::string_view::npos) {
      Kind kind = input[0] == 'n' ? Kind::name : input[0] == 'e' ? Kind::emailAddress : Kind::phoneNumber;
      queries.push_back({kind, std::string(input.substr(1, newline - 1))});
      input.remove_prefix(newline + 1);
    }
  }
  if (queries.empty()) {
    queries.push_back({Kind::name, firstValue(input, "FN")});
    queries.push_back({Kind::emailAddress, firstValue(input, "EMAIL")});
    queries.push_back({Kind::phoneNumber, firstValue(input, "TEL")});
  }
  {
    std::ofstream out(home() + "/Library/Contacts/fuzz.vcf", std::ios::binary | std::ios::trunc);
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
  }

  tembro::test::FakeFiles files(home());
  auto service = tembro::makeHomeContactService(files);
  for (const ContactPredicate& q : queries) {
    auto store = service->makeStore();  // a fresh one: nothing cached from the last input
    auto found = store->unifiedContactsMatching(q, tembro::contactMatchKeys());
    if (!found) continue;
    // Handed over a part at a time, the same contacts.
    Gather gathered;
    tembro::fuzz::check(store->eachContactMatching(q, tembro::contactMatchKeys(), gathered), "a fetch failed once");
    tembro::fuzz::check(gathered.contacts.size() == found->size(), "handed over another number of contacts");
    for (std::size_t i = 0; i < found->size(); ++i) {
      tembro::fuzz::check(describe(gathered.contacts[i]) == describe((*found)[i]), "a contact handed over differs");
    }
    const std::string queryDigits = tembro::text::decimalDigits(q.text);
    for (const tembro::Contact& c : *found) {
      tembro::fuzz::check(!c.identifier.empty(), "a contact without an identifier");
      (void)tembro::formatFullName(c);
      for (const auto& a : c.postalAddresses) {
        (void)tembro::formatPostalAddress(a.value);
        if (a.label) (void)tembro::localizedLabel(*a.label);
      }
      for (const auto& e : c.emailAddresses) {
        if (e.label) (void)tembro::localizedLabel(*e.label);
      }
      if (q.kind != Kind::phoneNumber) continue;
      bool any = false;
      for (const auto& p : c.phoneNumbers) any = any || phoneMatches(queryDigits, tembro::text::decimalDigits(p.value));
      tembro::fuzz::check(any, "a phone query found a contact without a matching number");
    }
  }
  return 0;
}
