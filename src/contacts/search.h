#pragma once
#include "cli/context.h"
#include "cli/json.h"
#include "platform/large_buffer.h"

namespace tembro {

// The result map of contacts-search.
Json contactsSearch(Context& ctx);

// The same answer as the whole success envelope's text, composed directly:
// what the front end writes. A failure is thrown before any text exists.
LargeString contactsSearchText(Context& ctx);

}  // namespace tembro
