#include "contacts/search.h"

#include <cstdint>
#include <cstdio>
#include <set>

#include "calendar/access.h"
#include "cli/args.h"
#include "cli/error.h"
#include "cli/json_text.h"
#include "contacts/store.h"
#include "permissions/permissions.h"
#include "text/words.h"

namespace tembro {
namespace {

constexpr const char* kDenied =
    "Tembro Desktop isn't allowed to read Contacts. Ask the owner to allow it in Tembro Desktop: "
    "Settings \u2192 Your computer \u2192 Mac apps (or System Settings \u2192 Privacy & Security \u2192 Contacts).";

constexpr std::int64_t kDefaultLimit = 20;

// Writes each contact's record as its parts arrive, the first `limit`
// contacts not seen before.
class RecordWriter final : public ContactSink {
 public:
  RecordWriter(JsonText& json, LargeString& out, std::int64_t limit) : json_(json), out_(out), limit_(limit) {}

  std::int64_t count() const { return count_; }

  // A fetch's place: a fetch that fails finds nothing, so what it wrote
  // is taken back.
  struct Mark {
    JsonText::Mark text;
    std::int64_t count;
  };
  Mark mark() {
    taken_.clear();
    return {json_.mark(), count_};
  }
  void rollBack(const Mark& m) {
    json_.rollBack(m.text);
    count_ = m.count;
    for (const std::string& id : taken_) seen_.erase(id);
    taken_.clear();
  }

  bool begin(const Contact& c, std::size_t listBytes) override {
    if (count_ >= limit_ || !seen_.insert(c.identifier).second) return false;
    taken_.push_back(c.identifier);
    ++count_;
    // Room for the record when nothing in it needs escaping, so that a
    // large answer is laid out once instead of copied as it grows.
    out_.reserve(out_.size() + 128 + c.formattedName.size() + c.namePrefix.size() + c.givenName.size() +
                 c.middleName.size() + c.familyName.size() + c.nameSuffix.size() + c.organizationName.size() +
                 c.jobTitle.size() + listBytes);
    json_.beginObject();
    json_.member("name", formatFullName(c).value_or(""));
    if (!c.organizationName.empty()) json_.member("organization", c.organizationName);
    if (!c.jobTitle.empty()) json_.member("jobTitle", c.jobTitle);
    birthday_ = c.birthday;
    list_ = 0;
    return true;
  }
  void email(const LabeledValue<std::string>& e) override {
    moveTo(1);
    entry(e.label, e.value);
  }
  void phone(const LabeledValue<std::string>& p) override {
    moveTo(2);
    entry(p.label, p.value);
  }
  void address(const LabeledValue<PostalAddress>& a) override {
    moveTo(3);
    std::string joined;
    for (char ch : formatPostalAddress(a.value)) {
      if (ch == '\n') {
        joined += ", ";
      } else {
        joined += ch;
      }
    }
    entry(a.label, joined);
  }
  void end() override {
    moveTo(4);
    if (birthday_ && birthday_->month && birthday_->day) {
      char buf[32];
      if (birthday_->year) {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", *birthday_->year, *birthday_->month, *birthday_->day);
      } else {
        std::snprintf(buf, sizeof buf, "--%02d-%02d", *birthday_->month, *birthday_->day);
      }
      json_.member("birthday", buf);
    }
    json_.endObject();
  }

 private:
  // Closes the list being written and opens each next one up to `list`
  // (1 e-mail addresses, 2 phone numbers, 3 postal addresses, 4 past the
  // lists): every record has all three, empty or not.
  void moveTo(int list) {
    static constexpr std::string_view kLists[] = {"", "emails", "phones", "addresses"};
    while (list_ < list) {
      if (list_ > 0) json_.endArray();
      if (++list_ <= 3) {
        json_.key(kLists[list_]);
        json_.beginArray();
      }
    }
  }
  void entry(const std::optional<std::string>& label, std::string_view value) {
    json_.beginObject();
    json_.member("label", label ? localizedLabel(*label) : std::string());
    json_.member("value", value);
    json_.endObject();
  }

  JsonText& json_;
  LargeString& out_;
  const std::int64_t limit_;
  std::int64_t count_ = 0;
  std::set<std::string> seen_;
  std::vector<std::string> taken_;  // by the fetch being read
  std::optional<Birthday> birthday_;
  int list_ = 0;
};

}  // namespace

LargeString contactsSearchText(Context& ctx) {
  ContactService& service = ctx.platform.contacts();
  if (contactsStatus(ctx) == "not_determined") {
    // The answer is read back from the status; a time-out changes nothing.
    wait(ctx, kAccessRequestLimit, [&](std::function<void()> done) { service.requestAccess(std::move(done)); });
  }
  if (contactsStatus(ctx) != "granted") throw HelperError{"denied", kDenied};

  std::optional<std::string> query = str(ctx.args, "query");
  if (!query || query->empty()) throw HelperError{"invalid", "query is required"};
  std::int64_t limit = kDefaultLimit;
  if (auto n = wholeNumber(ctx.args, "limit")) limit = truncClamp<std::int64_t>(*n);

  std::vector<ContactPredicate> predicates{{ContactPredicate::Kind::name, *query}};
  if (query->find('@') != std::string::npos) predicates.push_back({ContactPredicate::Kind::emailAddress, *query});
  if (text::numberCharacterCount(*query) >= 4) predicates.push_back({ContactPredicate::Kind::phoneNumber, *query});

  std::vector<ContactKey> keys = contactMatchKeys();
  keys.insert(keys.end(), {ContactKey::organizationName, ContactKey::jobTitle, ContactKey::postalAddresses,
                           ContactKey::birthday});

  LargeString out;
  JsonText json(out);
  json.beginObject();
  json.key("ok");
  json.value(true);
  json.key("contacts");
  json.beginArray();
  if (limit > 0) {
    std::unique_ptr<ContactStore> store = service.makeStore();
    RecordWriter records(json, out, limit);
    for (const ContactPredicate& predicate : predicates) {
      // Once the list is full nothing more can join it.
      if (records.count() >= limit || !store) break;
      const RecordWriter::Mark mark = records.mark();
      if (!store->eachContactMatching(predicate, keys, records)) records.rollBack(mark);
    }
  }
  json.endArray();
  json.endObject();
  return out;
}

Json contactsSearch(Context& ctx) {
  // Read back from the text, so that the map and the bytes written cannot
  // tell different stories.
  Json answer = Json::parse(contactsSearchText(ctx));
  answer.erase("ok");
  return answer;
}

}  // namespace tembro
