#include "contacts/store.h"

namespace tembro {

const std::vector<ContactKey>& contactMatchKeys() {
  static const std::vector<ContactKey> keys = {
      ContactKey::fullName, ContactKey::phoneNumbers, ContactKey::emailAddresses};
  return keys;
}

std::optional<std::string> formatFullName(const Contact& contact) {
  if (!contact.formattedName.empty()) return contact.formattedName;
  std::string name;
  for (const std::string* part : {&contact.namePrefix, &contact.givenName, &contact.middleName,
                                  &contact.familyName, &contact.nameSuffix}) {
    if (part->empty()) continue;
    if (!name.empty()) name += ' ';
    name += *part;
  }
  if (name.empty()) return std::nullopt;
  return name;
}

}  // namespace tembro
