// Reading events and reminders out of iCalendar items with libical.
#include <libical/ical.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>

#include "calendar/local_time.h"
#include "cli/args.h"
#include "platform/home/calendar_home.h"

namespace tembro::home {
namespace {

// A date and time whose every field is in its range: month 1 to 12, the day
// within its month, hours, minutes and seconds of a real clock.
bool isRealTime(const icaltimetype& t) {
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > icaltime_days_in_month(t.month, t.year)) return false;
  if (t.is_date) return true;
  return t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 && t.second >= 0 && t.second <= 60;
}

struct ComponentFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentFree>;

struct IteratorFree {
  void operator()(icalrecur_iterator* i) const { icalrecur_iterator_free(i); }
};
using IteratorPtr = std::unique_ptr<icalrecur_iterator, IteratorFree>;

using Clock = std::chrono::steady_clock;

// Bounds on one recurring series in one listing. A rule such as
// FREQ=SECONDLY can name millions of instances in a window; past any bound
// the series adds nothing more and the listing goes on. Work counts the
// steps of a rule (see walkRule), so the same series is cut at the same
// place on a busy machine as on an idle one.
constexpr std::size_t kMaxOccurrencesPerSeries = 20'000;  // a daily event for 54 years
constexpr long long kSeriesWork = 100'000;
// And on one item file, which may hold thousands of series: ten series
// walked to their bound.
constexpr long long kItemWork = 1'000'000;

constexpr long long kDay = 86400;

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

std::vector<icalcomponent*> componentsOf(icalcomponent* c, icalcomponent_kind kind) {
  std::vector<icalcomponent*> out;
  for (icalcomponent* sub = icalcomponent_get_first_component(c, kind); sub != nullptr;
       sub = icalcomponent_get_next_component(c, kind)) {
    out.push_back(sub);
  }
  return out;
}

int entries(const short* list, int size) {
  int n = 0;
  while (n < size && list[n] != ICAL_RECURRENCE_ARRAY_MAX) ++n;
  return n;
}

// Zone rules change offsets a few times a year. libical expands an
// observance's rule from its start to the year asked for, inside one call,
// so a finer rule (FREQ=HOURLY from 1601) would take minutes and gigabytes:
// such a rule is dropped and its observance starts once, at its DTSTART.
bool plausibleZoneRule(const icalrecurrencetype& r) {
  return r.freq == ICAL_YEARLY_RECURRENCE && entries(r.by_second, ICAL_BY_SECOND_SIZE) == 0 &&
         entries(r.by_minute, ICAL_BY_MINUTE_SIZE) == 0 && entries(r.by_hour, ICAL_BY_HOUR_SIZE) == 0 &&
         entries(r.by_day, ICAL_BY_DAY_SIZE) <= 7 && entries(r.by_month_day, ICAL_BY_MONTHDAY_SIZE) <= 7 &&
         entries(r.by_year_day, ICAL_BY_YEARDAY_SIZE) <= 7 && entries(r.by_week_no, ICAL_BY_WEEKNO_SIZE) <= 7;
}

// The years whose zone offsets an item's times need: from the window's
// start or the item's earliest written time, whichever comes first, to the
// window's end or its latest written time (an UNTIL included), whichever
// comes last.
struct Years {
  int first = 0;
  int last = 0;
};

// The year of an instant, give or take one: seconds of an average
// Gregorian year.
int roughYear(double instant) {
  return static_cast<int>(1970 + std::floor(std::clamp(instant, -1e12, 1e12) / 31'556'952.0));
}

Years yearsNeeded(icalcomponent* root, double from, double to) {
  Years years{roughYear(from) - 1, roughYear(to) + 1};
  auto consider = [&years](const icaltimetype& t) {
    if (icaltime_is_null_time(t) || t.year <= 0) return;
    years.first = std::min(years.first, t.year);
    years.last = std::max(years.last, t.year);
  };
  for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_ANY_COMPONENT); c != nullptr;
       c = icalcomponent_get_next_component(root, ICAL_ANY_COMPONENT)) {
    icalcomponent_kind kind = icalcomponent_isa(c);
    if (kind != ICAL_VEVENT_COMPONENT && kind != ICAL_VTODO_COMPONENT) continue;
    for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_ANY_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(c, ICAL_ANY_PROPERTY)) {
      switch (icalproperty_isa(p)) {
        case ICAL_DTSTART_PROPERTY: consider(icalproperty_get_dtstart(p)); break;
        case ICAL_DTEND_PROPERTY: consider(icalproperty_get_dtend(p)); break;
        case ICAL_DUE_PROPERTY: consider(icalproperty_get_due(p)); break;
        case ICAL_RECURRENCEID_PROPERTY: consider(icalproperty_get_recurrenceid(p)); break;
        case ICAL_EXDATE_PROPERTY: consider(icalproperty_get_exdate(p)); break;
        case ICAL_RRULE_PROPERTY: consider(icalproperty_get_rrule(p).until); break;
        case ICAL_RDATE_PROPERTY: {
          icaldatetimeperiodtype r = icalproperty_get_rdate(p);
          consider(icaltime_is_null_time(r.time) ? r.period.start : r.time);
          break;
        }
        default: break;
      }
    }
  }
  return years;
}

