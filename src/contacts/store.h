#pragma once
// The contact store (address book). Abstract so that the commands can be
// tested with a fake store; the implementation for this system reads vCard
// files in the home directory (platform/home).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/large_buffer.h"

namespace tembro {

class Files;

template <typename Value>
struct LabeledValue {
  std::optional<std::string> label;  // raw label, as the card writes it
  Value value;
};

struct PostalAddress {
  std::string street;  // may hold several lines
  std::string city;
  std::string state;
  std::string postalCode;
  std::string country;
};

struct Birthday {
  std::optional<int> year;
  std::optional<int> month;
  std::optional<int> day;
};

struct Contact {
  std::string identifier;  // stable and unique within the store
  std::string formattedName;  // FN
  std::string namePrefix, givenName, middleName, familyName, nameSuffix;
  std::string nickname;
  std::string organizationName;
  std::string jobTitle;
  // Large buffers (platform/large_buffer.h): one card can hold tens of
  // thousands of numbers.
  LargeVector<LabeledValue<std::string>> emailAddresses;
  LargeVector<LabeledValue<std::string>> phoneNumbers;  // as entered
  LargeVector<LabeledValue<PostalAddress>> postalAddresses;
  std::optional<Birthday> birthday;
};

struct ContactPredicate {
  enum class Kind { name, emailAddress, phoneNumber };
  Kind kind;
  std::string text;
};

// Keys a lookup asks the store to fetch.
enum class ContactKey {
  fullName,
  phoneNumbers,
  emailAddresses,
  organizationName,
  jobTitle,
  postalAddresses,
  birthday,
};

// The keys every contact lookup fetches, built once on first use.
const std::vector<ContactKey>& contactMatchKeys();

// The full-name style of the formatter: FN when not empty, else the name
// components that are not empty joined by single blanks; nullopt when the
// contact has no name at all.
std::optional<std::string> formatFullName(const Contact& contact);

// Raw labels of the built-in kinds, in the form address books store them;
// any other raw label is a custom one.
namespace label {
inline constexpr const char* home = "_$!<Home>!$_";
inline constexpr const char* work = "_$!<Work>!$_";
inline constexpr const char* other = "_$!<Other>!$_";
inline constexpr const char* mobile = "_$!<Mobile>!$_";
inline constexpr const char* iPhone = "iPhone";
inline constexpr const char* main = "_$!<Main>!$_";
inline constexpr const char* pager = "_$!<Pager>!$_";
inline constexpr const char* homeFax = "_$!<HomeFAX>!$_";
inline constexpr const char* workFax = "_$!<WorkFAX>!$_";
inline constexpr const char* otherFax = "_$!<OtherFAX>!$_";
}  // namespace label

// The display text of a raw label: "home", "work", "mobile", "home fax" and
// so on for the built-in kinds, a custom label as written.
std::string localizedLabel(const std::string& rawLabel);

// The mailing-address style: the street (its own lines kept), then
// "city, state postalCode" (each part without its separator when empty),
// then the country; empty lines left out; lines joined by a line feed.
std::string formatPostalAddress(const PostalAddress& address);

// Receives contacts a part at a time, in the order an answer shows them,
// so that a contact of tens of thousands of numbers need not be held whole
// (each of its entries would be a string of its own). Everything handed
// over is valid only during the call.
class ContactSink {
 public:
  virtual ~ContactSink() = default;
  // A contact without its lists (the lists of `head` are to be ignored);
  // `listBytes` is about what its lists take as text, room to reserve.
  // Returns whether its lists are wanted; when they are, its entries
  // follow, every e-mail address, then every phone number, then every
  // postal address, then end().
  virtual bool begin(const Contact& head, std::size_t listBytes) = 0;
  virtual void email(const LabeledValue<std::string>& entry) = 0;
  virtual void phone(const LabeledValue<std::string>& entry) = 0;
  virtual void address(const LabeledValue<PostalAddress>& entry) = 0;
  virtual void end() = 0;
};

// Hands a whole contact to a sink as a store that streams would.
void handOver(const Contact& contact, ContactSink& sink);

class ContactStore {
 public:
  virtual ~ContactStore() = default;
  // The contacts the predicate matches, in store order; nullopt when the
  // fetch failed. Only the fields of `keys` need to be filled.
  virtual std::optional<std::vector<Contact>> unifiedContactsMatching(
      const ContactPredicate& predicate, const std::vector<ContactKey>& keys) = 0;
  // The same contacts handed to `sink` one at a time; false when the fetch
  // failed, the sink having possibly seen part of it. By default made of
  // unifiedContactsMatching.
  virtual bool eachContactMatching(const ContactPredicate& predicate, const std::vector<ContactKey>& keys,
                                   ContactSink& sink);
};

class ContactService {
 public:
  virtual ~ContactService() = default;
  // Raw authorization status, without prompting: 0 not determined,
  // 1 restricted, 2 denied, 3 authorized, 4 limited.
  virtual int authorizationStatus() = 0;
  // Asks for access. The completion is called once, possibly on another
  // thread, when the owner answered.
  virtual void requestAccess(std::function<void()> completion) = 0;
  // A new store handle.
  virtual std::unique_ptr<ContactStore> makeStore() = 0;
};

std::unique_ptr<ContactService> makeHomeContactService(Files& files);

}  // namespace tembro
