// contacts-search through the built binary, on address books in fixture
// homes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "cli/json.h"
#include "fixtures/vcards.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tembro::test {
namespace {

using Json = tembro::Json;

using fixtures::vcard;
using fixtures::writeContactsFile;

const std::string kDenied =
    "{\"ok\":false,\"code\":\"denied\",\"message\":\"Tembro Desktop isn't allowed to read Contacts. Ask the owner to "
    "allow it in Tembro Desktop: Settings \u2192 Your computer \u2192 Mac apps (or System Settings \u2192 Privacy & "
    "Security \u2192 Contacts).\"}\n";

// HOME alone points the binary at the fixture's address book. Refusals pass through here too, so a
// denied search must also exit with 0 and print nothing on stderr. The checks are EXPECT because
// ASSERT cannot be used in a function that returns a value.
std::string search(const TempDir& home, const std::string& json) {
  ProcessResult r = runHelper({"contacts-search", json}, {.env = {{"HOME", home.path()}}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  return r.out;
}

TEST(ContactsSearchE2E, GateReadsTheFolder) {
  // Tells which check ran first: with "{}" a closed gate answers kDenied, while an open one gets
  // as far as missing the query.
  const std::string noQuery = "{\"ok\":false,\"code\":\"invalid\",\"message\":\"query is required\"}\n";
  {
    TempDir home;  // no folder: never decided, and asking changes nothing
    EXPECT_EQ(search(home, "{}"), kDenied);
    makeDirs(home / "Library");
    // A readable file at that path is still a refusal, so the gate asks for a folder, not just for
    // something readable.
    writeFile(home / "Library/Contacts", "a file in its place");
    EXPECT_EQ(search(home, "{}"), kDenied);
  }
  {
    TempDir home;
    makeDirs(home / "Library/Contacts");
    ASSERT_EQ(::chmod((home / "Library/Contacts").c_str(), 0333), 0);  // write and search, no read
    EXPECT_EQ(search(home, "{}"), kDenied);
    // Read permission alone opens the gate, even though no entry could be opened without search
    // permission on the folder.
    ASSERT_EQ(::chmod((home / "Library/Contacts").c_str(), 0400), 0);
    EXPECT_EQ(search(home, "{}"), noQuery);
    // Three spaces are a query as far as the required check goes, so this succeeds with an empty
    // list where "{}" fails.
    EXPECT_EQ(search(home, R"({"query":"   ","limit":0})"), "{\"ok\":true,\"contacts\":[]}\n");
    ::chmod((home / "Library/Contacts").c_str(), 0700);
  }
}

// Every test gets a new home with the same book. By path the store order is a/lena.vcf, b.vcf,
// c.vcf, d.vcf, so Lena comes before Anna, Jonas, the nameless card and the business. Renaming a
// file changes the orders expected below.
class ContactsSearchBook : public ::testing::Test {
 protected:
  void SetUp() override {
    // Store order is by relative path, then position in the file.
    writeContactsFile(home.path(), "b.vcf",
                      vcard({"N:Berg;Anna;;;", "FN:Anna Berg", "item1.TEL:(415) 555-0123",
                             "item1.X-ABLabel:_$!<Mobile>!$_", "EMAIL;type=INTERNET;type=HOME:anna@example.com",
                             "ADR;type=WORK:;;1 Main St\\nSuite 5;Springfield;IL;62701;USA", "BDAY:--0307",
                             "UID:anna"}) +
                          vcard({"FN:Jonas Weber", "N:Weber;Jonas;;;", "ORG:Anna's Bakery;", "TEL;type=CELL:+49 151 12345678",
                                 "EMAIL:shared@example.com", "UID:jonas"}));
    // Written after b.vcf but sorted before it, so creation order cannot pass for store order. The
    // phone is Anna's number with a country code, which lets one query find both.
    writeContactsFile(home.path(), "a/lena.vcf",
                      vcard({"N:Fischer;Lena;;;", "FN:Lena Fischer", "EMAIL;type=WORK:Lena.Fischer@Example.com",
                             "TEL;type=HOME:+1 415 555 0123", "BDAY;X-APPLE-OMIT-YEAR=1604:1604-11-02", "UID:lena"}));
    // The second card with UID anna must stay out of the answers for "ann", as the one in b.vcf
    // comes first.
    writeContactsFile(home.path(), "c.vcf",
                      "BEGIN:VCARD\r\nEND:VCARD\r\n" + vcard({"TEL:030 9876543"}) + vcard({"FN:Anna Dup", "UID:anna"}));
    // A business named after its number: found by name and by phone.
    writeContactsFile(home.path(), "d.vcf",
                      vcard({"N:;;;;", "FN:Pizza Hotline", "ORG:555-0123 Pizza;", "TEL;type=WORK:(415) 555-0123"}));
    // Neither other files, hidden ones (a syncer's temporary files) nor a
    // FIFO (which must not block the read) hold contacts.
    writeContactsFile(home.path(), "notes.txt", vcard({"FN:Anna Ignored"}));
    writeContactsFile(home.path(), ".tmp-1.vcf", vcard({"FN:Anna Hidden"}));
    writeContactsFile(home.path(), ".trash/x.vcf", vcard({"FN:Anna Trashed"}));
    // Its name ends in .vcf like the real ones, so only the file type sets it apart.
    ASSERT_EQ(::mkfifo((home / "Library/Contacts/pipe.vcf").c_str(), 0644), 0);
  }
  TempDir home;
};

TEST_F(ContactsSearchBook, RecordsInStoreOrder) {
  // "ann" starts both Anna and the "Anna's" of Jonas's organization. Missing single fields are
  // left out of a record, while empty lists stay.
  EXPECT_EQ(search(home, R"({"query":"ann"})"),
            "{\"ok\":true,\"contacts\":["
            "{\"name\":\"Anna Berg\",\"emails\":[{\"label\":\"home\",\"value\":\"anna@example.com\"}],"
            "\"phones\":[{\"label\":\"mobile\",\"value\":\"(415) 555-0123\"}],"
            "\"addresses\":[{\"label\":\"work\",\"value\":\"1 Main St, Suite 5, Springfield, IL 62701, USA\"}],"
            "\"birthday\":\"--03-07\"},"
            "{\"name\":\"Jonas Weber\",\"organization\":\"Anna's Bakery\",\"emails\":[{\"label\":\"\",\"value\":"
            "\"shared@example.com\"}],\"phones\":[{\"label\":\"mobile\",\"value\":\"+49 151 12345678\"}],"
            "\"addresses\":[]}]}\n");
}

// For "415 555 0123" no name has a word starting with 415, so the business loses its lead and
// falls back to its place in d.vcf.
TEST_F(ContactsSearchBook, EmailAndPhoneMatchesFollowNameMatchesOnce) {
  struct Case {
    std::string query;
    std::vector<std::string> names;
  } cases[] = {
      // By e-mail, ignoring case; no name starts with the address.
      {"lena.fischer@example.COM", {"Lena Fischer"}},
      {"ANNA@example.com", {"Anna Berg"}},
      // The name match first, then the phone matches in store order, the
      // business only once.
      {"555-0123", {"Pizza Hotline", "Lena Fischer", "Anna Berg"}},
      {"415 555 0123", {"Lena Fischer", "Anna Berg", "Pizza Hotline"}},
      {"151 12345678", {"Jonas Weber"}},
      {"+1 415 555 0999", {}},
      {"ann 555", {}},  // every word must match, and three digits are no phone
      {"123", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    Json r = Json::parse(search(home, Json{{"query", c.query}}.dump()));
    std::vector<std::string> names;
    for (const Json& contact : r.at("contacts")) names.push_back(contact.at("name"));
    EXPECT_EQ(names, c.names);
  }
}

TEST_F(ContactsSearchBook, LimitsAndTheEmptyCard) {
  EXPECT_EQ(search(home, R"({"query":"anna","limit":0})"), "{\"ok\":true,\"contacts\":[]}\n");
  EXPECT_EQ(search(home, R"({"query":"anna","limit":-1})"), "{\"ok\":true,\"contacts\":[]}\n");
  // Jonas matches "anna" too, through his organization, so the limit has to keep the first in
  // store order.
  Json one = Json::parse(search(home, R"({"query":"anna","limit":1})"));
  ASSERT_EQ(one.at("contacts").size(), 1u);
  EXPECT_EQ(one.at("contacts")[0].at("name"), "Anna Berg");
  // The card has neither name nor UID, yet it is found by phone and its record keeps an empty
  // name.
  EXPECT_EQ(search(home, R"({"query":"030 9876543"})"),
            "{\"ok\":true,\"contacts\":[{\"name\":\"\",\"emails\":[],\"phones\":[{\"label\":\"\",\"value\":"
            "\"030 9876543\"}],\"addresses\":[]}]}\n");
}

}  // namespace
}  // namespace tembro::test
