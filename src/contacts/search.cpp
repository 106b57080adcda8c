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

// An upper bound on a record's text when nothing in it needs escaping, so
// that a large answer is laid out once instead of copied as it grows.
std::size_t recordSize(const Contact& c) {
  std::size_t size = 128 + c.formattedName.size() + c.namePrefix.size() + c.givenName.size() + c.middleName.size() +
                     c.familyName.size() + c.nameSuffix.size() + c.organizationName.size() + c.jobTitle.size();
  constexpr std::size_t kEntry = 32;  // {"label":"","value":""}, and room for a display label
  for (const auto& e : c.emailAddresses) size += kEntry + e.value.size() + (e.label ? e.label->size() : 0);
  for (const auto& p : c.phoneNumbers) size += kEntry + p.value.size() + (p.label ? p.label->size() : 0);
  for (const auto& a : c.postalAddresses) {
    const PostalAddress& v = a.value;
    size += kEntry + 16 + v.street.size() * 2 + v.city.size() + v.state.size() + v.postalCode.size() +
            v.country.size() + (a.label ? a.label->size() : 0);
  }
  return size;
}

template <typename Entries, typename ValueText>
void writeLabeled(JsonText& json, std::string_view name, const Entries& entries, ValueText valueText) {
  json.key(name);
  json.beginArray();
  for (const auto& e : entries) {
    json.beginObject();
    json.member("label", e.label ? localizedLabel(*e.label) : std::string());
    json.member("value", valueText(e.value));
    json.endObject();
  }
  json.endArray();
}

void writeRecord(JsonText& json, const Contact& c) {
  json.beginObject();
  json.member("name", formatFullName(c).value_or(""));
  if (!c.organizationName.empty()) json.member("organization", c.organizationName);
  if (!c.jobTitle.empty()) json.member("jobTitle", c.jobTitle);
  auto asIs = [](const std::string& value) -> const std::string& { return value; };
  writeLabeled(json, "emails", c.emailAddresses, asIs);
  writeLabeled(json, "phones", c.phoneNumbers, asIs);
  writeLabeled(json, "addresses", c.postalAddresses, [](const PostalAddress& a) {
    std::string joined;
    for (char ch : formatPostalAddress(a)) {
      if (ch == '\n') {
        joined += ", ";
      } else {
        joined += ch;
      }
    }
    return joined;
  });
  if (c.birthday && c.birthday->month && c.birthday->day) {
    char buf[32];
    if (c.birthday->year) {
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", *c.birthday->year, *c.birthday->month, *c.birthday->day);
    } else {
      std::snprintf(buf, sizeof buf, "--%02d-%02d", *c.birthday->month, *c.birthday->day);
    }
    json.member("birthday", buf);
  }
  json.endObject();
}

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
  std::int64_t count = 0;
  std::set<std::string> seen;
  if (limit > 0) {
    std::unique_ptr<ContactStore> store = service.makeStore();
    for (const ContactPredicate& predicate : predicates) {
      // Once the list is full nothing more can join it.
      if (count >= limit || !store) break;
      auto contacts = store->unifiedContactsMatching(predicate, keys);
      if (!contacts) continue;  // a failed fetch finds nothing
      for (const Contact& c : *contacts) {
        if (count >= limit) break;
        if (!seen.insert(c.identifier).second) continue;
        out.reserve(out.size() + recordSize(c));
        writeRecord(json, c);
        ++count;
      }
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
