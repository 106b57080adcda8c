#pragma once
#include <string>

namespace tembro {

// The one error value the program's own code throws. The front end turns it
// into a failure envelope; `code` is one of "invalid", "not_found", "denied",
// "internal", "timeout" and `message` a sentence shown unchanged.
struct HelperError {
  std::string code;
  std::string message;
};

}  // namespace tembro
