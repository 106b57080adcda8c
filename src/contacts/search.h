#pragma once
#include <string>

#include "cli/context.h"
#include "cli/json.h"

namespace tembro {

// The result map of contacts-search.
Json contactsSearch(Context& ctx);

// The same answer as the whole success envelope's text, composed directly:
// what the front end writes. A failure is thrown before any text exists.
std::string contactsSearchText(Context& ctx);

}  // namespace tembro
