#pragma once
// The desktop commands. Each reads its own members of ctx.args and returns
// its result map ("frontmost" included where it belongs) or throws
// HelperError.
#include "cli/context.h"
#include "cli/json.h"

namespace tembro::desktop {

Json info(Context& ctx);
Json apps(Context& ctx);
Json hit(Context& ctx);
Json activate(Context& ctx);
Json resolve(Context& ctx);
Json open(Context& ctx);
Json click(Context& ctx);
Json scroll(Context& ctx);
Json type(Context& ctx);
Json key(Context& ctx);

}  // namespace tembro::desktop
