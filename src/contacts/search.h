#pragma once
#include "cli/context.h"
#include "cli/json.h"

namespace tembro {

Json contactsSearch(Context& ctx);

}  // namespace tembro
