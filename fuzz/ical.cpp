// iCalendar items: reading, and the expansion of events into occurrences
// over a two-week window and of to-dos into reminders, whose reader without
// libical must agree with libical on every item it takes. With the store's
// work bounds a hostile recurrence must still answer quickly: a hang is a
// finding (fuzz/run gives each input a few seconds).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calendar/store.h"
#include "finding.h"
#include "platform/home/calendar_home.h"

namespace {

constexpr double kFrom = 1803254400;  // 2027-02-22T00:00:00Z
constexpr double kTo = 1804464000;    // 2027-03-08T00:00:00Z

bool sameDue(const std::optional<tembro::DueComponents>& a, const std::optional<tembro::DueComponents>& b) {
  if (!a || !b) return !a && !b;
  return a->year == b->year && a->month == b->month && a->day == b->day && a->hour == b->hour &&
         a->minute == b->minute;
}

bool sameReminders(const std::vector<tembro::Reminder>& a, const std::vector<tembro::Reminder>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].title != b[i].title || a[i].list != b[i].list || a[i].isCompleted != b[i].isCompleted ||
        a[i].notes != b[i].notes || a[i].priority != b[i].priority || !sameDue(a[i].due, b[i].due)) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    tembro::home::setUpLibical();
    return true;
  }();
  (void)ready;
  const std::string ics(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy

  std::vector<tembro::Event> events;
  // No deadline of the command's own: a slow input is for libFuzzer's hang
  // limit to find, not for the listing's bound to hide.
  tembro::home::collectEvents(ics.c_str(), "Fuzz", kFrom, kTo, std::chrono::steady_clock::now() + std::chrono::hours(1),
                              events);
  for (const tembro::Event& e : events) {
    // An occurrence overlaps the window; one of zero length starts inside it.
    // One whose DTEND is before its DTSTART is listed at its start.
    tembro::fuzz::check(e.end >= e.start, "an occurrence that ends before it starts");
    const bool inside = e.start == e.end ? (e.start >= kFrom && e.start < kTo) : (e.start < kTo && e.end > kFrom);
    tembro::fuzz::check(inside, "an occurrence outside the window");
  }
  std::vector<tembro::Reminder> reminders;
  tembro::home::collectReminders(ics.c_str(), "Fuzz", true, reminders);
  for (const tembro::Reminder& r : reminders) {
    if (!r.due) continue;
    tembro::fuzz::check(r.due->month >= 1 && r.due->month <= 12 && r.due->day >= 1 && r.due->day <= 31,
                        "a due date with a month or day out of range");
  }
  // What the reader without libical takes, it reads as libical does.
  std::vector<tembro::Reminder> plain;
  if (tembro::home::readPlainReminders(ics.c_str(), "Fuzz", true, plain)) {
    std::vector<tembro::Reminder> library;
    tembro::home::readRemindersWithLibrary(ics.c_str(), "Fuzz", true, library);
    tembro::fuzz::check(sameReminders(plain, library), "the plain reader and libical read a to-do differently");
  }
  return 0;
}