// libical expands a zone's yearly rules from each observance's DTSTART to
// a few years past the current one, and zones written by some programs
// start in 1601: four centuries walked for every item. An observance that
// starts more than a year before the first year needed is started again,
// in phase with its INTERVAL, two years or so before it. The new start is
// an extra change of offset on its own day, in a year no time of the item
// falls in; from the rule's next instance on, every change is where the
// original rule puts it. A rule with a COUNT (counted from the old start),
// one that ends before then, or one from 29 February (no such day in most
// years) is left as written. A rule without an end is given one after the
// last year needed.
void startZonesNear(icalcomponent* root, const Years& years) {
  for (icalcomponent* zone : componentsOf(root, ICAL_VTIMEZONE_COMPONENT)) {
    for (icalcomponent* observance : componentsOf(zone, ICAL_ANY_COMPONENT)) {
      icalproperty* start = icalcomponent_get_first_property(observance, ICAL_DTSTART_PROPERTY);
      icalproperty* rrule = icalcomponent_get_first_property(observance, ICAL_RRULE_PROPERTY);
      if (start == nullptr || rrule == nullptr) continue;
      if (icalcomponent_get_next_property(observance, ICAL_RRULE_PROPERTY) != nullptr) continue;
      icaltimetype dtstart = icalproperty_get_dtstart(start);
      icalrecurrencetype rule = icalproperty_get_rrule(rrule);
      // A value's rule owns its RSCALE text: a copy of the rule is not
      // written back.
      if (icaltime_is_null_time(dtstart) || rule.freq != ICAL_YEARLY_RECURRENCE || rule.count > 0 ||
          rule.rscale != nullptr) {
        continue;
      }
      if (icaltime_is_null_time(rule.until) && years.last > dtstart.year && years.last < 9000) {
        rule.until = icaltime_null_time();
        rule.until.year = years.last + 1;
        rule.until.month = 1;
        rule.until.day = 1;
        icalproperty_set_rrule(rrule, rule);
      }
      if (dtstart.month == 2 && dtstart.day == 29) continue;
      const int interval = std::max<int>(1, rule.interval);
      int target = years.first - 2;
      if (target <= dtstart.year) continue;
      target = dtstart.year + (target - dtstart.year) / interval * interval;
      if (!icaltime_is_null_time(rule.until) && rule.until.year <= target + 1) continue;
      dtstart.year = target;
      icalproperty_set_dtstart(start, dtstart);
    }
  }
}

void tameZones(icalcomponent* root, const Years& years) {
  for (icalcomponent* zone : componentsOf(root, ICAL_VTIMEZONE_COMPONENT)) {
    for (icalcomponent* observance : componentsOf(zone, ICAL_ANY_COMPONENT)) {
      for (icalproperty* p : propertiesOf(observance, ICAL_RRULE_PROPERTY)) {
        if (plausibleZoneRule(icalproperty_get_rrule(p))) continue;
        icalcomponent_remove_property(observance, p);
        icalproperty_free(p);
      }
    }
  }
  startZonesNear(root, years);
}

