// Placeholder until the calendar commands land.
#include "calendar/commands.h"
#include "cli/error.h"

namespace tembro {
namespace {
// Being marked as never returning lets the commands below end without producing a Json.
[[noreturn]] void unavailable(const char* word) {
  throw HelperError{"internal", std::string("The ") + word + " command is not available yet."};
}
}  // namespace

// Each command throws before looking at its context, so the arguments make no difference to the
// error.
Json calendarList(Context&) { unavailable("calendar-list"); }
Json calendarCreate(Context&) { unavailable("calendar-create"); }
Json remindersList(Context&) { unavailable("reminders-list"); }
Json remindersCreate(Context&) { unavailable("reminders-create"); }

}  // namespace tembro
