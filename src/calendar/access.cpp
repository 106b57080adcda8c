/*
 * Turns JSON date arguments into seconds, runs asynchronous platform calls under a time limit,
 * opens a store once access reads as granted, and resolves a calendar name to its matches. needEK
 * comes before pickCalendar, because it yields the store that pickCalendar queries. Refused access
 * and unknown names leave as HelperError, so a caller that gets a value back needs no further
 * check.
 */
#include "calendar/access.h"

#include <algorithm>

#include "cli/error.h"
#include "permissions/permissions.h"
#include "text/text.h"

namespace tembro {

std::optional<double> date(const Json* value) {
  // A boolean is not a number here, so true is refused rather than read as 1. A value of 1500
  // gives 1.5.
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->get<double>() / 1000.0;
}

std::optional<double> date(const Json& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  return date(it == args.end() ? nullptr : &*it);
}

bool wait(Context& ctx, double limit, const std::function<void(std::function<void()> done)>& body) {
  return ctx.platform.clock().wait(limit, body);
}

void requestEK(Context& ctx, EntityType type) {
  // A store of its own for the request; the answer itself is not used.
  CalendarService& service = ctx.platform.calendars();
  // The result of the wait is dropped: a timeout and a refusal are told apart by neither this
  // function nor its caller, which reads the status again.
  wait(ctx, kAccessRequestLimit, [&](std::function<void()> done) { service.requestAccess(type, std::move(done)); });
}

std::unique_ptr<CalendarStore> needEK(Context& ctx, EntityType type, const std::string& phrase) {
  if (ekStatus(ctx, type) == "not_determined") requestEK(ctx, type);
  // Write-only access is refused too: even the creating commands read the
  // calendars to choose one.
  if (ekStatus(ctx, type) != "granted") {
    const char* pane = type == EntityType::events ? "Calendars" : "Reminders";
    throw HelperError{"denied", "Tembro Desktop isn't allowed to read " + phrase +
                                    ". Ask the owner to allow it in Tembro Desktop: Settings → Your computer "
                                    "→ Mac apps (or System Settings → Privacy & Security → " +
                                    pane + ")."};
  }
  return ctx.platform.calendars().makeStore();
}

std::optional<std::vector<Calendar>> pickCalendar(CalendarStore& store, EntityType type,
                                                  const std::optional<std::string>& name, bool forWriting) {
  // An empty name counts as no name, which leaves the caller to use all calendars or the default
  // one.
  if (!name || name->empty()) return std::nullopt;
  std::vector<Calendar> all = store.calendars(type);
  std::vector<Calendar> kept;
  for (const Calendar& c : all) {
    if (forWriting && !c.allowsContentModifications) continue;
    if (text::equalsIgnoringCase(c.title, *name)) kept.push_back(c);
  }
  // A returned vector is never empty; the creating commands rely on this when they take its front.
  if (!kept.empty()) return kept;

  std::vector<std::string> titles;
  for (const Calendar& c : all) {
    // The same filter as in the matching above, so the message offers only titles that would have
    // been accepted.
    if (!forWriting || c.allowsContentModifications) titles.push_back(c.title);
  }
  std::sort(titles.begin(), titles.end());
  std::string joined;
  for (const std::string& t : titles) {
    if (!joined.empty()) joined += ", ";
    joined += t;
  }
  const char* kind = type == EntityType::events ? "calendar" : "list";
  throw HelperError{"not_found",
                    std::string("There's no ") + kind + " called “" + *name + "”. Available: " + joined + "."};
}

}  // namespace tembro
