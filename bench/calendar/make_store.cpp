// calendar-bench-store <home> [dailies|long-notes|secondly|own-zones]:
// writes a benchmark's store into a home. By default 5,000 events (200 of
// them weekly) in 4 calendars spread over 2026 and 2027, and 2,000 reminders
// in 4 lists (a quarter completed, a fifth undated, the rest due on a day or
// at a time). "dailies": 1,000 daily series in Berlin time since 2010.
// "long-notes": one daily event since 1990 with a description of 100 KB.
// "secondly": 200 series of one second each, every second since 2025.
// "own-zones": 1,000 events in 2026, each item with its own Berlin zone
// written the way mail programs write it (yearly rules from 1601).
#include <cstdio>
#include <exception>
#include <string>

#include "fixtures/vdir.h"

namespace {

// Fills a home with iCalendar items by plain arithmetic on a loop counter, with no clock or random
// source, so the same arguments always build the same item text. main chooses a store by its kind:
// each named kind creates one calendar, adds its items and returns, and the mixed store of
// calendars and reminder lists at the end is reached only when no earlier branch returned. stamp
// and date print the computed numbers unchecked, so the formulas must keep months, days and hours
// in range.
std::string stamp(int year, int month, int day, int hour, int minute) {
  char s[32];
  std::snprintf(s, sizeof s, "%04d%02d%02dT%02d%02d00", year, month, day, hour, minute);
  return s;
}

// Gives the day-only form that VALUE=DATE needs: 2026, 3, 9 becomes 20260309. Nothing carries
// over, so a day past the month's end would be printed as it is.
std::string date(int year, int month, int day) {
  char s[16];
  std::snprintf(s, sizeof s, "%04d%02d%02d", year, month, day);
  return s;
}

}  // namespace

