// Reading events and reminders out of iCalendar items with libical.
#include <libical/ical.h>

#include <cmath>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>

#include "calendar/local_time.h"
#include "cli/args.h"
#include "platform/home/calendar_home.h"

namespace tembro::home {
namespace {

struct ComponentFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentFree>;

struct IteratorFree {
  void operator()(icalrecur_iterator* i) const { icalrecur_iterator_free(i); }
};

// A rule such as FREQ=SECONDLY must not hang a listing: each rule is
// followed for at most this many instances from its start (a daily event
// for 136 years). libical's iterator_set_start would skip ahead, but it
// loses the phase of an INTERVAL, so it is not used.
constexpr int kMaxRecurrenceSteps = 50'000;

ComponentPtr parse(const char* ics) {
  ComponentPtr root(icalparser_parse_string(ics));
  icalerror_clear_errno();
  return root;
}

// The properties of one kind, collected first: libical keeps one iteration
// cursor per component, and every lookup on the component moves it.
std::vector<icalproperty*> propertiesOf(icalcomponent* c, icalproperty_kind kind) {
  std::vector<icalproperty*> out;
  for (icalproperty* p = icalcomponent_get_first_property(c, kind); p != nullptr;
       p = icalcomponent_get_next_property(c, kind)) {
    out.push_back(p);
  }
  return out;
}

std::optional<std::string> textOf(icalcomponent* c, icalproperty_kind kind) {
  icalproperty* p = icalcomponent_get_first_property(c, kind);
  if (p == nullptr) return std::nullopt;
  const char* s = icalvalue_get_string(icalproperty_get_value(p));
  if (s == nullptr) {
    s = icalproperty_get_value_as_string(p);
    if (s == nullptr) return std::nullopt;
  }
  return std::string(s);
}

// The zone a time property names: the item's own VTIMEZONE, else the system
// zone database; nullptr (local time) when neither knows it.
icaltimezone* zoneOf(icalcomponent* root, icalproperty* prop) {
  icalparameter* param = icalproperty_get_first_parameter(prop, ICAL_TZID_PARAMETER);
  if (param == nullptr) return nullptr;
  const char* tzid = icalparameter_get_tzid(param);
  if (tzid == nullptr || *tzid == 0) return nullptr;
  if (icaltimezone* z = icalcomponent_get_timezone(root, tzid)) return z;
  if (icaltimezone* z = icaltimezone_get_builtin_timezone(tzid)) return z;
  return icaltimezone_get_builtin_timezone_from_tzid(tzid);
}

// A point in time as an item writes it: a day, a UTC time, a time in a zone,
// or a floating (local) time.
struct When {
  icaltimetype time = icaltime_null_time();
  icaltimezone* zone = nullptr;  // for zoned times only
};

std::optional<When> whenOf(icalcomponent* root, icalproperty* prop, icaltimetype t) {
  if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t)) return std::nullopt;
  When w{t, nullptr};
  if (!t.is_date && !icaltime_is_utc(t)) w.zone = zoneOf(root, prop);
  return w;
}

// The broken-down form of a date-time, for timegm and mktime.
std::tm brokenDown(const icaltimetype& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  tm.tm_isdst = -1;
  return tm;
}

// The instant of a point in time; a day is its local midnight.
std::optional<double> instantOf(const When& w) {
  const icaltimetype& t = w.time;
  if (t.is_date) return localMidnight(t.year, t.month, t.day);
  if (icaltime_is_utc(t)) {
    std::tm tm = brokenDown(t);
    return static_cast<double>(timegm(&tm));
  }
  if (w.zone != nullptr) {
    icaltimetype plain = t;
    plain.zone = nullptr;
    return static_cast<double>(icaltime_as_timet_with_zone(plain, w.zone));
  }
  std::tm tm = brokenDown(t);
  return static_cast<double>(std::mktime(&tm));
}

