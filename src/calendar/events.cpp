// calendar-list and calendar-create.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "calendar/access.h"
#include "calendar/commands.h"
#include "calendar/listing.h"
#include "cli/args.h"
#include "cli/error.h"
#include "text/text.h"

namespace tembro {
namespace {

constexpr std::size_t kNotesLength = 500;
constexpr std::size_t kMaxAttendees = 20;

// The name is shown only when it adds something: "Ann" gives Ann followed by the address in angle
// brackets, while a name equal to the bare address gives the address once.
std::string attendeeEntry(const Attendee& a) {
  std::string address = a.address;
  static constexpr std::string_view kMailto = "mailto:";
  // Removes every occurrence, not just a leading one. Each pass shortens the string, so the loop
  // ends. The match is case-sensitive.
  for (std::size_t at; (at = address.find(kMailto)) != std::string::npos;) address.erase(at, kMailto.size());
  if (!a.name.empty() && a.name != address) return a.name + " <" + address + ">";
  return address;
}

// Absent and empty optional texts are both left out, so a reader of the result never sees an empty
// location, notes or url.
Json eventObject(const Event& occurrence) {
  const EventDetails& e = *occurrence.details;
  Json o = Json::object();
  // The members are a vector: growing it one by one would copy the
  // members already in it at every step.
  o.get_ref<Json::object_t&>().reserve(9);
  // Five members are always written and four more are optional, which makes the nine reserved
  // above.
  o["title"] = e.title;
  o["start"] = millis(occurrence.start);
  o["end"] = millis(occurrence.end);
  o["allDay"] = occurrence.isAllDay;
  o["calendar"] = e.calendar;
  if (e.location && !e.location->empty()) o["location"] = *e.location;
  if (e.notes && !e.notes->empty()) o["notes"] = text::graphemePrefix(*e.notes, kNotesLength);
  if (e.url && !e.url->empty()) o["url"] = *e.url;
  if (!e.attendees.empty()) {
    Json list = Json::array();
    // Attendees past the twentieth are dropped without a mark in the result.
    for (std::size_t i = 0; i < e.attendees.size() && i < kMaxAttendees; ++i) list.push_back(attendeeEntry(e.attendees[i]));
    o["attendees"] = std::move(list);
  }
  return o;
}

// The query must already be in lower case, since only the field is lowered here. An absent field
// never matches.
bool mentions(const std::optional<std::string>& field, const std::string& loweredQuery) {
  return field && text::toLower(*field).find(loweredQuery) != std::string::npos;
}

}  // namespace

// Filters by query, then sorts, then cuts to the limit. That order matters: the cut keeps the
// earliest matches, not the first ones the store happened to return.
Json calendarList(Context& ctx) {
  std::unique_ptr<CalendarStore> store = needEK(ctx, EntityType::events, "the calendar");
  std::optional<double> from = date(ctx.args, "from");
  std::optional<double> to = date(ctx.args, "to");
  if (!from || !to) throw HelperError{"invalid", "from and to are required"};
  std::optional<std::vector<Calendar>> chosen = pickCalendar(*store, EntityType::events, str(ctx.args, "calendar"), false);
  std::string query = text::toLower(str(ctx.args, "query").value_or(""));
  long long limit = limitArgument(ctx.args);

  // A null pointer asks for all calendars. The pointer otherwise refers to the local `chosen`,
  // which outlives the call.
  std::optional<std::vector<Event>> found = store->events(*from, *to, chosen ? &*chosen : nullptr, kEventFetchLimit);
  if (!found) throw HelperError{"timeout", "Calendar didn't answer in time."};
  std::vector<Event>& events = *found;
  if (!query.empty()) {
    // Occurrences of one event share its texts: each is searched once.
    std::unordered_map<const EventDetails*, bool> matches;
    // Keying by address is sound because no details are created during the pass, and each
    // occurrence still to be visited keeps its own alive; an address cannot come to stand for a
    // second event.
    std::erase_if(events, [&](const Event& occurrence) {
      // The false is a placeholder: a first sighting overwrites it at once, and later occurrences
      // reuse the stored answer.
      auto [it, fresh] = matches.try_emplace(occurrence.details.get(), false);
      if (fresh) {
        const EventDetails& e = *occurrence.details;
        it->second = text::toLower(e.title).find(query) != std::string::npos || mentions(e.location, query) ||
                     mentions(e.notes, query);
      }
      return !it->second;
    });
  }
  // Stable, so occurrences with the same start stay in store order.
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.start < b.start; });

  Json list = Json::array();
  for (std::size_t i = 0, n = taken(events.size(), limit); i < n; ++i) list.push_back(eventObject(events[i]));
  Json result = Json::object();
  result.get_ref<Json::object_t&>().reserve(3);
  result["events"] = std::move(list);
  // Counted after the query but before the limit: 250 matches with a limit of 100 give 100 events
  // and a total of 250.
  result["total"] = events.size();
  // Titles of all event calendars, even when the listing was narrowed to one name.
  result["calendars"] = sortedTitles(store->calendars(EntityType::events));
  return result;
}

// Access is checked before the arguments, so a call that fails both ways reports "denied", not
// "invalid".
Json calendarCreate(Context& ctx) {
  std::unique_ptr<CalendarStore> store = needEK(ctx, EntityType::events, "the calendar");
  std::optional<std::string> title = str(ctx.args, "title");
  std::optional<double> start = date(ctx.args, "start");
  std::optional<double> end = date(ctx.args, "end");
  if (!title || !start || !end) throw HelperError{"invalid", "title, start and end are required"};

  NewEvent event{.title = *title, .start = *start, .end = *end, .isAllDay = flag(ctx.args, "allDay")};
  if (auto location = str(ctx.args, "location"); location && !location->empty()) event.location = location;
  if (auto notes = str(ctx.args, "notes"); notes && !notes->empty()) event.notes = notes;

  std::optional<Calendar> calendar;
  // Several writable calendars may share the title; the first in store order wins. A name that
  // fits none throws inside pickCalendar, so the default is used only when no name was given.
  if (auto chosen = pickCalendar(*store, EntityType::events, str(ctx.args, "calendar"), true)) {
    calendar = chosen->front();
  } else {
    calendar = store->defaultCalendar(EntityType::events);
  }
  if (!calendar) throw HelperError{"not_found", "This Mac has no calendar to add events to."};

  SaveResult saved = store->saveEvent(event, *calendar);
  if (!saved.saved) throw HelperError{"internal", "Calendar couldn't save the event: " + saved.error};
  Json result = Json::object();
  // The title as the store has it, which tells a caller who gave no name, or other letter case,
  // where the event went.
  result["calendar"] = calendar->title;
  result["id"] = saved.identifier;
  return result;
}

}  // namespace tembro