// Returns 2 for a wrong call and 1 when a fixture call throws; items added before the exception
// are not removed here.
int main(int argc, char** argv) {
  using namespace tembro::fixtures;
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: calendar-bench-store <home> [dailies|long-notes]\n");
    return 2;
  }
  try {
    std::string home = argv[1];
    std::string kind = argc == 3 ? argv[2] : "";
    if (kind == "dailies") {
      std::string cal = addCalendar(eventsRoot(home), "daily", "Daily");
      // Days stop at 28 so that every month has them. n = 13 starts on 14 February 2010 at 07:00;
      // the last start hour is 17, so no event crosses midnight.
      for (int n = 0; n < 1000; ++n) {
        std::string uid = "daily-" + std::to_string(n);
        addItem(cal, uid + ".ics",
                "BEGIN:VEVENT\nUID:" + uid + "\nDTSTAMP:20100101T000000Z\nSUMMARY:Daily " + std::to_string(n) +
                    "\nDTSTART;TZID=Europe/Berlin:" + stamp(2010, 1 + n % 12, 1 + n % 28, 6 + n % 12, 0) +
                    "\nDTEND;TZID=Europe/Berlin:" + stamp(2010, 1 + n % 12, 1 + n % 28, 6 + n % 12, 30) +
                    "\nRRULE:FREQ=DAILY\nEND:VEVENT\n");
      }
      return 0;
    }
    if (kind == "long-notes") {
      std::string cal = addCalendar(eventsRoot(home), "notes", "Notes");
      // The 102,400 letters form one unbroken DESCRIPTION line in the text handed over here.
      addItem(cal, "long.ics",
              "BEGIN:VEVENT\nUID:long\nDTSTAMP:19900101T000000Z\nSUMMARY:Daily with long notes\n"
              "DTSTART;TZID=Europe/Berlin:19900101T090000\nDTEND;TZID=Europe/Berlin:19900101T093000\n"
              "RRULE:FREQ=DAILY\nDESCRIPTION:" + std::string(100 * 1024, 'x') + "\nEND:VEVENT\n");
      return 0;
    }
    if (kind == "secondly") {
      std::string cal = addCalendar(eventsRoot(home), "dense", "Dense");
      // n counts minutes after midnight, so n = 199 starts at 03:19. From then on every second
      // holds an occurrence of all 200 series.
      for (int n = 0; n < 200; ++n) {
        std::string uid = "secondly-" + std::to_string(n);
        addItem(cal, uid + ".ics",
                "BEGIN:VEVENT\nUID:" + uid + "\nSUMMARY:Every second " + std::to_string(n) +
                    "\nDTSTART;TZID=Europe/Berlin:" + stamp(2025, 1, 1, n / 60, n % 60) +
                    "\nDURATION:PT1S\nRRULE:FREQ=SECONDLY\nEND:VEVENT\n");
      }
      return 0;
    }
    if (kind == "own-zones") {
      std::string cal = addCalendar(eventsRoot(home), "mail", "Mail");
      // Each file gets its own copy of this text. The TZID here must match the one in DTSTART and
      // DTEND below exactly, or the events would name an undefined zone.
      const std::string zone =
          "BEGIN:VTIMEZONE\nTZID:W. Europe Standard Time\nBEGIN:STANDARD\nDTSTART:16010101T030000\n"
          "TZOFFSETFROM:+0200\nTZOFFSETTO:+0100\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\nEND:STANDARD\n"
          "BEGIN:DAYLIGHT\nDTSTART:16010101T020000\nTZOFFSETFROM:+0100\nTZOFFSETTO:+0200\n"
          "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\nEND:DAYLIGHT\nEND:VTIMEZONE\n";
      for (int n = 0; n < 1000; ++n) {
        std::string uid = "mail-" + std::to_string(n);
        // The month moves fastest and the day advances after twelve events: n = 13 gives 2
        // February at 11:00.
        int month = 1 + n % 12, day = 1 + (n / 12) % 28, hour = 8 + n % 10;
        addItem(cal, uid + ".ics",
                zone + "BEGIN:VEVENT\nUID:" + uid + "\nSUMMARY:Meeting " + std::to_string(n) +
                    "\nDTSTART;TZID=W. Europe Standard Time:" + stamp(2026, month, day, hour, 0) +
                    "\nDTEND;TZID=W. Europe Standard Time:" + stamp(2026, month, day, hour, 30) + "\nEND:VEVENT\n");
      }
      return 0;
    }
    // Stands after the named kinds and before the first addCalendar of the default store, so a
    // misspelt kind ends with nothing written.
    if (!kind.empty()) {
      std::fprintf(stderr, "calendar-bench-store: unknown store %s\n", kind.c_str());
      return 2;
    }
    const char* names[] = {"home", "work", "family", "sport"};
    std::string calendars[4];
    std::string lists[4];
    // The same four names serve under both roots. The loops below find their folder again with n %
    // 4.
    for (int i = 0; i < 4; ++i) {
      calendars[i] = addCalendar(eventsRoot(home), names[i], std::string("Calendar ") + names[i]);
      lists[i] = addCalendar(remindersRoot(home), names[i], std::string("List ") + names[i]);
    }
    for (int n = 0; n < 5000; ++n) {
      // 24 consecutive events cover both years and all twelve months on one day number, then the
      // day advances: n = 30 falls on 2 April 2026 at 13:00.
      int year = 2026 + n % 2;
      int month = 1 + (n / 2) % 12;
      int day = 1 + (n / 24) % 27;  // the day after exists in every month
      int hour = 7 + n % 12;
      std::string uid = "bench-event-" + std::to_string(n);
      std::string body = "BEGIN:VEVENT\nUID:" + uid + "\nDTSTAMP:20260101T000000Z\nSUMMARY:Event " +
                         std::to_string(n) + "\n";
      if (n % 25 == 0) {
        // The 200 weekly ones start early in 2025 and never end.
        body += "DTSTART;TZID=Europe/Berlin:" + stamp(2025, 1 + n % 12, 1 + n % 28, hour, 0) +
                "\nDTEND;TZID=Europe/Berlin:" + stamp(2025, 1 + n % 12, 1 + n % 28, hour, 45) +
                "\nRRULE:FREQ=WEEKLY\n";
      } else if (n % 10 == 1) {
        // DTEND is exclusive, so the next day makes this a one-day event. No multiple of 25 ends
        // in 1, so the weekly branch takes none of these 500.
        body += "DTSTART;VALUE=DATE:" + date(year, month, day) + "\nDTEND;VALUE=DATE:" + date(year, month, day + 1) + "\n";
      } else {
        body += "DTSTART;TZID=Europe/Berlin:" + stamp(year, month, day, hour, 0) + "\nDTEND;TZID=Europe/Berlin:" +
                stamp(year, month, day, hour + 1, 30) + "\n";
      }
      body += "LOCATION:Room " + std::to_string(n % 40) + "\nDESCRIPTION:Notes for event " + std::to_string(n) +
              " with a line of text to read\nEND:VEVENT\n";
      addItem(calendars[n % 4], uid + ".ics", body);
    }
    for (int n = 0; n < 2000; ++n) {
      std::string uid = "bench-todo-" + std::to_string(n);
      std::string body = "BEGIN:VTODO\nUID:" + uid + "\nDTSTAMP:20260101T000000Z\nSUMMARY:Task " + std::to_string(n) + "\n";
      // Tested first, so it takes 400 tasks whatever their parity; the other 1,600 split evenly
      // between the two branches below.
      if (n % 5 == 1) {
        // undated
      } else if (n % 2 == 0) {
        body += "DUE;VALUE=DATE:" + date(2026, 1 + n % 12, 1 + n % 28) + "\n";
      } else {
        // Without a Z or a TZID this is a floating local time. n = 3 is due on 4 April at 12:30.
        body += "DUE:" + stamp(2026, 1 + n % 12, 1 + n % 28, 9 + n % 8, 30) + "\n";
      }
      // Independent of the due date: n = 11 is both undated and completed.
      if (n % 4 == 3) body += "STATUS:COMPLETED\nCOMPLETED:20260101T120000Z\n";
      if (n % 7 == 0) body += "PRIORITY:5\n";
      body += "DESCRIPTION:Notes for task " + std::to_string(n) + "\nEND:VTODO\n";
      addItem(lists[n % 4], uid + ".ics", body);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "calendar-bench-store: %s\n", e.what());
    return 1;
  }
  return 0;
}