std::optional<When> propertyTime(icalcomponent* root, icalcomponent* c, icalproperty_kind kind) {
  icalproperty* p = icalcomponent_get_first_property(c, kind);
  if (p == nullptr) return std::nullopt;
  return whenOf(root, p, icalvalue_get_datetime(icalproperty_get_value(p)));
}

using DayKey = std::tuple<int, int, int>;

// Days between two dates, counted on the calendar (no zone involved).
int daysBetween(const icaltimetype& a, const icaltimetype& b) {
  return icaltime_day_of_year(b) - icaltime_day_of_year(a) + 365 * (b.year - a.year) +
         // leap days between the two years
         ((b.year - 1) / 4 - (b.year - 1) / 100 + (b.year - 1) / 400) -
         ((a.year - 1) / 4 - (a.year - 1) / 100 + (a.year - 1) / 400);
}

// What every occurrence of one VEVENT shares.
struct EventShape {
  icalcomponent* component = nullptr;
  When start;
  bool allDay = false;
  int days = 1;          // all-day length
  double seconds = 0;    // timed length
};

std::optional<EventShape> shapeOf(icalcomponent* root, icalcomponent* c) {
  std::optional<When> start = propertyTime(root, c, ICAL_DTSTART_PROPERTY);
  if (!start) return std::nullopt;
  EventShape s{c, *start, start->time.is_date != 0};
  std::optional<When> end = propertyTime(root, c, ICAL_DTEND_PROPERTY);
  icalproperty* duration = icalcomponent_get_first_property(c, ICAL_DURATION_PROPERTY);
  if (s.allDay) {
    // The length in days of the written dates, so that the end is a local
    // midnight whatever the zone does in between.
    if (end) {
      s.days = daysBetween(start->time, end->time);
    } else if (duration != nullptr) {
      s.days = icaldurationtype_as_int(icalproperty_get_duration(duration)) / 86400;
    }
    if (s.days < 0) s.days = 0;
  } else {
    std::optional<double> from = instantOf(*start);
    if (!from) return std::nullopt;
    if (end) {
      if (std::optional<double> to = instantOf(*end)) s.seconds = *to - *from;
    } else if (duration != nullptr) {
      s.seconds = icaldurationtype_as_int(icalproperty_get_duration(duration));
    }
  }
  return s;
}

bool overlaps(double start, double end, double from, double to) {
  if (end <= start) return start >= from && start < to;
  return start < to && end > from;
}

Event eventFrom(icalcomponent* c, const std::string& calendarTitle) {
  Event e;
  e.title = textOf(c, ICAL_SUMMARY_PROPERTY).value_or("");
  e.calendar = calendarTitle;
  e.location = textOf(c, ICAL_LOCATION_PROPERTY);
  e.notes = textOf(c, ICAL_DESCRIPTION_PROPERTY);
  e.url = textOf(c, ICAL_URL_PROPERTY);
  e.identifier = textOf(c, ICAL_UID_PROPERTY).value_or("");
  for (icalproperty* p : propertiesOf(c, ICAL_ATTENDEE_PROPERTY)) {
    Attendee a;
    if (const char* address = icalproperty_get_attendee(p)) a.address = address;
    if (icalparameter* cn = icalproperty_get_first_parameter(p, ICAL_CN_PARAMETER)) {
      if (const char* name = icalparameter_get_cn(cn)) a.name = name;
    }
    e.attendees.push_back(std::move(a));
  }
  return e;
}

// The span of one occurrence that starts at `when`, in the shape's zone.
std::optional<std::pair<double, double>> spanAt(const EventShape& s, const When& when) {
  std::optional<double> start = instantOf(when);
  if (!start) return std::nullopt;
  if (s.allDay) {
    std::optional<double> end = localMidnight(when.time.year, when.time.month, when.time.day + s.days);
    if (!end) return std::nullopt;
    return std::pair{*start, *end};
  }
  return std::pair{*start, *start + s.seconds};
}

