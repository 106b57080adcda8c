/*
 * Declares the four calendar and reminder commands, each returning its result as JSON.
 */
#pragma once
#include "cli/context.h"
#include "cli/json.h"

namespace tembro {

Json calendarList(Context& ctx);
Json calendarCreate(Context& ctx);
Json remindersList(Context& ctx);
Json remindersCreate(Context& ctx);

}  // namespace tembro
