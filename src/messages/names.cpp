/*
 * Turns message handles into address-book names. The constructor opens a store only if access is
 * already granted; without one, name() finds nothing and label() gives the bare handle. Lookups go
 * through a cache that lasts as long as the object.
 */
#include "messages/names.h"

namespace tembro::messages {

Names::Names(ContactService& contacts) {
  int status = contacts.authorizationStatus();
  if (status == 3 || status == 4) store_ = contacts.makeStore();
}

std::optional<std::string> Names::name(const std::string& handle) {
  if (!store_ || handle.empty()) return std::nullopt;
  // A new entry starts as "", which already records a miss, so the steps below need only fill in a
  // name that was found.
  auto [it, inserted] = cache_.try_emplace(handle);
  if (inserted) {
    // The store owns the matching rules, so the handle goes to it unchanged.
    ContactPredicate predicate{handle.find('@') != std::string::npos ? ContactPredicate::Kind::emailAddress
                                                                      : ContactPredicate::Kind::phoneNumber,
                               handle};
    auto found = store_->unifiedContactsMatching(predicate, contactMatchKeys());
    if (found && !found->empty()) it->second = formatFullName(found->front()).value_or("");
  }
  if (it->second.empty()) return std::nullopt;
  return it->second;
}

Json Names::label(const std::string& handle) {
  Json participant = Json::object();
  participant["handle"] = handle;
  if (auto n = name(handle)) participant["name"] = std::move(*n);
  return participant;
}

}  // namespace tembro::messages
