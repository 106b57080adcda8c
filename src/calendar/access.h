#pragma once
// Steps the calendar and reminder commands share: date arguments, the
// bounded wait, the access request and gate, and choosing calendars by name.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calendar/store.h"
#include "cli/context.h"
#include "cli/json.h"

namespace tembro {

// Limits of the bounded waits, in seconds.
inline constexpr double kAccessRequestLimit = 120;
inline constexpr double kReminderFetchLimit = 30;
// The event listing is held to the same bound.
inline constexpr double kEventFetchLimit = kReminderFetchLimit;
inline constexpr double kAutomationLaunchLimit = 15;

// A date argument: a JSON number of milliseconds since the epoch, returned
// as seconds since the epoch (fractions and negatives as they are); nullopt
// for anything else, text included.
std::optional<double> date(const Json* value);
std::optional<double> date(const Json& args, const char* key);

// A counting semaphore with a deadline on the monotonic clock: true when the
// body's completion came within `limit` seconds.
bool wait(Context& ctx, double limit, const std::function<void(std::function<void()> done)>& body);

// Lets the owner answer the access prompt for one entity type; the outcome
// is learnt by reading the status again.
void requestEK(Context& ctx, EntityType type);

// The gate every calendar and reminder command passes first: asks once when
// access was never determined, then returns a new store, or throws
// HelperError "denied" naming `phrase` (what was to be read) unless access
// is now full.
std::unique_ptr<CalendarStore> needEK(Context& ctx, EntityType type, const std::string& phrase);

// The calendars titled `name` (letter case ignored; writable ones only when
// `forWriting`), in store order; nullopt when no name was given; HelperError
// "not_found" listing the available titles when none fits.
std::optional<std::vector<Calendar>> pickCalendar(CalendarStore& store, EntityType type,
                                                  const std::optional<std::string>& name, bool forWriting);

}  // namespace tembro