// The item's tree; its zones are made fit for times in [from, to) (and for
// the times the item itself holds) before any is used.
ComponentPtr parse(const char* ics, double from, double to) {
  ComponentPtr root(icalparser_parse_string(ics));
  icalerror_clear_errno();
  if (root) tameZones(root.get(), yearsNeeded(root.get(), from, to));
  return root;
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

// The broken-down form of a date-time, for timegm.
std::tm brokenDown(const icaltimetype& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  return tm;
}

// The fields of a time read as if they were UTC: wall-clock arithmetic
// without any zone.
long long wallSeconds(const icaltimetype& t) {
  std::tm tm = brokenDown(t);
  return static_cast<long long>(timegm(&tm));
}

long long floorDiv(long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The civil date of a day counted from 1970-01-01 (proleptic Gregorian),
// by arithmetic: gmtime_r takes the C library's zone lock, which the
// workers would queue on for every occurrence.
void civilFromDays(long long days, long long& year, int& month, int& day) {
  days += 719468;  // from 0000-03-01
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long dayOfEra = days - era * 146097;
  const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long long shifted = (5 * dayOfYear + 2) / 153;  // March is 0
  day = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
  month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
  year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

icaltimetype wallTime(long long wall, bool isDate) {
  icaltimetype out = icaltime_null_time();
  constexpr long long kFarthest = 100'000'000'000'000LL;  // some three million years
  if (wall < -kFarthest || wall > kFarthest) return out;
  long long days = floorDiv(wall, kDay);
  long long seconds = wall - days * kDay;
  long long year = 0;
  civilFromDays(days, year, out.month, out.day);
  out.year = static_cast<int>(year);
  out.is_date = isDate ? 1 : 0;
  if (!isDate) {
    out.hour = static_cast<int>(seconds / 3600);
    out.minute = static_cast<int>(seconds / 60 % 60);
    out.second = static_cast<int>(seconds % 60);
  }
  return out;
}

// The offset east of UTC in a zone at an instant; nullptr is local time.
long long offsetAt(icaltimezone* zone, long long instant) {
  if (zone == nullptr) {
    std::time_t t = static_cast<std::time_t>(instant);
    std::tm tm{};
    return localtime_r(&t, &tm) != nullptr ? tm.tm_gmtoff : 0;
  }
  icaltimetype t = wallTime(instant, false);
  if (icaltime_is_null_time(t)) return 0;
  t.zone = icaltimezone_get_utc_timezone();
  int daylight = 0;
  return icaltimezone_get_utc_offset_of_utc_time(zone, &t, &daylight);
}

// The instant of a point in time; a day is its local midnight.
std::optional<double> instantOf(const When& w) {
  const icaltimetype& t = w.time;
  if (t.is_date) return localMidnight(t.year, t.month, t.day);
  long long wall = wallSeconds(t);
  if (icaltime_is_utc(t)) return static_cast<double>(wall);
  return static_cast<double>(wallToInstant(wall, [&](long long at) { return offsetAt(w.zone, at); }));
}

std::optional<When> propertyTime(icalcomponent* root, icalcomponent* c, icalproperty_kind kind) {
  icalproperty* p = icalcomponent_get_first_property(c, kind);
  if (p == nullptr) return std::nullopt;
  return whenOf(root, p, icalvalue_get_datetime(icalproperty_get_value(p)));
}

using DayKey = std::tuple<int, int, int>;

// Days between two dates, counted on the calendar (no zone involved).
int daysBetween(const icaltimetype& a, const icaltimetype& b) {
  return static_cast<int>((wallSeconds(b) - wallSeconds(a)) / kDay);
}

std::shared_ptr<const EventDetails> detailsOf(icalcomponent* c, const std::string& calendarTitle) {
  auto e = std::make_shared<EventDetails>();
  e->title = textOf(c, ICAL_SUMMARY_PROPERTY).value_or("");
  e->calendar = calendarTitle;
  e->location = textOf(c, ICAL_LOCATION_PROPERTY);
  e->notes = textOf(c, ICAL_DESCRIPTION_PROPERTY);
  e->url = textOf(c, ICAL_URL_PROPERTY);
  e->identifier = textOf(c, ICAL_UID_PROPERTY).value_or("");
  for (icalproperty* p : propertiesOf(c, ICAL_ATTENDEE_PROPERTY)) {
    Attendee a;
    if (const char* address = icalproperty_get_attendee(p)) a.address = address;
    if (icalparameter* cn = icalproperty_get_first_parameter(p, ICAL_CN_PARAMETER)) {
      if (const char* name = icalparameter_get_cn(cn)) a.name = name;
    }
    e->attendees.push_back(std::move(a));
  }
  return e;
}

// What every occurrence of one VEVENT shares.
struct EventShape {
  icalcomponent* component = nullptr;
  const std::string* calendarTitle = nullptr;
  When start;
  bool allDay = false;
  int days = 1;        // all-day length
  double seconds = 0;  // timed length
  // Built for the first occurrence in the window, then shared.
  std::shared_ptr<const EventDetails> details;
};

std::optional<EventShape> shapeOf(icalcomponent* root, icalcomponent* c, const std::string& calendarTitle) {
  std::optional<When> start = propertyTime(root, c, ICAL_DTSTART_PROPERTY);
  if (!start) return std::nullopt;
  EventShape s{c, &calendarTitle, *start, start->time.is_date != 0};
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
    // An end before the start (a floating start with a UTC end, read far
    // enough west) makes an event of no length at its start.
    if (s.seconds < 0) s.seconds = 0;
  }
  return s;
}

bool overlaps(double start, double end, double from, double to) {
  if (end <= start) return start >= from && start < to;
  return start < to && end > from;
}

// The span of one occurrence that starts at `when`, in the shape's zone.
std::optional<std::pair<double, double>> spanAt(const EventShape& s, const When& when) {
  if (s.allDay) {
    // The days an occurrence covers come from its local date: an RDATE with
    // a time on a date-only event names the day it falls on, so the
    // occurrence cannot start after it ends.
    icaltimetype day = when.time;
    if (!day.is_date) {
      std::optional<double> at = instantOf(when);
      if (!at) return std::nullopt;
      const auto instant = static_cast<long long>(*at);
      day = wallTime(instant + offsetAt(nullptr, instant), true);
      if (icaltime_is_null_time(day)) return std::nullopt;
    }
    std::optional<double> start = localMidnight(day.year, day.month, day.day);
    std::optional<double> end = localMidnight(day.year, day.month, day.day + s.days);
    if (!start || !end) return std::nullopt;
    return std::pair{*start, *end};
  }
  std::optional<double> start = instantOf(when);
  if (!start) return std::nullopt;
  return std::pair{*start, *start + s.seconds};
}

// True when an occurrence was added.
bool addOccurrence(EventShape& s, const When& when, double from, double to, std::vector<Event>& out) {
  std::optional<std::pair<double, double>> span = spanAt(s, when);
  if (!span || !overlaps(span->first, span->second, from, to)) return false;
  if (!s.details) s.details = detailsOf(s.component, *s.calendarTitle);
  out.push_back(Event{span->first, span->second, s.allDay, s.details});
  return true;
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


// How a rule is walked in pieces. libical's iterator has no bound of its
// own: one call to it steps from the last instance until the next one that
// matches, or until UNTIL, or to the year 2582, whichever comes first. So
// the walk never hands it a rule without a near UNTIL: the wall-clock span
// to walk is cut into chunks, each given to a fresh iterator whose UNTIL is
// the chunk's end, and the time is checked between calls.
struct Stride {
  long long unit = 0;   // seconds per FREQ step (0: months and years)
  long long chunk = 0;  // wall seconds walked by one iterator
};

Stride strideOf(icalrecurrencetype_frequency freq) {
  switch (freq) {
    case ICAL_SECONDLY_RECURRENCE: return {1, 3600};
    case ICAL_MINUTELY_RECURRENCE: return {60, kDay};
    case ICAL_HOURLY_RECURRENCE: return {3600, 30 * kDay};
    case ICAL_DAILY_RECURRENCE: return {kDay, 5 * 365 * kDay};
    case ICAL_WEEKLY_RECURRENCE: return {7 * kDay, 20 * 365 * kDay};
    default: return {0, 200 * 365 * kDay};
  }
}

// A start for an iterator that must reach `chunkStart` with the rule's
// phase intact: DTSTART moved on by whole periods (INTERVAL steps), to at
// least one period and one FREQ unit before the chunk, so that whatever the
// rule expands around the moved start (and the moved start itself, which
// libical reports without checking every part of the rule) falls before the
// chunk and is dropped.
icaltimetype movedStart(const icaltimetype& dtstart, long long dtWall, const Stride& stride, int interval,
                        long long chunkStart) {
  if (stride.unit > 0) {
    long long period = stride.unit * interval;
    long long periods = floorDiv(chunkStart - dtWall - period - stride.unit, period);
    if (periods <= 0) return dtstart;
    return wallTime(dtWall + periods * period, dtstart.is_date != 0);
  }
  // Months and years: whole years times INTERVAL keep the month and the
  // day (a MONTHLY rule moves by 12 × INTERVAL months). February 29 only
  // comes back in leap years, so such a start stays.
  if (dtstart.month == 2 && dtstart.day == 29) return dtstart;
  long long years = floorDiv(chunkStart - dtWall, 366 * kDay);
  long long periods = years / interval - 1;
  if (periods <= 0) return dtstart;
  icaltimetype moved = dtstart;
  moved.year = static_cast<int>(dtstart.year + periods * interval);
  return moved;
}

// False when the rule's months have none of its days (BYMONTH=2 with
// BYMONTHDAY=30): such a rule has no instance at all, and walking it would
// take its whole time box.
bool daysCanMatch(const icalrecurrencetype& rule) {
  int days = entries(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE);
  if (days == 0) return true;
  static constexpr int kLongest[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int months = entries(rule.by_month, ICAL_BY_MONTH_SIZE);
  for (int m = 1; m <= 12; ++m) {
    bool named = months == 0;
    for (int i = 0; i < months && !named; ++i) named = icalrecurrencetype_month_month(rule.by_month[i]) == m;
    if (!named) continue;
    for (int i = 0; i < days; ++i) {
      int d = std::abs(rule.by_month_day[i]);
      if (d >= 1 && d <= kLongest[m - 1]) return true;
    }
  }
  return false;
}

enum class Walk { done, stopped, cut, outOfTime };

// The steps a series and its item may still take.
struct Work {
  long long series = kSeriesWork;
  long long* item = nullptr;
  // False when either is spent.
  bool take(long long units) {
    series -= units;
    *item -= units;
    return series >= 0 && *item >= 0;
  }
};

// The wall-clock step of a rule that is nothing but a fixed step: SECONDLY
// to WEEKLY with no BY parts (a day here is a day of the wall clock, as
// libical counts it, whatever the zone does); 0 for any other rule.
long long fixedStep(const icalrecurrencetype& r) {
  const bool plain = entries(r.by_second, ICAL_BY_SECOND_SIZE) == 0 && entries(r.by_minute, ICAL_BY_MINUTE_SIZE) == 0 &&
                     entries(r.by_hour, ICAL_BY_HOUR_SIZE) == 0 && entries(r.by_day, ICAL_BY_DAY_SIZE) == 0 &&
                     entries(r.by_month_day, ICAL_BY_MONTHDAY_SIZE) == 0 &&
                     entries(r.by_year_day, ICAL_BY_YEARDAY_SIZE) == 0 &&
                     entries(r.by_week_no, ICAL_BY_WEEKNO_SIZE) == 0 && entries(r.by_month, ICAL_BY_MONTH_SIZE) == 0 &&
                     entries(r.by_set_pos, ICAL_BY_SETPOS_SIZE) == 0 && (r.rscale == nullptr || *r.rscale == 0);
  if (!plain) return 0;
  switch (r.freq) {
    case ICAL_SECONDLY_RECURRENCE: return 1;
    case ICAL_MINUTELY_RECURRENCE: return 60;
    case ICAL_HOURLY_RECURRENCE: return 3600;
    case ICAL_DAILY_RECURRENCE: return kDay;
    case ICAL_WEEKLY_RECURRENCE: return 7 * kDay;
    default: return 0;
  }
}

// Hands `emit` each instance of a rule, in the start's wall-clock time,
// that falls in [wallFrom, wallTo); `emit` returns false to stop.
template <typename Emit>
Walk walkRule(icalrecurrencetype rule, const When& start, long long wallFrom, long long wallTo,
              Clock::time_point deadline, Work& work, Emit emit) {
  icaltimetype dtstart = start.time;
  dtstart.zone = nullptr;
  const bool isDate = dtstart.is_date != 0;
  const long long dtWall = wallSeconds(dtstart);
  long long end = wallTo;
  if (!icaltime_is_null_time(rule.until)) {
    // RFC 5545 has UNTIL in UTC when DTSTART has a zone: it is compared
    // with the instances in the start's own wall-clock time.
    icaltimetype until = rule.until;
    long long untilWall = wallSeconds(until);
    if (icaltime_is_utc(until) && !icaltime_is_utc(start.time)) {
      untilWall += offsetAt(isDate ? nullptr : start.zone, untilWall);
    }
    // A DATE UNTIL takes in its whole day.
    end = std::min(end, untilWall + (until.is_date ? kDay : 1));
  }
  const int count = rule.count;
  rule.count = 0;
  const int interval = std::max<int>(1, rule.interval);
  if (rule.freq == ICAL_NO_RECURRENCE || !daysCanMatch(rule)) return Walk::done;

  if (long long step = fixedStep(rule); step > 0) {
    // The n-th instance is DTSTART plus n periods: the walk starts at the
    // first one in the window, and a COUNT is a bound on n, so neither the
    // age of the series nor its COUNT costs anything.
    const long long period = step * interval;
    long long n = wallFrom > dtWall ? (wallFrom - dtWall + period - 1) / period : 0;
    for (;; ++n) {
      if (count > 0 && n >= count) return Walk::done;
      long long wall = dtWall + n * period;
      if (wall >= end) return Walk::done;
      // Only the series pays: these steps cost next to nothing, and the
      // occurrences they add are bounded per series and per listing.
      if (--work.series < 0) return Walk::cut;
      if ((n & 1023) == 0 && Clock::now() > deadline) return Walk::outOfTime;
      if (!emit(wallTime(wall, isDate))) return Walk::stopped;
    }
  }

  const Stride stride = strideOf(rule.freq);
  long long produced = 0;
  // Work: one unit per call, and for each chunk as many units as the
  // iterator may step through it without finding an instance.
  const long long chunkWork = stride.chunk / (stride.unit > 0 ? stride.unit * interval : 28 * kDay);
  // A COUNT is counted from DTSTART; without one the walk starts near the
  // window.
  const long long first = count > 0 ? dtWall : std::max(dtWall, wallFrom);
  for (long long chunkStart = first; chunkStart < end; chunkStart += stride.chunk) {
    long long chunkEnd = std::min(end, chunkStart + stride.chunk);
    rule.until = wallTime(chunkEnd, isDate);
    IteratorPtr it(icalrecur_iterator_new(rule, movedStart(dtstart, dtWall, stride, interval, chunkStart)));
    icalerror_clear_errno();
    if (!it) return Walk::done;  // a rule libical cannot follow: DTSTART alone
    if (!work.take(chunkWork)) return Walk::cut;
    for (;;) {
      if (!work.take(1)) return Walk::cut;
      if (Clock::now() > deadline) return Walk::outOfTime;
      icaltimetype next = icalrecur_iterator_next(it.get());
      if (icaltime_is_null_time(next)) break;
      long long wall = wallSeconds(next);
      if (wall < chunkStart) continue;
      if (wall >= chunkEnd) break;
      if (count > 0 && ++produced > count) return Walk::done;
      if (wall >= wallFrom && !emit(next)) return Walk::stopped;
    }
  }
  return Walk::done;
}

// False when the command ran out of time.
bool expandMaster(icalcomponent* root, EventShape& s, const Exclusions& skipped, double from, double to,
                  Clock::time_point deadline, long long& itemWork, std::vector<Event>& out) {
  icalcomponent* c = s.component;
  const std::size_t first = out.size();
  auto consider = [&](const When& when) {
    std::optional<double> at = instantOf(when);
    if (at && !skipped.contains(when, *at)) addOccurrence(s, when, from, to, out);
  };
  // The wall-clock times that can still reach into the window: an
  // occurrence may start up to its length before it. Clocks going back just
  // after `reach` (or forward just before `end`) move the wall-clock bounds
  // by the change, which is at most a few hours.
  double length = s.allDay ? (s.days + 1) * 86400.0 : s.seconds;
  constexpr double kFar = 1e12;  // some 30,000 years
  constexpr long long kChange = 3 * 3600;
  icaltimezone* zone = icaltime_is_utc(s.start.time) ? icaltimezone_get_utc_timezone() : s.start.zone;
  long long reach = truncClamp<long long>(std::floor(from - length), -kFar, kFar);
  long long end = truncClamp<long long>(std::ceil(to), -kFar, kFar);
  long long wallFrom = reach + std::min(offsetAt(zone, reach), offsetAt(zone, reach + kChange));
  long long wallTo = end + std::max(offsetAt(zone, end), offsetAt(zone, end - kChange));
  Work work{kSeriesWork, &itemWork};

  for (icalproperty* p : propertiesOf(c, ICAL_RRULE_PROPERTY)) {
    Walk walk = walkRule(icalproperty_get_rrule(p), s.start, wallFrom, wallTo, deadline, work, [&](icaltimetype next) {
      next.is_date = s.start.time.is_date;
      if (icaltime_is_utc(s.start.time)) next.zone = icaltimezone_get_utc_timezone();
      consider(When{next, s.start.zone});
      return out.size() - first < kMaxOccurrencesPerSeries;
    });
    if (walk == Walk::outOfTime) return false;
    if (walk != Walk::done) break;
  }
  for (icalproperty* p : propertiesOf(c, ICAL_RDATE_PROPERTY)) {
    icaldatetimeperiodtype rdate = icalproperty_get_rdate(p);
    icaltimetype t = icaltime_is_null_time(rdate.time) ? rdate.period.start : rdate.time;
    if (std::optional<When> when = whenOf(root, p, t)) consider(*when);
  }
  // DTSTART is always the first instance, whether the rule matches it or
  // not (and whether the rule could be read at all).
  consider(s.start);
  // An RDATE may repeat DTSTART or a rule's instance: each start once. The
  // order within one series does not matter, the listing sorts by start.
  auto series = out.begin() + static_cast<std::ptrdiff_t>(first);
  std::stable_sort(series, out.end(), [](const Event& a, const Event& b) { return a.start < b.start; });
  out.erase(std::unique(series, out.end(), [](const Event& a, const Event& b) { return a.start == b.start; }),
            out.end());
  return true;
}

// Names are ASCII and compared without case.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upper(x) == upper(y); });
}

// The item's text with the properties a reminder never reads left out:
// libical spends most of a small item's time making properties (DTSTAMP,
// UID, PRODID...) that would be thrown away. Only properties directly in
// VCALENDAR or VTODO are dropped; zones, alarms and anything unknown are
// kept whole, and where the nesting is not what it seems (a folded name, an
// END that does not match) the rest of the text is kept as written, so
// libical sees what it would have made of the whole.
std::string reminderLines(std::string_view ics) {
  static constexpr std::string_view kKept[] = {"SUMMARY", "DESCRIPTION", "STATUS",       "COMPLETED",
                                               "PRIORITY", "DUE",        "RECURRENCE-ID"};
  enum class Kind { calendar, todo, other };
  std::vector<Kind> open;
  std::vector<std::string_view> names;
  std::string out;
  out.reserve(ics.size());
  bool keepAll = false;
  bool keeping = true;  // the decision for the current property, folds included
  std::size_t at = 0;
  while (at < ics.size()) {
    std::size_t eol = ics.find('\n', at);
    std::size_t next = eol == std::string_view::npos ? ics.size() : eol + 1;
    std::string_view line = ics.substr(at, next - at);
    at = next;
    if (keepAll || line.front() == ' ' || line.front() == '\t') {
      if (keepAll || keeping) out += line;
      continue;
    }
    std::string_view body = line;
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.remove_suffix(1);
    std::size_t end = body.find_first_of(";:");
    bool folded = at < ics.size() && (ics[at] == ' ' || ics[at] == '\t');
    if (end == std::string_view::npos) {
      // No property at all, or a name cut by a fold, which may be a BEGIN
      // or an END: from there on the nesting is libical's to find.
      keepAll = folded;
      keeping = true;
      out += line;
      continue;
    }
    std::string_view name = body.substr(0, end);
    keeping = true;
    if (sameName(name, "BEGIN") || sameName(name, "END")) {
      std::string_view value = body.substr(end + 1);
      if (folded || body[end] != ':') {
        keepAll = true;
      } else if (sameName(name, "BEGIN")) {
        open.push_back(sameName(value, "VCALENDAR") ? Kind::calendar
                       : sameName(value, "VTODO")   ? Kind::todo
                                                    : Kind::other);
        names.push_back(value);
      } else if (names.empty() || !sameName(names.back(), value)) {
        keepAll = true;
      } else {
        open.pop_back();
        names.pop_back();
      }
    } else if (!open.empty() && open.back() != Kind::other) {
      keeping = open.back() == Kind::todo &&
                std::any_of(std::begin(kKept), std::end(kKept), [&](std::string_view k) { return sameName(name, k); });
    }
    if (keeping) out += line;
  }
  return out;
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

void keepEarliest(std::vector<Event>& events, double& to) {
  if (events.size() <= 2 * kListingBudget) return;
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.start < b.start; });
  events.resize(kListingBudget);
  events.shrink_to_fit();
  to = std::min(to, events.back().start);
}

bool gatherEvents(const char* ics, const std::string& calendarTitle, double from, double& to,
                  std::chrono::steady_clock::time_point deadline, std::vector<Event>& out) {
  long long itemWork = kItemWork;
  ComponentPtr root = parse(ics, from, to);
  if (!root) return true;
  icalcomponent* top = root.get();
  std::vector<icalcomponent*> events;
  if (icalcomponent_isa(top) == ICAL_VEVENT_COMPONENT) {
    events.push_back(top);
  } else {
    events = componentsOf(top, ICAL_VEVENT_COMPONENT);
  }
  // Overrides (RECURRENCE-ID) replace the instance they name: each is an
  // occurrence of its own, and its master skips that instance.
  std::map<std::string, Exclusions> overridden;
  for (icalcomponent* c : events) {
    icalproperty* rid = icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY);
    if (rid == nullptr) continue;
    if (std::optional<When> w = whenOf(top, rid, icalproperty_get_recurrenceid(rid))) {
      overridden[textOf(c, ICAL_UID_PROPERTY).value_or("")].add(*w);
    }
  }
  for (icalcomponent* c : events) {
    std::optional<EventShape> shape = shapeOf(top, c, calendarTitle);
    if (!shape) continue;
    if (icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY) != nullptr) {
      addOccurrence(*shape, shape->start, from, to, out);
      continue;
    }
    Exclusions skipped = overridden[textOf(c, ICAL_UID_PROPERTY).value_or("")];
    for (icalproperty* p : propertiesOf(c, ICAL_EXDATE_PROPERTY)) {
      if (std::optional<When> w = whenOf(top, p, icalproperty_get_exdate(p))) skipped.add(*w);
    }
    if (!expandMaster(top, *shape, skipped, from, to, deadline, itemWork, out)) return false;
    keepEarliest(out, to);
  }
  return true;
}

