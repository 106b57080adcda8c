// Many look-ups of one store (a Messages command naming each participant)
// go through an index of e-mail and phone keys after the first; they must
// find exactly what a look-up on a fresh store, trying every card, finds.
#include <gtest/gtest.h>

#include "contacts/store.h"
#include "fakes/fake_system.h"
#include "support/temp_dir.h"

namespace tembro::test {
namespace {

using Kind = ContactPredicate::Kind;

std::vector<std::string> names(ContactStore& store, Kind kind, const std::string& text) {
  std::vector<std::string> out;
  auto found = store.unifiedContactsMatching({kind, text}, {});
  if (!found) return {"(failed)"};
  for (const Contact& c : *found) out.push_back(c.formattedName);
  return out;
}

TEST(ContactLookups, IndexedLookupsFindWhatEveryCardTriedFinds) {
  TempDir home;
  writeFile(home / "Library/Contacts/book.vcf",
            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ada\r\nTEL:+1 (555) 123-4567\r\nEMAIL: Ada@Example.com \r\n"
            "TEL:555 1234567\r\nEND:VCARD\r\n"
            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bea\r\nTEL:1234567\r\nTEL:0123\r\nEMAIL:STRASSE@example.de\r\nEND:VCARD\r\n"
            "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Cy\r\nEMAIL;ENCODING=QUOTED-PRINTABLE:cy=40example.org\r\n"
            "TEL:123\r\nEND:VCARD\r\n"
            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Dee\r\nEMAIL:\xE2\x84\xAA" "at@example.com\r\nTEL:+44 20 7946 0958\r\nEND:VCARD\r\n");
  writeFile(home / "Library/Contacts/more/eve.vcf",
            "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Eve\r\nTEL;VALUE=uri:tel:+1-555-123-4567\r\nEND:VCARD\r\n");
  const std::pair<Kind, std::string> lookups[] = {
      {Kind::phoneNumber, "+15551234567"},   // Ada (twice in her card), Bea by 7 digits, Eve
      {Kind::phoneNumber, "1234567"},        // the same three
      {Kind::phoneNumber, "234567"},         // 6 digits: equal numbers only, none
      {Kind::phoneNumber, "0123"},           // Bea, exactly
      {Kind::phoneNumber, "123"},            // Cy, not Bea's 0123
      {Kind::phoneNumber, "20 7946 0958"},   // Dee by her last 10
      {Kind::phoneNumber, "020 7946 0958"},  // not Dee: the trunk 0 is not in her number
      {Kind::phoneNumber, "no digits"},      // nothing
      {Kind::emailAddress, "ada@EXAMPLE.com"},
      {Kind::emailAddress, "strasse@EXAMPLE.DE"},
      {Kind::emailAddress, "cy@example.org"},  // a quoted-printable value
      {Kind::emailAddress, "kat@example.com"}, // U+212A KELVIN SIGN folds to k
      {Kind::emailAddress, "nobody@example.com"},
  };
  FakeFiles files(home.path());
  auto service = makeHomeContactService(files);
  auto shared = service->makeStore();
  // Each look-up three times over, so that every one after the first of a
  // kind goes through the index.
  for (int round = 0; round < 3; ++round) {
    for (const auto& [kind, text] : lookups) {
      auto fresh = service->makeStore();
      EXPECT_EQ(names(*shared, kind, text), names(*fresh, kind, text)) << text << " round " << round;
    }
  }
  EXPECT_EQ(names(*shared, Kind::phoneNumber, "+15551234567"), (std::vector<std::string>{"Ada", "Bea", "Eve"}));
  EXPECT_EQ(names(*shared, Kind::phoneNumber, "123"), std::vector<std::string>{"Cy"});
  EXPECT_EQ(names(*shared, Kind::phoneNumber, "20 7946 0958"), std::vector<std::string>{"Dee"});
  EXPECT_EQ(names(*shared, Kind::emailAddress, "cy@example.org"), std::vector<std::string>{"Cy"});
  EXPECT_EQ(names(*shared, Kind::emailAddress, "kat@example.com"), std::vector<std::string>{"Dee"});
  EXPECT_EQ(names(*shared, Kind::emailAddress, "ada@EXAMPLE.com"), std::vector<std::string>{"Ada"});
  // Names are never indexed, and still found after the others.
  EXPECT_EQ(names(*shared, Kind::name, "bea"), std::vector<std::string>{"Bea"});
}

}  // namespace
}  // namespace tembro::test
