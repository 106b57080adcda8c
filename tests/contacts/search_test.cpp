// contacts-search in-process, over a fake address book.
#include <gtest/gtest.h>

#include "fakes/fake_platform.h"

namespace tembro::test {
namespace {

using Kind = ContactPredicate::Kind;

// Compared as a JSON value, so key order does not matter here. Its "ok" key is what the gate test
// uses to tell a failure from a plain result.
const Json kDenied = failure("denied",
                             "Tembro Desktop isn't allowed to read Contacts. Ask the owner to allow it in Tembro "
                             "Desktop: Settings \u2192 Your computer \u2192 Mac apps (or System Settings \u2192 "
                             "Privacy & Security \u2192 Contacts).");
const Json kNoQuery = failure("invalid", "query is required");

// The identifier goes into the name so that the answers show which contact was found. Tests make a
// contact match by name through the organization.
Contact person(std::string id, std::string organization) {
  Contact c;
  c.identifier = std::move(id);
  c.formattedName = "Person " + c.identifier;
  c.organizationName = std::move(organization);
  return c;
}

// One run against the gate: the state before, how the request for access plays out, and what must
// come back.
struct GateCase {
  const char* name;
  int status;
  // The status once access has been requested; nullopt leaves it as it was, so 0 stays undecided.
  std::optional<int> statusAfterRequest;
  // Whether the request is ever answered. With false the command has to go by the status it reads
  // after its wait.
  bool answer;
  const char* args;
  int requests;
  Json expected;
};

// Only status 0 leads to a request. 3 and 4 let the search run, and 1, 2 and the unknown 9 are
// refused at once. The query is looked at after that, so a denied call without a query reports the
// denial.
TEST(ContactsSearch, AccessGateComesFirst) {
  const Json none = {{"contacts", Json::array()}};
  const GateCase cases[] = {
      {"denied without query", 2, std::nullopt, true, "{}", 0, kDenied},
      {"restricted", 1, std::nullopt, true, R"({"query":"a"})", 0, kDenied},
      {"unknown raw status", 9, std::nullopt, true, R"({"query":"a"})", 0, kDenied},
      {"asked and granted", 0, 3, true, R"({"query":"a"})", 1, none},
      {"asked, still undecided", 0, std::nullopt, true, R"({"query":"a"})", 1, kDenied},
      {"asked, answer late but granted", 0, 3, false, R"({"query":"a"})", 1, none},
      {"asked, refused, no query", 0, 2, true, "{}", 1, kDenied},
      {"limited reads", 4, std::nullopt, true, R"({"query":"a"})", 0, none},
      {"granted, no query", 3, std::nullopt, true, "{}", 0, kNoQuery},
      {"empty query", 3, std::nullopt, true, R"({"query":""})", 0, kNoQuery},
      {"query not text", 3, std::nullopt, true, R"({"query":5})", 0, kNoQuery},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform p;
    p.fakeContacts.status = c.status;
    p.fakeContacts.statusAfterRequest = c.statusAfterRequest;
    p.fakeContacts.answerRequests = c.answer;
    EXPECT_EQ(runCommand(p, "contacts-search", c.args), c.expected);
    EXPECT_EQ(p.fakeContacts.requests, c.requests);
    // One wait of 120 for each request and none without one: requests of 1 gives {120.0}, 0 gives
    // an empty list. A second wait after a late answer would fail here.
    EXPECT_EQ(p.fakeClock.waits, std::vector<double>(c.requests, 120.0));
    // Neither a refusal nor an invalid query may reach the address book.
    if (c.expected.contains("ok")) {
      EXPECT_TRUE(p.fakeContacts.fetches.empty());
    }
  }
}

// A name fetch is always made, an e-mail fetch when the query has an @, and a phone fetch from
// four digits on. Digits count across words: "x@y 12 34" has 2 + 2 = 4, while "Anna 123" stops at
// three.
TEST(ContactsSearch, PredicatesFollowTheQuery) {
  struct Case {
    std::string query;
    std::vector<Kind> kinds;
  } cases[] = {
      {"   ", {Kind::name}},
      {"Anna 123", {Kind::name}},
      {"Anna 1234", {Kind::name, Kind::phoneNumber}},
      {"(415) 555", {Kind::name, Kind::phoneNumber}},
      {"a@b", {Kind::name, Kind::emailAddress}},
      {"x@y 12 34", {Kind::name, Kind::emailAddress, Kind::phoneNumber}},
      {"\xD9\xA0\xD9\xA1\xD9\xA2\xD9\xA3", {Kind::name, Kind::phoneNumber}},  // Arabic-Indic digits
      {"1\xCC\x81" "2\xCC\x81" "3\xCC\x81", {Kind::name}},  // three characters, each a digit with a mark
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    FakePlatform p;
    // The book is empty, so no limit is reached and every planned fetch really happens.
    Json r = runCommand(p, "contacts-search", Json{{"query", c.query}}.dump());
    EXPECT_EQ(r, (Json{{"contacts", Json::array()}}));
    // ASSERT, because the loop below indexes fetches by the expected count.
    ASSERT_EQ(p.fakeContacts.fetches.size(), c.kinds.size());
    for (std::size_t i = 0; i < c.kinds.size(); ++i) {
      EXPECT_EQ(p.fakeContacts.fetches[i].kind, c.kinds[i]);
      EXPECT_EQ(p.fakeContacts.fetches[i].text, c.query);  // the whole query, unchanged
    }
  }
}

// Found by name: n1 and n2; by e-mail: n1 again and e1; by phone: p1.
FakePlatform& addressBook(FakePlatform& p) {
  // Has an @ and seven digits, so one query sets off all three fetches.
  const std::string q = "q@x.com 5551234";
  Contact n1 = person("n1", q + " Inc");
  // The address is the whole query, as the e-mail predicate carries the query uncut. This makes n1
  // match by name and by e-mail, and it must still be listed once.
  n1.emailAddresses.push_back({std::nullopt, q});
  Contact e1 = person("e1", "Other");
  e1.emailAddresses.push_back({std::nullopt, q});
  Contact p1 = person("p1", "Third");
  p1.phoneNumbers.push_back({std::nullopt, "555-1234"});
  Contact n2 = person("n2", q);
  // Stored in nearly the reverse of the expected order, so that n1, n2, e1, p1 can only come from
  // the order of the fetches.
  p.fakeContacts.contacts = {p1, e1, n1, n2};
  return p;
}

std::vector<std::string> namesOf(const Json& result) {
  std::vector<std::string> names;
  for (const Json& c : result.at("contacts")) names.push_back(c.at("name"));
  return names;
}

TEST(ContactsSearch, NameMatchesFirstThenEmailThenPhoneEachOnce) {
  struct Case {
    // Raw JSON put after the query member; empty means that no limit is sent.
    const char* limit;
    std::vector<std::string> names;
    // How many fetches run before the limit is met. The name fetch finds n1 and n2, which is
    // enough for 2; a limit of 3 needs the e-mail fetch for e1 as well. Zero or less needs none. A
    // limit that is text or a fraction counts as not given, and 1e300 must not overflow into a
    // small or negative one.
    std::size_t fetches;
  } cases[] = {
      {"", {"Person n1", "Person n2", "Person e1", "Person p1"}, 3},
      {R"(,"limit":2)", {"Person n1", "Person n2"}, 1},
      {R"(,"limit":3)", {"Person n1", "Person n2", "Person e1"}, 2},
      {R"(,"limit":0)", {}, 0},
      {R"(,"limit":-4)", {}, 0},
      {R"(,"limit":"1")", {"Person n1", "Person n2", "Person e1", "Person p1"}, 3},
      {R"(,"limit":1.5)", {"Person n1", "Person n2", "Person e1", "Person p1"}, 3},
      {R"(,"limit":1e300)", {"Person n1", "Person n2", "Person e1", "Person p1"}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    FakePlatform p;
    Json r = runCommand(addressBook(p), "contacts-search", std::string(R"({"query":"q@x.com 5551234")") + c.limit + "}");
    EXPECT_EQ(namesOf(r), c.names);
    EXPECT_EQ(p.fakeContacts.fetches.size(), c.fetches);
  }
}

TEST(ContactsSearch, DefaultLimitIsTwenty) {
  FakePlatform p;
  // Five more than the default, all matching by organization.
  for (int i = 0; i < 25; ++i) p.fakeContacts.contacts.push_back(person("c" + std::to_string(i), "Acme"));
  EXPECT_EQ(runCommand(p, "contacts-search", R"({"query":"Acme"})").at("contacts").size(), 20u);
}

TEST(ContactsSearch, FailedFetchesFindNothing) {
  FakePlatform p;
  // A failed fetch counts as one without matches: the next ones still run, and the answer is an
  // empty list, not an error.
  addressBook(p).fakeContacts.failFetches = true;
  EXPECT_EQ(runCommand(p, "contacts-search", R"({"query":"q@x.com 5551234"})"), (Json{{"contacts", Json::array()}}));
  EXPECT_EQ(p.fakeContacts.fetches.size(), 3u);
}

TEST(ContactsSearch, RecordFields) {
  FakePlatform p;
  Contact bare;
  bare.identifier = "bare";
  bare.givenName = "Zed";  // no formatted name: the name comes from the components
  bare.familyName = "Zulu";
  Contact full;
  full.identifier = "full";
  full.formattedName = "Zed Full";
  full.organizationName = "Zed Works";
  full.jobTitle = "Chief";
  full.emailAddresses = {{label::home, "zed@example.com"}, {std::nullopt, "z@example.com"}};
  // A label that is not one of the known constants is passed on as it is, and a missing one
  // becomes an empty string.
  full.phoneNumbers = {{label::mobile, "+1 415 555 0123"}, {"Boat", "123"}};
  full.postalAddresses = {{label::work, {"1 Main St\nApt 2", "Springfield", "IL", "62701", "USA"}}};
  full.birthday = Birthday{std::nullopt, 3, 7};
  Contact dated = full;
  dated.identifier = "dated";
  // A year below 1000 is padded to four digits, so 985 gives 0985.
  dated.birthday = Birthday{985, 12, 24};
  Contact noDay = full;
  noDay.identifier = "noDay";
  // A birthday without a day cannot be written, so the record leaves out the whole key.
  noDay.birthday = Birthday{1985, 3, std::nullopt};
  p.fakeContacts.contacts = {bare, full, dated, noDay};
  // "Z" starts a word in the name of all four, so a single answer shows every record in book
  // order.
  Json r = runCommand(p, "contacts-search", R"({"query":"Z"})");
  const Json fullRecord = Json::parse(R"({"name":"Zed Full","organization":"Zed Works","jobTitle":"Chief",
      "emails":[{"label":"home","value":"zed@example.com"},{"label":"","value":"z@example.com"}],
      "phones":[{"label":"mobile","value":"+1 415 555 0123"},{"label":"Boat","value":"123"}],
      "addresses":[{"label":"work","value":"1 Main St, Apt 2, Springfield, IL 62701, USA"}],
      "birthday":"--03-07"})");
  Json datedRecord = fullRecord;
  datedRecord["birthday"] = "0985-12-24";
  Json noDayRecord = fullRecord;
  noDayRecord.erase("birthday");
  Json bareRecord = Json::parse(R"({"name":"Zed Zulu","emails":[],"phones":[],"addresses":[]})");
  EXPECT_EQ(r, (Json{{"contacts", {bareRecord, fullRecord, datedRecord, noDayRecord}}}));
}

}  // namespace
}  // namespace tembro::test
