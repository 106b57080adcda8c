// The calendar commands through the built binary on fixture homes of vdir
// folders, with the local zone fixed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>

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

// One run: exit 0, one line, nothing on standard error.
Json helper(const std::string& home, const std::string& tz, const std::string& word, const std::string& json = "{}") {
  // The zone is a parameter so that one store can be read as if from different places, as the
  // all-day test does with Tokyo and New York.
  ProcessResult r = runHelper({word, json}, {.env = {{"HOME", home}, {"TZ", tz}}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The first newline must also be the last character, which rules out a second line and a missing
  // line end alike.
  EXPECT_TRUE(!r.out.empty() && r.out.back() == '\n' && r.out.find('\n') == r.out.size() - 1) << r.out;
  return Json::parse(r.out);
}

std::string ms(long long seconds) { return std::to_string(seconds * 1000); }

// The extra text goes in unchanged before the closing brace, so it has to begin with a comma, as
// in ,"limit":0.
std::string window(long long from, long long to, const std::string& extra = "") {
  return "{\"from\":" + ms(from) + ",\"to\":" + ms(to) + extra + "}";
}

// Keeps the order of the reply, so comparing the result with a list checks sorting as well as
// content.
std::vector<std::string> titles(const Json& r, const char* key) {
  std::vector<std::string> out;
  for (const Json& e : r[key]) out.push_back(e["title"]);
  return out;
}

const char* kNewYork = "America/New_York";

// 2027-03-01T00:00:00-05:00, a Monday.
constexpr long long kMonday = 1803877200;
constexpr long long kHour = 3600;
// A fixed length, equal to a local day only where the clocks don't change. The New York windows in
// these tests end before the change of 14 March.
constexpr long long kDay = 86400;

// The state is read from the mode of the root folder. The commands are given arguments that would
// be refused as invalid, so a "denied" shows that access was checked first.
TEST(CalendarVdir, AccessFollowsTheRootFoldersBeforeAnyArgument) {
  TempDir home;
  const std::string denied =
      "Tembro Desktop isn't allowed to read the calendar. Ask the owner to allow it in Tembro Desktop: Settings → "
      "Your computer → Mac apps (or System Settings → Privacy & Security → Calendars).";
  // Missing: never determined, and the request that answers at once
  // changes nothing.
  Json missing = helper(home.path(), kNewYork, "calendar-list", "{\"from\":\"no\"}");
  EXPECT_EQ(missing, (Json{{"ok", false}, {"code", "denied"}, {"message", denied}}));
  // Asked after the refused listing: the folder is still missing, so that call didn't create it.
  EXPECT_EQ(helper(home.path(), kNewYork, "perm-status")["calendar"], "not_determined");

  std::string root = eventsRoot(home.path());
  makeDirs(root);
  struct Case {
    mode_t mode;
    const char* state;
  };
  // Write and search without read is "write_only"; read and search without write is already
  // "granted".
  for (Case c : {Case{0000, "denied"}, Case{0333, "write_only"}, Case{0555, "granted"}, Case{0700, "granted"}}) {
    SCOPED_TRACE(c.state);
    ASSERT_EQ(::chmod(root.c_str(), c.mode), 0);
    EXPECT_EQ(helper(home.path(), kNewYork, "perm-status")["calendar"], c.state);
    Json r = helper(home.path(), kNewYork, "calendar-create", "{}");
    // The empty object lacks what an event needs, so "invalid" means the command got past the
    // access check. "write_only" is refused even for a create.
    EXPECT_EQ(r["code"], std::string(c.state) == "granted" ? "invalid" : "denied");
  }
  // A file where the folder should be refuses too.
  writeFile(remindersRoot(home.path()), "");
  // The events root is at mode 0700 by now, so this refusal comes from the reminders root alone:
  // the two are judged separately.
  EXPECT_EQ(helper(home.path(), kNewYork, "reminders-list")["code"], "denied");
}

// The window runs from Monday 00:00 to Wednesday 00:00 in New York. An event that ends at "from"
// or starts at "to" is out, while one of zero length at "from" is in.
TEST(CalendarVdir, WindowOverlapRecurrenceAndOverrides) {
  TempDir home;
  std::string work = addCalendar(eventsRoot(home.path()), "work", "Work");
  addItem(work, "a.ics",
          "BEGIN:VEVENT\nUID:ends-at-from\nSUMMARY:ends at from\n"
          "DTSTART;TZID=America/New_York:20270228T230000\nDTEND;TZID=America/New_York:20270301T000000\nEND:VEVENT\n");
  // 05:00 UTC is midnight in New York, exactly the start of the window.
  addItem(work, "b.ics",
          "BEGIN:VEVENT\nUID:zero\nSUMMARY:zero length at from\n"
          "DTSTART:20270301T050000Z\nDTEND:20270301T050000Z\nEND:VEVENT\n");
  addItem(work, "c.ics",
          "BEGIN:VEVENT\nUID:starts-at-to\nSUMMARY:starts at to\n"
          "DTSTART;TZID=America/New_York:20270303T000000\nDURATION:PT1H\nEND:VEVENT\n");
  // 23:30 on Sunday to 00:30 on Monday, local time: it begins before the window but overlaps it.
  addItem(work, "d.ics",
          "BEGIN:VEVENT\nUID:straddles\nSUMMARY:straddles from\n"
          "DTSTART:20270301T043000Z\nDURATION:PT1H\nEND:VEVENT\n");
  // Daily at 09:00 New York: 1 March skipped, 2 March moved to the 4th
  // (out of the window), and the instance of 5 March moved into it.
  addItem(work, "daily.ics",
          "BEGIN:VEVENT\nUID:daily\nSUMMARY:daily\n"
          "DTSTART;TZID=America/New_York:20270225T090000\nDTEND;TZID=America/New_York:20270225T093000\n"
          "RRULE:FREQ=DAILY\nEXDATE;TZID=America/New_York:20270301T090000\nEND:VEVENT\n"
          "BEGIN:VEVENT\nUID:daily\nSUMMARY:daily moved out\nRECURRENCE-ID;TZID=America/New_York:20270302T090000\n"
          "DTSTART;TZID=America/New_York:20270304T090000\nDTEND;TZID=America/New_York:20270304T093000\nEND:VEVENT\n"
          "BEGIN:VEVENT\nUID:daily\nSUMMARY:daily moved in\nRECURRENCE-ID:20270305T140000Z\n"
          "DTSTART;TZID=America/New_York:20270302T150000\nDTEND;TZID=America/New_York:20270302T160000\nEND:VEVENT\n");
  // RDATE repeating DTSTART gives it once.
  addItem(work, "rdate.ics",
          "BEGIN:VEVENT\nUID:r\nSUMMARY:rdate\nDTSTART:20270301T200000Z\nDURATION:PT30M\n"
          "RDATE:20270301T200000Z,20270302T210000Z\nEND:VEVENT\n");
  // From here on, files that hold no usable item. None of them may fail the listing or add to it.
  writeFile(work + "/broken.ics", "BEGIN:VCALENDAR\nBEGIN:VEVENT\nDTSTART:garbage\n\x01\xff\nEND:VCALENDAR");
  writeFile(work + "/empty.ics", "");
  // The run must keep that warning to itself, because helper() expects an empty standard error.
  writeFile(work + "/orphan-end.ics", "END:VEVENT\r\nEND:VCALENDAR\r\n");  // libical warns on stderr
  // Not named .ics, so it isn't taken for an item.
  writeFile(work + "/notes.txt", "not an item");

  Json r = helper(home.path(), kNewYork, "calendar-list", window(kMonday, kMonday + 2 * kDay));
  ASSERT_EQ(r["ok"], true) << r;
  // Sorted by start, across files. The plain "daily" is missing because its Monday instance is
  // excluded and its Tuesday one is moved to the 4th.
  EXPECT_EQ(titles(r, "events"),
            (std::vector<std::string>{"straddles from", "zero length at from", "rdate", "daily moved in", "rdate"}));
  // The override names its instance as 14:00 UTC on 5 March, while the series is written in New
  // York time. Both mean 09:00 there, so they have to be matched as instants and not as text.
  EXPECT_EQ(r["events"][3]["start"], (kMonday + kDay + 15 * kHour) * 1000);
  EXPECT_EQ(r["events"][3]["end"], (kMonday + kDay + 16 * kHour) * 1000);
  // The second RDATE, 21:00 UTC on Tuesday, is 16:00 in New York.
  EXPECT_EQ(r["events"][4]["start"], (kMonday + kDay + 16 * kHour) * 1000);

  // The query ignores case. The wider window also takes in the 4th, where the moved instance and
  // the regular one share a start.
  Json week = helper(home.path(), kNewYork, "calendar-list", window(kMonday, kMonday + 7 * kDay, ",\"query\":\"DAILY\""));
  // The 4 March instance and the one moved there tie: store order. The 5th
  // is the one moved in.
  EXPECT_EQ(titles(week, "events"),
            (std::vector<std::string>{"daily moved in", "daily", "daily", "daily moved out", "daily", "daily"}));
  // Wednesday 3 March at 09:00, the first regular instance left after the exclusion and the move.
  EXPECT_EQ(week["events"][1]["start"], (kMonday + 2 * kDay + 9 * kHour) * 1000);

  // "from" after "to" finds nothing.
  EXPECT_EQ(helper(home.path(), kNewYork, "calendar-list", window(kMonday + kDay, kMonday))["total"], 0);
}

TEST(CalendarVdir, AllDayEventsStartAtLocalMidnightOfTheirDays) {
  TempDir home;
  std::string cal = addCalendar(eventsRoot(home.path()), "c");
  // DTEND is exclusive: an end of 6 March covers the 4th and the 5th.
  addItem(cal, "two-days.ics",
          "BEGIN:VEVENT\nUID:x\nSUMMARY:two days\nDTSTART;VALUE=DATE:20270304\nDTEND;VALUE=DATE:20270306\nEND:VEVENT\n");
  addItem(cal, "one-day.ics", "BEGIN:VEVENT\nUID:y\nSUMMARY:one day\nDTSTART;VALUE=DATE:20270310\nEND:VEVENT\n");
  // Tokyo is nine hours ahead: 4 March starts at 15:00 UTC on 3 March.
  const long long tokyoMarch4 = 1804086000;
  // A window of the last hour of 3 March in UTC reaches the event there...
  Json tokyo = helper(home.path(), "Asia/Tokyo", "calendar-list", window(tokyoMarch4 + 8 * kHour, tokyoMarch4 + 9 * kHour));
  // Checked with ASSERT because the next line reads the first entry.
  ASSERT_EQ(tokyo["events"].size(), 1u) << tokyo;
  // The end is the midnight after the last day, two days after the start. Comparing the whole
  // object also shows that absent fields are left out and not sent empty.
  EXPECT_EQ(tokyo["events"][0], (Json{{"title", "two days"}, {"start", tokyoMarch4 * 1000}, {"end", (tokyoMarch4 + 2 * kDay) * 1000},
                                      {"allDay", true}, {"calendar", "c"}}));
  // ...but not in New York, where the day has not begun.
  EXPECT_EQ(helper(home.path(), kNewYork, "calendar-list", window(tokyoMarch4 + 8 * kHour, tokyoMarch4 + 9 * kHour))["total"], 0);
  // A date without an end lasts one day; the spring change of 14 March is
  // far enough away not to touch it.
  Json one = helper(home.path(), kNewYork, "calendar-list", window(kMonday + 9 * kDay, kMonday + 10 * kDay));
  ASSERT_EQ(one["events"].size(), 1u);
  // 86,400,000 ms: the missing DTEND becomes the next local midnight.
  EXPECT_EQ(one["events"][0]["end"].get<double>() - one["events"][0]["start"].get<double>(), kDay * 1000.0);
}

// Covers which fields a query looks in, and where notes and attendees are cut in the reply.
TEST(CalendarVdir, EventFieldsQueryAndCuts) {
  TempDir home;
  std::string cal = addCalendar(eventsRoot(home.path()), "c", "Team");
  // 520 characters of three bytes each, which is 1,040 code points. Counting bytes or code points
  // would cut the notes far too early.
  std::string longNotes;
  for (int i = 0; i < 520; ++i) longNotes += "e\xCC\x81";  // "é" as two code points, one character
  std::string attendees;
  // Five more than the 20 that are returned.
  for (int i = 0; i < 25; ++i) {
    std::string addr = "p" + std::to_string(i) + "@example.org";
    // Three forms: a name of its own, a name that merely repeats the address, and no name. The
    // last two must both come out as the bare address.
    if (i == 0) attendees += "ATTENDEE;CN=Ana Lima:mailto:" + addr + "\n";
    else if (i == 1) attendees += "ATTENDEE;CN=" + addr + ":mailto:" + addr + "\n";
    else attendees += "ATTENDEE:mailto:" + addr + "\n";
  }
  // The word "needle" sits after the 520 characters, beyond the part of the notes that is
  // returned.
  addItem(cal, "big.ics",
          "BEGIN:VEVENT\nUID:big\nSUMMARY:Planning\nDTSTART:20270301T150000Z\nDTEND:20270301T160000Z\n"
          "LOCATION:Room 1\nURL:https://example.org/p\nDESCRIPTION:" +
              longNotes + " needle\n" + attendees + "END:VEVENT\n");
  addItem(cal, "where.ics",
          "BEGIN:VEVENT\nUID:w\nSUMMARY:Lunch\nDTSTART:20270301T170000Z\nDTEND:20270301T180000Z\n"
          "LOCATION:Café Nord\nEND:VEVENT\n");
  // No title, an empty location and no end.
  addItem(cal, "bare.ics", "BEGIN:VEVENT\nUID:b\nDTSTART:20270301T190000Z\nLOCATION:\nEND:VEVENT\n");

  // The query is placed in the JSON as it is, so it can't contain quotes or backslashes.
  auto query = [&](const std::string& q) {
    return titles(helper(home.path(), kNewYork, "calendar-list", window(kMonday, kMonday + kDay, ",\"query\":\"" + q + "\"")),
                  "events");
  };
  // Found although the returned notes don't contain it: the search runs on the full text, before
  // the cut.
  EXPECT_EQ(query("NEEDLE"), std::vector<std::string>{"Planning"});  // past the 500th character
  // Matches the location, and the case of É has to be ignored as well as that of the ASCII
  // letters.
  EXPECT_EQ(query("CAFÉ"), std::vector<std::string>{"Lunch"});
  EXPECT_EQ(query("lunch"), std::vector<std::string>{"Lunch"});
  // An empty query filters nothing, and the event without a title is listed with an empty one.
  EXPECT_EQ(query(""), (std::vector<std::string>{"Planning", "Lunch", ""}));

  Json r = helper(home.path(), kNewYork, "calendar-list", window(kMonday, kMonday + kDay));
  const Json& big = r["events"][0];
  // 500 characters as a reader counts them, so no letter is parted from its accent.
  std::string cut;
  for (int i = 0; i < 500; ++i) cut += "e\xCC\x81";
  EXPECT_EQ(big["notes"], cut);
  EXPECT_EQ(big["url"], "https://example.org/p");
  ASSERT_EQ(big["attendees"].size(), 20u);
  EXPECT_EQ(big["attendees"][0], "Ana Lima <p0@example.org>");
  EXPECT_EQ(big["attendees"][1], "p1@example.org");
  // The first 20 are kept in the order of the file.
  EXPECT_EQ(big["attendees"][19], "p19@example.org");
  // Empty texts are left out; a missing end is the start.
  EXPECT_EQ(r["events"][2], (Json{{"title", ""}, {"start", (kMonday + 14 * kHour) * 1000},
                                  {"end", (kMonday + 14 * kHour) * 1000}, {"allDay", false}, {"calendar", "Team"}}));

  Json none = helper(home.path(), kNewYork, "calendar-list", window(kMonday, kMonday + kDay, ",\"limit\":0"));
  // A limit of 0 is honoured as such: the list is empty, while the total still counts the three
  // matches.
  EXPECT_EQ(none["events"], Json::array());
  EXPECT_EQ(none["total"], 3);
}

TEST(CalendarVdir, TitlesSortByCharacterCodeAndCreateReadsBack) {
  TempDir home;
  std::string root = eventsRoot(home.path());
  // The folder names put the calendars in the order Shared, zeta, Éclair, Beta, which differs from
  // the order by title, so the checks below can tell the two apart.
  addCalendar(root, "1-zeta", "zeta");
  std::string ro = addCalendar(root, "0-shared", "Shared");
  addCalendar(root, "2-alpha", "Éclair");
  addCalendar(root, "Beta");  // no displayname: the folder's name
  fixtures::makeReadOnly(ro);

  // Left without its closing brace so that a calendar can be added to the same text.
  std::string create = "{\"title\":\"Dentist\",\"start\":" + ms(kMonday + 10 * kHour) + ",\"end\":" +
                       ms(kMonday + 11 * kHour) + ",\"notes\":\"Line one\\nLine, two; three\",\"location\":\"\"";
  // Read-only by name is refused even with a default; no name takes the
  // first writable calendar in store order.
  Json refused = helper(home.path(), kNewYork, "calendar-create", create + ",\"calendar\":\"shared\"}");
  // The calendars offered are the writable ones, sorted by character code: B, then z, then É,
  // which comes after the ASCII letters.
  EXPECT_EQ(refused["message"], "There's no calendar called “shared”. Available: Beta, zeta, Éclair.");
  Json made = helper(home.path(), kNewYork, "calendar-create", create + "}");
  ASSERT_EQ(made["ok"], true) << made;
  // First in store order is the read-only 0-shared, so the choice moves on to 1-zeta.
  EXPECT_EQ(made["calendar"], "zeta");
  std::string id = made["id"];
  // The id returned is the file's name without its extension.
  EXPECT_TRUE(std::filesystem::exists(root + "/1-zeta/" + id + ".ics"));

  Json r = helper(home.path(), kNewYork, "calendar-list", window(kMonday, kMonday + kDay));
  // Listing includes the read-only calendar that creating leaves out.
  EXPECT_EQ(r["calendars"], Json::array({"Beta", "Shared", "zeta", "Éclair"}));
  ASSERT_EQ(r["events"].size(), 1u);
  // The line break, comma and semicolon in the notes survive the round trip, and the empty
  // location is not returned.
  EXPECT_EQ(r["events"][0], (Json{{"title", "Dentist"}, {"start", (kMonday + 10 * kHour) * 1000},
                                  {"end", (kMonday + 11 * kHour) * 1000}, {"allDay", false}, {"calendar", "zeta"},
                                  {"notes", "Line one\nLine, two; three"}}));

  // An all-day create covers the local day it names.
  Json day = helper(home.path(), kNewYork, "calendar-create",
                    "{\"title\":\"Off\",\"allDay\":true,\"start\":" + ms(kMonday + 2 * kDay) + ",\"end\":" +
                        ms(kMonday + 3 * kDay) + ",\"calendar\":\"ZETA\"}");
  // "ZETA" finds "zeta": calendar names are matched without regard to case.
  ASSERT_EQ(day["ok"], true) << day;
  Json listed = helper(home.path(), kNewYork, "calendar-list", window(kMonday + 2 * kDay, kMonday + 3 * kDay));
  ASSERT_EQ(listed["events"].size(), 1u);
  EXPECT_EQ(listed["events"][0]["allDay"], true);
  EXPECT_EQ(listed["events"][0]["start"], (kMonday + 2 * kDay) * 1000);
  EXPECT_EQ(listed["events"][0]["end"], (kMonday + 3 * kDay) * 1000);

  // No writable calendar at all.
  TempDir other;
  // A separate home whose one calendar is read-only, so no default is left to choose.
  fixtures::makeReadOnly(addCalendar(eventsRoot(other.path()), "only"));
  EXPECT_EQ(helper(other.path(), kNewYork, "calendar-create", create + "}")["message"],
            "This Mac has no calendar to add events to.");
}

TEST(CalendarVdir, RemindersSortedByDueMomentWithUndatedLast) {
  TempDir home;
  std::string errands = addCalendar(remindersRoot(home.path()), "errands", "Errands");
  // One more than the 300 characters of notes that are returned.
  std::string notes301;
  for (int i = 0; i < 301; ++i) notes301 += "\xF0\x9F\x91\x8D";  // one emoji each
  addItem(errands, "1.ics", "BEGIN:VTODO\nUID:1\nSUMMARY:undated\nDESCRIPTION:" + notes301 + "\nEND:VTODO\n");
  // No zone and no Z, so the time is local. Priority 0 means undefined in iCalendar and must not
  // be returned.
  addItem(errands, "2.ics", "BEGIN:VTODO\nUID:2\nSUMMARY:timed\nDUE:20270304T100000\nPRIORITY:0\nEND:VTODO\n");
  addItem(errands, "3.ics", "BEGIN:VTODO\nUID:3\nSUMMARY:day\nDUE;VALUE=DATE:20270304\nPRIORITY:5\nEND:VTODO\n");
  addItem(errands, "4.ics", "BEGIN:VTODO\nUID:4\nSUMMARY:utc\nDUE:20270303T230000Z\nEND:VTODO\n");
  // Completed by its status here, and by a completion time without a status in the next one.
  // Either is enough.
  addItem(errands, "5.ics", "BEGIN:VTODO\nUID:5\nSUMMARY:done\nSTATUS:COMPLETED\nDUE;VALUE=DATE:20270101\nEND:VTODO\n");
  addItem(errands, "6.ics", "BEGIN:VTODO\nUID:6\nSUMMARY:done too\nCOMPLETED:20270101T000000Z\nEND:VTODO\n");
  // With no title and no date it is still a task, listed with an empty title.
  addItem(errands, "7.ics", "BEGIN:VTODO\nUID:7\nEND:VTODO\n");

  Json r = helper(home.path(), kNewYork, "reminders-list");
  ASSERT_EQ(r["ok"], true) << r;
  // "day" counts as 00:00 on the 4th, ahead of "timed" at 10:00 on the same date. The two without
  // a date follow in file order.
  EXPECT_EQ(titles(r, "reminders"), (std::vector<std::string>{"utc", "day", "timed", "undated", ""}));
  // Seven tasks less the two completed.
  EXPECT_EQ(r["total"], 5);
  EXPECT_EQ(r["reminders"][0]["due"], (kMonday + 2 * kDay + 18 * kHour) * 1000);  // 18:00 in New York
  EXPECT_EQ(r["reminders"][1], (Json{{"title", "day"}, {"list", "Errands"}, {"completed", false},
                                     {"due", (kMonday + 3 * kDay) * 1000}, {"dueHasTime", false}, {"priority", 5}}));
  EXPECT_EQ(r["reminders"][2]["dueHasTime"], true);
  EXPECT_FALSE(r["reminders"][2].contains("priority"));
  // Each emoji takes four bytes, so 300 characters are 1,200 bytes and the cut falls between two
  // of them.
  EXPECT_EQ(r["reminders"][3]["notes"], notes301.substr(0, 300 * 4));

  Json all = helper(home.path(), kNewYork, "reminders-list", "{\"includeCompleted\":true,\"limit\":2}");
  // "done" was due on 1 January and comes first. "done too" has a completion time but no due date,
  // so it isn't placed by that time.
  EXPECT_EQ(titles(all, "reminders"), (std::vector<std::string>{"done", "utc"}));
  // The limit shortens the list and not the total.
  EXPECT_EQ(all["total"], 7);
  EXPECT_EQ(helper(home.path(), kNewYork, "reminders-list", "{\"list\":\"Home\"}")["message"],
            "There's no list called “Home”. Available: Errands.");
}

TEST(CalendarVdir, ReminderCreateKeepsTheLocalDayAndTheExactAlarm) {
  TempDir home;
  std::string errands = addCalendar(remindersRoot(home.path()), "errands", "Errands");
  // 2027-03-04T20:30:15.5Z is already 5 March in Tokyo.
  const std::string due = "1804192215500";
  // Sent with dueHasTime false, so only the day in Tokyo matters. No list is named, and the single
  // one is used.
  ASSERT_EQ(helper(home.path(), "Asia/Tokyo", "reminders-create",
                   "{\"title\":\"day\",\"due\":" + due + ",\"dueHasTime\":false}")["list"],
            "Errands");
  // The same instant without dueHasTime, which then counts as having a time.
  ASSERT_EQ(helper(home.path(), "Asia/Tokyo", "reminders-create", "{\"title\":\"timed\",\"due\":" + due + "}")["list"],
            "Errands");
  Json r = helper(home.path(), "Asia/Tokyo", "reminders-list");
  ASSERT_EQ(r["reminders"].size(), 2u) << r;
  // The day: local midnight of 5 March in Tokyo. The time: to the minute.
  EXPECT_EQ(r["reminders"][0], (Json{{"title", "day"}, {"list", "Errands"}, {"completed", false},
                                     {"due", 1804172400000.0}, {"dueHasTime", false}}));
  // 20:30:00 UTC: the 15.5 seconds are dropped from the due time.
  EXPECT_EQ(r["reminders"][1]["due"], 1804192200000.0);
  EXPECT_EQ(r["reminders"][1]["dueHasTime"], true);

  // The files themselves are read because the listing doesn't show alarms. They are joined in no
  // fixed order, which is fine as the checks only search for text.
  std::string files;
  for (const auto& entry : std::filesystem::directory_iterator(errands)) {
    if (entry.path().extension() == ".ics") files += readFile(entry.path());
  }
  EXPECT_NE(files.find("DUE;VALUE=DATE:20270305\r\n"), std::string::npos) << files;
  // Written as Tokyo wall time, 05:30, with no Z and no zone.
  EXPECT_NE(files.find("DUE:20270305T053000\r\n"), std::string::npos) << files;
  // One alarm, at the instant to the second, on the timed one only.
  EXPECT_NE(files.find("TRIGGER;VALUE=DATE-TIME:20270304T203015Z\r\n"), std::string::npos) << files;
  // The first and the last match are the same, so there is no second alarm.
  EXPECT_EQ(files.find("BEGIN:VALARM"), files.rfind("BEGIN:VALARM"));
}

TEST(CalendarVdir, LargeStoresKeepStoreOrder) {
  // Enough items to be read by several threads; all start together, so the
  // listing shows the store's order.
  TempDir home;
  // 800 names, from a000 to a399 and then b000 to b399. The zero padding makes file name order
  // equal to the order in which they are made.
  std::vector<std::string> expected;
  for (const char* folder : {"a", "b"}) {
    std::string cal = addCalendar(eventsRoot(home.path()), folder);
    for (int i = 0; i < 400; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "%s%03d", folder, i);
      addItem(cal, std::string(name) + ".ics",
              std::string("BEGIN:VEVENT\nUID:") + name + "\nSUMMARY:" + name + "\nDTSTART:20270301T150000Z\nEND:VEVENT\n");
      expected.push_back(name);
    }
  }
  Json r = helper(home.path(), kNewYork, "calendar-list", window(kMonday, kMonday + kDay, ",\"limit\":1000"));
  // The starts are equal and give no order, so results joined as the threads finish, and not in
  // store order, would fail here.
  EXPECT_EQ(titles(r, "events"), expected);
}

TEST(CalendarVdir, ConcurrentCreatesEachLeaveOneCompleteItem) {
  TempDir home;
  std::string work = addCalendar(eventsRoot(home.path()), "work", "Work");
  std::vector<std::future<Json>> runs;
  for (int i = 0; i < 8; ++i) {
    // The async policy starts each run on its own thread, so eight helpers can write to the folder
    // at once. The index is captured by value because the loop goes on changing it.
    runs.push_back(std::async(std::launch::async, [&, i] {
      return helper(home.path(), kNewYork, "calendar-create",
                    "{\"title\":\"parallel " + std::to_string(i) + "\",\"start\":" + ms(kMonday + i * kHour) +
                        ",\"end\":" + ms(kMonday + i * kHour + 600) + "}");
    }));
  }
  std::set<std::string> ids;
  // get() waits for each run, so all eight have finished before the folder is read.
  for (auto& run : runs) ids.insert(run.get()["id"].get<std::string>());
  // A set drops duplicates, so eight entries mean that no two runs were given the same id.
  EXPECT_EQ(ids.size(), 8u);
  int items = 0;
  for (const auto& entry : std::filesystem::directory_iterator(work)) {
    std::string name = entry.path().filename();
    if (name == "displayname") continue;
    ASSERT_EQ(entry.path().extension(), ".ics") << name;  // no temporary left
    std::string text = readFile(entry.path());
    // rfind with position 0 tests for a prefix. Together with the closing line below it shows that
    // the file was written from start to end.
    EXPECT_EQ(text.rfind("BEGIN:VCALENDAR\r\n", 0), 0u);
    EXPECT_NE(text.find("END:VCALENDAR\r\n"), std::string::npos);
    // Ties each file to an id that was reported, so no item is there under a name its creator
    // doesn't know.
    EXPECT_TRUE(ids.count(entry.path().stem()));
    ++items;
  }
  EXPECT_EQ(items, 8);
  // The starts run from 00:00 to 07:00 and each event lasts ten minutes, so the window of one day
  // holds all eight.
  EXPECT_EQ(helper(home.path(), kNewYork, "calendar-list", window(kMonday, kMonday + kDay))["total"], 8);
}

}  // namespace
}  // namespace tembro::test
