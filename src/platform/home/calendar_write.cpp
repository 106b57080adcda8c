// New items: their iCalendar text, their identifiers, and the atomic save.
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <libical/ical.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "calendar/local_time.h"
#include "cli/args.h"
#include "platform/home/calendar_home.h"

namespace tembro::home {
namespace {

// Freeing a component also frees the properties and subcomponents added to it, so only the
// outermost calendar needs a ComponentPtr; what hangs below it is handled through raw pointers.
struct ComponentFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentFree>;

// Seconds clamped to the years iCalendar can write (0001 to 9999).
std::time_t clampedSeconds(double instant) {
  // The floor comes first so that instants before 1970 also round to the earlier second: -0.5
  // becomes -1, where plain truncation would give 0.
  return truncClamp<std::time_t>(std::floor(instant), -62'135'596'800, 253'402'300'799);
}

icaltimetype utcTime(double instant) {
  return icaltime_from_timet_with_zone(clampedSeconds(instant), 0, icaltimezone_get_utc_timezone());
}

// Hour, minute and second stay 0 and no zone is set, which is why reminderText can turn the result
// into a floating time by clearing is_date and filling in the clock.
icaltimetype dateOf(const DueComponents& c) {
  icaltimetype t = icaltime_null_time();
  t.is_date = 1;
  t.year = c.year;
  t.month = c.month;
  t.day = c.day;
  return t;
}

// Takes over `item`. The caller may keep adding to it through its own raw pointer, but only while
// the returned calendar lives.
ComponentPtr calendarWith(icalcomponent* item) {
  ComponentPtr cal(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
  icalcomponent_add_property(cal.get(), icalproperty_new_version("2.0"));
  icalcomponent_add_property(cal.get(), icalproperty_new_prodid("-//tembro//tembro-helper//EN"));
  icalcomponent_add_component(cal.get(), item);
  return cal;
}

// The _r call returns a buffer the caller must release, so the text is copied out before the
// buffer is freed.
std::string textOf(const ComponentPtr& cal) {
  char* s = icalcomponent_as_ical_string_r(cal.get());
  std::string out = s != nullptr ? s : "";
  icalmemory_free_buffer(s);
  return out;
}

SaveResult failure(int error) { return SaveResult{false, "", std::strerror(error)}; }

}  // namespace

std::string eventText(const NewEvent& event, const std::string& uid, double now) {
  icalcomponent* e = icalcomponent_new(ICAL_VEVENT_COMPONENT);
  ComponentPtr cal = calendarWith(e);
  icalcomponent_add_property(e, icalproperty_new_uid(uid.c_str()));
  icalcomponent_add_property(e, icalproperty_new_dtstamp(utcTime(now)));
  icalcomponent_add_property(e, icalproperty_new_summary(event.title.c_str()));
  if (event.isAllDay) {
    // The local days the span touches, at least one: [start day, end day).
    DueComponents first = localComponents(static_cast<double>(clampedSeconds(event.start)), false);
    double lastMoment = std::max(event.end, event.start);
    DueComponents last = localComponents(static_cast<double>(clampedSeconds(lastMoment)), false);
    icaltimetype startDay = dateOf(first);
    icaltimetype endDay = dateOf(last);
    std::optional<double> endMidnight = localMidnight(last.year, last.month, last.day);
    // DTEND is exclusive, so the end day moves on by one unless the span stops exactly at its
    // midnight. From 10 June 00:00 to 12 June 00:00 the end stays 12 June and covers the 10th and
    // 11th; an end at 12 June 09:00 gives 13 June. A span starting and ending at 10 June 00:00
    // gives 11 June, since the last test keeps at least one day. The unrounded lastMoment is
    // compared, so even half a second past midnight counts.
    if (!endMidnight || lastMoment > *endMidnight || icaltime_compare_date_only(endDay, startDay) <= 0) {
      icaltime_adjust(&endDay, 1, 0, 0, 0);
    }
    icalcomponent_add_property(e, icalproperty_new_dtstart(startDay));
    icalcomponent_add_property(e, icalproperty_new_dtend(endDay));
  } else {
    icalcomponent_add_property(e, icalproperty_new_dtstart(utcTime(event.start)));
    icalcomponent_add_property(e, icalproperty_new_dtend(utcTime(event.end)));
  }
  if (event.location) icalcomponent_add_property(e, icalproperty_new_location(event.location->c_str()));
  if (event.notes) icalcomponent_add_property(e, icalproperty_new_description(event.notes->c_str()));
  return textOf(cal);
}

std::string reminderText(const NewReminder& reminder, const std::string& uid, double now) {
  icalcomponent* t = icalcomponent_new(ICAL_VTODO_COMPONENT);
  ComponentPtr cal = calendarWith(t);
  icalcomponent_add_property(t, icalproperty_new_uid(uid.c_str()));
  icalcomponent_add_property(t, icalproperty_new_dtstamp(utcTime(now)));
  icalcomponent_add_property(t, icalproperty_new_summary(reminder.title.c_str()));
  icalcomponent_add_property(t, icalproperty_new_status(ICAL_STATUS_NEEDSACTION));
  if (reminder.notes) icalcomponent_add_property(t, icalproperty_new_description(reminder.notes->c_str()));
  if (reminder.due) {
    icaltimetype due = dateOf(*reminder.due);
    // Without an hour the due value stays a pure date, and a minute given alone is ignored. Hour 9
    // without a minute means 09:00.
    if (reminder.due->hour) {
      // Floating: the reminder is due at that wall-clock time wherever the
      // owner is, as the components say.
      due.is_date = 0;
      due.hour = *reminder.due->hour;
      due.minute = reminder.due->minute.value_or(0);
    }
    icalcomponent_add_property(t, icalproperty_new_due(due));
  }
  if (reminder.alarm) {
    icalcomponent* alarm = icalcomponent_new(ICAL_VALARM_COMPONENT);
    icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
    icalcomponent_add_property(alarm, icalproperty_new_description(reminder.title.c_str()));
    icaltriggertype trigger{};
    // A trigger holds either a time or a duration, and libical writes the time when it is set, so
    // the alarm fires at a fixed instant and does not shift with the due date.
    trigger.time = utcTime(*reminder.alarm);
    trigger.duration = icaldurationtype_null_duration();
    icalcomponent_add_property(alarm, icalproperty_new_trigger(trigger));
    icalcomponent_add_component(t, alarm);
  }
  return textOf(cal);
}

std::string newUid() {
  unsigned char b[16];
  std::size_t got = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
  // continues from what it already has.
  while (got < sizeof b) {
    ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
    else if (errno != EINTR) break;
  }
  // The upper four bits become 4 and the lower four stay random: 0x9C turns into 0x4C.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // 32 hex digits, 4 hyphens and the closing NUL.
  char out[37];
  std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

SaveResult saveItem(const std::string& folder, const std::string& uid, std::string_view contents) {
  // The temporary name is hidden and lacks the .ics ending, so no reader
  // takes it for an item, and it is unique because the UID is.
  std::string temp = folder + "/." + uid + ".tmp";
  std::string final = folder + "/" + uid + ".ics";
  // O_EXCL makes the open fail if the name exists, so a file already there is neither overwritten
  // nor, as discard is not used yet, removed.
  UniqueFd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!out.valid()) return failure(errno);
  // The caller's errno is copied into `error` before unlink runs, so the cleanup cannot change the
  // reported reason.
  auto discard = [&](int error) {
    ::unlink(temp.c_str());
    return failure(error);
  };
  for (std::size_t done = 0; done < contents.size();) {
    ssize_t n = ::write(out.get(), contents.data() + done, contents.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return discard(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the final name
  // on an incomplete file.
  if (::fsync(out.get()) != 0) return discard(errno);
  // Closed by hand because close can report a late write error, which the destructor would drop.
  if (!out.close()) return discard(errno);
  if (::rename(temp.c_str(), final.c_str()) != 0) return discard(errno);
  // Make the new name itself durable; the item is complete either way.
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
  return SaveResult{true, uid, ""};
}

}  // namespace tembro::home
