// contacts-search writes each contact as the address book hands it over,
// a part at a time: the answer must be the one made from whole contacts,
// and a fetch that fails part-way must leave nothing of itself.
#include <gtest/gtest.h>

#include "fakes/fake_platform.h"
#include "support/temp_dir.h"

namespace tembro::test {
namespace {

// The address book of the system under a home of the test's; with `whole`,
// every fetch is made of whole contacts (the store's unifiedContactsMatching
// through the default hand-over) instead of handed over as it is read.
class HomeBookPlatform : public FakePlatform {
 public:
  HomeBookPlatform(const std::string& home, bool whole) : files_(home), service_(files_, whole) {}
  ContactService& contacts() override { return service_; }

 private:
  class WholeStore final : public ContactStore {
   public:
    explicit WholeStore(std::unique_ptr<ContactStore> inner) : inner_(std::move(inner)) {}
    std::optional<std::vector<Contact>> unifiedContactsMatching(const ContactPredicate& predicate,
                                                                const std::vector<ContactKey>& keys) override {
      return inner_->unifiedContactsMatching(predicate, keys);
    }

   private:
    std::unique_ptr<ContactStore> inner_;
  };
  class Service final : public ContactService {
   public:
    Service(Files& files, bool whole) : home_(makeHomeContactService(files)), whole_(whole) {}
    int authorizationStatus() override { return home_->authorizationStatus(); }
    void requestAccess(std::function<void()> completion) override { home_->requestAccess(std::move(completion)); }
    std::unique_ptr<ContactStore> makeStore() override {
      if (!whole_) return home_->makeStore();
      return std::make_unique<WholeStore>(home_->makeStore());
    }

   private:
    std::unique_ptr<ContactService> home_;
    bool whole_;
  };
  FakeFiles files_;
  Service service_;
};

std::string answer(const std::string& home, bool whole, const std::string& args) {
  HomeBookPlatform p(home, whole);
  return std::string(runToEnvelope(p, {"tembro-helper", "contacts-search", args}));
}

TEST(ContactsStream, AnswerIsTheOneOfWholeContacts) {
  TempDir home;
  // Lists in every order and interleaved, labels from groups (the first
  // label of a group, a blank one skipped, groups in any case) and from
  // types, encoded values, entries that are dropped (an empty number, an
  // empty address), a UID shared by two cards and a card without one.
  writeFile(home / "Library/Contacts/book.vcf",
            "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:one\r\nN:Anders;Mia;;;\r\nFN:Mia Anders\r\nORG:North;Unit\r\n"
            "TITLE:Chief\r\nitem2.TEL:+1 555 0102\r\nitem1.EMAIL;type=INTERNET:mia@example.com\r\n"
            "ADR;TYPE=HOME:;;1 Main St\\nApt 2;Town;ST;12345;Land\r\nitem1.X-ABLabel:_$!<Work>!$_\r\n"
            "TEL;TYPE=CELL:tel:+1-555-0101\r\nITEM2.X-ABLabel:  \r\nitem2.X-ABLabel:Boat \"dock\"\r\n"
            "EMAIL:second@example.com\r\nTEL:\r\nADR:;;;;;;\r\nitem3.ADR:;;Side\r\n  street;;;;\r\n"
            "item3.X-ABLabel:_$!<School>!$_\r\nTEL;TYPE=WORK,FAX:555 0199\r\nBDAY:1985-03-07\r\nEND:VCARD\r\n"
            "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Berg;Mia\r\nTEL;HOME;ENCODING=QUOTED-PRINTABLE:+49=20151=\r\n"
            "=2012345678\r\nNOTE:mia\r\nEMAIL;PREF:MIA@EXAMPLE.COM\r\nBDAY:--0307\r\nEND:VCARD\r\n"
            "BEGIN:VCARD\r\nUID:one\r\nFN:Mia Copy\r\nTEL:555 0101\r\nEND:VCARD\r\n"
            "BEGIN:VCARD\r\nFN:Tab\tMia\r\nEMAIL:odd\\,one@example.com\r\nEND:VCARD\r\n");
  const std::string queries[] = {
      R"({"query":"mia"})",   R"({"query":"mia","limit":2})",     R"({"query":"mia@example.com"})",
      R"({"query":"5550101"})", R"({"query":"mia 555 0101 @"})", R"({"query":"nobody"})",
  };
  for (const std::string& args : queries) {
    SCOPED_TRACE(args);
    const std::string streamed = answer(home.path(), false, args);
    EXPECT_EQ(streamed, answer(home.path(), true, args));
    if (args.find("nobody") == std::string::npos) {
      EXPECT_NE(streamed.find("\"phones\":[{"), std::string::npos);
    }
  }
  // What the whole-contact path gives is what the cards say.
  const std::string all = answer(home.path(), false, R"({"query":"mia"})");
  for (const char* part : {R"({"label":"Boat \"dock\"","value":"+1 555 0102"})",
                           R"({"label":"mobile","value":"+1-555-0101"})",
                           R"({"label":"work fax","value":"555 0199"})",
                           R"({"label":"work","value":"mia@example.com"})",
                           R"({"label":"School","value":"Side street"})",
                           R"({"label":"home","value":"+49 151 12345678"})", R"("birthday":"1985-03-07")"}) {
    EXPECT_NE(all.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(all.find("Mia Copy"), std::string::npos);  // the same UID as the first
}

// A store that hands over what it finds and then fails the fetch, as the
// address book does when memory runs out part-way.
class FailingStore final : public ContactStore {
 public:
  explicit FailingStore(std::vector<Contact> contacts) : contacts_(std::move(contacts)) {}
  std::optional<std::vector<Contact>> unifiedContactsMatching(const ContactPredicate&,
                                                              const std::vector<ContactKey>&) override {
    return contacts_;
  }
  bool eachContactMatching(const ContactPredicate& predicate, const std::vector<ContactKey>& keys,
                           ContactSink& sink) override {
    if (predicate.kind != ContactPredicate::Kind::name) return ContactStore::eachContactMatching(predicate, keys, sink);
    for (const Contact& c : contacts_) handOver(c, sink);
    return false;
  }

 private:
  std::vector<Contact> contacts_;
};

class FailingPlatform : public FakePlatform {
 public:
  class Service final : public ContactService {
   public:
    int authorizationStatus() override { return 3; }
    void requestAccess(std::function<void()> completion) override { completion(); }
    std::unique_ptr<ContactStore> makeStore() override { return std::make_unique<FailingStore>(contacts); }
    std::vector<Contact> contacts;
  };
  ContactService& contacts() override { return service; }
  Service service;
};

TEST(ContactsStream, AFetchThatFailsPartWayLeavesNothing) {
  FailingPlatform p;
  Contact a;
  a.identifier = "a";
  a.formattedName = "Ann";
  a.phoneNumbers = {{label::mobile, "555 1234"}};
  Contact b = a;
  b.identifier = "b";
  p.service.contacts = {a, b};
  // The name fetch hands over both and fails: it finds nothing, and both
  // are still new to the phone fetch that follows, which finds them.
  const Json one = Json::parse(R"({"name":"Ann","emails":[],"phones":[{"label":"mobile","value":"555 1234"}],
      "addresses":[]})");
  EXPECT_EQ(runCommand(p, "contacts-search", R"({"query":"Ann 5551234"})"), (Json{{"contacts", {one, one}}}));
  EXPECT_EQ(std::string(runToEnvelope(p, {"tembro-helper", "contacts-search", R"({"query":"Ann"})"})),
            R"({"ok":true,"contacts":[]})");
}

}  // namespace
}  // namespace tembro::test