void addOccurrence(const EventShape& s, const When& when, const std::string& title, double from, double to,
                   std::vector<Event>& out) {
  std::optional<std::pair<double, double>> span = spanAt(s, when);
  if (!span || !overlaps(span->first, span->second, from, to)) return;
  Event e = eventFrom(s.component, title);
  e.start = span->first;
  e.end = span->second;
  e.isAllDay = s.allDay;
  out.push_back(std::move(e));
}

// The instants an item names in a list property (EXDATE, or the
// RECURRENCE-IDs of its overrides), plus the days named by DATE values.
struct Exclusions {
  std::set<double> instants;
  std::set<DayKey> days;
  bool contains(const When& w, double instant) const {
    return instants.count(instant) != 0 || days.count({w.time.year, w.time.month, w.time.day}) != 0;
  }
  void add(const When& w) {
    if (w.time.is_date) {
      days.insert({w.time.year, w.time.month, w.time.day});
    } else if (std::optional<double> i = instantOf(w)) {
      instants.insert(*i);
    }
  }
};

void expandMaster(icalcomponent* root, const EventShape& s, const Exclusions& skipped, const std::string& title,
                  double from, double to, std::vector<Event>& out) {
  icalcomponent* c = s.component;
  std::set<double> seen;  // an RDATE may repeat DTSTART or a rule's instance
  auto consider = [&](const When& when) {
    std::optional<double> at = instantOf(when);
    if (!at || skipped.contains(when, *at) || !seen.insert(*at).second) return;
    addOccurrence(s, when, title, from, to, out);
  };
  // The earliest start that can still reach into the window.
  double reach = from - (s.allDay ? (s.days + 2) * 86400.0 : std::max(0.0, s.seconds));

  for (icalproperty* p : propertiesOf(c, ICAL_RRULE_PROPERTY)) {
    icalrecurrencetype rule = icalproperty_get_rrule(p);
    icaltimetype start = s.start.time;
    start.zone = nullptr;
    std::unique_ptr<icalrecur_iterator, IteratorFree> it(icalrecur_iterator_new(rule, start));
    icalerror_clear_errno();
    if (!it) continue;
    for (int step = 0; step < kMaxRecurrenceSteps; ++step) {
      icaltimetype next = icalrecur_iterator_next(it.get());
      if (icaltime_is_null_time(next)) break;
      next.is_date = s.start.time.is_date;
      if (icaltime_is_utc(s.start.time)) next.zone = icaltimezone_get_utc_timezone();
      When when{next, s.start.zone};
      std::optional<double> at = instantOf(when);
      if (!at) break;
      if (*at >= to) break;
      if (*at < reach) continue;
      consider(when);
    }
  }
  for (icalproperty* p : propertiesOf(c, ICAL_RDATE_PROPERTY)) {
    icaldatetimeperiodtype rdate = icalproperty_get_rdate(p);
    icaltimetype t = icaltime_is_null_time(rdate.time) ? rdate.period.start : rdate.time;
    if (std::optional<When> when = whenOf(root, p, t)) consider(*when);
  }
  // DTSTART is always the first instance, whether the rule matches it or
  // not (and whether the rule could be read at all); `seen` drops it when
  // the rule gave it already.
  consider(s.start);
}

}  // namespace

void setUpLibical() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Malformed input must not abort the process nor write to stderr.
    icalerror_set_errors_are_fatal(0);
    for (icalerrorenum e : {ICAL_BADARG_ERROR, ICAL_NEWFAILED_ERROR, ICAL_ALLOCATION_ERROR, ICAL_MALFORMEDDATA_ERROR,
                            ICAL_PARSE_ERROR, ICAL_INTERNAL_ERROR, ICAL_FILE_ERROR, ICAL_USAGE_ERROR,
                            ICAL_UNIMPLEMENTED_ERROR, ICAL_UNKNOWN_ERROR}) {
      icalerror_set_error_state(e, ICAL_ERROR_NONFATAL);
    }
  });
}

