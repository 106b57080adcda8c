#pragma once
// Steps the calendar and reminder commands share: date arguments, the
// bounded wait and the access request.
#include <functional>
#include <optional>

#include "calendar/store.h"
#include "cli/context.h"
#include "cli/json.h"

namespace tembro {

// Limits of the bounded waits, in seconds.
inline constexpr double kAccessRequestLimit = 120;
inline constexpr double kReminderFetchLimit = 30;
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

}  // namespace tembro
