// The built helper on stores that are odd or hostile (FIFOs, huge files,
// thousands of old series), saves the store refuses, and new items read back
// by the peers that share the folders (khal, todoman).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "cli/json.h"
#include "fixtures/vdir.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tembro::test {
namespace {

using fixtures::addCalendar;
using fixtures::addItem;
using fixtures::eventsRoot;
using fixtures::remindersRoot;

const char* kZone = "America/New_York";
constexpr long long kMonday = 1803877200;  // 2027-03-01T00:00:00-05:00
constexpr long long kHour = 3600;
constexpr long long kDay = 86400;

// Runs one command in the given home and parses its reply. A refused command still exits 0 with
// nothing on standard error; the refusal is in the JSON as "ok": false, so callers check that
// field themselves.
Json helper(const std::string& home, const std::string& word, const std::string& json) {
  ProcessResult r = runHelper({word, json}, {.env = {{"HOME", home}, {"TZ", kZone}}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  return Json::parse(r.out);
}

// The commands take milliseconds while the constants are seconds: kMonday becomes "1803877200000",
// ready to be joined into the JSON text.
std::string ms(long long seconds) { return std::to_string(seconds * 1000); }

// Sorted because directory_iterator gives no fixed order. Hidden names are listed too, so a
// leftover temporary file would show.
std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CalendarStoreLimits, SavesTheStoreCannotHoldAreRefusedAndLeaveNothing) {
  TempDir home;
  std::string work = addCalendar(eventsRoot(home.path()), "work", "Work");
  std::string todo = addCalendar(remindersRoot(home.path()), "todo", "To do");
  const std::string years = "the date is outside the years 1000 to 2999 that calendar files can hold.";
  const std::string nul = "a text contains the character U+0000, which calendar files can't hold.";
  struct Case {
    const char* word;
    std::string args;
    std::string message;
  };
  // Swapping these two gives an end one hour before the start; the all-day case is refused for it
  // although both fall on the same local day. The out-of-range numbers land near the years 3015
  // and 702. U+0000 is written as a JSON escape because a real zero byte would end the
  // command-line argument early.
  const std::string at = ms(kMonday), later = ms(kMonday + kHour);
  const Case cases[] = {
      {"calendar-create", "{\"title\":\"t\",\"start\":33000000000000,\"end\":33000003600000}",
       "Calendar couldn't save the event: " + years},
      {"calendar-create", "{\"title\":\"t\",\"start\":-40000000000000,\"end\":" + at + "}",
       "Calendar couldn't save the event: " + years},
      {"calendar-create", "{\"title\":\"t\",\"start\":" + later + ",\"end\":" + at + "}",
       "Calendar couldn't save the event: the event ends before it starts."},
      {"calendar-create", "{\"title\":\"t\",\"allDay\":true,\"start\":" + later + ",\"end\":" + at + "}",
       "Calendar couldn't save the event: the event ends before it starts."},
      {"calendar-create", "{\"title\":\"a\\u0000b\",\"start\":" + at + ",\"end\":" + later + "}",
       "Calendar couldn't save the event: " + nul},
      {"calendar-create", "{\"title\":\"t\",\"notes\":\"x\\u0000\",\"start\":" + at + ",\"end\":" + later + "}",
       "Calendar couldn't save the event: " + nul},
      {"reminders-create", "{\"title\":\"t\",\"due\":33000000000000}", "Reminders couldn't save it: " + years},
      {"reminders-create", "{\"title\":\"t\",\"due\":33000000000000,\"dueHasTime\":false}",
       "Reminders couldn't save it: " + years},
      {"reminders-create", "{\"title\":\"t\",\"notes\":\"\\u0000\"}", "Reminders couldn't save it: " + nul},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // The whole reply is compared, so an extra field fails as well as a wrong message.
    EXPECT_EQ(helper(home.path(), c.word, c.args), (Json{{"ok", false}, {"code", "internal"}, {"message", c.message}}));
  }
  // The cases share these two folders, so one check after the loop covers them: the name file is
  // there, and no item or partial file was left by a refusal.
  EXPECT_EQ(entries(work), std::vector<std::string>{"displayname"});
  EXPECT_EQ(entries(todo), std::vector<std::string>{"displayname"});
  // The last years inside the range are written and read back.
  long long late = 32503420800;  // 2999-12-29T00:00:00Z
  // The event and the window of a day on either side stay inside 2999, so no bound of this listing
  // crosses the limit.
  Json made = helper(home.path(), "calendar-create",
                     "{\"title\":\"late\",\"start\":" + ms(late) + ",\"end\":" + ms(late + kHour) + "}");
  ASSERT_EQ(made["ok"], true) << made;
  Json listed = helper(home.path(), "calendar-list",
                       "{\"from\":" + ms(late - kDay) + ",\"to\":" + ms(late + kDay) + "}");
  ASSERT_EQ(listed["total"], 1) << listed;
  EXPECT_EQ(listed["events"][0]["start"], late * 1000);
}

TEST(CalendarStoreLimits, FifosAndHugeFilesAreSkippedNotWaitedFor) {
  TempDir home;
  std::string work = addCalendar(eventsRoot(home.path()), "work", "Work");
  std::string named = addCalendar(eventsRoot(home.path()), "named");
  std::string todo = addCalendar(remindersRoot(home.path()), "todo");
  addItem(work, "ok.ics", "BEGIN:VEVENT\nUID:ok\nSUMMARY:ok\nDTSTART:20270301T150000Z\nEND:VEVENT\n");
  addItem(todo, "ok.ics", "BEGIN:VTODO\nUID:t\nSUMMARY:task\nEND:VTODO\n");
  // Opening a FIFO to read blocks until something opens it to write, which nothing does here, so a
  // plain open would hang the run. The folder "named" was made without a display name, which
  // leaves that path free for a FIFO.
  for (const std::string& fifo : {work + "/x.ics", named + "/displayname", todo + "/y.ics"}) {
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  }
  // A sparse file of 40 GB costs nothing to make and would take all the
  // memory to read.
  {
    // ftruncate sets the length without writing data. The LL suffix is needed: 40 shifted left by
    // 30 doesn't fit in a 32-bit int.
    int fd = ::open((work + "/huge.ics").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, 40LL << 30), 0);
    ::close(fd);
  }
  Json r = helper(home.path(), "calendar-list", "{\"from\":" + ms(kMonday) + ",\"to\":" + ms(kMonday + kDay) + "}");
  ASSERT_EQ(r["ok"], true) << r;
  // The one event is ok.ics, at 10:00 in New York; the FIFO and the huge file beside it add
  // nothing and don't fail the listing.
  EXPECT_EQ(r["total"], 1);
  // A display name that is a FIFO counts as absent, so the folder's name stands in for it.
  EXPECT_EQ(r["calendars"], Json::array({"Work", "named"}));
  // The calendar stays usable for saving under its folder name. Equal start and end are accepted;
  // the first test shows that an end before the start is not.
  Json made = helper(home.path(), "calendar-create",
                     "{\"title\":\"n\",\"calendar\":\"named\",\"start\":" + ms(kMonday) + ",\"end\":" + ms(kMonday) + "}");
  EXPECT_EQ(made["ok"], true) << made;
  EXPECT_EQ(helper(home.path(), "reminders-list", "{}")["total"], 1);
}

TEST(CalendarStoreLimits, CancelledTasksCountAsCompleted) {
  TempDir home;
  std::string todo = addCalendar(remindersRoot(home.path()), "todo");
  addItem(todo, "a.ics", "BEGIN:VTODO\nUID:a\nSUMMARY:cancelled\nSTATUS:CANCELLED\nEND:VTODO\n");
  addItem(todo, "b.ics", "BEGIN:VTODO\nUID:b\nSUMMARY:open\nSTATUS:NEEDS-ACTION\nEND:VTODO\n");
  // Without includeCompleted the cancelled task is left out, as a completed one would be.
  Json open = helper(home.path(), "reminders-list", "{}");
  ASSERT_EQ(open["total"], 1) << open;
  EXPECT_EQ(open["reminders"][0]["title"], "open");
  Json all = helper(home.path(), "reminders-list", "{\"includeCompleted\":true}");
  ASSERT_EQ(all["total"], 2) << all;
  EXPECT_EQ(all["reminders"][0]["title"], "cancelled");
  EXPECT_EQ(all["reminders"][0]["completed"], true);
}

TEST(CalendarStoreLimits, ADueDateOutOfRangeIsNoDueDate) {
  TempDir home;
  std::string todo = addCalendar(remindersRoot(home.path()), "todo");
  // libical keeps such fields as written; normalised they would name
  // another day (month 13 of 2027 is January 2028).
  addItem(todo, "a.ics", "BEGIN:VTODO\nUID:a\nSUMMARY:a\nDUE:20271351T110000\nEND:VTODO\n");
  // Month 0 and day 51.
  addItem(todo, "b.ics", "BEGIN:VTODO\nUID:b\nSUMMARY:b\nDUE;VALUE=DATE:20270051\nEND:VTODO\n");
  // Month and day each look plausible, but February 2027 has 28 days, so the check has to know the
  // length of the month.
  addItem(todo, "c.ics", "BEGIN:VTODO\nUID:c\nSUMMARY:c\nDUE;VALUE=DATE:20270230\nEND:VTODO\n");
  // The valid control: 2028 is a leap year, so 29 February exists.
  addItem(todo, "d.ics", "BEGIN:VTODO\nUID:d\nSUMMARY:d\nDUE;VALUE=DATE:20280229\nEND:VTODO\n");
  Json r = helper(home.path(), "reminders-list", "{}");
  ASSERT_EQ(r["total"], 4) << r;
  for (const Json& item : r["reminders"]) {
    // A bad date drops the field and not the task, hence four tasks above. Comparing the two
    // booleans checks both directions: "d" must have a due date and the others must not.
    EXPECT_EQ(item.contains("due"), item["title"] == "d") << item;
  }
}

TEST(CalendarStoreLimits, OneDayOfAThousandDailySeriesSince2010) {
  TempDir home;
  std::string cal = addCalendar(eventsRoot(home.path()), "c");
  for (int i = 0; i < 1000; ++i) {
    char start[32];
    // Days stop at 28 so that every month has them, and hours run from 06 to 17. For i = 13 this
    // gives 20100214T071300. Each series has roughly 6,000 daily occurrences before the window
    // asked for.
    std::snprintf(start, sizeof start, "2010%02d%02dT%02d%02d00", 1 + i % 12, 1 + i % 28, 6 + i % 12, i % 60);
    addItem(cal, "d" + std::to_string(i) + ".ics",
            "BEGIN:VEVENT\nUID:d" + std::to_string(i) + "\nSUMMARY:daily\nDTSTART;TZID=Europe/Berlin:" + start +
                "\nDURATION:PT30M\nRRULE:FREQ=DAILY\nEND:VEVENT\n");
  }
  // 2027-03-01 in New York: every series once, at its Berlin wall time.
  Json r = helper(home.path(), "calendar-list",
                  "{\"from\":" + ms(kMonday) + ",\"to\":" + ms(kMonday + kDay) + ",\"limit\":2000}");
  ASSERT_EQ(r["ok"], true) << r;
  // The window is 06:00 to 06:00 in Berlin, and the starts lie between 06:00 and 17:59, so each
  // series falls in it exactly once. The limit of 2000 is high enough not to cut the list.
  EXPECT_EQ(r["total"], 1000);
  // Berlin is UTC+1 then: 06:00 there is midnight in New York.
  EXPECT_EQ(r["events"][0]["start"], (kMonday + 0 * kHour) * 1000);
}

// 600 series, one a second each, started a second apart: 50 million
// occurrences in the day. The listing keeps the 100,000 earliest, ties in
// store order, whichever of the workers that share a large store read them.
TEST(CalendarStoreLimits, DenseSeriesKeepTheEarliestOfTheListingsBudget) {
  TempDir home;
  std::string cal = addCalendar(eventsRoot(home.path()), "c");
  constexpr int kSeries = 600;
  for (int i = 0; i < kSeries; ++i) {
    char name[8], start[32];
    // Three digits make the order of the file names the numeric order, which the tie check below
    // relies on.
    std::snprintf(name, sizeof name, "s%03d", i);
    // Minutes and seconds of i: 75 gives 05:01:15Z, which is kMonday + 75.
    std::snprintf(start, sizeof start, "20270301T05%02d%02dZ", i / 60, i % 60);  // kMonday + i
    addItem(cal, std::string(name) + ".ics",
            std::string("BEGIN:VEVENT\nUID:") + name + "\nSUMMARY:" + name + "\nDTSTART:" + start +
                "\nDURATION:PT1S\nRRULE:FREQ=SECONDLY\nEND:VEVENT\n");
  }
  Json r = helper(home.path(), "calendar-list",
                  "{\"from\":" + ms(kMonday) + ",\"to\":" + ms(kMonday + kDay) + ",\"limit\":100000}");
  ASSERT_EQ(r["ok"], true);
  // The total stops at the budget too, instead of counting the millions of occurrences in the day.
  ASSERT_EQ(r["total"], 100'000);
  ASSERT_EQ(r["events"].size(), 100'000u);
  std::size_t k = 0;
  // At second t the series 0 to t have started, so the expected order is s000, then s000 s001, and
  // so on. Seconds 0 to 445 give 446 * 447 / 2 = 99,681 entries, and second 446 supplies the last
  // 319, ending at s318.
  for (long long t = 0; k < 100'000; ++t) {
    for (int i = 0; i <= std::min<long long>(t, kSeries - 1) && k < 100'000; ++i, ++k) {
      const Json& e = r["events"][k];
      char name[8];
      std::snprintf(name, sizeof name, "s%03d", i);
      // ASSERT stops at the first wrong entry; one shift in the order would otherwise report
      // nearly every later one.
      ASSERT_EQ(e["start"], (kMonday + t) * 1000) << k;
      ASSERT_EQ(e["title"], name) << k;
    }
  }
}

// Folders written by the helper, read by the peers that share them.
class PeerReadBack : public ::testing::Test {
 protected:
  TempDir dir;
  // Built from dir, so it must stay declared after it: members are initialised in order of
  // declaration.
  std::string home = dir / "home";
  // The XDG folders point into the temporary directory, which keeps the peers away from the
  // settings and caches of whoever runs the tests.
  std::map<std::string, std::optional<std::string>> env() const {
    return {{"HOME", home},
            {"TZ", kZone},
            {"XDG_CACHE_HOME", dir / "cache"},
            {"XDG_DATA_HOME", dir / "data"},
            {"XDG_CONFIG_HOME", dir / "config"}};
  }
};

TEST_F(PeerReadBack, KhalAndTodomanReadWhatTheHelperCreated) {
  std::string work = addCalendar(eventsRoot(home), "work", "Work");
  addCalendar(remindersRoot(home), "todo", "To do");
  auto create = [&](const char* word, const std::string& args) {
    Json r = helper(home, word, args);
    EXPECT_EQ(r["ok"], true) << r;
  };
  // The comma, semicolon and backslash need escaping in iCalendar text. Four backslashes here are
  // two in the JSON and one in the notes.
  create("calendar-create", "{\"title\":\"Dentist, 2; x\",\"notes\":\"a\\\\b\",\"start\":" + ms(kMonday + 10 * kHour) +
                                ",\"end\":" + ms(kMonday + 11 * kHour) + "}");
  // The end is the midnight after the day, so this covers 2 March alone.
  create("calendar-create", "{\"title\":\"Off\",\"allDay\":true,\"start\":" + ms(kMonday + kDay) + ",\"end\":" +
                                ms(kMonday + 2 * kDay) + "}");
  create("reminders-create", "{\"title\":\"Buy milk\",\"due\":" + ms(kMonday + 10 * kHour) + "}");
  // Same moment as the task above, but with the time declared meaningless; the day must survive
  // and the hour must not.
  create("reminders-create", "{\"title\":\"Day\",\"due\":" + ms(kMonday + 10 * kHour) + ",\"dueHasTime\":false}");

  writeFile(dir / "khal.conf",
            "[calendars]\n[[work]]\npath = " + work +
                "\n[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\nlongdateformat = %Y-%m-%d\n"
                "datetimeformat = %Y-%m-%d %H:%M\nlongdatetimeformat = %Y-%m-%d %H:%M\n"
                "local_timezone = America/New_York\ndefault_timezone = America/New_York\n[sqlite]\npath = " +
                dir / "khal.db" + "\n");
  // The first argument is the program's own name. Two days from 1 March take in both events.
  ProcessResult khal = runProcess("/usr/bin/khal", {"khal", "-c", dir / "khal.conf", "list", "2027-03-01", "2d"}, {.env = env()});
  EXPECT_EQ(khal.status, 0) << khal.err;
  // The exact output shows that the escapes were undone and that the all-day event appears on one
  // day without a time.
  EXPECT_EQ(khal.out, "Monday, 2027-03-01\n10:00-11:00 Dentist, 2; x :: a\\b\nTuesday, 2027-03-02\n Off\n") << khal.err;

  writeFile(dir / "todoman.py", "path = \"" + remindersRoot(home) + "/*\"\ndate_format = \"%Y-%m-%d\"\n"
                                "time_format = \"%H:%M\"\ncache_path = \"" + dir / "todoman.sqlite3" + "\"\n");
  ProcessResult todo = runProcess("/usr/bin/todoman", {"todoman", "--config", dir / "todoman.py", "--porcelain", "list"}, {.env = env()});
  ASSERT_EQ(todo.status, 0) << todo.err;
  Json tasks = Json::parse(todo.out);
  ASSERT_EQ(tasks.size(), 2u) << todo.out;
  std::map<std::string, long long> due;
  // Keyed by title because the listing order isn't under test. The size check above comes first,
  // since a duplicate title would vanish in the map.
  for (const Json& t : tasks) due[t["summary"]] = t["due"].get<long long>();
  EXPECT_EQ(due["Buy milk"], kMonday + 10 * kHour);
  // Due at 10:00 but saved as a date, it comes back as local midnight.
  EXPECT_EQ(due["Day"], kMonday);
}

}  // namespace
}  // namespace tembro::test
