#pragma once
// The calendar object, tembro-calendar.so: the home calendar store with
// libical and the ICU it brings. Only the calendar and reminder commands
// load it; the helper reaches it through the two entry points below.
#include <memory>
#include <string>

#include "calendar/store.h"

namespace tembro::modules {

inline constexpr const char* kCalendarObject = "tembro-calendar.so";

// Runs body(context) in the object, where whatever it throws is caught:
// false then, with `error` its description. Exceptions never cross between
// the helper's own C++ library and the one the object shares with libical.
using GuardEntry = bool(void (*body)(void*), void* context, std::string& error) noexcept;
inline constexpr const char* kCalendarGuard = "tembro_calendar_guard_v1";

// The object's home calendar service, over the helper's files.
using CalendarServiceEntry = void(Files& files, std::unique_ptr<CalendarService>& out);
inline constexpr const char* kCalendarService = "tembro_calendar_service_v1";

}  // namespace tembro::modules
