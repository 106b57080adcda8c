#pragma once
// From vCard lines to the contact model, and the store's matching rules.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "contacts/store.h"
#include "platform/home/contact_vcard.h"
#include "text/words.h"

namespace tembro::vcard {

// The contact of one card. `fallbackIdentifier` stands in for a missing UID.
Contact toContact(Lines lines, const std::string& fallbackIdentifier);

// BDAY: 19850307, 1985-03-07, --0307 or --03-07 (a time after the date is
// ignored); year 1604 or an X-APPLE-OMIT-YEAR parameter mean no year.
std::optional<Birthday> parseBirthday(const Property& bday);

// The X-ABLabel lines of one card by group, gathered in one pass so that
// labelling every grouped line of a card costs one look-up each.
class GroupLabels {
 public:
  explicit GroupLabels(Lines card);
  // The first label of a group (case-insensitive) that is not empty.
  std::optional<std::string> find(std::string_view group) const;

 private:
  std::unordered_map<std::string, std::string_view> labels_;  // upper-cased group → label line
};

// The raw label of a TEL, EMAIL or ADR line: the X-ABLabel of its group,
// else what its TYPE parameters say; nullopt when neither names one.
std::optional<std::string> rawLabel(const Property& property, const GroupLabels& groups);

// One predicate, prepared once and tried on many cards.
class CardMatcher {
 public:
  explicit CardMatcher(const ContactPredicate& predicate);
  bool matches(Lines card) const;

 private:
  ContactPredicate::Kind kind_;
  std::string text_;
  std::vector<text::WordPrefixMatcher> words_;
  std::string digits_;
};

}  // namespace tembro::vcard
