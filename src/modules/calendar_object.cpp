// The entry points of tembro-calendar.so (see calendar_module.h).
#include <exception>

#include "modules/calendar_module.h"

namespace {

void describe(std::string& error, const char* what) noexcept {
  try {
    error = what;
  } catch (...) {
    error.clear();  // no memory even for the sentence: the helper has its own
  }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) bool tembro_calendar_guard_v1(void (*body)(void*), void* context,
                                                                    std::string& error) noexcept {
  try {
    body(context);
    return true;
  } catch (const std::exception& e) {
    describe(error, e.what());
  } catch (...) {
    describe(error, "An unexpected error occurred.");
  }
  return false;
}

__attribute__((visibility("default"))) void tembro_calendar_service_v1(tembro::Files& files,
                                                                      std::unique_ptr<tembro::CalendarService>& out) {
  out = tembro::makeHomeCalendarService(files);
}

}  // extern "C"
