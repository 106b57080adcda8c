// The vCard reader and the matching over what it read. Input: a query line
// (its first byte the kind: 'n' name, 'e' e-mail, 'p' phone; the rest its
// text), a line feed, then the file. Without a query line the file's own
// names, addresses and numbers are the queries.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "contacts/store.h"
#include "finding.h"
#include "platform/home/contact_card.h"
#include "platform/home/contact_vcard.h"

namespace {

using tembro::ContactPredicate;
using Kind = ContactPredicate::Kind;

void exercise(const tembro::vcard::Property& p, tembro::vcard::Lines card) {
  (void)p.parameterList();
  (void)p.types();
  (void)p.hasParameter("TYPE");
  (void)p.decoded();
  (void)p.text();
  (void)p.components();
  if (auto plain = p.plainValue()) tembro::fuzz::check(*plain == p.text(), "plain value differs from its text");
  if (p.is("BDAY")) {
    if (auto b = tembro::vcard::parseBirthday(p)) {
      tembro::fuzz::check(!b->month || (*b->month >= 1 && *b->month <= 12), "birthday month out of range");
      tembro::fuzz::check(!b->day || (*b->day >= 1 && *b->day <= 31), "birthday day out of range");
    }
  }
  if (p.is("TEL") || p.is("EMAIL") || p.is("ADR")) {
    if (auto label = tembro::vcard::rawLabel(p, card)) (void)tembro::localizedLabel(*label);
  }
}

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

  tembro::vcard::File file = tembro::vcard::readFile(input);
  std::vector<tembro::Contact> contacts;
  for (std::size_t i = 0; i < file.cards.size(); ++i) {
    const auto& card = file.cards[i];
    tembro::fuzz::check(card.firstLine <= file.lines.size() && card.lineCount <= file.lines.size() - card.firstLine,
                        "card outside the file's lines");
    tembro::vcard::Lines lines(file.lines.data() + card.firstLine, card.lineCount);
    for (std::string_view line : lines) {
      if (auto p = tembro::vcard::parseLine(line)) exercise(*p, lines);
    }
    contacts.push_back(tembro::vcard::toContact(lines, "fuzz#" + std::to_string(i)));
    const tembro::Contact& c = contacts.back();
    (void)tembro::formatFullName(c);
    for (const auto& a : c.postalAddresses) (void)tembro::formatPostalAddress(a.value);
    if (queries.size() < 8) {
      if (auto name = tembro::formatFullName(c)) queries.push_back({Kind::name, *name});
      if (!c.emailAddresses.empty()) queries.push_back({Kind::emailAddress, c.emailAddresses[0].value});
      if (!c.phoneNumbers.empty()) queries.push_back({Kind::phoneNumber, c.phoneNumbers[0].value});
    }
  }
  for (const ContactPredicate& q : queries) {
    tembro::vcard::CardMatcher matcher(q);
    for (const auto& card : file.cards) {
      (void)matcher.matches(tembro::vcard::Lines(file.lines.data() + card.firstLine, card.lineCount));
    }
  }
  return 0;
}
