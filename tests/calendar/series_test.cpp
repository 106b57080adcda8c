// Recurring series read by the home store: UNTIL against zoned starts, the
// daylight-saving gap and repeated hour, and rules or zones that would
// otherwise run for minutes inside libical.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "fixtures/vdir.h"
#include "platform/home/calendar_home.h"
#include "support/scoped_env.h"

namespace tembro::test {
namespace {

std::vector<Event> occurrences(const std::string& components, double from, double to) {
  home::setUpLibical();
  std::string ics = fixtures::icsObject(components);
  std::vector<Event> out;
  EXPECT_TRUE(home::collectEvents(ics.c_str(), "c", from, to,
                                  std::chrono::steady_clock::now() + std::chrono::seconds(60), out));
  return out;
}

std::vector<long long> starts(const std::vector<Event>& events) {
  std::vector<long long> out;
  for (const Event& e : events) out.push_back(static_cast<long long>(e.start));
  return out;
}

long long utc(int y, int mo, int d, int h = 0, int mi = 0) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  return timegm(&tm);
}

TEST(CalendarSeries, UtcUntilEndsTheSeriesInTheStartsZone) {
  ScopedEnv local("TZ", "Europe/Berlin");
  struct Case {
    const char* name;
    const char* series;
    long long from, to;
    std::vector<long long> want;
  };
  const Case cases[] = {
      // A weekly series split the way clients split one: the old part ends
      // one second before the new part's first instance.
      {"split Los Angeles",
       "BEGIN:VEVENT\nUID:old\nSUMMARY:s\nDTSTART;TZID=America/Los_Angeles:20250303T090000\nDURATION:PT1H\n"
       "RRULE:FREQ=WEEKLY;UNTIL=20250317T155959Z\nEND:VEVENT\n"
       "BEGIN:VEVENT\nUID:new\nSUMMARY:s\nDTSTART;TZID=America/Los_Angeles:20250317T090000\nDURATION:PT1H\n"
       "RRULE:FREQ=WEEKLY\nEND:VEVENT\n",
       utc(2025, 3, 10), utc(2025, 3, 25),
       {utc(2025, 3, 10, 16), utc(2025, 3, 17, 16), utc(2025, 3, 24, 16)}},
      // UNTIL exactly on the last instance keeps it.
      {"Tokyo daily",
       "BEGIN:VEVENT\nUID:t\nSUMMARY:s\nDTSTART;TZID=Asia/Tokyo:20250301T090000\nDURATION:PT1H\n"
       "RRULE:FREQ=DAILY;UNTIL=20250305T000000Z\nEND:VEVENT\n",
       utc(2025, 2, 1), utc(2025, 4, 1),
       {utc(2025, 3, 1), utc(2025, 3, 2), utc(2025, 3, 3), utc(2025, 3, 4), utc(2025, 3, 5)}},
      // Floating start, read in the local zone (Berlin, UTC+1 in March).
      {"floating Berlin",
       "BEGIN:VEVENT\nUID:f\nSUMMARY:s\nDTSTART:20250303T100000\nDURATION:PT1H\n"
       "RRULE:FREQ=DAILY;UNTIL=20250305T090000Z\nEND:VEVENT\n",
       utc(2025, 3, 1), utc(2025, 3, 10), {utc(2025, 3, 3, 9), utc(2025, 3, 4, 9), utc(2025, 3, 5, 9)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(starts(occurrences(c.series, c.from, c.to)), c.want);
  }
}

TEST(CalendarSeries, GapTakesTheOffsetBeforeItAndARepeatedHourItsFirstPass) {
  ScopedEnv local("TZ", "America/New_York");
  // 02:30 does not exist in New York on 9 March 2025: read with EST, 07:30Z.
  EXPECT_EQ(starts(occurrences("BEGIN:VEVENT\nUID:g\nDTSTART;TZID=America/New_York:20250309T023000\n"
                               "RRULE:FREQ=DAILY;COUNT=2\nEND:VEVENT\n",
                               utc(2025, 3, 1), utc(2025, 4, 1))),
            (std::vector<long long>{utc(2025, 3, 9, 7, 30), utc(2025, 3, 10, 6, 30)}));
  // The same for a floating time in the local zone.
  EXPECT_EQ(starts(occurrences("BEGIN:VEVENT\nUID:f\nDTSTART:20250309T023000\nEND:VEVENT\n", utc(2025, 3, 1),
                               utc(2025, 4, 1))),
                   (std::vector<long long>{utc(2025, 3, 9, 7, 30)}));
  // 01:30 happens twice in London on 26 October 2025: the first, BST.
  EXPECT_EQ(starts(occurrences("BEGIN:VEVENT\nUID:r\nDTSTART;TZID=Europe/London:20251026T013000\nEND:VEVENT\n",
                               utc(2025, 10, 1), utc(2025, 11, 1))),
            (std::vector<long long>{utc(2025, 10, 26, 0, 30)}));
}

TEST(CalendarSeries, EndBeforeStartIsAnEventOfNoLengthAtItsStart) {
  ScopedEnv local("TZ", "America/Los_Angeles");
  // 10:00 floating is 18:00Z here; the written end, 12:00Z, comes before.
  std::vector<Event> e = occurrences("BEGIN:VEVENT\nUID:e\nDTSTART:20270301T100000\nDTEND:20270301T120000Z\nEND:VEVENT\n",
                                     utc(2027, 3, 1), utc(2027, 3, 2));
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].start, utc(2027, 3, 1, 18));
  EXPECT_EQ(e[0].end, e[0].start);
}

TEST(CalendarSeries, TimedRdatesOfADayEventCoverTheirLocalDay) {
  // An all-day event whose RDATEs carry times (a fuzz finding): each
  // occurrence is the local day its instant falls on, never an end before
  // its start.
  struct Case {
    const char* zone;
    long long firstDay;  // local midnight of the day 2027-03-01T20:00Z falls on
  };
  for (const Case& c : {Case{"UTC", utc(2027, 3, 1)}, Case{"America/Los_Angeles", utc(2027, 3, 1, 8)},
                        Case{"Asia/Tokyo", utc(2027, 3, 1, 15)}}) {
    ScopedEnv local("TZ", c.zone);
    std::vector<Event> e = occurrences(
        "BEGIN:VEVENT\nUID:d\nDTSTART;VALUE=DATE:20270304\nDURATION:P1D\n"
        "RDATE:20270301T200000Z,20270302T200000Z\nEND:VEVENT\n",
        utc(2027, 2, 22), utc(2027, 3, 8));
    ASSERT_EQ(e.size(), 3u) << c.zone;
    EXPECT_EQ(e[0].start, c.firstDay) << c.zone;
    for (const Event& o : e) {
      EXPECT_TRUE(o.isAllDay) << c.zone;
      EXPECT_EQ(o.end - o.start, 86400) << c.zone;
    }
  }
}

TEST(CalendarSeries, RulesThatNeverMatchEndWithTheirStartAlone) {
  ScopedEnv local("TZ", "UTC");
  // February never has a 30th: libical would step through every second or
  // minute up to the year 2582 inside one call.
  for (const char* freq : {"SECONDLY", "MINUTELY", "HOURLY", "DAILY", "MONTHLY", "YEARLY"}) {
    SCOPED_TRACE(freq);
    std::string item = std::string("BEGIN:VEVENT\nUID:n\nDTSTART:20250101T000000Z\nRRULE:FREQ=") + freq +
                       ";BYMONTH=2;BYMONTHDAY=30\nEND:VEVENT\n";
    EXPECT_EQ(starts(occurrences(item, utc(2025, 1, 1), utc(2026, 1, 1))), (std::vector<long long>{utc(2025, 1, 1)}));
    // The same with a COUNT, which is counted from DTSTART.
    item = std::string("BEGIN:VEVENT\nUID:n\nDTSTART:20200101T000000Z\nRRULE:FREQ=") + freq +
           ";COUNT=5;BYMONTH=2;BYMONTHDAY=30\nEND:VEVENT\n";
    EXPECT_EQ(starts(occurrences(item, utc(2025, 1, 1), utc(2026, 1, 1))), std::vector<long long>{});
  }
  // A Monday 29 February comes next in 2044: a window in 2025 holds none,
  // and the walk through its seconds is cut.
  EXPECT_EQ(starts(occurrences("BEGIN:VEVENT\nUID:m\nDTSTART:20250101T000000Z\n"
                               "RRULE:FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=29;BYDAY=MO\nEND:VEVENT\n",
                               utc(2025, 1, 1), utc(2026, 1, 1))),
            (std::vector<long long>{utc(2025, 1, 1)}));
}

TEST(CalendarSeries, DenseRulesAreCutNotFollowedForever) {
  ScopedEnv local("TZ", "UTC");
  // Every second of a year is more than a listing reports of one series.
  std::vector<Event> e = occurrences("BEGIN:VEVENT\nUID:s\nDTSTART:20100101T000000Z\nRRULE:FREQ=SECONDLY\nEND:VEVENT\n",
                                     utc(2025, 1, 1), utc(2026, 1, 1));
  ASSERT_FALSE(e.empty());
  EXPECT_LE(e.size(), 20'000u);
  EXPECT_EQ(e.front().start, utc(2025, 1, 1));
  EXPECT_EQ(e.back().start, utc(2025, 1, 1) + static_cast<long long>(e.size()) - 1);
  // A long past does not cost: an hourly rule from 1990 lists the hours of
  // one day, in phase with its INTERVAL.
  e = occurrences("BEGIN:VEVENT\nUID:h\nDTSTART:19900101T010000Z\nRRULE:FREQ=HOURLY;INTERVAL=5\nEND:VEVENT\n",
                  utc(2025, 6, 1), utc(2025, 6, 2));
  std::vector<long long> want;
  for (long long t = utc(1990, 1, 1, 1); t < utc(2025, 6, 2); t += 5 * 3600) {
    if (t >= utc(2025, 6, 1)) want.push_back(t);
  }
  EXPECT_EQ(starts(e), want);
}

TEST(CalendarSeries, FixedStepRulesStartAtTheWindowAndCountExactly) {
  ScopedEnv local("TZ", "UTC");
  // Ten million minutes from 2000 end in January 2019: an hour of 2010 has
  // all its minutes, and a window after the end none, however far the
  // COUNT reaches back.
  const char* minutely =
      "BEGIN:VEVENT\nUID:m\nDTSTART:20000101T000000Z\nRRULE:FREQ=MINUTELY;COUNT=10000000\nEND:VEVENT\n";
  std::vector<long long> want;
  for (long long t = utc(2010, 6, 1); t < utc(2010, 6, 1, 1); t += 60) want.push_back(t);
  EXPECT_EQ(starts(occurrences(minutely, utc(2010, 6, 1), utc(2010, 6, 1, 1))), want);
  const long long last = utc(2000, 1, 1) + (10'000'000LL - 1) * 60;
  EXPECT_EQ(starts(occurrences(minutely, last - 90, last + 3600)), (std::vector<long long>{last - 60, last}));
  // Weeks are counted on the wall clock of the start's zone: 09:00 in
  // Berlin is 07:00Z in summer and 08:00Z in winter; the 1,000th instance
  // of every other week from 2000 falls on 2038-04-19.
  const char* weekly =
      "BEGIN:VEVENT\nUID:w\nDTSTART;TZID=Europe/Berlin:20000103T090000\nDURATION:PT1H\n"
      "RRULE:FREQ=WEEKLY;INTERVAL=2;COUNT=1000\nEXDATE;TZID=Europe/Berlin:20300610T090000\nEND:VEVENT\n";
  EXPECT_EQ(starts(occurrences(weekly, utc(2030, 6, 1), utc(2030, 7, 1))),
            (std::vector<long long>{utc(2030, 6, 24, 7)}));
  EXPECT_EQ(starts(occurrences(weekly, utc(2030, 12, 1), utc(2031, 1, 1))),
            (std::vector<long long>{utc(2030, 12, 9, 8), utc(2030, 12, 23, 8)}));
  EXPECT_EQ(starts(occurrences(weekly, utc(2038, 4, 1), utc(2038, 6, 1))),
            (std::vector<long long>{utc(2038, 4, 5, 7), utc(2038, 4, 19, 7)}));
}

TEST(CalendarSeries, FineGrainedZoneRulesAreDroppedNotExpanded) {
  ScopedEnv local("TZ", "UTC");
  for (const char* freq : {"HOURLY", "SECONDLY"}) {
    SCOPED_TRACE(freq);
    std::string item = std::string(
                           "BEGIN:VTIMEZONE\nTZID:Hostile\nBEGIN:STANDARD\nDTSTART:16010101T000000\n"
                           "TZOFFSETFROM:+0200\nTZOFFSETTO:+0200\nRRULE:FREQ=") +
                       freq +
                       "\nEND:STANDARD\nEND:VTIMEZONE\n"
                       "BEGIN:VEVENT\nUID:h\nDTSTART;TZID=Hostile:20250601T100000\nEND:VEVENT\n";
    EXPECT_EQ(starts(occurrences(item, utc(2025, 1, 1), utc(2026, 1, 1))), (std::vector<long long>{utc(2025, 6, 1, 8)}));
  }
}

TEST(CalendarSeries, OccurrencesShareTheirEventsTexts) {
  ScopedEnv local("TZ", "UTC");
  std::string notes(100'000, 'n');
  std::vector<Event> e = occurrences("BEGIN:VEVENT\nUID:d\nSUMMARY:daily\nDTSTART:19900101T080000Z\nDESCRIPTION:" + notes +
                                         "\nRRULE:FREQ=DAILY\nEND:VEVENT\n",
                                     utc(2025, 1, 1), utc(2025, 1, 11));
  ASSERT_EQ(e.size(), 10u);
  EXPECT_EQ(e[0].details->notes, notes);
  EXPECT_EQ(e[0].details.get(), e[9].details.get());
}

}  // namespace
}  // namespace tembro::test
