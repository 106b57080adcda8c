// Placeholder until the terminal relay lands.
#include "cli/error.h"
#include "terminal/pty.h"

namespace tembro {

void runPTY(Context&) { throw HelperError{"internal", "The pty command is not available yet."}; }

}  // namespace tembro
