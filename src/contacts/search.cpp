#include "contacts/search.h"

#include <cstdint>
#include <cstdio>
#include <set>

#include "calendar/access.h"
#include "cli/args.h"
#include "cli/error.h"
#include "contacts/store.h"
#include "permissions/permissions.h"
#include "text/words.h"

namespace tembro {
namespace {

constexpr const char* kDenied =
    "Tembro Desktop isn't allowed to read Contacts. Ask the owner to allow it in Tembro Desktop: "
    "Settings \u2192 Your computer \u2192 Mac apps (or System Settings \u2192 Privacy & Security \u2192 Contacts).";

constexpr std::int64_t kDefaultLimit = 20;

Json labeled(const std::optional<std::string>& rawLabel, std::string value) {
  Json::object_t entry;
  entry.reserve(2);
  entry.emplace("label", rawLabel ? localizedLabel(*rawLabel) : std::string());
  entry.emplace("value", std::move(value));
  return Json(std::move(entry));
}

Json record(const Contact& c) {
  Json r = Json::object();
  r["name"] = formatFullName(c).value_or("");
  if (!c.organizationName.empty()) r["organization"] = c.organizationName;
  if (!c.jobTitle.empty()) r["jobTitle"] = c.jobTitle;
  Json emails = Json::array(), phones = Json::array(), addresses = Json::array();
  emails.get_ref<Json::array_t&>().reserve(c.emailAddresses.size());
  phones.get_ref<Json::array_t&>().reserve(c.phoneNumbers.size());
  addresses.get_ref<Json::array_t&>().reserve(c.postalAddresses.size());
  for (const auto& e : c.emailAddresses) emails.push_back(labeled(e.label, e.value));
  for (const auto& p : c.phoneNumbers) phones.push_back(labeled(p.label, p.value));
  for (const auto& a : c.postalAddresses) {
    std::string text = formatPostalAddress(a.value);
    std::string joined;
    for (char ch : text) {
      if (ch == '\n') {
        joined += ", ";
      } else {
        joined += ch;
      }
    }
    addresses.push_back(labeled(a.label, std::move(joined)));
  }
  r["emails"] = std::move(emails);
  r["phones"] = std::move(phones);
  r["addresses"] = std::move(addresses);
  if (c.birthday && c.birthday->month && c.birthday->day) {
    char buf[32];
    if (c.birthday->year) {
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", *c.birthday->year, *c.birthday->month, *c.birthday->day);
    } else {
      std::snprintf(buf, sizeof buf, "--%02d-%02d", *c.birthday->month, *c.birthday->day);
    }
    r["birthday"] = buf;
  }
  return r;
}

}  // namespace

Json contactsSearch(Context& ctx) {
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

  Json found = Json::array();
  std::set<std::string> seen;
  if (limit > 0) {
    std::unique_ptr<ContactStore> store = service.makeStore();
    for (const ContactPredicate& predicate : predicates) {
      // Once the list is full nothing more can join it.
      if (static_cast<std::int64_t>(found.size()) >= limit || !store) break;
      auto contacts = store->unifiedContactsMatching(predicate, keys);
      if (!contacts) continue;  // a failed fetch finds nothing
      for (const Contact& c : *contacts) {
        if (static_cast<std::int64_t>(found.size()) >= limit) break;
        if (!seen.insert(c.identifier).second) continue;
        found.push_back(record(c));
      }
    }
  }
  Json result = Json::object();
  result["contacts"] = std::move(found);
  return result;
}

}  // namespace tembro
