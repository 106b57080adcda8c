// Placeholder until permission requests land.
#include "cli/error.h"
#include "permissions/permissions.h"

namespace tembro {

Json requestPermission(Context&, const std::string&) {
  throw HelperError{"internal", "The perm-request command is not available yet."};
}

}  // namespace tembro