void collectReminders(const char* ics, const std::string& listTitle, bool includeCompleted,
                      std::vector<Reminder>& out) {
  if (!readPlainReminders(ics, listTitle, includeCompleted, out)) {
    readRemindersWithLibrary(ics, listTitle, includeCompleted, out);
  }
}

void readRemindersWithLibrary(const char* ics, const std::string& listTitle, bool includeCompleted,
                              std::vector<Reminder>& out) {
  // Due dates are read in their own years only.
  ComponentPtr root = parse(reminderLines(ics).c_str(), 1e12, -1e12);
  if (!root) return;
  icalcomponent* top = root.get();
  auto take = [&](icalcomponent* c) {
    // An override of one instance of a repeating to-do is not a reminder of
    // its own.
    if (icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY) != nullptr) return;
    Reminder r;
    icalproperty* status = icalcomponent_get_first_property(c, ICAL_STATUS_PROPERTY);
    // The store's reminders are open or done: a cancelled task is done
    // with, as other task tools count it.
    icalproperty_status state = status != nullptr ? icalproperty_get_status(status) : ICAL_STATUS_NONE;
    r.isCompleted = state == ICAL_STATUS_COMPLETED || state == ICAL_STATUS_CANCELLED ||
                    icalcomponent_get_first_property(c, ICAL_COMPLETED_PROPERTY) != nullptr;
    if (r.isCompleted && !includeCompleted) return;
    r.title = textOf(c, ICAL_SUMMARY_PROPERTY).value_or("");
    r.list = listTitle;
    r.notes = textOf(c, ICAL_DESCRIPTION_PROPERTY);
    if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_PRIORITY_PROPERTY)) {
      r.priority = icalproperty_get_priority(p);
    }
    std::optional<When> due = propertyTime(top, c, ICAL_DUE_PROPERTY);
    // libical keeps fields out of range as written (DUE:20271351T110000);
    // passed on they would name another day. Such a due date is no date.
    if (due && !isRealTime(due->time)) due.reset();
    if (due) {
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
