// Placeholder until the desktop commands land.
#include "cli/error.h"
#include "desktop/commands.h"

namespace tembro::desktop {
namespace {
// Being noreturn, it lets the functions below end without returning a Json.
[[noreturn]] void unavailable(const char* word) {
  throw HelperError{"internal", std::string("The ") + word + " command is not available yet."};
}
}  // namespace

// These have the same names and signatures as the working commands, so a program can link only one
// definition of each; a second is a duplicate symbol.
Json info(Context&) { unavailable("info"); }
Json apps(Context&) { unavailable("apps"); }
Json hit(Context&) { unavailable("hit"); }
Json activate(Context&) { unavailable("activate"); }
Json resolve(Context&) { unavailable("resolve"); }
Json open(Context&) { unavailable("open"); }
Json click(Context&) { unavailable("click"); }
Json scroll(Context&) { unavailable("scroll"); }
Json type(Context&) { unavailable("type"); }
Json key(Context&) { unavailable("key"); }

}  // namespace tembro::desktop
