/*
 * Serves contact lookups and access requests from public fields that a test fills in and inspects.
 * The service lends each store references to its contact list and predicate log, so it must
 * outlive its stores, and they see later edits to the contacts. The failure flag is copied
 * instead, so changing it affects only stores made afterwards.
 */
#pragma once
// An address book held in memory. Matching is deliberately plain: name by
// case-sensitive prefix of a name field, e-mail by equality, phone by
// equality of the digits; tests that need the real rules use the real store.
#include <string>
#include <vector>

#include "contacts/store.h"

namespace tembro::test {

class FakeContactStore : public ContactStore {
 public:
  FakeContactStore(const std::vector<Contact>& contacts, std::vector<ContactPredicate>& log, bool fail)
      : contacts_(contacts), log_(log), fail_(fail) {}
  std::optional<std::vector<Contact>> unifiedContactsMatching(const ContactPredicate& predicate,
                                                              const std::vector<ContactKey>&) override {
    log_.push_back(predicate);
    // The predicate is logged first, so a failed fetch still leaves a record. Failure is nullopt;
    // no match is an empty vector.
    if (fail_) return std::nullopt;
    std::vector<Contact> out;
    for (const auto& c : contacts_) {
      if (matches(c, predicate)) out.push_back(c);
    }
    return out;
  }

 private:
  static std::string digits(const std::string& s) {
    std::string d;
    for (char ch : s) {
      if (ch >= '0' && ch <= '9') d += ch;
    }
    return d;
  }
  static bool matches(const Contact& c, const ContactPredicate& p) {
    switch (p.kind) {
      case ContactPredicate::Kind::name:
        for (const std::string* f : {&c.givenName, &c.familyName, &c.formattedName, &c.organizationName}) {
          // An empty prefix would match every field, so it is refused.
          if (!p.text.empty() && f->rfind(p.text, 0) == 0) return true;
        }
        return false;
      case ContactPredicate::Kind::emailAddress:
        for (const auto& e : c.emailAddresses) {
          if (e.value == p.text) return true;
        }
        return false;
      case ContactPredicate::Kind::phoneNumber:
        for (const auto& ph : c.phoneNumbers) {
          // "555-0100" equals "(555) 0100", but "+1 555 0100" differs by its extra digit. Without
          // the empty check, a query with no digits would match stored numbers with none.
          if (!digits(p.text).empty() && digits(ph.value) == digits(p.text)) return true;
        }
        return false;
    }
    return false;
  }
  const std::vector<Contact>& contacts_;
  std::vector<ContactPredicate>& log_;
  bool fail_;
};

class FakeContactService : public ContactService {
 public:
  int authorizationStatus() override { return status; }
  void requestAccess(std::function<void()> completion) override {
    ++requests;
    // The status changes before the completion runs, so a callback that reads it again sees the
    // new value.
    if (statusAfterRequest) status = *statusAfterRequest;
    if (answerRequests) completion();
  }
  std::unique_ptr<ContactStore> makeStore() override {
    ++storesMade;
    return std::make_unique<FakeContactStore>(contacts, fetches, failFetches);
  }

  int status = 3;
  std::optional<int> statusAfterRequest;
  bool answerRequests = true;
  bool failFetches = false;
  std::vector<Contact> contacts;
  std::vector<ContactPredicate> fetches;  // every predicate asked, in order
  int requests = 0;
  int storesMade = 0;
};

}  // namespace tembro::test
