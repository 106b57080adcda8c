#pragma once
#include "cli/context.h"

namespace tembro {

// Runs a login shell in a pseudo-terminal and relays it until the shell's
// output ends, then exits the process with status 0. Throws HelperError only
// before the relay starts.
[[noreturn]] void runPTY(Context& ctx);

}  // namespace tembro
