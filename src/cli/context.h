#pragma once
#include <memory>
#include <string>
#include <vector>

#include "cli/json.h"
#include "platform/platform.h"

namespace tembro {

// What one run knows: the process arguments, the argument object, the
// synthetic-event source made at start-up, and the platform services.
struct Context {
  Platform& platform;
  std::vector<std::string> argv;
  Json args = Json::object();
  std::unique_ptr<EventSource> source;  // nullptr when none could be made
};

}  // namespace tembro
