#pragma once
// Participant names from the address book, looked up once per handle.
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "cli/json.h"
#include "contacts/store.h"

namespace tembro::messages {

class Names {
 public:
  // Reads contacts only when access is already granted (status 3 or 4);
  // never asks for it.
  explicit Names(ContactService& contacts);

  // The full name of the first contact with this address, or nullopt.
  std::optional<std::string> name(const std::string& handle);
  // {"handle": handle} plus "name" when one was found.
  Json label(const std::string& handle);

 private:
  std::unique_ptr<ContactStore> store_;
  // "" records a miss, so that it is not fetched again.
  std::unordered_map<std::string, std::string> cache_;
};

}  // namespace tembro::messages