void collectEvents(const char* ics, const std::string& calendarTitle, double from, double to,
                   std::vector<Event>& out) {
  ComponentPtr root = parse(ics);
  if (!root) return;
  icalcomponent* top = root.get();
  std::vector<icalcomponent*> events;
  if (icalcomponent_isa(top) == ICAL_VEVENT_COMPONENT) {
    events.push_back(top);
  } else {
    for (icalcomponent* c = icalcomponent_get_first_component(top, ICAL_VEVENT_COMPONENT); c != nullptr;
         c = icalcomponent_get_next_component(top, ICAL_VEVENT_COMPONENT)) {
      events.push_back(c);
    }
  }
  // Overrides (RECURRENCE-ID) replace the instance they name: each is an
  // occurrence of its own, and its master skips that instance.
  std::vector<icalcomponent*> masters;
  std::map<std::string, Exclusions> overridden;
  for (icalcomponent* c : events) {
    icalproperty* rid = icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY);
    if (rid == nullptr) {
      masters.push_back(c);
      continue;
    }
    if (std::optional<When> w = whenOf(top, rid, icalproperty_get_recurrenceid(rid))) {
      overridden[textOf(c, ICAL_UID_PROPERTY).value_or("")].add(*w);
    }
  }
  for (icalcomponent* c : events) {
    std::optional<EventShape> shape = shapeOf(top, c);
    if (!shape) continue;
    if (icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY) != nullptr) {
      addOccurrence(*shape, shape->start, calendarTitle, from, to, out);
      continue;
    }
    Exclusions skipped = overridden[textOf(c, ICAL_UID_PROPERTY).value_or("")];
    for (icalproperty* p : propertiesOf(c, ICAL_EXDATE_PROPERTY)) {
      if (std::optional<When> w = whenOf(top, p, icalproperty_get_exdate(p))) skipped.add(*w);
    }
    expandMaster(top, *shape, skipped, calendarTitle, from, to, out);
  }
}

void collectReminders(const char* ics, const std::string& listTitle, bool includeCompleted,
                      std::vector<Reminder>& out) {
  ComponentPtr root = parse(ics);
  if (!root) return;
  icalcomponent* top = root.get();
  auto take = [&](icalcomponent* c) {
    // An override of one instance of a repeating to-do is not a reminder of
    // its own.
    if (icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY) != nullptr) return;
    Reminder r;
    icalproperty* status = icalcomponent_get_first_property(c, ICAL_STATUS_PROPERTY);
    r.isCompleted = (status != nullptr && icalproperty_get_status(status) == ICAL_STATUS_COMPLETED) ||
                    icalcomponent_get_first_property(c, ICAL_COMPLETED_PROPERTY) != nullptr;
    if (r.isCompleted && !includeCompleted) return;
    r.title = textOf(c, ICAL_SUMMARY_PROPERTY).value_or("");
    r.list = listTitle;
    r.notes = textOf(c, ICAL_DESCRIPTION_PROPERTY);
    if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_PRIORITY_PROPERTY)) {
      r.priority = icalproperty_get_priority(p);
    }
    if (std::optional<When> due = propertyTime(top, c, ICAL_DUE_PROPERTY)) {
      const icaltimetype& t = due->time;
      if (t.is_date) {
        r.due = DueComponents{t.year, t.month, t.day, std::nullopt, std::nullopt};
      } else if (!icaltime_is_utc(t) && due->zone == nullptr) {
        r.due = DueComponents{t.year, t.month, t.day, t.hour, t.minute};
      } else if (std::optional<double> at = instantOf(*due)) {
        r.due = localComponents(*at, true);
      }
    }
    out.push_back(std::move(r));
  };
  if (icalcomponent_isa(top) == ICAL_VTODO_COMPONENT) {
    take(top);
    return;
  }
  std::vector<icalcomponent*> todos;
  for (icalcomponent* c = icalcomponent_get_first_component(top, ICAL_VTODO_COMPONENT); c != nullptr;
       c = icalcomponent_get_next_component(top, ICAL_VTODO_COMPONENT)) {
    todos.push_back(c);
  }
  for (icalcomponent* c : todos) take(c);
}

}  // namespace tembro::home
