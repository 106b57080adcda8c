// Placeholder until contact search lands.
#include "cli/error.h"
#include "contacts/search.h"

namespace tembro {

Json contactsSearch(Context&) {
  throw HelperError{"internal", "The contacts-search command is not available yet."};
}

}  // namespace tembro
