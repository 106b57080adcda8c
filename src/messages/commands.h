#pragma once
#include "cli/context.h"
#include "cli/json.h"

namespace tembro {

Json messagesChats(Context& ctx);
Json messagesHistory(Context& ctx);
Json messagesSearch(Context& ctx);
Json messagesTarget(Context& ctx);
// {"fullDiskAccess": bool} and, when the history is missing, "note". Never throws.
Json messagesStatus(Context& ctx);

}  // namespace tembro
