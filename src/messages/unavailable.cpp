// Placeholder until the messages commands land.
#include "cli/error.h"
#include "messages/commands.h"

namespace tembro {
namespace {
// Being noreturn, it lets the Json functions below end without a return statement.
[[noreturn]] void unavailable(const char* word) {
  throw HelperError{"internal", std::string("The ") + word + " command is not available yet."};
}
}  // namespace

Json messagesChats(Context&) { unavailable("messages-chats"); }
Json messagesHistory(Context&) { unavailable("messages-history"); }
Json messagesSearch(Context&) { unavailable("messages-search"); }
Json messagesTarget(Context&) { unavailable("messages-target"); }
// Answers instead of throwing, as commands.h promises for this command; the false is fixed and no
// disk is read.
Json messagesStatus(Context&) { return Json{{"fullDiskAccess", false}}; }

}  // namespace tembro
