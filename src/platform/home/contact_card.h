#pragma once
// From vCard lines to the contact model, and the store's matching rules.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contacts/store.h"
#include "platform/home/contact_vcard.h"
#include "text/words.h"

namespace tembro::vcard {

// The contact of one card. `fallbackIdentifier` stands in for a missing UID.
Contact toContact(Lines lines, const std::string& fallbackIdentifier);

// The same contact handed to `sink` a part at a time (ContactSink).
void handOverCard(Lines lines, const std::string& fallbackIdentifier, ContactSink& sink);

// BDAY: 19850307, 1985-03-07, --0307 or --03-07 (a time after the date is
// ignored); year 1604 or an X-APPLE-OMIT-YEAR parameter mean no year.
std::optional<Birthday> parseBirthday(const Property& bday);

// The X-ABLabel lines of one card by group, gathered in one pass so that
// labelling every grouped line of a card costs one look-up each. A view
// over the card's lines: valid while they are.
class GroupLabels {
 public:
  // An empty index over `card`, filled by add() and made ready by index().
  explicit GroupLabels(Lines card) : card_(card) {}
  // Takes the line of the card at `line` (Lines::offsetOf), parsed as
  // `p`, when it is a label.
  void add(std::uint32_t line, const Property& p);
  void index();
  // The first label of a group (case-insensitive) that is not empty.
  std::optional<std::string> find(std::string_view group) const;

 private:
  // A label line and a hash of its upper-cased group, chained by hash
  // bucket in line order: twelve bytes a label and four a bucket, built in
  // one pass without sorting, so a card of 20,000 labels touches little
  // fresh memory, which costs more here than the look-ups themselves.
  struct Entry {
    std::uint32_t hash;
    std::uint32_t line;  // where it starts in the card's text
    std::uint32_t next;  // the next entry of the bucket; kNone ends it
  };
  static constexpr std::uint32_t kNone = UINT32_MAX;
  ScratchVector<std::uint32_t> buckets_;  // a power of two of them
  Lines card_;
  ScratchVector<Entry> entries_;
};

// The raw label of a TEL, EMAIL or ADR line: the X-ABLabel of its group,
// else what its TYPE parameters say; nullopt when neither names one.
std::optional<std::string> rawLabel(const Property& property, const GroupLabels& groups);

// One predicate, prepared once and tried on many cards.
class CardMatcher {
 public:
  explicit CardMatcher(const ContactPredicate& predicate);
  bool matches(Lines card) const;

  // E-mail and phone predicates can be looked up in an index instead of
  // tried on every card: a card can match only if one of its keys
  // (matchKeys) is the predicate's. nullopt for a predicate of another
  // kind, or one that matches no card at all.
  std::optional<std::string> key() const;

 private:
  ContactPredicate::Kind kind_;
  std::string text_;
  std::vector<text::WordPrefixMatcher> words_;
  std::string digits_;
};

// The index keys of a card's EMAIL or TEL lines (by `kind`), appended.
void matchKeys(Lines card, ContactPredicate::Kind kind, std::vector<std::string>& out);

}  // namespace tembro::vcard
